#pragma once

#include "format/wm_layout_manager.h"
#include "format/wm_text_view.h"
#include "platform/wm_range.h"

#include <QColor>
#include <QImage>
#include <QLineF>
#include <QList>
#include <QRectF>

#include <memory>

class QMimeData;

// The text of one chat message: its Markdown in the chat rendering, every
// font made the one 15-point system font so that all messages read alike,
// read-only but selectable. Behind the text it paints what the rendering
// leaves to the view: one rounded background per run of quote, code-block or
// comment-block paragraphs, backgrounds of inline code and marked text,
// separators, bullets with the guide lines of their parent levels, and table
// cells (header fills below, 1-point borders over the text).
//
// Copy puts the selection's Markdown under Lumra's own type beside its HTML
// and plain text; a selection that starts inside code stays code when pasted.
// There is no context menu on the text.
class wm_AIMessageTextView : public wm_TextView
{
    Q_OBJECT
public:
    explicit wm_AIMessageTextView(QWidget *parent = nullptr);
    ~wm_AIMessageTextView() override;

    // Renders and shows a message (again at each theme change).
    void set_text(const QString &markdown, const QString &role, bool is_command);
    QString role() const { return m_role; }
    QString markdown() const { return m_markdown; }

    // The decoration pass: run after every change of width or text.
    void refresh_editor();

    // The area the range's text occupies, in the view's content coordinates.
    QRectF rect_for_range(wm_Range range) const;

    // Attributes at index; at the end of the text those of the last
    // character, "" (0) for an empty text or after a final line break.
    QString get_current_para_id(qsizetype index) const;
    QString get_current_para_type(qsizetype index) const;
    qint64 get_current_para_level(qsizetype index) const;
    bool is_hidden_position(qsizetype index, wm_Range *effective = nullptr) const;

    wm_Range selected_range() const;
    // Where a selection moving from old_range to new_range lands so that it
    // never stands inside hidden syntax: a caret steps over hidden
    // characters (backwards when it moved one to the left), a selection
    // starting in a hidden run starts after it.
    wm_Range will_change_selection(wm_Range old_range, wm_Range new_range) const;
    // Where a click proposing range lands: past the end of a message whose
    // last paragraph is a list item, at that item's first visible
    // character (not on the empty line after it); elsewhere range.
    wm_Range selection_for_click(wm_Range range) const;
    // Whether a table cell lies in range.
    bool contains_table(wm_Range range) const;
    // What the floating menu hands on: the Markdown of the selection (the
    // whole message without one), or its HTML when a table is involved
    // (then *html is true).
    QString get_text(bool *html) const;
    // What Copy puts on the clipboard; null for an empty selection.
    QMimeData *selection_mime_data() const;
    void copy_selection();

    // The decorations of the last pass (tests, painting).
    struct BlockRec
    {
        QRectF rect;
        QColor color;
        bool round_corner = false;
    };
    struct CellRec
    {
        QRectF cell_rect;
        QColor background; // invalid: no fill
    };
    struct BulletRec
    {
        QRectF rect;
        qint64 level = 0;
    };
    const QList<BlockRec> &draw_blocks() const { return m_draw_blocks; }
    const QList<QLineF> &draw_lines() const { return m_draw_lines; }
    const QList<CellRec> &draw_table_cells() const { return m_draw_table_cells; }
    const QList<BulletRec> &bullets() const { return m_bullets; }
    // The bullet under the pointer (-1: none): drawn in its hover look.
    int hovered_bullet() const { return m_hovered_bullet; }
    const QList<QRectF> &separators() const { return m_separators; }
    QColor background_color() const { return m_background; }

    // The height the text needs at the current width, without the inset.
    QSizeF used_text_size();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Each line 1.2 times its height, the text centred in the extra room.
    class LineHeights : public wm_LineHeightDelegate
    {
    public:
        void should_set_line_fragment(const QTextBlock &block, const QTextLine &line, LineFragment &f) override;
    };
    void inline_backgrounds(const QTextBlock &block, qsizetype start, qsizetype end);
    void selection_moved();
    void install(const wm_AttributedString &text);
    qsizetype first_visible_from(qsizetype pos) const;

    std::unique_ptr<wm_TextStorage> m_storage;
    LineHeights m_line_heights;
    QString m_markdown;
    QString m_role;
    QColor m_background;
    QList<BlockRec> m_draw_blocks;
    QList<QLineF> m_draw_lines;
    QList<CellRec> m_draw_table_cells;
    QList<BulletRec> m_bullets;
    int m_hovered_bullet = -1;
    QList<QRectF> m_separators;
    wm_Range m_last_selection{0, 0};
    bool m_adjusting_selection = false;
};
