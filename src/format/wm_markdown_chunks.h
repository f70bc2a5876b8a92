#pragma once

#include "platform/wm_range.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextBlock>
#include <QTimer>
#include <QVariant>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class wm_AttributedString;
class wm_TextStorage;

// The Markdown of a text storage kept in chunks of whole paragraphs, so that
// taking the Markdown after an edit writes again only the chunks the edit
// touched and joins the rest as they were (a 5 MB sheet took over a second
// to write whole after every pause in typing).
//
// Every change of the storage's document, typed, re-rendered, restyled or
// appended by progressive rendering, marks the chunks it meets (and their
// neighbours' edges) to be written again; a total that no longer matches
// the storage's length writes everything. A chunk never ends inside a table:
// a table's cells are written once, as its flag, by the same writer pass.
//
// A sheet being opened (set_full_string) needs no writing at all where its
// own Markdown will do: each stored piece's source is taken as its chunks'
// text once a worker thread has checked that writing the piece's displayed
// text gives back exactly that source (the piece's inline objects' flags
// are read on the storage's thread beforehand, so the worker touches only
// its own copy). Pieces that differ, or that meet a table, are written from
// the document like any edited chunk; reading before the check is back
// writes them too.
class wm_MarkdownChunks : public QObject
{
public:
    // Follows storage's changes from now on (on its thread); storage may go first.
    explicit wm_MarkdownChunks(wm_TextStorage *storage, qsizetype chunk_chars = 16384);
    // The chunks every reader of storage shares (the sheet objects that take
    // a storage over one from another): made on the first call, before the
    // storage is given its text, so that they see every stored piece; they
    // go with the storage, and start writing ahead as warm_up() does.
    static wm_MarkdownChunks *of(wm_TextStorage *storage);

    wm_TextStorage *storage() const { return m_storage; }
    // The whole Markdown: equal to the storage's full_string().
    QString text();
    // The Markdown of range: equal to the storage's full_string(range), the
    // chunks wholly inside it taken as kept (a copy of a long range costs
    // little more than joining them).
    QString text(wm_Range range);
    // A part of the text: length characters of text from from (the whole
    // of text when length is negative). The text is implicitly shared, and
    // may be the whole opened Markdown that several chunks stand in.
    struct Part
    {
        QString text;
        qsizetype from = 0;
        qsizetype length = -1;
        QStringView view() const
        {
            return length < 0 ? QStringView(text) : QStringView(text).mid(from, length);
        }
    };
    // The same in parts, to be joined elsewhere (joining a 5 MB text is a
    // pass of its own): shared, never copied, on any thread. A text
    // unchanged since it was opened is one part, the opened Markdown, and
    // joins into that very string.
    std::vector<Part> parts();
    static QString join(const std::vector<Part> &parts);
    // The Markdown of the first chunks, at least min_chars of it unless the
    // whole text is shorter; writes only the chunks it reads.
    // With blank_runs_cut, a chunk of line ends alone that follows three line
    // ends is left out (and not counted): the head reads as the text does
    // once every run of more than two blank lines is cut to two, and a run
    // of millions of them costs a chunk, not its length. A run the chunks
    // have not written yet is written for at most kBlankRunWriteBudget line
    // ends: past them the head ends there, shorter than asked. With whole,
    // says whether the head took every chunk (it is then the whole text as
    // such a reader sees it, however long).
    QString head(qsizetype min_chars, bool blank_runs_cut = false, bool *whole = nullptr);
    // Characters of Markdown the heads and texts read so far have copied or
    // looked through (diagnostics: a head costs what it gives, not what
    // precedes it).
    qsizetype read_chars() const { return m_read_chars; }
    // Forgets every chunk: the next text() writes all of them.
    void reset() { m_chunks.clear(); }
    // Writes the chunks from the event loop, a few milliseconds a pass, once
    // the storage has stored the whole text, so the first text() after the
    // first edit writes only what changed.
    void warm_up();
    bool is_warm() const;
    // Whether reading the text now writes little (the chunks an edit or two
    // touched, no more than kChunkParagraphs paragraphs) rather than most
    // of it.
    bool is_nearly_warm() const;
    // Writes chunks for about ms milliseconds (one pass of the warm-up),
    // leaving those whose source is still being checked to the check.
    // Chunks whose check is back take their source first, kChecksPerPass
    // at most: a pass that takes that many writes nothing.
    void write_for(qint64 ms);
    // Whether chunks taken from the opened Markdown wait for their check:
    // reading them now writes them instead.
    bool is_checking() const;
    // How much Markdown the chunks have written from the document so far
    // (characters): what reading them has cost, for a count that reads
    // only a head, or a first save that writes only the edited chunks.
    qsizetype written_chars() const { return m_written_chars; }
    // Chunks that took their part of the opened Markdown so far
    // (diagnostics: a pass of the warm-up takes a bounded number).
    qsizetype taken_checks() const { return m_taken_checks; }

    // The check of a stored piece: its Markdown in parts of the given
    // displayed lengths when writing shown gives back markdown exactly,
    // nothing when it differs. Flags are the inline objects' flags by
    // position in shown, tables the tables' spans in shown with the flag
    // each is written as (all read on the storage's thread); a table met
    // outside them makes the piece differ. No part may end inside a table.
    using Flags = std::vector<std::pair<qsizetype, QString>>;
    struct TableFlag
    {
        qsizetype start = 0, end = 0;
        QString flag;
    };
    using Tables = std::vector<TableFlag>;
    static std::optional<std::vector<QString>> source_markdown(const wm_AttributedString &shown, const Flags &flags,
                                                               QStringView markdown,
                                                               const std::vector<qsizetype> &lengths,
                                                               const Tables &tables = {});

    // The most paragraphs a chunk written from the document holds: a
    // paragraph costs the writer a pass of its own, and 16,000 empty ones
    // in a chunk of 16,000 characters were 25 ms to write.
    static constexpr qsizetype kChunkParagraphs = 2048;
    // Line ends of a long blank run a head writes at most to look through
    // it (see head()): some tens of milliseconds.
    static constexpr qsizetype kBlankRunWriteBudget = 8 * kChunkParagraphs;
    // The most chunks a pass of the warm-up takes from their checks: each
    // looks up the paragraphs at its edges, some tens of microseconds among
    // millions of paragraphs on a loaded machine. A sheet of 5 M empty
    // paragraphs opened in some 25,000 pieces took them all in the first
    // pass after it was stored, over a second of the window's thread; 256 a
    // pass were still 15 ms.
    static constexpr qsizetype kChecksPerPass = 64;

private:
    struct SourceCheck;
    // The line end that closes a chunk is the separator before the next
    // paragraph, and it carries that paragraph's own format: the writer
    // writes it from that format's table and object (a table's flag, an
    // object's, nothing after the table's own cells, or a line end).
    struct Closing
    {
        bool known = false;
        QVariant table, object;
        int object_type = 0;
        bool operator==(const Closing &) const = default;
    };
    struct Chunk
    {
        qsizetype length = 0; // displayed characters, separators included
        QString markdown;
        bool dirty = true;
        // A chunk of the opened Markdown whose source is being checked: it
        // takes each check's part of the given index, in order (more than
        // one where a piece starting at a table joined the chunk before it).
        std::vector<std::pair<std::shared_ptr<SourceCheck>, size_t>> sources;
        // Whether markdown is line ends alone, known for the text whose
        // characters blank_of points at (null: not looked at yet).
        mutable const QChar *blank_of = nullptr;
        mutable bool blank = false;
        // A checked chunk stands in its part of the opened Markdown, which
        // it shares, instead of a copy in markdown (the copies of a 15 MB
        // sheet's chunks were 30 MB beside the sheet's own text).
        QString source;
        qsizetype source_from = 0;
        qsizetype source_length = -1; // negative: markdown holds the text
        // What the separator that closes the chunk was written from (see
        // Closing): the chunk reads the same, whatever is done to the
        // paragraph after it, while that stays as it was.
        Closing closing;
        // A chunk that opens with a line end (an empty paragraph's, or one
        // before a table): what that line end was written from. The chunk
        // reads the same, whatever is done to the text before it, while
        // its line end is still written so (see opening_at).
        Closing opening;
    };
    // Of the chunk that ends where block starts (an invalid block: the end
    // of the text, where no separator closes it).
    static Closing closing_of(const QTextBlock &block);
    // The same of the chunk that ends at end.
    Closing closing_at(qsizetype end) const;
    static QStringView markdown_of(const Chunk &c)
    {
        return c.source_length < 0 ? QStringView(c.markdown) : QStringView(c.source).mid(c.source_from, c.source_length);
    }
    // Where the parts of the given displayed lengths start in markdown, as
    // source_markdown checks them; nothing when writing shown differs.
    static std::optional<std::vector<qsizetype>> source_cuts(const wm_AttributedString &shown, const Flags &flags,
                                                             QStringView markdown,
                                                             const std::vector<qsizetype> &lengths,
                                                             const Tables &tables);
    // Whether the clean chunk c's Markdown is line ends alone (looked
    // through once per text it holds).
    bool is_blank(const Chunk &c);
    void changed(int from, int removed, int added);
    void piece_stored(qsizetype start, const std::shared_ptr<const wm_AttributedString> &shown,
                      const QString &markdown, qsizetype from, qsizetype to);
    // Chunks whose check is back take their part of the source, or are
    // written as any dirty chunk when it would not do; at most most of
    // them (negative: all). Answers whether any is left to take.
    bool take_checks(qsizetype most = -1);
    static bool is_clean(const Chunk &c);
    static bool is_checking_chunk(const Chunk &c);
    // Writes the dirty chunk at index i, split at paragraph starts about
    // m_chunk_chars or kChunkParagraphs paragraphs apart, whichever comes
    // first; answers how many chunks took its place.
    // With a deadline (ms of a QElapsedTimer's clock), the part not written
    // by then stays one dirty chunk; so does the part after the first
    // enough_chars of Markdown written.
    size_t write_chunk(size_t i, qsizetype start, qint64 deadline = -1, qsizetype enough_chars = -1);
    void warm_step();
    bool can_start_at(qsizetype pos) const;
    // What the line end at pos is written from when that depends on the
    // paragraph after it alone; not known elsewhere (no line end there, or
    // one whose table the character before it has too, written as nothing).
    Closing opening_at(qsizetype pos) const;
    // One dirty chunk of the whole text when the chunks no longer add up to it.
    void fit_to_storage();

    // An opening hands the heaps' free memory back each time this many
    // more displayed characters are stored.
    static constexpr qsizetype kReleaseEveryChars = 256 * 1024;

    QPointer<wm_TextStorage> m_storage;
    qsizetype m_chunk_chars;
    std::vector<Chunk> m_chunks;
    // The opening's chunks so far; they become the chunks once its last
    // piece is stored. Broken: a piece was missed or the text changed
    // otherwise meanwhile, so the chunks are written as before.
    std::vector<Chunk> m_pieces;
    qsizetype m_pieces_end = 0;
    qsizetype m_released_at = 0; // m_pieces_end at the last hand-back
    bool m_pieces_broken = false;
    qsizetype m_written_chars = 0;
    qsizetype m_read_chars = 0;
    qsizetype m_taken_checks = 0;
    // The last take of checks stopped at its most with more to take.
    bool m_checks_left = false;
    QTimer m_warm_timer;
};
