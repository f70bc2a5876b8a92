#pragma once

#include "editor/wm_edit_footnote_view.h"
#include "editor/wm_edit_link_view.h"
#include "services/wm_editor_commands.h"
#include "format/wm_text_attachment.h"
#include "textviews/wm_small_editor.h"
#include "ui/controls/wm_popover.h"

#include <QPointer>

class QImage;
class QTimer;
class wm_FootnoteTextStorage;
class wm_Popover;

// The footnote popover's editor: one footnote's Markdown rendered as it is
// typed (inline markup with its syntax hidden, pictures small, links as
// objects), edited through the small editors' funnel. The footnote window
// fills it with set_text and reads get_text when editing ends
// (text_done: Escape, or Return with Ctrl, Alt or Meta; plain and Shift
// Return break the line).
//
// While it has the keyboard the shell sends it the menu's inline markup,
// escape, date, image, link and paste-as-plain-text commands. Each command
// writes Markdown, renders it through the storage and inserts it as one
// undoable step with its own name. A copy carries the Markdown under
// Lumra's own type beside HTML and plain text, so a paste here or in the
// editor restores markup, pictures and links; a paste takes, in this order,
// files, Lumra's Markdown, HTML (converted off the GUI thread, see
// wm_SmallHtmlToMarkdown), a picture and plain text.
class wm_FootnoteEditor : public wm_SmallEditor,
                          public wm_EditLinkViewDelegate,
                          public wm_PopoverDelegate,
                          public wm_FootnoteTextEditor,
                          public wm_FootnoteEditorCommands
{
    Q_OBJECT
public:
    static constexpr double kInset = 5;

    explicit wm_FootnoteEditor(QWidget *parent = nullptr);
    ~wm_FootnoteEditor() override;

    // The whole footnote: shown rendered, caret at the end, no undo history.
    void set_text(const QString &markdown);
    QString get_text() const { return markdown(); }
    void set_footnote_markdown(const QString &markdown) override { set_text(markdown); }
    QString footnote_markdown() const override { return get_text(); }
    int footnote_should_height() const override { return should_height(); }
    // Makes the footnote window edit in this editor (the shell, at start).
    static void install_in_footnote_window();
    // New colours and fonts: the text rendered again.
    void theme_changed();

    // The inline object when exactly one is selected (its range in range).
    wm_TextAttachmentPtr selected_attachment(wm_Range *range = nullptr) const;
    wm_TextAttachmentPtr selected_image() const;
    wm_TextAttachmentPtr selected_link() const;
    // Where the object at range is drawn, in viewport coordinates; empty
    // when there is none.
    QRectF attachment_frame(wm_Range range) const;

    // ---- the menu's commands
    void strong() override;
    void emphasis() override;
    void code() override;
    void comment() override;
    void markup_delete() override;
    void marked() override;
    void escape() override;
    // markup around the selection (or an empty pair with the caret inside).
    void apply_inline_markup(const QString &markup, const QString &undo_name);
    // A stored picture (its key) in place of the selection.
    void insert_image(const QString &key, const QString &original_name, qint64 w, qint64 h);
    // Pictures from files, each file once; files the store refuses are left out.
    void insert_files(const QStringList &paths) override;
    // A picture from the clipboard or a drop, stored as a JPEG file.
    void insert_image_data(const QImage &image);
    // The date menu at the caret; a chosen title is typed.
    void insert_date() override;
    void insert_datetime(const QString &title);
    // The selection as plain text (what a link made of it shows).
    QString selected_plain_text() const;
    void insert_link() override;
    void edit_link();
    void apply_link_update(const QString &text, const QString &url, const QString &title);
    void edit_link_view(wm_EditLinkView *view, const QString &text, const QString &url,
                        const QString &title) override;
    // A close of the link popover other than Escape keeps what was typed.
    bool popover_should_close(wm_Popover *popover) override;
    void open_link_url();
    void delete_link();
    void open_image();
    void delete_image();
    // The open-link item's address ("" when none is offered).
    static QString open_link_menu_title(const QString &url);
    // The context menu's items for the selection (localised keys, "" a separator).
    QStringList context_menu_keys() const;
    QMenu *build_context_menu();

    // ---- insertion
    // Markdown in place of the selection; collapse: runs of blank lines
    // become one. A final line break is typed after it.
    void insert_text(const QString &markdown, bool collapse_blank_lines);
    // Converts html to Markdown off the GUI thread and inserts the result
    // at the selection then; ignore_format keeps text alone.
    void insert_html(const QString &html, bool ignore_format);
    void paste_text() override;
    // Paste of a clipboard's or drop's content (plain: as plain text).
    void paste_mime_as(const QMimeData *mime, bool plain);
    // Whether an HTML conversion is under way.
    bool html_pending() const { return m_html_pending > 0; }

    wm_Popover *link_popover() const { return m_link_popover; }
    // What a drag of the selection carries: a copy's data, marked as coming
    // from this editor so that a drop here moves the selection.
    QMimeData *drag_mime() const;

    // The caret as drawn (content coordinates; empty with a selection): one
    // normal line at the foot of its line, as tall as a picture it stands
    // right behind, or right before when the picture still fits the line.
    QRectF caret_rect() const;

Q_SIGNALS:
    // Editing ends (the window takes get_text()).
    void text_done();

protected:
    wm_Attributes typing_attributes() const override;
    bool special_key(QKeyEvent *event) override;
    void paste_mime(const QMimeData *mime) override { paste_mime_as(mime, false); }
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override { return drag_mime(); }
    // Inline code and marked text on bands of one line's height, under the text.
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // The object drawn under a viewport point, with its range.
    wm_TextAttachmentPtr attachment_at_point(const QPointF &point, wm_Range *range) const;
    // The character index a drop at a viewport point lands on.
    int drop_index(QPointF point) const;
    // What a drag that began here carries to say so.
    static constexpr const char *kDragSourceMime = "application/x-lumra-footnote-drag";
    QByteArray drag_source_id() const;
    bool drag_began_here(const QDropEvent *event) const;
    void update_style();

    wm_FootnoteTextStorage *m_footnote_storage = nullptr;
    QPointer<wm_Popover> m_link_popover;
    int m_html_pending = 0;
    // The selection a drag from here moves (none when no drag began here).
    mutable wm_Range m_dragging_range = wm_Range::none();
    // The caret is the editor's own (the headings' colour, its own height).
    QTimer *m_caret_timer = nullptr;
    bool m_caret_on = true;
};
