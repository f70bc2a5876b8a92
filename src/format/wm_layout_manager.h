#pragma once

#include "format/wm_block_heights.h"
#include "format/wm_chunked_vector.h"
#include "format/wm_gap_vector.h"
#include "format/wm_line_tops.h"
#include "format/wm_shifted_ints.h"
#include "format/wm_glyph_generator.h"
#include "format/wm_typesetter.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QHash>
#include <QStringView>
#include <QColor>
#include <QFont>
#include <QList>
#include <QMargins>
#include <QRectF>
#include <QGlyphRun>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTextLine;

// Asked for every line the layout sets (table cells aside) before the line
// takes its place: may make the line taller, give it a used height and move
// its text down within it. The main editor gives each line the full height of
// its paragraph kind this way.
class wm_LineHeightDelegate
{
public:
    virtual ~wm_LineHeightDelegate() = default;
    struct LineFragment
    {
        double height = 0;          // the line's height in the flow
        double used_height = 0;     // the height its text uses
        double baseline_offset = 0; // the baseline's distance below the line's top
        // Where the line starts in its block: a long paragraph's lines are
        // also set from a layout of a stretch of it (see
        // wm_LayoutManager::relaid_lines()), whose own line starts count
        // from the stretch's start.
        int text_start = 0;
        // The line's characters where whoever sets it holds them (a stretch
        // or a line laid out alone), else empty: the rule reads them from
        // the document then.
        QStringView text;
    };
    // line is laid out (its text range and natural metrics are known), not yet placed.
    virtual void should_set_line_fragment(const QTextBlock &block, const QTextLine &line, LineFragment &fragment) = 0;
};

// The layout of every Lumra text view: lays out each paragraph (block) with
// its own QTextLayout and caches block geometry, so an edit re-lays out only
// the blocks it touched and a long sheet costs only what is shown.
//
// Blocks that were never shown carry an estimated height until they are
// painted, hit or asked for; painting lays out exactly what it draws first.
// Folded paragraphs take no space; the tabs of a block marked with hidden
// tabs take none either. Consecutive blocks that carry the same table id are
// placed as the cells of one grid; a table's rows are laid out down to
// the one shown or asked for (those far above it estimated), the rows
// below it estimated.
//
// Folding goes through the folded sets, and only through them: the folder
// (the editor) hands its set of paragraphs whose characters are hidden to
// glyph_generator() and its set of paragraphs whose line breaks are folded
// to typesetter(), keeps both sets alive, and calls invalidate_range() over
// the paragraphs whose folding it changed. A paragraph whose para id is in
// both sets takes no space, draws nothing and is never hit (the caret skips
// it). The layout owns QTextBlock visibility: it sets every block's
// visibility from the sets whenever it lays the block out, so a
// QTextBlock::setVisible() of anyone else is undone by the next layout;
// hiding a block that way is not supported.
class wm_LayoutManager : public QAbstractTextDocumentLayout
{
    Q_OBJECT
public:
    explicit wm_LayoutManager(QTextDocument *doc);
    ~wm_LayoutManager() override;

    // QAbstractTextDocumentLayout
    void draw(QPainter *painter, const PaintContext &context) override;
    int hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame *frame) const override;
    QRectF blockBoundingRect(const QTextBlock &block) const override;
    // The rectangle blockBoundingRect() gives, without making the block's
    // lines where it is a table cell placed from a measure (see
    // cells_measured()): painting a table's borders and backgrounds needs
    // the places of every cell of the rows shown, not their lines.
    QRectF cell_rect(const QTextBlock &block) const;
    // A table cell as for_each_cell_in_band() hands it over.
    struct CellInBand
    {
        QTextBlock block; // its first block
        int first = 0, last = 0; // its first and last block numbers (a cell of several lines is several blocks at one place)
        int row = 0, col = 0;
        QRectF rect;
        // The index of the format of all its characters where its one
        // block holds a single run of them (the layout read it when it
        // placed the cell), -1 otherwise: what the cell paints is then
        // known without reading its fragments, a lookup in the document's
        // tree for each of the 25,000 cells a table of 1,000 columns shows.
        int run_format = -1;
    };
    // The table cells among the blocks numbered [from, to] whose rectangles
    // meet the band [left, right] across (content coordinates), each once,
    // row by row. A row's cells stand left to right, so the rest of a row
    // past the band is stepped over without placing its cells; the blocks
    // are reached by stepping, not each looked up: the rows of a table of
    // 1,000 columns shown are some 25,000 cells, looked up at every pass of
    // the editor's overlays, which follows each key.
    void for_each_cell_in_band(int from, int to, double left, double right,
                               const std::function<void(const CellInBand &cell)> &fn) const;
    // The block numbers [begin, end) of the table row holding block number
    // (of a block in no table, the block alone).
    std::pair<int, int> row_blocks(int number) const;
    // The block numbers [begin, end) of the table holding block number (of a
    // block in no table, the block alone).
    std::pair<int, int> table_blocks(int number) const;

    // While set, selection highlights are not painted (an inline object is
    // the selected thing); character backgrounds (marked text, code, tables)
    // still are, they are part of the text's formats.
    bool hide_color() const { return m_hide_color; }
    void set_hide_color(bool hide);

    // Where the folded sets are handed over (see the class comment).
    wm_Typesetter *typesetter() { return &m_typesetter; }
    wm_GlyphGenerator *glyph_generator() { return &m_glyph_generator; }

    // Asked for every line from now on (null: lines keep their natural
    // height); every block is laid out again.
    void set_line_height_delegate(wm_LineHeightDelegate *delegate);
    wm_LineHeightDelegate *line_height_delegate() const { return m_line_height_delegate; }

    // Height of the empty last line after a final newline (the normal text
    // line's full height); 0 uses the document font's line spacing.
    void set_extra_line_height(double h);

    // The text-container inset: the margin around the text inside the
    // document's width (textWidth) and above and below it. Layout
    // rectangles, hit-testing and painting all include it, so they are the
    // view's content coordinates; the text wraps at textWidth - 2 x width.
    QSizeF text_container_inset() const { return m_inset; }
    void set_text_container_inset(const QSizeF &inset);

    // Re-applies the folded sets to the blocks meeting [from, from + length)
    // and lays them out again; the editor calls it after changing the sets
    // (or after handing over other sets), over the paragraphs it changed.
    void invalidate_range(int from, int length);

    // The text view the inline objects are drawn in (may be null).
    void set_attachment_host(class wm_AttachmentHost *host) { m_attachment_host = host; }
    class wm_AttachmentHost *attachment_host() const { return m_attachment_host; }

    // Forgets every block's layout: estimated again, laid out again when shown.
    void invalidate_all();
    // Lays out again, at once, the blocks laid out before that hold an
    // inline object (one whose picture or transfer state changed may take
    // another size); every other block keeps its height. Answers how far the
    // text at y (content coordinates) moved, for a view to follow it.
    double relayout_inline_objects(double y);
    // The rectangle of line fragment `line` of block (the line with its
    // spacing, as tall as it takes in the flow), across the text width, in
    // the view's content coordinates; empty when there is no such line.
    QRectF line_fragment_rect(const QTextBlock &block, int line) const;

    // While deferred (a step of many edits: a tidied sheet, its Undo), the
    // blocks an edit changed are estimated and laid out once shown or asked
    // for, as those of a long change are; otherwise the blocks of one edit
    // are laid out at once. Profiled: laying out each edit's paragraphs as
    // it was made took half of tidying a sheet.
    void set_layout_deferred(bool deferred) { m_layout_deferred = deferred; }
    // The document is about to grow to about blocks blocks (a large
    // table's cells stored in slices): the blocks' entries get their room
    // at once. Grown a slice at a time, the entries of a table of 100,000
    // cells were copied at every doubling, each copy a longer pause of the
    // window than the slice itself (the copies fault their pages in anew).
    void reserve_blocks(qint64 blocks) { m_entries.reserve(size_t(std::max<qint64>(0, blocks))); }
    bool layout_deferred() const { return m_layout_deferred; }
    // While set, blockBoundingRect() gives a paragraph longer than
    // kCachedBlockLength that is not laid out yet its estimated place and
    // leaves it without lines (painting, hits and the other questions still
    // lay it out). A text view handed a document brings Qt's caret into view
    // at once, and Qt places a caret through the whole paragraph's shaping
    // and break rules, taken up again once the lines are set and kept from
    // then on (a tenth of the work of showing a sheet of one long
    // paragraph, and some 30 bytes a character): a view that places its
    // caret itself, on the caret's line alone (caret_line()), sets it while
    // it hands the document over.
    void set_long_blocks_unasked(bool on) { m_long_blocks_unasked = on; }
    bool long_blocks_unasked() const { return m_long_blocks_unasked; }
    // The views learn of a new document size on the next turn of the event
    // loop (0), or at most once every ms: a text stored in many slices
    // grows on every one of them, and each notice repaints the view's
    // scroll bar (profiled: a third of storing a long sheet went there).
    // Back to 0, a notice still waiting goes on the next turn.
    void set_size_notice_interval(int ms);
    // Blocks changed by one edit up to this count are laid out at once;
    // larger changes (loading a sheet, a long paste, a new text width) are
    // laid out as they are shown.
    static constexpr int kEagerBlocks = 64;
    // Paragraphs longer than this (in characters) let go of their shaping
    // once their lines are set: painting shapes again, and keeps, only the
    // lines it draws.
    static constexpr int kCachedBlockLength = 32 * 1024;

    // A line of a block to place carets on: x(in_block) is the x of the
    // caret before position in_block of the block (relative to the block's
    // rectangle), as QTextLine::cursorToX() places it. A paragraph longer
    // than kCachedBlockLength let go of its shaping, and Qt's placement
    // takes up the shaping and break rules of all of it again for one
    // line's x: there the line's characters are shaped alone, with the
    // same formats and at the same place, which sets their glyphs where the
    // paragraph's layout does.
    class CaretLine
    {
    public:
        double x(int in_block) const
        {
            return m_alone ? m_alone->lineAt(0).cursorToX(std::clamp(in_block - m_start, 0, m_length))
                           : m_line.cursorToX(in_block);
        }
        // The place in the block nearest x (relative to the block's
        // rectangle), as QTextLine::xToCursor() finds it.
        int hit(double x) const
        {
            return m_alone ? m_start + std::min(m_alone->lineAt(0).xToCursor(x), m_past_end) : m_line.xToCursor(x);
        }
        // Whether it stands for a line (a line number past the block's last does not).
        bool valid() const { return m_line.isValid() || m_alone != nullptr; }
        // The line's number, text range (in the block) and text's place
        // (relative to the block's rectangle), as its QTextLine tells them.
        int number() const { return m_line.isValid() ? m_line.lineNumber() : m_number; }
        int start() const { return m_line.isValid() ? m_line.textStart() : m_start; }
        int length() const { return m_line.isValid() ? m_line.textLength() : m_length; }
        double y() const { return m_line.isValid() ? m_line.y() : m_alone ? m_alone->lineAt(0).y() : 0; }
        double height() const { return m_line.isValid() ? m_line.height() : m_alone ? m_alone->lineAt(0).height() : 0; }
        double ascent() const { return m_line.isValid() ? m_line.ascent() : m_alone ? m_alone->lineAt(0).ascent() : 0; }
        double line_x() const { return m_line.isValid() ? m_line.x() : m_alone ? m_alone->lineAt(0).x() : 0; }
        double natural_text_width() const
        {
            return m_line.isValid() ? m_line.naturalTextWidth()
                   : m_alone        ? m_alone->lineAt(0).naturalTextWidth()
                                    : 0;
        }
        QRectF natural_text_rect() const
        {
            return m_line.isValid() ? m_line.naturalTextRect() : m_alone ? m_alone->lineAt(0).naturalTextRect() : QRectF();
        }

    private:
        friend class wm_LayoutManager;
        QTextLine m_line;
        std::shared_ptr<QTextLayout> m_alone;
        int m_start = 0, m_length = 0;
        // Where a hit past the line's end lands: Qt keeps it before the
        // last character of a line the paragraph goes on after.
        int m_past_end = 0;
        // The line alone is its layout's last though the paragraph goes on
        // after it: Qt draws a range over its end otherwise than on the
        // paragraph's line.
        bool m_ends_layout = false;
        // A line of the paragraph's own lines (see lines_kept()): no
        // QTextLine stands for it.
        int m_number = -1;
    };
    // line is the block's line to place carets on.
    CaretLine caret_line(const QTextBlock &block, const QTextLine &line) const;
    double caret_x(const QTextBlock &block, const QTextLine &line, int in_block) const
    {
        return caret_line(block, line).x(in_block);
    }
    // How many characters were shaped to place carets in paragraphs longer
    // than kCachedBlockLength since construction (diagnostics: a caret move
    // costs its line, not its paragraph).
    qint64 caret_chars_shaped() const { return m_caret_chars_shaped; }

    // A long paragraph edited keeps its lines itself, found from those it
    // had (relaid_lines()), and its QTextLayout holds none: Qt sets a
    // layout's lines from the paragraph's start only, and the first line it
    // sets shapes the script item under it and reads the break rules of all
    // the text (a key in the middle of a megabyte of words laid out half a
    // megabyte, some 0.4 s). The readers below read either kind of lines,
    // each line shaped alone where glyphs are needed (see caret_line()).
    // Anyone else who asks for the block (blockBoundingRect(),
    // ensure_layout_for_position(): Qt's cursor code) has Qt lay it out again
    // whole first, as before.
    bool lines_kept(const QTextBlock &block) const;
    // The rectangle blockBoundingRect() gives, leaving kept lines as they are.
    QRectF line_block_rect(const QTextBlock &block) const;
    // The block's lines, once line_block_rect() laid it out: how many,
    // line i, and the line holding in_block (the first for a place before
    // the text, the last for its end; invalid past it), as
    // QTextLayout::lineForTextPosition() answers.
    int line_count(const QTextBlock &block) const;
    CaretLine line_number(const QTextBlock &block, int i) const;
    CaretLine line_holding(const QTextBlock &block, int in_block) const;
    // The top and height of line i's text (relative to the block's
    // rectangle), as QTextLine::y() and height() tell them; Qt's lines
    // are not shaped for it.
    std::pair<double, double> line_band(const QTextBlock &block, int i) const;
    // Where line i starts and ends in the block, without shaping it.
    std::pair<int, int> line_range(const QTextBlock &block, int i) const;
    // What the block's lines take, relative to its rectangle: from the
    // first line's x and its fragment's top across to the furthest end of
    // a line's text and down to the last fragment's bottom (empty: no lines).
    QRectF lines_extent(const QTextBlock &block) const;
    // How many times a paragraph's kept lines were given up for Qt's whole
    // layout since construction (diagnostics: a reader still reads Qt's
    // lines), and how many edits kept them.
    qint64 kept_lines_given_up() const { return m_kept_given_up; }
    // While one lives, blockBoundingRect() leaves a paragraph's kept lines
    // as they are, and Qt's cursor code finds its QTextLayout without lines
    // (QTextCursor::setPosition() and movePosition() ask for the block to
    // place the cursor's x; QTextEdit::setTextCursor() for the caret's
    // rectangle, to bring it into view): a view that moves its caret
    // itself, through the readers above, holds one while it hands the
    // cursor to Qt, and answers for the caret's place itself. Giving the
    // lines up there laid out the paragraph down to the caret at every
    // move (half a second in the middle of a megabyte).
    class KeepingLines
    {
    public:
        explicit KeepingLines(const wm_LayoutManager *layout)
            : m_layout(layout), m_was(layout && layout->m_kept_lines_held)
        {
            if (m_layout)
                m_layout->m_kept_lines_held = true;
        }
        ~KeepingLines()
        {
            if (m_layout)
                m_layout->m_kept_lines_held = m_was;
        }
        KeepingLines(const KeepingLines &) = delete;
        KeepingLines &operator=(const KeepingLines &) = delete;

    private:
        const wm_LayoutManager *m_layout;
        bool m_was;
    };
    qint64 edits_relaid() const { return m_edits_relaid; }

    // Lays out every block now (exports, measurements, tests).
    void ensure_layout_all();
    // Lays out the block holding position down to the line after
    // position's (the rest of a long paragraph follows in steps).
    void ensure_layout_for_position(int position);
    // Lays out the block holding position and those before it until they
    // fill height: a view ending at position then shows only blocks whose
    // heights are final, so what it shows does not move once painted.
    void ensure_layout_above(int position, double height);
    // How many blocks have been laid out since construction (diagnostics).
    qint64 layout_count() const { return m_layout_count; }
    // How many lines of blocks (table cells aside) have been set since
    // construction (diagnostics: showing a long paragraph sets the lines
    // in view, the rest follows in steps).
    qint64 lines_set() const { return m_lines_set; }

    // A paragraph's lines as a layout of it sets them: where each starts
    // (in the block) and the tops of its line fragments with the bottom of
    // the last (as blockBoundingRect() places them, one more than the lines).
    struct ParagraphLines
    {
        std::vector<int> starts;
        std::vector<double> tops;
        // Each line's natural text width (QTextLine::naturalTextWidth()).
        std::vector<double> widths;
        bool operator==(const ParagraphLines &) const = default;
    };
    // The lines of block, all of them set first.
    ParagraphLines lines_of(const QTextBlock &block) const;
    // The lines of block after an edit that replaced removed characters at
    // from (in the block) with added ones, from before, its lines before the
    // edit, as a layout of the whole paragraph sets them; nothing where they
    // cannot be found that way (an inline object or right-to-left text near
    // the edit, an alignment other than left: those lay the paragraph out).
    // A line break stands where the text before it and the next word after
    // it put it, so the lines before the edit's stand as they were, from
    // the last one whose next word ends before the edit; from there a
    // stretch of the text is laid out alone, with the paragraph's formats,
    // widths and line heights, until a line starts where one started before
    // (moved by the edit) past the edit and the text its break rules read
    // around it: the lines from that one on are those of before, moved.
    // Qt's QTextLayout sets a paragraph's lines from its start only: laid
    // out again whole, a key in the middle of a paragraph of a megabyte
    // shaped half a megabyte.
    std::optional<ParagraphLines> relaid_lines(const QTextBlock &block, const ParagraphLines &before, int from,
                                               int removed, int added) const;
    // How many characters relaid_lines() laid out since construction
    // (diagnostics: an edit costs the lines near it).
    qint64 relaid_chars() const { return m_relaid_chars; }

    // The lines of a paragraph far from the view are let go once the
    // paragraphs laid out since the last such release hold this many
    // characters or are this many more than it kept: Qt keeps some 40 bytes a character of a
    // paragraph laid out (its glyphs and break rules) in its QTextLayout,
    // and a scroll through a sheet of 16 MB kept all of it, 600 MB. A
    // paragraph let go keeps its height and is laid out again, the same,
    // when it is shown or asked for, as one never laid out is. Those within
    // kKeptScreens heights of the view painted last, the caret's and the
    // long ones (see kCachedBlockLength) keep their lines.
    static constexpr qint64 kReleaseAfterChars = 512 * 1024;
    static constexpr qsizetype kReleaseAfterBlocks = 8192;
    static constexpr double kKeptScreens = 2;
    // How many paragraphs let go of their lines so since construction (diagnostics).
    qint64 blocks_released() const { return m_blocks_released; }

    // A paragraph longer than kCachedBlockLength is laid out down to what
    // is asked for: painting down to its clip's bottom, a hit down to its
    // point, blockBoundingRect() down to the view last painted and the
    // caret (see set_caret_source()), ensure_layout_for_position() down to
    // the position; its height is its lines so far and an estimate of the
    // rest. The rest is set in steps of some kStepMs ms on later turns of
    // the event loop, each moving what lies below it; anything that asks
    // for more first sets it at once. A change of the paragraph (an edit,
    // a format, folding, a new width) lays it out anew. Profiled: laying a
    // paragraph of 2 MB out whole held the window for 1.7 s as it was shown.
    static constexpr int kStepMs = 12;
    // Whether some long paragraph still waits for its lines.
    bool layout_steps_pending() const { return !m_steps.empty(); }
    // Sets lines of the paragraphs waiting for them for about kStepMs ms;
    // answers whether any still waits (its next step is then due).
    bool run_layout_step();
    // Sets every line still waiting, now (not inside an edit step whose
    // change is not reported yet: block numbers may stand for others then).
    void finish_layout_steps();
    // Where the view's caret is (a document position, -1: none): the lines
    // blockBoundingRect() sets reach the line after it, so that a caret
    // placed or moved through the paragraph's lines finds them, and all of
    // a paragraph above it. Without a source, blockBoundingRect() lays a
    // paragraph out whole.
    void set_caret_source(std::function<int()> source);
    // While set, the caret draws no lines of a long paragraph: they are set
    // down to the view, the rest in steps. A long paste leaves Qt's caret
    // at its end while its text goes in, and placing it there set every
    // line of a 2 MB paragraph in the paste's own event (most of its 1.5 s
    // pause): the editor sets this while it writes such a text and places
    // the caret once the steps are done. A paragraph whose steps end while
    // it is set keeps its shaping: Qt's placing of the caret that follows
    // would take all of it up again (a third of a second for 2 MB) and
    // keep it from then on.
    void set_caret_unasked(bool on) { m_caret_unasked = on; }
    bool caret_unasked() const { return m_caret_unasked; }
    // How many table cells were visited to find the cells asked about since
    // construction (diagnostics: showing, hitting and painting a table
    // visits each cell a bounded number of times).
    qint64 cell_visits() const { return m_cell_visits; }
    // How many table cells were placed from the measure of a cell laid out
    // before (same text, formats and width) rather than laid out, since
    // construction (diagnostics). Their lines are made once asked for (a
    // caret, a hit, a paint that draws them): the rows of a table of 1,000
    // columns shown laid out every cell of each, some 30,000 cells a screen.
    qint64 cells_measured() const { return m_cells_measured; }
    // How many times placing table cells looked a cell up in the document's
    // tree (its runs, its block's character format) since construction
    // (diagnostics: a row of 1,000 cells is 1,000 such lookups or so).
    qint64 cell_tree_reads() const { return m_cell_tree_reads; }
    // How many block heights were written anew since construction
    // (diagnostics: blocks put in or taken out cost about themselves).
    qint64 height_rewrites() const { return qint64(m_heights.rewritten()); }
    // How many cells' distances to their table's first cell were written
    // one by one since construction (diagnostics: a block put into a table
    // costs about itself, not the cells after it).
    qint64 table_offset_rewrites() const { return qint64(m_table_offsets.rewritten()); }
    // How many times the blocks' entries were moved to a larger place
    // (diagnostics: a table stored in slices gets its room once).
    qint64 entry_regrowths() const { return qint64(m_entries.regrowths()); }
    // What the blocks' entries take, their room and what they hold apart
    // (diagnostics: a sheet of many short paragraphs pays this per block
    // on top of the document's own cost).
    qint64 entry_bytes() const;

    // The number of the first block of the table that block number is a
    // cell of, at once; -1 for a block in no table.
    int table_first_block(int number) const
    {
        return number < 0 || size_t(number) >= m_table_offsets.size() || table_offset(number) < 0
                   ? -1
                   : table_first(number);
    }

    // Geometry of table cells: padding inside each cell.
    static constexpr double kCellPadH = 8.0;
    static constexpr double kCellPadV = 4.0;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;
    // Inline objects (U+FFFC with an attachment) are sized and drawn by their cells.
    void resizeInlineObject(QTextInlineObject item, int posInDocument, const QTextFormat &format) override;
    void positionInlineObject(QTextInlineObject, int, const QTextFormat &) override {}
    void drawInlineObject(QPainter *painter, const QRectF &rect, QTextInlineObject object, int posInDocument,
                          const QTextFormat &format) override;

private:
    // What the first cell of a table holds of the whole table.
    struct TableHead
    {
        int blocks = 0; // how many blocks (cells and the parts of cells) the table has
        int cols = 0;   // one more than the largest column of its cells
        // A change took away a cell of the last column: the count is found
        // again when the table is next laid out.
        bool cols_stale = false;
        // Its rows are placed as they are shown or asked for: the first
        // `laid` blocks (whole rows) down to laid_bottom (relative to the
        // table's top); the rows below are estimated. A row placed far
        // below those shown may leave the rows between it and them placed
        // at an estimate (their cells not exact): each is laid out when it
        // is shown or asked for, and the rows below it move by the
        // difference.
        int laid = 0;
        double laid_bottom = 0;
        // The margins of the first cell its rows were laid out with: a
        // change of the first cell that keeps them lays out its row again,
        // not every row.
        QMarginsF laid_margins;
        // The blocks changed since it was laid out (relative to the first
        // cell; none when dirty_to < 0): their rows are laid out again and
        // the rows below them move, the rest stays as it was.
        int dirty_from = 0;
        int dirty_to = -1;
    };

    // What a table cell's entry holds beyond any block's: held apart, so
    // the entries of all other blocks stay small (a sheet of a million
    // short paragraphs kept 44 bytes of cell geometry for each).
    struct TableCell
    {
        // The table's first cell only (see table_head()): profiled, growing
        // the entries of a large table stored in slices, each with a head
        // of its own, was a tenth of storing it.
        std::unique_ptr<TableHead> head;
        // The cell rectangle relative to the table's top.
        QRectF rect;
        // The cell's row and column (how many blocks back the table's first
        // cell is lies in m_table_offsets). A table's cells come row by row;
        // all but its first take no height, its first carries the table's.
        int row = 0;
        int col = 0;
        // The format index of its one run of characters, as read when it
        // was placed (-1: several, none, or not read).
        int run_format = -1;
        TableCell() = default;
        TableCell(const TableCell &other)
            : head(other.head ? std::make_unique<TableHead>(*other.head) : nullptr), rect(other.rect),
              row(other.row), col(other.col), run_format(other.run_format)
        {
        }
        TableCell &operator=(const TableCell &other)
        {
            if (this != &other)
                *this = TableCell(other);
            return *this;
        }
        TableCell(TableCell &&) noexcept = default;
        TableCell &operator=(TableCell &&) noexcept = default;
    };
    // The vertical space a block takes in the flow is no field here: it is
    // kept once, in m_heights (height_of()).
    struct Entry
    {
        // The tops of the block's line fragments and the bottom of the last
        // (relative to the block's rectangle): line i spans [i, i + 1]. The
        // flags below sit in its last bytes (no_unique_address), so an
        // entry is 32 bytes.
        [[no_unique_address]] wm_LineTops fragments;
        bool exact : 1 = false;     // laid out (otherwise estimated)
        bool has_lines : 1 = false; // its QTextLayout may hold lines (to clear when estimated again)
        // It holds runs of escapes drawn as one piece (see draw_escape_runs).
        bool escape_runs : 1 = false;
        // A table cell placed from a measure (exact, its fragments known):
        // its lines are made once asked for.
        bool lines_later : 1 = false;
        // Table cells: it holds nothing but an empty cell's zero-width
        // space (or nothing), as read when it was placed.
        bool blank_cell : 1 = false;
        // Its lines are the layout's own (m_line_starts), its QTextLayout
        // holds none (see lines_kept()).
        bool lines_kept : 1 = false;

        // Table cells (a block of no table reads a cell at 0, 0 of no
        // size, row and column 0, run format -1).
        const TableCell &table() const { return m_table ? *m_table : no_cell(); }
        // The cell's own, made when first written.
        TableCell &table_cell()
        {
            if (!m_table)
                m_table = std::make_unique<TableCell>();
            return *m_table;
        }
        int table_row() const { return table().row; }
        int table_col() const { return table().col; }
        const QRectF &cell() const { return table().rect; }
        bool holds_table_cell() const { return m_table != nullptr; }

        Entry() = default;
        Entry(const Entry &other)
            : fragments(other.fragments), exact(other.exact), has_lines(other.has_lines),
              escape_runs(other.escape_runs), lines_later(other.lines_later), blank_cell(other.blank_cell),
              lines_kept(other.lines_kept),
              m_table(other.m_table ? std::make_unique<TableCell>(*other.m_table) : nullptr)
        {
        }
        Entry &operator=(const Entry &other)
        {
            if (this != &other)
                *this = Entry(other);
            return *this;
        }
        Entry(Entry &&) noexcept = default;
        Entry &operator=(Entry &&) noexcept = default;
        // Its line tops (in place or a heap pointer) and its cell pointer
        // point nowhere into the entry: the list moves entries by copying
        // their bytes (see wm_GapVector).
        using relocates_by_bytes = std::true_type;

    private:
        static const TableCell &no_cell()
        {
            static const TableCell none;
            return none;
        }
        std::unique_ptr<TableCell> m_table;
    };

    double text_width() const;
    struct Metrics
    {
        double line_spacing = 0, average_char_width = 0;
    };
    Metrics metrics() const;
    double estimate_height(const QTextBlock &block, const Metrics &m) const;
    // What a block takes before it is laid out: a table's first cell the
    // whole table's estimate, its other cells nothing.
    double estimate_entry_height(int number, const QTextBlock &block, const Metrics &m) const;
    // How far a block's lines are wanted (relative to its rectangle): the
    // lines are set until the one after the line at y and the one after
    // the line holding pos stand. By default, all of them.
    struct Need
    {
        double y = std::numeric_limits<double>::infinity();
        int pos = std::numeric_limits<int>::max();
    };
    // What blockBoundingRect() sets of block: down to the view last
    // painted and the caret.
    Need wanted(const QTextBlock &block) const;
    // What sets each line of a block: its format and the room its lines take.
    struct LineRule
    {
        QTextBlockFormat bf;
        double left = 0, indent = 0, width = 0, min_lh = 0, max_lh = 0;
    };
    LineRule line_rule(const QTextBlock &block) const;
    // The text option a block's lines are laid out with.
    QTextOption block_text_option(const QTextBlockFormat &bf) const;
    // Gives line (laid out from text_start of block; the paragraph's first
    // line when first) its width, then places it with its top at y; answers
    // the height it takes in the flow.
    double set_line(const QTextBlock &block, QTextLine &line, const LineRule &rule, bool first, double y,
                    int text_start) const;
    // The width set_line() gives a line, and its placing of the line once
    // laid out.
    static double line_width(const LineRule &rule, bool first)
    {
        return std::max(1.0, rule.width - (first ? rule.indent : 0));
    }
    double place_line(const QTextBlock &block, QTextLine &line, const LineRule &rule, bool first, double y,
                      int text_start) const;
    struct Steps;
    // Lays block out: a long one down to need, the rest in steps.
    void layout_block(const QTextBlock &block, const Need &need) const;
    // Sets lines of s's block until need is met, its text is all set
    // (answers true) or budget passed kStepMs.
    bool set_lines(const QTextBlock &block, Steps &s, const Need &need, const QElapsedTimer *budget) const;
    // Ends the layout of s's block once all its lines are set.
    void finish_lines(const QTextBlock &block, Steps &s) const;
    // Notes that block number (length characters) now holds its lines
    // (see kReleaseAfterChars).
    void note_laid_out(int number, int length) const;
    // Lets the paragraphs laid out far from [top, bottom] (the region just
    // painted, content coordinates) go of their lines, once enough were
    // laid out since the last time.
    void release_far_blocks(double top, double bottom) const;
    void set_partial_height(const QTextBlock &block, const Steps &s) const;
    Steps *steps_of(int number) const;
    void drop_steps(int number) const;
    // Sets more lines of block number, waiting for them, as set_lines().
    void continue_lines(int number, const Need &need, const QElapsedTimer *budget) const;
    // Draws the characters of the runs of escapes drawn as one piece (their
    // format gives them no colour, see wm_block_property::escape_marks) on
    // the lines of block that meet clip, each backslash in the marks'
    // colour and the character it escapes in the run's: as separate runs
    // of the two looks drew them, without a run, a fragment and a shaped
    // item for every character. Characters under a range of ranges that
    // sets a colour (the selection) are drawn by the layout in that colour
    // and left alone.
    // The glyphs of length characters of block from from (in the block),
    // on its line number line, where they are drawn.
    // The lines drawn are [first, last), line i holding span(i) of the
    // block (its start and end).
    using GlyphRunsOf = std::function<QList<QGlyphRun>(int line, int from, int length)>;
    using LineSpanOf = std::function<std::pair<int, int>(int line)>;
    void draw_escape_runs(QPainter *painter, const QTextBlock &block, QPointF origin,
                          const QList<QTextLayout::FormatRange> &ranges, int first, int last, const LineSpanOf &span,
                          const GlyphRunsOf &runs) const;
    // Draws the kept lines of block (see lines_kept()) that meet clip,
    // each shaped alone, with its escapes' runs; false where one of them
    // cannot stand alone (nothing is drawn then).
    bool draw_kept_lines(QPainter *painter, const QTextBlock &block, QPointF origin,
                         const QList<QTextLayout::FormatRange> &ranges, const QRectF &clip) const;
    // The lines [first, last) of layout that meet the band [top, bottom]
    // (relative to the layout), found by their tops (in order).
    static std::pair<int, int> lines_meeting(const QTextLayout &layout, double top, double bottom);
    // Draws the escapes' runs of block's lines that meet clip, as Qt set
    // them, from their glyphs there or in alone (lines shaped alone, the
    // first numbered first_alone; see lines_alone()).
    void draw_laid_escape_runs(QPainter *painter, const QTextBlock &block, QPointF origin,
                               const QList<QTextLayout::FormatRange> &ranges, const QRectF &clip,
                               const std::vector<CaretLine> &alone, int first_alone) const;
    // The lines of a long paragraph that meet clip (origin: the block's
    // rectangle's top left), each shaped alone as caret_line() shapes it,
    // the first's number in *first; empty where one of them cannot stand
    // alone (see caret_line()): Qt draws the paragraph then.
    // The line of block numbered number holding [start, end), shaped alone
    // in width, placed by place (before it is laid out, and after:
    // laid); line is Qt's where it has one.
    CaretLine line_alone(const QTextBlock &block, int number, int start, int end, double width,
                         const std::function<void(QTextLine &, bool laid)> &place, const QTextLine &line) const;
    std::vector<CaretLine> lines_alone(const QTextBlock &block, QPointF origin, const QRectF &clip,
                                       int *first) const;
    // Draws block's lines shaped alone (lines_alone()) with ranges over
    // them, as the paragraph's layout draws them.
    void draw_lines_alone(QPainter *painter, QPointF origin, const std::vector<CaretLine> &lines,
                          const QList<QTextLayout::FormatRange> &ranges, const QRectF &clip) const;
    // Maps the blocks [first, last] a change left (the entries of the
    // blocks it replaced, [first, old_last], are gone) and the cells after
    // them that go on from them; the tables met keep what they had laid
    // out away from the change. old_first_offset and old_top_col tell of
    // the replaced blocks: the first's table_offset() and whether a cell of
    // the last column of its table was among them; saved is the first
    // block's table head when it was one.
    void map_changed_blocks(int first, int last, int old_last, int old_first_offset, bool old_top_col,
                            const std::optional<TableHead> &saved, const Metrics &m);
    // The table whose first block is first, brought up to date with the
    // changes since it was laid out: the rows they met laid out again, those
    // below them moved, its height set.
    void settle_table(int first) const;
    // What the entry of block number holds of its table when it is the
    // table's first cell (made, empty, when first asked for).
    TableHead &table_head(int number) const
    {
        auto &box = m_entries[size_t(number)].table_cell().head;
        if (!box)
            box = std::make_unique<TableHead>();
        return *box;
    }
    bool table_settled(int first) const
    {
        const TableHead &t = table_head(first);
        return t.dirty_to < 0 && !t.cols_stale;
    }
    // Forgets every row laid out of the table (its column count or width changed).
    void drop_table_layout(int first) const;
    // The table's margins, which ride on its first cell's format.
    QMarginsF table_margins(int first) const;
    // Lays out the rows of the table whose first block is first down to
    // the row of block number, after those laid out before; the rest of
    // the table keeps an estimated height.
    void layout_table_rows(int first, int number) const;
    // Lays out the blocks [start, end) (one row, absolute numbers) of the
    // table whose first block is first, the row's top at top; answers its
    // bottom. A cell alike to one laid out before (measure_key()) is placed
    // from that one's measure, its lines left for later (make_cell_lines()).
    double lay_table_row(int first, int start, int end, double top) const;
    // Sets the lines of table cell k (block cb) in a column col_w wide,
    // the first from y down: its fragments from y.
    void lay_cell_lines(int k, const QTextBlock &cb, double col_w, double y) const;
    // Makes the lines of the measured cell k, as laying it out would have.
    void make_cell_lines(int k) const;
    // What a cell's lines depend on, when a cell alike in it lays out alike:
    // its text, the font of its one run of characters (of its block where
    // it is empty), and its column's width. A cell of several runs, an inline object, an
    // input method's text or a long text has none (it is laid out).
    struct MeasureKey
    {
        QString text;
        int block_chars = -1, chars = -1;
        double width = 0;
        bool operator==(const MeasureKey &) const = default;
    };
    friend size_t qHash(const MeasureKey &key, size_t seed)
    {
        return qHashMulti(seed, key.text, key.block_chars, key.chars, key.width);
    }
    std::optional<MeasureKey> measure_key(const QTextBlock &cb, double col_w) const;
    // Lays out table cell number without making the lines of a measured
    // one (cell_rect(), painting).
    void place_block(int number, const Need &need) const;
    void place_block(int number) const { place_block(number, Need()); }
    // The rectangle of block number once placed.
    QRectF placed_rect(int number) const;
    // Rows asked for further below those laid out than this are reached
    // by estimating the rows above them, not by laying them out: the
    // bottom of a table of 1,000 rows of 100 cells (the caret after it, a
    // view scrolled there) laid out all its 100,000 cells first.
    static constexpr int kRowsLaidAhead = 64;
    // The rows laid out above such a row hold no more cells than this: 64
    // rows of a table of 1,000 columns were 64,000 cells laid out for its
    // bottom, seconds of the window's time.
    static constexpr int kCellsLaidAhead = 1024;
    // How many rows above a far row of the table whose first block is
    // first are laid out (at least one).
    int rows_laid_ahead(int first) const
    {
        return std::clamp(kCellsLaidAhead / std::max(1, table_head(first).cols), 1, kRowsLaidAhead);
    }
    // Places the rows of the table whose first block is first after those
    // placed, down to the row before before_row (or until their bottom
    // passes y), each at an estimated height and laid out once it is shown
    // or asked for. Each part of a cell is taken for one line as tall as
    // the first line of the table's first cell, so a table of like rows
    // stands where a full layout puts it.
    void estimate_table_rows(int first, int before_row, double y = 1.0e300) const;
    // The width of each column of the table whose first block is first.
    double table_col_width(int first, const QTextBlockFormat &first_format) const;
    // The width of the lines of the table cell at document position pos
    // (-1: pos is in no cell).
    double cell_line_width(int pos) const;
    // The table's height from what is laid out of it and an estimate of the rest.
    double table_height(int first, const Metrics &m) const;
    void set_table_height(int first) const;
    // The first and one past the last block of the row holding block number.
    int table_row_begin(int number) const;
    int table_row_end(int number) const;
    // The first block of the laid-out table cell number belongs to.
    int table_first(int number) const;
    // Of the laid-out table whose first block is first, the first block of
    // the row at y (content coordinates; the last row below the table):
    // cells come row by row, so it is found by halving, not by a walk.
    int table_row_start(int first, double y) const;
    int table_offset(int number) const { return m_table_offsets[size_t(number)]; }
    void ensure_block(int number, const Need &need) const;
    void ensure_block(int number) const { ensure_block(number, Need()); }
    void set_height(int number, double height) const;
    // The height of block number: from the tree above the stale part, from
    // m_stale_heights in it.
    double height_of(int number) const;
    // The tree of heights all of one height, as many as the entries.
    void reset_heights(double height = 0) const;
    // The blocks from `from` on are estimated anew (a long change): their
    // heights leave the tree for m_stale_heights, and come back to it once,
    // when a height below there is next asked for. An edit step of many
    // such edits rebuilds it once, not once per edit.
    void mark_heights_stale(size_t from) const;
    // old_n entries from first on were replaced by new_n fresh ones (of
    // height 0): the tree follows in the same place, at the cost of the
    // blocks that changed, not of those after them.
    void splice_heights(size_t first, size_t old_n, size_t new_n) const;
    void sync_heights() const;
    // Whether the tree's prefix up to block number is exact as it stands.
    bool top_known(int number) const { return size_t(std::max(0, number)) <= m_stale_from; }
    // First block number whose flow range meets y.
    int block_at_y(double y) const;
    double block_top(int number) const;
    bool is_table_cell(const QTextBlock &block) const;
    // Whether the folded sets hide block's characters.
    bool folded_away(const QTextBlock &block) const;
    void apply_folding(const QTextBlock &block) const;
    // What every block's lines depend on beyond the block itself: the
    // document's text (by its revision), the wrap width, the default font
    // and text option. Qt reports a new page size, font or option as a
    // change of every character with nothing removed, and QTextEdit sets
    // its page size again each time it lays its document out (each
    // document it is given, each resize), the same as before or not.
    struct Setting
    {
        int revision = -1;
        double width = 0;
        QFont font;
        QTextOption option;
        bool same_as(const Setting &other) const;
    };
    Setting setting() const;
    // The report of documentChanged(from, removed, added) changes nothing
    // of what was laid out: the same blocks, text, setting and folding as
    // at the last report.
    bool changes_nothing(int from, int removed, int added, const Setting &before) const;
    void notify_size_if_changed() const;
    int size_notice_delay() const;
    void send_size_notice();

    // Every block has one, laid out or not: a sheet of a million short
    // paragraphs holds a million.
    static_assert(sizeof(Entry) <= 32, "a block's entry grew");
    static_assert(wm_RelocatesByBytes<Entry>::value, "a block's entry moves by its bytes");
    mutable wm_ChunkedVector<Entry> m_entries; // by block number
    // Of each block, how many blocks back its table's first cell is (-1:
    // not a cell). Every change keeps them up to date for the blocks it
    // touched and the cells after them, so a cell finds its table without
    // walking the blocks before it: a walk per cell (and a new walk of the
    // whole table for every change in it) made large tables quadratic in
    // their cells. The cells after a block put into a table move back by
    // whole runs, not one by one.
    wm_ShiftedInts m_table_offsets;
    mutable wm_BlockHeights m_heights;     // the entries' heights, by block number
    // The tree holds the heights of the blocks before this one; those from
    // here on are in m_stale_heights (SIZE_MAX: the tree holds them all).
    mutable size_t m_stale_from = SIZE_MAX;
    mutable std::vector<double> m_stale_heights;
    mutable QSizeF m_last_size;
    mutable qint64 m_layout_count = 0;
    mutable qint64 m_lines_set = 0;
    mutable qint64 m_relaid_chars = 0;
    // The characters of the stretch or line being laid out alone, from
    // m_setting_from in the block: handed to the line height rule with each
    // line set from them (see LineFragment::text).
    mutable QStringView m_setting_text;
    mutable int m_setting_from = 0;
    // Where the lines of each long paragraph laid out start (with its
    // block format when they were set, which places them): the lines an
    // edit of it finds again start from these. By block number, shifted
    // with the blocks.
    struct LineStarts
    {
        int number = 0;
        int format_index = -1;
        std::vector<int> starts;
        std::vector<double> widths;
    };
    mutable std::vector<LineStarts> m_line_starts;
    LineStarts *line_starts(int number) const;
    void drop_line_starts(int number) const;
    // Keeps the lines of a long paragraph laid out whole (all of them set).
    void note_line_starts(const QTextBlock &block) const;
    // After the edit of block (removed characters at from, in the block,
    // replaced by added), finds its lines from those kept and keeps them
    // (see lines_kept()); false where they cannot be found so.
    bool relay_kept(const QTextBlock &block, int from, int removed, int added) const;
    // The block's kept lines are given up: Qt lays it out (down to need).
    void give_up_kept(int number, const Need &need) const;
    // As ensure_block(), leaving kept lines as they are.
    void ensure_block_keeping(int number, const Need &need) const;
    // Line i of block's kept lines, shaped alone and placed as
    // set_line() places it.
    CaretLine kept_line(const QTextBlock &block, int i) const;
    // The hit on block's kept lines at p (relative to its rectangle).
    int kept_hit(const QTextBlock &block, QPointF p, Qt::HitTestAccuracy accuracy) const;
    // The kept lines of block that meet [top, bottom] (relative to its
    // rectangle), each shaped alone, the first's number in *first; -1 in
    // *first where one cannot be.
    std::vector<CaretLine> kept_lines_meeting(const QTextBlock &block, double top, double bottom, int *first) const;
    mutable qint64 m_kept_given_up = 0;
    mutable qint64 m_edits_relaid = 0;
    // The paragraphs that hold their lines (numbers shifted by a later
    // edit may name others: each is checked before it is let go), how many
    // of them the last release kept, and the characters laid out since.
    mutable std::vector<int> m_laid_blocks;
    mutable qsizetype m_laid_kept = 0;
    mutable qint64 m_laid_chars = 0;
    mutable qint64 m_blocks_released = 0;
    // The long paragraphs waiting for their lines, the first set first.
    mutable std::vector<std::unique_ptr<Steps>> m_steps;
    class QTimer *m_step_timer = nullptr;
    std::function<int()> m_caret_source;
    // The bottom of the region last painted (content coordinates).
    mutable double m_view_bottom = 0;
    mutable qint64 m_cell_visits = 0;
    mutable qint64 m_caret_chars_shaped = 0;
    // The lines of long paragraphs shaped alone for carets (caret_line()),
    // by block and line number: the overlays place the code spans of every
    // line in view at each pass. Emptied by every layout and change.
    mutable QHash<std::pair<int, int>, CaretLine> m_caret_lines;
    static constexpr qsizetype kMaxCaretLines = 512;
    mutable qint64 m_cells_measured = 0;
    mutable qint64 m_cell_tree_reads = 0;
    // The line bottoms of cells laid out (relative to their first line's
    // top), by what they depend on. Format numbers are the document's: the
    // measures go when its text is replaced whole or laid out anew.
    mutable QHash<MeasureKey, std::vector<double>> m_cell_measures;
    static constexpr qsizetype kMeasuredTextChars = 256;
    static constexpr qsizetype kMaxMeasures = 16384;
    mutable QFont m_measures_font;
    // The setting at the last change reported.
    Setting m_reported;
    mutable bool m_size_notify_pending = false;
    class QTimer *m_size_timer = nullptr; // runs while a notice waits its turn
    QElapsedTimer m_since_size_notice;    // invalid until the first notice
    int m_size_notice_interval = 0;
    wm_Typesetter m_typesetter;
    wm_GlyphGenerator m_glyph_generator;
    bool m_hide_color = false;
    bool m_layout_deferred = false;
    bool m_long_blocks_unasked = false;
    bool m_caret_unasked = false;
    mutable bool m_kept_lines_held = false; // see KeepingLines
    class wm_AttachmentHost *m_attachment_host = nullptr;
    double m_extra_line_height = 0;
    QSizeF m_inset{0, 0};
    wm_LineHeightDelegate *m_line_height_delegate = nullptr;
};
