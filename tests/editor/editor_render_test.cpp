// Renders a sheet of every paragraph kind in the light and the dark theme
// (to be looked at; LUMRA_KEEP_RENDERS keeps a copy) and checks that what
// the overlay pass placed is what the sheet holds.
#include "editor_fixture.h"

#include "format/wm_markdown_renderer.h"
#include "editor/wm_find_bar.h"
#include "format/wm_table.h"
#include "ui/themes/wm_colors.h"

#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <functional>

namespace {

QString sample_sheet()
{
    wm_Table t;
    t.set_size(3, 3);
    t.set_has_row_header(true);
    const char *cells[3][3] = {{"Kind", "Marker", "Folds"}, {"List", "- ", "yes"}, {"Quote", "> ", "no"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            t.set_cell(r, c, QString::fromUtf8(cells[r][c]));
    return QStringLiteral("# A sheet of every kind\n"
                          "Plain text with `inline code` and ::marked text:: in it.\n"
                          "## Lists\n"
                          "- first item\n"
                          "\t- folded item\n"
                          "\t\t- hidden child\n"
                          "\t- open item\n"
                          "\t\t- deeper item\n"
                          "- last item\n"
                          "\n"
                          "> a quote line\n"
                          "> and another\n"
                          "`` code_block(line);\n"
                          "`` second_line();\n"
                          "%% a comment block\n"
                          "---\n"
                          "![tbl:%1]\n"
                          "1. ordered\n"
                          "2. list\n"
                          "End of the sheet.")
        .arg(t.get_table_text());
}

class Render : public EditorFixture, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(Render, EveryKindInTheTheme)
{
    const QString theme = QString::fromLatin1(GetParam());
    wm_Colors::shared_color()->set_cur_theme(theme);
    lumra_test::drain_events();
    wm_MarkdownRenderer::shared_renderer()->reset();
    editor->theme_changed();
    bind(sample_sheet());
    const QString md = markdown();
    const qsizetype folded = md.indexOf("\t- folded");
    editor->fold_para(editor->get_current_para_id(folded), editor->storage()->paragraph_range(folded));
    editor->set_selected_range({md.indexOf("Plain") + 5, 0});
    editor->setFocus();
    editor->refresh_editor();
    lumra_test::drain_events();

    // One bullet per shown item, the folded one marked folded; one
    // separator, one table button; the hidden child has no bullet.
    EXPECT_EQ(editor->bullet_item_keys().size(), 5);
    EXPECT_TRUE(editor->bullet_item_keys().value(editor->get_current_para_id(folded))->folded());
    EXPECT_EQ(editor->sep_item_keys().size(), 1);
    EXPECT_EQ(editor->table_buttons().size(), 1);
    EXPECT_EQ(editor->mindmap_button_keys().size(), 1) << "the list leads from its heading";
    EXPECT_FALSE(editor->draw_table_cells().isEmpty());
    EXPECT_FALSE(editor->draw_lines().isEmpty());
    // Line numbers: empty lines and the hidden child are not numbered, the
    // table counts once.
    const auto numbers = editor->linenumber_view()->linenumbers();
    ASSERT_FALSE(numbers.isEmpty());
    EXPECT_EQ(numbers.front().number, 1u);

    QTemporaryDir dir;
    const QString folder = qEnvironmentVariableIsSet("LUMRA_EDITOR_SHOTS") ? qEnvironmentVariable("LUMRA_EDITOR_SHOTS")
                                                                           : dir.path();
    EXPECT_TRUE(lumra_test::save_render(editor.get(), folder, QStringLiteral("editor_%1.png").arg(theme)));
    wm_Colors::shared_color()->set_cur_theme("light");
    lumra_test::drain_events();
    wm_MarkdownRenderer::shared_renderer()->reset();
}

// A waiting request shows the frame of the animation's step beside its hint,
// in both forms (across the column, and inside a list item); between rounds
// (step 0) no frame is drawn.
TEST_P(Render, WaitingRequestsPulse)
{
    const QString theme = QString::fromLatin1(GetParam());
    wm_Colors::shared_color()->set_cur_theme(theme);
    lumra_test::drain_events();
    wm_MarkdownRenderer::shared_renderer()->reset();
    editor->theme_changed();
    bind("A question\n![ait:k1?c]\n- an item\n\t- ![ait:k2?c]\n- after");
    lumra_test::drain_events();
    ASSERT_EQ(editor->ai_thinkings().size(), 2u);
    ASSERT_FALSE(editor->ai_thinkings().at("k1")->in_unorderlist);
    ASSERT_TRUE(editor->ai_thinkings().at("k2")->in_unorderlist);
    // Where each form puts its 14 x 14 frame.
    const double inset = editor->text_container_inset().width();
    auto frame_of = [&](const QString &key) {
        const QRectF r = editor->ai_thinkings().at(key)->full_rect;
        const QPointF at = key == "k2" ? QPointF(r.x() + 10, r.y() + (r.height() - 14) / 2)
                                       : QPointF(inset, r.y() + (r.height() / 2 - 14) / 2);
        return editor->content_to_viewport(at);
    };
    // Whether the dot of step k (1 to 3) is drawn full at the frame.
    const QColor accent(0x41, 0x7F, 0xF6);
    auto dot_full = [&](const QImage &shot, QPointF frame, int k) {
        const QColor c = shot.pixelColor(int(frame.x() + 2.5 + 4.5 * (k - 1)), int(frame.y() + 7));
        return std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
                   std::abs(c.blue() - accent.blue()) < 40;
    };
    QTemporaryDir dir;
    const QString folder = qEnvironmentVariableIsSet("LUMRA_EDITOR_SHOTS") ? qEnvironmentVariable("LUMRA_EDITOR_SHOTS")
                                                                           : dir.path();
    for (int tick = 0; tick < 4; ++tick) {
        // The grab paints at once; the step is read before any timer runs.
        const QImage shot = editor->viewport()->grab().toImage();
        const qint64 step = editor->ai_thinking_steps();
        SCOPED_TRACE(step);
        for (const QString key : {"k1", "k2"})
            for (int k = 1; k <= 3; ++k)
                EXPECT_EQ(dot_full(shot, frame_of(key), k), k == step) << key.toStdString() << " dot " << k;
        if (step == 1)
            EXPECT_TRUE(lumra_test::save_render(editor.get(), folder, QStringLiteral("editor_ai_waiting_%1.png").arg(theme)));
        editor->on_timer();
    }
    wm_Colors::shared_color()->set_cur_theme("light");
    lumra_test::drain_events();
    wm_MarkdownRenderer::shared_renderer()->reset();
}

INSTANTIATE_TEST_SUITE_P(Themes, Render, ::testing::Values("light", "dark"));

// A sheet of a title, a table of rows x cols cells (cell(r, c) their text)
// and a line after it, shown in editor by bind and stored whole, with an
// overlay pass made over the view.
void show_table_sheet(wm_Editor *editor, const std::function<void(const QString &)> &bind, int rows, int cols,
                      const std::function<QString(int, int)> &cell, bool row_header = false)
{
    wm_Table t;
    t.set_size(rows, cols);
    t.set_has_row_header(row_header);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            t.set_cell(r, c, cell(r, c));
    bind(QStringLiteral("# Title\n![tbl:%1]\nafter\n").arg(t.get_table_text()));
    editor->storage()->finish_rendering();
    lumra_test::drain_events();
    editor->refresh_editor();
    lumra_test::drain_events();
}

} // namespace

// Find highlights are tints beneath the text: each shows at its match with
// the match's letters drawn over it, where the match is plain text, inside
// text with a background of its own and in a right-to-left paragraph, and
// again at the match's new place after typing before it on its line.
TEST_F(EditorFixture, FindTintsShowBeneathTheLettersOfTheirMatch)
{
    bind("alpha beta gamma\n\nsome ::beta marked:: words\n\n\u05E9\u05DC\u05D5\u05DD beta \u05E2\u05D5\u05DC\u05DD\n\nlast line");
    const QColor tint(255, 0, 255);
    const auto tinted = [&](QRgb p) { return qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) > 200; };
    const auto matches = [&] {
        QList<QTextEdit::ExtraSelection> list;
        for (QTextCursor c = editor->document()->find("beta"); !c.isNull(); c = editor->document()->find("beta", c)) {
            QTextEdit::ExtraSelection sel;
            sel.cursor = c;
            sel.format.setBackground(tint);
            list.append(sel);
        }
        return list;
    };
    const QList<QTextEdit::ExtraSelection> list = matches();
    ASSERT_EQ(list.size(), 3);
    wm_set_extra_selections(editor.get(), wm_ExtraSelectionKind::find, list);
    const auto check = [&](const char *when) {
        const QImage shot = editor->viewport()->grab().toImage();
        const qreal dpr = shot.devicePixelRatio();
        QRegion near; // the matches' boxes with a few pixels around them
        for (const QTextEdit::ExtraSelection &sel : list) {
            QTextCursor a(sel.cursor), b(sel.cursor);
            a.setPosition(sel.cursor.selectionStart());
            b.setPosition(sel.cursor.selectionEnd());
            const QRect ra = editor->cursorRect(a), rb = editor->cursorRect(b);
            const QRect box = QRect(QPoint(std::min(ra.left(), rb.left()), ra.top()),
                                    QPoint(std::max(ra.left(), rb.left()), ra.bottom()))
                                  .adjusted(1, 2, -1, -2);
            int tint_px = 0, letter_px = 0;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x) {
                    const QRgb p = shot.pixel(int(x * dpr), int(y * dpr));
                    tint_px += tinted(p);
                    letter_px += qGray(p) < 110;
                }
            near += box.adjusted(-4, -4, 4, 4);
            const int area = std::max(1, box.width() * box.height());
            EXPECT_GT(tint_px, area / 3) << when << ": tint at " << sel.cursor.selectionStart();
            EXPECT_GT(letter_px, 0) << when << ": letters over the tint at " << sel.cursor.selectionStart();
        }
        int away = 0;
        for (int y = 0; y < int(shot.height() / dpr); ++y)
            for (int x = 0; x < int(shot.width() / dpr); ++x)
                away += !near.contains(QPoint(x, y)) && tinted(shot.pixel(int(x * dpr), int(y * dpr)));
        EXPECT_EQ(away, 0) << when << ": tint away from the matches";
        if (qEnvironmentVariableIsSet("LUMRA_EDITOR_SHOTS"))
            shot.save(qEnvironmentVariable("LUMRA_EDITOR_SHOTS") + "/find_tints.png");
    };
    check("as bound");
    editor->set_selected_range(wm_Range(0, 0));
    type("xx ");
    check("after typing before a match");
}

// The overlay pass looked through every cell of a table in view for the
// backgrounds of code and marked text, as the table is one paragraph: a
// large table's 100,000 cells held the window after its first paint. Those
// of the rows in view are looked through, and their backgrounds drawn.
TEST_F(EditorFixture, TheOverlayPassLooksForBackgroundsInTheRowsInViewOnly)
{
    constexpr int kRows = 600, kCols = 4;
    show_table_sheet(editor.get(), [&](const QString &md) { bind(md); }, kRows, kCols,
                     [](int r, int c) { return QStringLiteral("`r%1` c%2").arg(r).arg(c); });
    auto *layout = editor->storage()->layout_manager();
    const QRectF visible = editor->visible_rect();
    qsizetype in_view = 0;
    for (const wm_BlockRec &b : editor->draw_blocks())
        in_view += b.rect.intersects(visible);
    EXPECT_GT(in_view, 0) << "the code backgrounds in view";
    EXPECT_LT(editor->draw_blocks().size(), kRows * kCols / 4);
    EXPECT_LT(layout->layout_count(), kRows * kCols / 2) << "the whole table laid out";
}

// The overlay pass kept a record of every cell of the rows in view, those
// beside it too: a table of 1,000 columns, many times wider than the view,
// looked up every cell of its rows after each key. Only the cells the view
// meets are kept.
TEST_F(EditorFixture, TheOverlayPassLeavesOutTheCellsBesideTheView)
{
    constexpr int kRows = 6, kCols = int(wm_Table::kMaxCols);
    editor->resize(300, 800);
    show_table_sheet(editor.get(), [&](const QString &md) { bind(md); }, kRows, kCols,
                     [](int r, int c) { return QString(QChar(u'a' + (r + c) % 26)); });
    const QRectF visible = editor->visible_rect();
    ASSERT_FALSE(editor->draw_table_cells().isEmpty());
    EXPECT_LT(editor->draw_table_cells().size(), kRows * kCols / 2);
    for (const wm_TableCellRec &cell : editor->draw_table_cells())
        ASSERT_TRUE(cell.cell_rect.right() >= visible.left() && cell.cell_rect.left() <= visible.right())
            << "a cell beside the view at " << cell.cell_rect.left();
}

// A key may make several overlay passes (the caret kept in view scrolls the
// view, each scroll a pass), and each looked up every cell of the rows in
// view: those of a table of 1,000 columns are some 25,000 cells. The cells
// are looked up once for the frame that shows them, and are those one pass
// finds.
TEST_F(EditorFixture, ThePassesBeforeAFrameLookUpTheCellsInViewOnce)
{
    constexpr int kRows = 6, kCols = 40;
    show_table_sheet(
        editor.get(), [&](const QString &md) { bind(md); }, kRows, kCols,
        [](int r, int c) { return QString(QChar(u'a' + (r + c) % 26)); }, true);
    editor->refresh_editor();
    const QList<wm_TableCellRec> once = editor->draw_table_cells();
    ASSERT_FALSE(once.isEmpty());
    const qint64 before = editor->table_cell_lookups();
    for (int i = 0; i < 3; ++i)
        editor->refresh_editor();
    editor->viewport()->repaint();
    EXPECT_EQ(editor->table_cell_lookups() - before, 1);
    const QList<wm_TableCellRec> again = editor->draw_table_cells();
    ASSERT_EQ(again.size(), once.size());
    for (qsizetype i = 0; i < once.size(); ++i) {
        EXPECT_EQ(again[i].cell_rect, once[i].cell_rect) << i;
        EXPECT_EQ(again[i].first_cell, once[i].first_cell) << i;
        EXPECT_EQ(again[i].last_cell, once[i].last_cell) << i;
        EXPECT_EQ(again[i].drawing_background_color, once[i].drawing_background_color) << i;
    }
    EXPECT_EQ(editor->table_cell_lookups() - before, 1) << "asked again with nothing changed";
    // Every cell in view, the header row's tinted, the table's last cell known.
    ASSERT_EQ(once.size(), kRows * kCols);
    for (qsizetype i = 0; i < once.size(); ++i) {
        EXPECT_EQ(once[i].first_row, i < kCols) << i;
        EXPECT_EQ(once[i].drawing_background_color.isValid(), i < kCols) << i;
        EXPECT_EQ(once[i].last_cell, i == once.size() - 1) << i;
    }
}

// The overlay pass over a large table in view places its button and line
// number at the table's top and draws the cells in view: it lays out the
// rows down to the view's bottom, not every row (each pass measured the
// whole table, which held a start with a large table shown for seconds).
TEST_F(EditorFixture, TheOverlayPassOverALargeTableLaysOutOnlyTheRowsInView)
{
    show_table_sheet(
        editor.get(), [&](const QString &md) { bind(md); }, 600, 4,
        [](int r, int c) { return QStringLiteral("r%1c%2").arg(r).arg(c); }, true);
    auto *layout = editor->storage()->layout_manager();
    EXPECT_EQ(editor->table_buttons().size(), 1);
    EXPECT_FALSE(editor->draw_table_cells().isEmpty());
    EXPECT_LT(editor->draw_table_cells().size(), 600 * 4 / 4);
    EXPECT_LT(layout->layout_count(), 600 * 4 / 2) << "the whole table laid out";
}

// A frame of a table of 1,000 columns fitted to the view shows some 25,000
// cells of one pixel, most of them empty. Their formats are known from
// placing them, not read from their fragments, and their borders are drawn
// as the runs of pixels the outlines cover together, with not one pixel of
// any cell's outline left out.
TEST_F(EditorFixture, AFrameOfAWideTableReadsNoCellAndDrawsEveryBorder)
{
    constexpr int kRows = 8, kCols = int(wm_Table::kMaxCols);
    struct Case
    {
        const char *name;
        std::function<QString(int, int)> cell;
    };
    const Case cases[] = {
        {"one-letter first cells", [](int, int c) { return c == 0 ? QStringLiteral("w") : QString(); }},
        {"one-letter cells", [](int r, int c) { return QString(QChar(u'a' + (r + c) % 26)); }},
    };
    for (const Case &k : cases) {
        show_table_sheet(editor.get(), [&](const QString &md) { bind(md); }, kRows, kCols, k.cell, true);
        editor->viewport()->repaint();
        const qint64 reads = editor->cell_fragment_reads();
        editor->refresh_editor();
        editor->viewport()->repaint();
        const qsizetype cells = editor->draw_table_cells().size();
        ASSERT_GT(cells, kCols) << k.name;
        ASSERT_LE(editor->draw_table_cells().at(1).cell_rect.width(), 1.0) << k.name << ": cells of one pixel";
        EXPECT_EQ(editor->cell_fragment_reads() - reads, 0) << k.name;
        // Each cell outlined again over the frame (the view's own painting,
        // the buttons over it left out) changes nothing.
        QImage frame(editor->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        editor->viewport()->render(&frame, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        QImage outlined = frame;
        {
            QPainter p(&outlined);
            p.translate(-QPointF(editor->horizontalScrollBar()->value(), editor->verticalScrollBar()->value()));
            p.setPen(QPen(wm_Colors::shared_color()->table_border(), 1));
            for (const wm_TableCellRec &c : editor->draw_table_cells())
                p.drawRect(c.cell_rect.adjusted(0.5, 0.5, -0.5, -0.5));
        }
        int differ = 0;
        QPoint first;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                if (frame.pixel(x, y) != outlined.pixel(x, y) && differ++ == 0)
                    first = QPoint(x, y);
        EXPECT_EQ(differ, 0) << k.name << ", the first at " << first.x() << "," << first.y();
    }
}

// The overlay pass looks at a band of two insets above and below the view,
// and the cells of a table in that band were collected to draw and looked
// through for backgrounds, their rows laid out, at every pass: some rows of
// cells never drawn (hundreds of cells a key in a table of 100 columns).
// The cells drawn and looked through are those of the rows the view meets.
TEST_F(EditorFixture, TheCellsDrawnAndLookedThroughAreThoseOfTheRowsInView)
{
    constexpr int kRows = 600, kCols = 4;
    show_table_sheet(editor.get(), [&](const QString &md) { bind(md); }, kRows, kCols,
                     [](int r, int c) { return QStringLiteral("`r%1` c%2").arg(r).arg(c); });
    editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->maximum() / 2);
    lumra_test::drain_events();
    editor->refresh_editor();
    editor->viewport()->repaint();
    const QRectF visible = editor->visible_rect();
    const auto across_view = [&](const QRectF &r) { return r.bottom() >= visible.top() && r.top() <= visible.bottom(); };
    ASSERT_FALSE(editor->draw_table_cells().isEmpty());
    int outside = 0;
    for (const wm_TableCellRec &cell : editor->draw_table_cells())
        outside += !across_view(cell.cell_rect);
    EXPECT_EQ(outside, 0) << "cells drawn of rows out of the view, of " << editor->draw_table_cells().size();
    int backgrounds = 0, backgrounds_outside = 0;
    for (const wm_BlockRec &b : editor->draw_blocks()) {
        ++backgrounds;
        backgrounds_outside += !across_view(b.rect);
    }
    EXPECT_GT(backgrounds, 0) << "the code backgrounds in view";
    EXPECT_EQ(backgrounds_outside, 0) << "backgrounds of rows out of the view, of " << backgrounds;
}
