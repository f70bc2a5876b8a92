// The line renderer on hostile text: one line made of unmatched and crossed
// markup, open flags, addresses and escapes, at growing sizes, and a sheet
// of deeply nested runs. Time per character must stay flat as the line
// grows (no step may be quadratic in a line's length).
//
// Then the largest table a sheet may hold (100,000 cells, 1,000 of them a
// row at most) shown in the editor's layout: laid out, its first and last
// screens painted and hit, against the same cells' texts as plain
// paragraphs, every one laid out and the same screens painted (target: at
// most 2x). A walk per cell once made a table of 20,000 cells take minutes.
//
// And the same tables' documents built, as a sheet opened with the table
// shown builds them (its Markdown rendered and stored whole), against the
// same cells as paragraphs (target: at most 2x), and such a sheet opened:
// what is stored before its first frame against a sheet of a small table;
// cells put into a shown table one at a time against the same in
// paragraphs (target: at most 2x); the largest table's JSON read and
// written against a general JSON reading and writing of it.
//
// And a paragraph of one long run with no break opportunity laid out
// against a paragraph of words as long (target: at most 2x).
//
// And a megabyte paragraph of hostile marks or object flags shown against
// a paragraph of words as long (target: at most 2x).
#include "app/wm_app_wiring.h"
#include "bench_main.h"
#include "format/wm_layout_manager.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_table.h"
#include "format/wm_text_storage.h"
#include "format/wm_text_properties.h"
#include "platform/wm_allocator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

QString hostile_line(qsizetype chars)
{
    static const QStringList pieces = {"**", "_",  "`",   "a@b.c ", "http://x.y/z_", "![lnk:", "]",  "word ",
                                       "~~", "::", "\\", "*",      "![img:",        "++",     "@@", "(x) "};
    QString s;
    s.reserve(chars + 16);
    for (qsizetype i = 0; s.size() < chars; ++i)
        s += pieces[(i * 7919) % pieces.size()];
    return s;
}

void BM_render_hostile_line(benchmark::State &state)
{
    const QString text = hostile_line(state.range(0));
    wm_MarkdownRenderer *r = wm_MarkdownRenderer::shared_renderer();
    for (auto _ : state) {
        wm_AttributedString s =
            r->generate_content(text, wm_Range::none(), QString(), QString(), QString(), QString(), 40.0);
        benchmark::DoNotOptimize(s.length());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

void BM_render_nested_runs(benchmark::State &state)
{
    const QString line = QStringLiteral("**__*_++~~::").repeated(int(state.range(0))) + QStringLiteral("x\n");
    const QString text = line.repeated(64);
    wm_MarkdownRenderer *r = wm_MarkdownRenderer::shared_renderer();
    for (auto _ : state) {
        wm_AttributedString s =
            r->generate_content(text, wm_Range::none(), QString(), QString(), QString(), QString(), 40.0);
        benchmark::DoNotOptimize(s.length());
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}

BENCHMARK(BM_render_hostile_line)->Arg(1 << 16)->Arg(1 << 18)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_render_nested_runs)->Arg(8)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond);

// One block per cell, as the editor shows a table (or as plain paragraphs).
std::unique_ptr<QTextDocument> cells_doc(qint64 rows, qint64 cols, bool as_table)
{
    auto doc = std::make_unique<QTextDocument>();
    doc->setUndoRedoEnabled(false);
    doc->setDocumentLayout(new wm_LayoutManager(doc.get()));
    doc->setTextWidth(900);
    QTextCursor c(doc.get());
    c.beginEditBlock();
    for (qint64 r = 0; r < rows; ++r) {
        for (qint64 col = 0; col < cols; ++col) {
            QTextBlockFormat bf;
            if (as_table) {
                bf.setProperty(wm_block_property::table_id, QStringLiteral("t1"));
                bf.setProperty(wm_block_property::table_row, int(r));
                bf.setProperty(wm_block_property::table_col, int(col));
            }
            if (r > 0 || col > 0)
                c.insertBlock(bf);
            else
                c.setBlockFormat(bf);
            c.insertText(QStringLiteral("cell %1 %2").arg(r).arg(col));
        }
    }
    c.endEditBlock();
    return doc;
}

void paint_screen(wm_LayoutManager *lm, double top)
{
    QImage image(900, 800, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.translate(0, -top);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(0, top, 900, 800);
    lm->draw(&painter, context);
    (void)lm->hitTest(QPointF(450, top + 400), Qt::FuzzyHit);
}

enum class Shown { whole, top };

// Laid out (as_table: the table, shown; else every paragraph) and the first
// and last screens painted and hit; or (top) as a sheet opened with the
// table shown at its top: the caret's cell asked for and the first screen
// painted and hit. The best of three runs, in ms.
double show_cells(qint64 rows, qint64 cols, bool as_table, Shown shown = Shown::whole)
{
    double best = 1e18;
    for (int run = 0; run < 3; ++run) {
        auto doc = cells_doc(rows, cols, as_table);
        auto *lm = static_cast<wm_LayoutManager *>(doc->documentLayout());
        QElapsedTimer clock;
        clock.start();
        if (shown == Shown::top)
            (void)lm->blockBoundingRect(doc->firstBlock());
        else if (as_table)
            (void)lm->blockBoundingRect(doc->lastBlock());
        else
            lm->ensure_layout_all();
        paint_screen(lm, 0);
        if (shown == Shown::whole)
            paint_screen(lm, std::max(0.0, lm->documentSize().height() - 800));
        best = std::min(best, double(clock.nsecsElapsed()) / 1e6);
    }
    return best;
}

void table_against_paragraphs()
{
    for (const auto &[rows, cols] : {std::pair<qint64, qint64>{wm_Table::kMaxCells / 10, 10},
                                     std::pair<qint64, qint64>{wm_Table::kMaxCells / wm_Table::kMaxCols,
                                                               wm_Table::kMaxCols}}) {
        const double table = show_cells(rows, cols, true);
        const double plain = show_cells(rows, cols, false);
        std::printf("table %lld x %lld shown: %.0f ms; the same cells as paragraphs: %.0f ms; ratio %.2f "
                    "(target <= 2)\n",
                    static_cast<long long>(rows), static_cast<long long>(cols), table, plain, table / plain);
    }
}

// One paragraph of chars characters laid out in the editor's layout at the
// editor's width, in ms (the best of three): a run with no break
// opportunity in it ("|-|-|…", a table's delimiter row imported as text),
// or words.
double lay_out_paragraph(qsizetype chars, bool run)
{
    const QString text = (run ? QStringLiteral("|-") : QStringLiteral("word ")).repeated(int(chars / (run ? 2 : 5)));
    double best = 1e18;
    for (int i = 0; i < 3; ++i) {
        QTextDocument doc;
        doc.setUndoRedoEnabled(false);
        auto *lm = new wm_LayoutManager(&doc);
        doc.setDocumentLayout(lm);
        doc.setTextWidth(500);
        doc.setPlainText(text);
        // Put in, the paragraph was laid out at once: laid out again here.
        lm->invalidate_all();
        QElapsedTimer clock;
        clock.start();
        lm->ensure_layout_all();
        best = std::min(best, double(clock.nsecsElapsed()) / 1e6);
    }
    return best;
}

// A paragraph of one long run without a break opportunity against a
// paragraph of words as long (target: at most 2x at every length): Qt's
// word rule read the rest of such a run at each of its lines, and a 400 KB
// table header imported as text held the window for seconds.
void long_run_against_words()
{
    for (const qsizetype chars : {qsizetype(50'000), qsizetype(100'000), qsizetype(200'000)}) {
        const double run = lay_out_paragraph(chars, true);
        const double words = lay_out_paragraph(chars, false);
        std::printf("a paragraph of %lld characters without a break laid out: %.1f ms; of words: %.1f ms; ratio %.2f "
                    "(target <= 2)\n",
                    static_cast<long long>(chars), run, words, run / words);
    }
}

// The largest table's top shown against a table of ten rows of the same
// width (target: at most 2x: the rows below the screen cost nothing yet).
void table_top_against_small_table()
{
    for (const qint64 cols : {qint64(10), qint64(100)}) {
        const qint64 rows = wm_Table::kMaxCells / cols;
        const double large = show_cells(rows, cols, true, Shown::top);
        const double small = show_cells(10, cols, true, Shown::top);
        std::printf("table %lld x %lld shown at its top: %.1f ms; a table of 10 rows: %.1f ms; ratio %.2f "
                    "(target <= 2)\n",
                    static_cast<long long>(rows), static_cast<long long>(cols), large, small, large / small);
    }
}

// The sheet of a rows x cols table flag, or of the same cells' texts as
// paragraphs.
QString cells_markdown(qint64 rows, qint64 cols, bool as_table)
{
    QStringList lines;
    wm_Table table;
    if (as_table)
        table.set_size(rows, cols);
    for (qint64 r = 0; r < rows; ++r) {
        for (qint64 col = 0; col < cols; ++col) {
            const QString cell = QStringLiteral("cell %1 %2").arg(r).arg(col);
            if (as_table)
                table.set_cell(r, col, cell);
            else
                lines << cell;
        }
    }
    return as_table ? QStringLiteral("![tbl:") + table.get_table_text() + QStringLiteral("]\n") : lines.join(u'\n');
}

// The sheet's document built whole (rendered and stored); best of three, in ms.
double build_cells(qint64 rows, qint64 cols, bool as_table)
{
    const QString markdown = cells_markdown(rows, cols, as_table);
    double best = 1e18;
    for (int run = 0; run < 3; ++run) {
        wm_TextStorage storage;
        QElapsedTimer clock;
        clock.start();
        storage.set_full_string(markdown);
        storage.finish_rendering();
        best = std::min(best, double(clock.nsecsElapsed()) / 1e6);
        if (storage.document()->blockCount() < rows * cols)
            std::printf("the %s's document holds %d blocks only\n", as_table ? "table" : "paragraphs",
                        storage.document()->blockCount());
    }
    return best;
}

void table_built_against_paragraphs()
{
    for (const auto &[rows, cols] : {std::pair<qint64, qint64>{wm_Table::kMaxCells / 100, 10},
                                     std::pair<qint64, qint64>{wm_Table::kMaxCells / 10, 10},
                                     std::pair<qint64, qint64>{wm_Table::kMaxCells / 100, 100}}) {
        const double table = build_cells(rows, cols, true);
        const double plain = build_cells(rows, cols, false);
        std::printf("table %lld x %lld built: %.0f ms; the same cells as paragraphs: %.0f ms; ratio %.2f "
                    "(target <= 2)\n",
                    static_cast<long long>(rows), static_cast<long long>(cols), table, plain, table / plain);
    }
}

// Cells put in one at a time outside an edit step (a table stored in
// turns, a line break typed in a cell): every change in a table once mapped
// the whole table again and laid its shown rows out anew. n line breaks,
// each with a character after it, put into cells of a 100 x 100 table shown
// at its top, against the same put into the same texts as paragraphs
// (target: at most 2x). The best of three runs, in ms.
double insert_one_by_one(bool as_table, int n)
{
    double best = 1e18;
    for (int run = 0; run < 3; ++run) {
        auto doc = cells_doc(100, 100, as_table);
        auto *lm = static_cast<wm_LayoutManager *>(doc->documentLayout());
        paint_screen(lm, 0);
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < n; ++i) {
            const QTextBlock b = doc->findBlockByNumber(int((qint64(i) * 7919) % doc->blockCount()));
            QTextCursor c(b);
            c.movePosition(QTextCursor::EndOfBlock);
            c.insertBlock(b.blockFormat());
            c.insertText(QStringLiteral("x"));
        }
        paint_screen(lm, 0);
        best = std::min(best, double(clock.nsecsElapsed()) / 1e6);
    }
    return best;
}

void cells_inserted_against_paragraphs()
{
    const int n = 1000;
    const double table = insert_one_by_one(true, n);
    const double plain = insert_one_by_one(false, n);
    std::printf("%d cells split one at a time in a 100 x 100 table: %.0f ms; the same in paragraphs: %.0f ms; "
                "ratio %.2f (target <= 2)\n",
                n, table, plain, table / plain);
}

// The JSON of the largest table (100 x 1,000 cells) read into a table and
// written from it, against a general JSON reading and writing of the same
// document (targets: at most 1x each). The best of three runs, in ms.
void table_json_against_json_document()
{
    wm_Table table;
    const qint64 cols = wm_Table::kMaxCols, rows = wm_Table::kMaxCells / cols;
    table.set_size(rows, cols);
    for (qint64 r = 0; r < rows; ++r)
        for (qint64 c = 0; c < cols; ++c)
            table.set_cell(r, c, QStringLiteral("cell %1 %2").arg(r).arg(c));
    const QString json = table.generate_json();
    const QByteArray bytes = json.toUtf8();
    auto best_of_three = [](const auto &work) {
        double best = 1e18;
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer clock;
            clock.start();
            work();
            best = std::min(best, double(clock.nsecsElapsed()) / 1e6);
        }
        return best;
    };
    const double read = best_of_three([&] {
        wm_Table t;
        t.parse_json(json);
        if (t.row_count() != rows)
            std::printf("the table read has %lld rows\n", static_cast<long long>(t.row_count()));
    });
    const double general = best_of_three([&] { benchmark::DoNotOptimize(QJsonDocument::fromJson(bytes).isObject()); });
    std::printf("table %lld x %lld JSON read: %.0f ms; the same bytes read as a JSON document: %.0f ms; ratio %.2f "
                "(target <= 1)\n",
                static_cast<long long>(rows), static_cast<long long>(cols), read, general, read / general);
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    const double written = best_of_three([&] { benchmark::DoNotOptimize(table.generate_json().size()); });
    const double general_written =
        best_of_three([&] { benchmark::DoNotOptimize(document.toJson(QJsonDocument::Compact).size()); });
    std::printf("table %lld x %lld JSON written: %.0f ms; the same JSON document written: %.0f ms; ratio %.2f "
                "(target <= 1)\n",
                static_cast<long long>(rows), static_cast<long long>(cols), written, general_written,
                written / general_written);
}

// A sheet opened with the largest table shown: what set_full_string
// stores at once (the first frame waits for it) and the longest slice of
// the rest stored from the event loop, against a sheet of a ten-row table
// (target: the first at most 2x; no slice near the whole store). Best of
// three, in ms.
void table_opened_against_small_table()
{
    const qint64 cols = wm_Table::kMaxCols / 10;
    const qint64 rows = wm_Table::kMaxCells / cols;
    auto opened = [](const QString &markdown, double *longest_slice, double *all_slices) {
        double best = 1e18, longest = 0, all = 0;
        for (int run = 0; run < 3; ++run) {
            wm_TextStorage storage;
            QElapsedTimer clock;
            clock.start();
            storage.set_full_string(markdown);
            best = std::min(best, double(clock.nsecsElapsed()) / 1e6);
            double run_longest = 0, run_all = 0;
            while (storage.is_rendering()) {
                clock.restart();
                QCoreApplication::processEvents();
                const double slice = double(clock.nsecsElapsed()) / 1e6;
                run_longest = std::max(run_longest, slice);
                run_all += slice;
            }
            longest = run == 0 ? run_longest : std::min(longest, run_longest);
            all = run == 0 ? run_all : std::min(all, run_all);
        }
        if (longest_slice)
            *longest_slice = longest;
        if (all_slices)
            *all_slices = all;
        return best;
    };
    double longest = 0, all = 0;
    const double large = opened(cells_markdown(rows, cols, true), &longest, &all);
    const double small = opened(cells_markdown(10, cols, true), nullptr, nullptr);
    std::printf("table %lld x %lld opened: %.1f ms stored at once, longest slice after %.1f ms, all slices %.0f ms; "
                "a table of 10 rows: %.1f ms; ratio %.2f (target <= 2)\n",
                static_cast<long long>(rows), static_cast<long long>(cols), large, longest, all, small,
                large / small);
}

// One paragraph of about chars characters of piece repeated stored and its
// top shown as a view shows a sheet (its size asked for, its first screen
// painted and hit: a paragraph is laid out whole); the best of three, in ms, and
// the formats its document holds.
std::pair<double, qsizetype> show_paragraph(const QString &piece, qsizetype chars)
{
    const QString markdown = piece.repeated(chars / piece.size());
    double best = 1e18;
    qsizetype formats = 0;
    for (int run = 0; run < 3; ++run) {
        wm_TextStorage storage;
        storage.document()->setTextWidth(900);
        QElapsedTimer clock;
        clock.start();
        storage.set_full_string(markdown);
        storage.finish_rendering();
        (void)storage.layout_manager()->documentSize();
        paint_screen(storage.layout_manager(), 0);
        best = std::min(best, double(clock.nsecsElapsed()) / 1e6);
        formats = storage.document()->allFormats().size();
    }
    return {best, formats};
}

// A megabyte paragraph of hostile marks (what an import or a paste of such
// a line writes) shown against a paragraph of words as long (target: at
// most 2x): a paragraph formats a bounded number of marks, the rest of it
// costs what plain text does. Object flags are made with the default
// factory's plain objects.
void hostile_paragraph_against_words()
{
    const QString link = QStringLiteral("![lnk:YQ==?aHR0cHM6Ly94LmV4YW1wbGU=?] ");
    const QString picture = QStringLiteral("![img:0123456789abcdef0123456789abcdef.png?a.png?20x10?] ");
    const qsizetype chars = 1'000'000;
    const double words = show_paragraph(QStringLiteral("lorem ipsum dolor "), chars).first;
    for (const auto &[name, piece] : {std::pair<const char *, QString>{"emphasis and code marks", "*_`"},
                                      {"bold words", "**a** "},
                                      {"code spans", "`a` "},
                                      {"imported link openings", "!\\[lnk:a "},
                                      {"imported picture brackets", "!\\[\\[\\]()"},
                                      {"link objects", link},
                                      {"picture objects", picture}}) {
        const auto [ms, formats] = show_paragraph(piece, chars);
        std::printf("a paragraph of %lld characters of %s shown: %.0f ms, %lld formats; of words: %.0f ms; ratio "
                    "%.2f (target <= 2)\n",
                    static_cast<long long>(chars), name, ms, static_cast<long long>(formats), words, ms / words);
        std::fflush(stdout);
    }
}

} // namespace

// `render_hostile_bench --tables=NAME` runs only the comparison NAME
// (shown, top, built, opened, split, json, run, paragraph) and no registered benchmark,
// for profiling one of them.
int main(int argc, char **argv)
{
    wm_configure_allocator();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv); // fonts are measured
    wm_app_wiring::install();
    const std::vector<std::pair<std::string, void (*)()>> parts = {
        {"shown", table_against_paragraphs},          {"top", table_top_against_small_table},
        {"built", table_built_against_paragraphs},    {"opened", table_opened_against_small_table},
        {"split", cells_inserted_against_paragraphs}, {"json", table_json_against_json_document},
        {"run", long_run_against_words},              {"paragraph", hostile_paragraph_against_words}};
    const std::string prefix = "--tables=";
    if (argc > 1 && std::string(argv[1]).starts_with(prefix)) {
        const std::string only = std::string(argv[1]).substr(prefix.size());
        for (const auto &[name, run] : parts)
            if (name == only)
                run();
        return 0;
    }
    const int status = run_registered_benchmarks(argc, argv);
    for (const auto &part : parts)
        part.second();
    return status;
}
