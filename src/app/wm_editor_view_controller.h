#pragma once

#include "ai/wm_ai_view_controller.h"
#include "editor/wm_editor_view_delegate.h"
#include "editor/wm_format_view_controller.h"
#include "editor/wm_insight_view_controller.h"
#include "format/wm_edit_table_view_controller.h"
#include "library/wm_sheet.h"
#include "platform/wm_range.h"
#include "services/wm_editor_ai_answers.h"
#include "services/wm_editor_commands.h"

#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class wm_EditorView;
class wm_TextView;

// A sheet in a window of its own, beside the main window. The window shows
// its own copy of the sheet object in an editor host (wm_EditorView, not the
// main window's); when the sheet is also open in the main editor, both edit
// one text storage, so neither overwrites the other. It carries out the
// menu's editor commands while it is the active window, opens its own
// dialogs (table editor, exports) and the command popup (without AI entries)
// for its editor, and closes itself when its sheet leaves the library or
// becomes locked.
//
// At most one window per sheet: it registers under its sheet's guid in the
// interface registry when built and unregisters when its window closes.
class wm_EditorViewController : public QWidget,
                                public wm_EditorCommands,
                                public wm_EditorAIAnswers,
                                public wm_EditorViewDelegate,
                                public wm_EditTableViewControllerDelegate,
                                public wm_InsightViewControllerDelegate,
                                public wm_SheetFormatViewControllerDelegate,
                                public wm_AIViewControllerDelegate
{
    Q_OBJECT

public:
    // main_editor_rect: the main editor column on the screen; the window
    // takes its size and starts beside it.
    wm_EditorViewController(const QString &sheet_guid, const QRect &main_editor_rect);
    ~wm_EditorViewController() override;

    QString sheet_guid() const { return m_sheet_guid; }
    QWidget *export_image_window() const { return m_export_image_window; }
    QRect main_editor_rect() const { return m_main_editor_rect; }
    const wm_SheetPtr &sheet() const { return m_sheet; }
    wm_EditorView *editor_view() const { return m_editor_view; }
    // The editor of the hosted view.
    wm_TextView *text_view() const;

    // Places (once) and binds (until the sheet is found), then shows the
    // window key and front.
    void show_window();
    // The frame beside the main editor column: 80 right and 80 up, else 80
    // right and 50 down, else the first moved (and shrunk) onto the screen
    // that shows most of it (screen coordinates, y down). The answer is the
    // window's inside; the screens hold it with the desktop's frame_margins
    // (title bar, borders) around it.
    static QRect placement(const QRect &main_editor_rect, const QList<QRect> &screens,
                           const QMargins &frame_margins = QMargins());

    void reload_sheet_if_needed();
    void reload_sheet();
    // Closes the window when its sheet was deleted for good or sits in a
    // locked group.
    void check_should_close();
    void theme_changed();
    void option_refreshed();

    // ---- editor commands -------------------------------------------------------
    // Passed on to the editor view as they are.
    void apply_and_close_edit_attachment_popover() override;
    void heading1() override;
    void heading2() override;
    void heading3() override;
    void heading4() override;
    void heading5() override;
    void heading6() override;
    void divider() override;
    void unordered_list() override;
    void ordered_list() override;
    void quote() override;
    void codeblock() override;
    void commentblock() override;
    void strong() override;
    void emphasis() override;
    void code() override;
    void comment() override;
    void markup_delete() override;
    void marked() override;
    void clear_markup() override;
    void escape() override;
    void find() override;
    void find_replace() override;
    void find_next() override;
    void find_previous() override;
    void inc_indent() override;
    void dec_indent() override;
    void fold_list() override;
    void paste_text() override;
    void insert_date() override;
    void insert_link() override;
    void insert_footnote() override;
    // With steps of their own.
    void insert_image() override;
    void insert_table() override;
    void format() override;
    void share() override;
    void export_to_image() override;
    void export_to_pdf() override { export_to_format(QStringLiteral("pdf")); }
    void export_to_docx() override { export_to_format(QStringLiteral("docx")); }
    void export_to_md() override { export_to_format(QStringLiteral("md")); }
    void export_to_txt() override { export_to_format(QStringLiteral("txt")); }
    void export_to_lumra() override { export_to_format(QStringLiteral("lumra")); }

    // Writes the sheet to path in a format ("docx", "pdf", "md", "txt" or
    // "lumra"); the file is replaced only once the new one is whole. done
    // runs on the GUI thread with the failure's reason, "" on success.
    void write_export(const QString &format, const QString &path,
                      std::function<void(const QString &failure)> done) const;
    // Where an export is saved: a save dialog by default; tests answer.
    void set_save_path_source(std::function<QString(const QString &proposed)> source)
    {
        m_save_path = std::move(source);
    }
    // Where inserted images are chosen: the desktop's open dialog by default;
    // tests answer.
    using OpenPanel = std::function<QList<QUrl>(QWidget *parent, const QStringList &extensions)>;
    void set_open_panel(OpenPanel panel) { m_open_panel = std::move(panel); }

    // ---- AI answers and states (while this is the active window) ----------------
    // Passed on unchanged to the window's editor view.
    void ai_got_result(const QString &key, const QString &cur_msg, const QVariantList &messages) override;
    void ai_not_exists(const QString &key) override;
    void ai_pending(const QString &key) override;
    void ai_ratelimited(const QString &key) override;
    void ai_err(const QString &key) override;

    void sheet_format_view_controoler_format(bool remove_empty_lines, bool insert_empty_lines, bool remove_spaces,
                                             bool insert_space_between_words, bool indent,
                                             bool fullwidth_punctuation) override;
    void edit_table_viewcontroller_done(const QString &table_id, wm_Range para_range,
                                        const QString &table_text) override;

    // ---- wm_EditorViewDelegate ---------------------------------------------------
    // The command popup here never shows AI entries; the flags go unused.
    void editorview_should_insight(const QPointF &screen_point, bool at_empty, bool full_empty,
                                   bool enough) override;
    void editorview_edit_table(const QString &table_id, const QString &table_text, wm_Range para_range,
                               qint64 def_row, qint64 def_col) override;
    void editorview_insert_footnote() override { insert_footnote(); }
    void editorview_insert_image() override { insert_image(); }
    bool editorview_libery_visible() override { return false; }
    // AI actions here pass the main window's AI guard (phone, then consent).
    bool editorview_check_ai_privacy(const QString &ai_type, bool proceed_ai_task) override;
    void editorview_ai_continue(const QPointF &point, double editor_width, const QString &ai_key) override;

    // ---- the AI panel's prompt, for this window's editor ------------------------------
    void ai_view_controller_exec(const QString &cmd, const QString &prior_key) override;
    void ai_view_controller_commit(const QString &prompt, const QString &ai_type, const QString &prior_key) override;

    // ---- answers of the popup ------------------------------------------------------
    void insight_view_controller_done(const QString &key) override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QPointer<QWidget> m_export_image_window;
    QPointer<QWidget> m_share_menu_window;
    void export_to_format(const QString &format);
    void open_table_editor(const QString &table_id, const QString &table_text, wm_Range para_range,
                           qint64 def_row, qint64 def_col);
    void save();

    QString m_sheet_guid;
    QRect m_main_editor_rect;
    wm_SheetPtr m_sheet;
    wm_SheetPtr m_listed; // the library's object of the sheet
    wm_EditorView *m_editor_view = nullptr;
    std::function<QString(const QString &)> m_save_path;
    OpenPanel m_open_panel;
    bool m_window_inited = false;
    bool m_sheet_loaded = false;
};
