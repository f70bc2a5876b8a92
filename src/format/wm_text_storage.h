#pragma once

#include "platform/wm_attributed_string.h"
#include "platform/wm_range.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QHash>
#include <QTextCharFormat>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

class QTextBlock;
class QTextBlockFormat;
class QRectF;
class QTextDocument;
class QTimer;
class wm_LayoutManager;
class wm_ParaIdTable;
struct wm_ParagraphStyle;

// The text storage of every Markdown text view: the displayed text of a sheet
// (its Markdown rendered, syntax still present but hidden, inline objects as
// U+FFFC characters, tables as runs of cell paragraphs) kept in a
// QTextDocument with one block per paragraph, laid out by wm_LayoutManager.
//
// After every character change, typed or programmatic, the edited paragraph
// and the one after it are turned back into Markdown and rendered again in
// place, so what the user typed takes its rendered form at once. The
// document's own undo is off: the editor's wm_UndoManager is the only undo.
//
// A sheet opened from its Markdown (set_full_string) is rendered and stored
// progressively: the first screens at once, the rest in slices from the
// event loop, each appended at the end of the document so that nothing
// before it moves. Every read and edit through the storage first finishes
// the rendering, so callers always see the whole sheet; only the document
// itself (what views lay out and paint) shows the part stored so far. An
// input that edits near the caret (a key, a paste, Undo) need not wait for
// the rest: inside a LocalInput the storage stores only as far as each read
// reaches (see LocalInput), and the slices go on after it.
class wm_TextStorage : public QObject
{
    Q_OBJECT
public:
    explicit wm_TextStorage(QObject *parent = nullptr);
    explicit wm_TextStorage(const wm_AttributedString &text, QObject *parent = nullptr);
    ~wm_TextStorage() override;

    QTextDocument *document() const { return m_doc; }
    wm_LayoutManager *layout_manager() const { return m_layout; }

    // The displayed characters (block separators as "\n").
    QString string() const;
    qsizetype length() const;
    wm_Attributes attributes_at(qsizetype pos, wm_Range *effective = nullptr) const;
    QVariant attribute(quint16 key, qsizetype pos) const;
    // The attribute of the paragraph a caret at pos stands in: at the end of
    // the text the last character's, "" for an empty text or after a final
    // line break (the caret then stands on a new, empty paragraph).
    QVariant attribute_at_caret(quint16 key, qsizetype pos) const;
    // Where the inline object at pos is drawn (layout coordinates): on its
    // line's baseline, reaching below it by its descent; empty when no
    // object stands there or its paragraph is not shown.
    QRectF attachment_drawn_rect(qsizetype pos) const;
    wm_AttributedString attributed_substring(wm_Range range) const;
    // The runs of range as attributed_substring() makes them, handed to take
    // one by one, each with its attributes but the para id and its
    // paragraph's id as the number para_ids() keeps it under: for a caller
    // that keeps a long stretch packed (an undo step). Runs of one look
    // share one attribute set, so no set or id string is made per
    // paragraph (the undo of a long paste read a million of each).
    using RunReader = std::function<void(QStringView chars, const wm_Attributes &without_id, int id)>;
    void read_runs(wm_Range range, const RunReader &take) const;
    const wm_ParaIdTable &para_ids() const { return *m_ids; }
    // The characters alone of range (cheaper than attributed_substring).
    QString substring(wm_Range range) const;
    // How many characters attributed_substring() and substring() have
    // handed out since construction (diagnostics: moving the caret in a
    // long paragraph copies none of it).
    qint64 chars_read() const { return m_chars_read; }
    // How many characters those reads copied out of the document to hand
    // them out (diagnostics: a character read beside the caret copies no
    // more of the long paragraph it stands in).
    qint64 chars_copied() const { return m_chars_copied; }
    // How many writes have changed the characters so far, and whether the
    // last of them stored its text's characters as they read back (every
    // line end a "\n"): a caller that counted the writes around its own
    // edit knows the characters it wrote without reading them again.
    quint64 character_writes() const { return m_character_writes; }
    bool last_write_reads_back() const { return m_last_write_reads_back; }
    // The paragraphs an edit's re-render read, kept for a caller that must
    // give them back as they were should the re-render rewrite characters
    // (a flag completed): read anyway to be rendered, they need not be
    // copied ahead of every edit. Armed before a character edit, the
    // paragraphs the next re-render reads are kept as they stood after the
    // edit's own write, with where they start and the characters a deletion
    // freed of their table meanwhile (their attributes before); take them
    // once the edit is done (disarms). Nothing is kept (is_found() false)
    // when the edit was not rendered from its paragraphs whole: a write
    // announced by prepare_for_rendered_text or prepare_for_not_processing.
    struct EditedParagraphs
    {
        wm_Range range = wm_Range::none(); // where they stood
        wm_AttributedString text;
        std::vector<std::pair<qsizetype, wm_Attributes>> freed;
    };
    void keep_edited_paragraphs() { m_keeping_edited = true; m_edited = {}; }
    EditedParagraphs take_edited_paragraphs();
    // Whether the next character edit is announced to be rendered other
    // than from its paragraphs whole (see EditedParagraphs).
    bool next_edit_renders_in_part() const { return m_writing_rendered_text || m_not_to_process; }
    wm_AttributedString attributed_string() const;

    // Replaces the whole text without re-rendering.
    void set_attributed_string(const wm_AttributedString &text);
    // Replaces the whole text by the rendering of markdown (opening a
    // sheet): a head of whole lines is stored at once, the rest follows in
    // slices from the event loop. Either replacement drops the slices still
    // to come of an earlier set_full_string.
    void set_full_string(const QString &markdown);
    // Whether slices of the last set_full_string are still to come.
    bool is_rendering() const { return m_progress != nullptr; }
    // Renders and stores what is left at once. A view calls it before any
    // input that may edit or place the caret: an append at the end would
    // carry a caret standing at the end of the part stored so far along.
    void finish_rendering();
    // An input that edits the text near one place while slices are still
    // to come (typing, Return, Backspace, a paste, Undo): while one is open,
    // each read and edit stores only as far as the place it reads and a few
    // paragraphs past it (a paragraph renders from the line before it
    // alone, so what is stored is final), and length() is the length stored
    // when the input began, with its own edits. Reads of the whole text
    // (string(), attributed_string(), full_string(), finish_rendering())
    // still store everything first, and the input sees all of it from then
    // on. Inputs nest; with no slices to come one changes nothing.
    class LocalInput
    {
    public:
        explicit LocalInput(wm_TextStorage *storage);
        ~LocalInput();
        LocalInput(const LocalInput &) = delete;
        LocalInput &operator=(const LocalInput &) = delete;

    private:
        QPointer<wm_TextStorage> m_storage; // an input may end the text it began in
    };
    // The first step of a local input: stores as far as an edit of range
    // needs. An append may carry along a caret standing at the end of the
    // part stored so far: the view puts it back.
    void store_for_edit(wm_Range range);
    // What a command calls before it edits: nothing inside a local input
    // (it stored what it needs), else finish_rendering().
    void settle_for_input();
    // The footnotes of the part stored so far were numbered again, up to
    // count (an edit added or removed one): the slices number on from there.
    void set_footnotes_numbered(qint64 count);
    // How much Markdown set_full_string stores at once (whole lines, until
    // either limit is reached, at least one line) and in each later piece.
    // A later slice stores pieces until slice_ms would pass: each piece is
    // sized from what the earlier ones cost per character, so a slice run
    // between a user's scroll and its paint stays short even on a loaded
    // machine. With slice_ms 0 a slice is one piece. Meanwhile the views
    // learn of the growing text's size at most every size_notice_ms (see
    // wm_LayoutManager::set_size_notice_interval), and at once when the
    // whole text is stored.
    struct RenderingSteps
    {
        qsizetype head_lines = 200;
        qsizetype head_chars = 16 * 1024;
        qsizetype slice_lines = 4000;
        qsizetype slice_chars = 12 * 1024;
        int slice_ms = 2;
        int size_notice_ms = 50;
    };
    void set_rendering_steps(const RenderingSteps &steps) { m_steps = steps; }
    // While slices are still to come, the Markdown of the text's head, at
    // least chars characters of whole lines (a table's line cut at chars:
    // its flag holds the whole table), without storing the part it reaches
    // into: the part stored whole written from the document (its edits
    // included), the rest taken from the Markdown it is being stored from.
    // whole says whether that is the whole text. nullopt when the head ends
    // inside the part stored, or nothing is left to store: read it there. A
    // head read past a large table still being stored (the chat pane's
    // count of a sheet of several large tables) stored the table's cells
    // whole before the first frame.
    std::optional<QString> head_without_storing(qsizetype chars, bool *whole) const;
    // Holds the slices still to come for ms, each call restarting the wait
    // (a view the user scrolls: a slice run before a step lengthens it);
    // 0 lets them go on at once. Reads and edits still store what they need.
    void hold_slices(int ms);
    bool slices_held() const;
    // Character edits; each is re-rendered like typing.
    void replace_characters(wm_Range range, const QString &text);
    // The attributes plain text takes when it replaces range: those of the
    // text it replaces (or follows), without an inline object, and without
    // a table unless it goes inside that table.
    wm_Attributes plain_text_attributes(wm_Range range) const;
    void replace_characters(wm_Range range, const wm_AttributedString &text);
    // Attribute edit: no re-render.
    void set_attributes(const wm_Attributes &attrs, wm_Range range);
    // Gives range the attributes of text, which holds the same characters
    // (a view's marks, such as folding's saved fonts): no re-render, and
    // runs already alike are left alone.
    void set_attributes_of(wm_Range range, const wm_AttributedString &text);

    // Markdown of displayed text (any attributed text; any thread).
    static QString full_string(const wm_AttributedString &text);
    QString full_string() const;
    QString full_string(wm_Range range) const;

    wm_AttributedString attributed_string_of_full_string(const QString &markdown) const;
    // How Markdown becomes displayed text in this storage, for edited
    // paragraphs and whole texts alike: a sheet's rule unless a small editor
    // installs its own (the footnote editor's small images and tables kept
    // as text, the chat input's chat attributes). Install before any text.
    using Render = std::function<wm_AttributedString(const QString &markdown)>;
    void set_render(Render render) { m_render = std::move(render); }
    bool has_own_render() const { return bool(m_render); }
    wm_AttributedString attributed_string_of_full_string(const QString &markdown, const QString &para_id) const;
    // The rendering of the whole lines markdown[from, to) as they render
    // inside the whole of markdown (read after the line before from): a long
    // paste rendered a slice at a time, never whole on the window's thread.
    // Only for a storage without its own rendering rule.
    wm_AttributedString attributed_string_of_lines(const QString &markdown, qsizetype from, qsizetype to) const;
    wm_AttributedString attributed_string_of_full_string_range(wm_Range range) const;
    // Displayed text rendered again from its Markdown, as its lines written
    // from pos on would be (read after the paragraph before pos), each line
    // keeping the para id its first character carries; a line without one,
    // or with one an earlier line took, gets a new one.
    wm_AttributedString rendered_keeping_ids(const wm_AttributedString &text, qsizetype pos) const;

    // Preparations, each for the next re-render only.
    void prepare_for_auto_inserting(const QString &text);
    void prepare_for_generate_new_para_id() { m_not_to_use_old_para_id = true; }
    void prepare_for_using_secondary_para_id(const QString &para_id) { m_secondary_para_id = para_id; }
    // Each paragraph of the next re-render keeps the para id its text
    // carries (a text of many paragraphs written at once: the same
    // paragraphs tidied, or given back by Undo); a paragraph without one, or
    // with one an earlier paragraph of it took, gets a new one.
    void prepare_for_keeping_para_ids() { m_keeping_para_ids = true; }
    void prepare_for_not_processing() { m_not_to_process = true; }
    void prepare_for_folded_para() { m_processing_folded_para = true; }
    // The next replace_characters writes text that is already the rendering
    // of its Markdown (a paste rendered whole): only the paragraphs at its
    // edges, where it meets the text around it, are rendered again. A caller
    // whose write was refused takes the announcement back (false).
    void prepare_for_rendered_text(bool rendered = true) { m_writing_rendered_text = rendered; }
    // About more paragraphs are to come (a long paste written in slices):
    // their layout entries and ids get their room at once. Grown a slice at
    // a time, both were copied at every doubling, the old copy held beside
    // the new: a third of what a paste of a million line breaks took.
    void reserve_paragraphs(qsizetype more);
    // Takes back every preparation above: the edit they were made for was
    // refused, and the next one (another command's) must not inherit them.
    void drop_preparations();
    void determine_not_determined_text();

    // The range the last re-render replaced (the edited paragraphs' current
    // range) and the length change of the last character replacement.
    wm_Range replaced_range() const { return m_replaced_range; }
    qint64 delta_length() const { return m_delta_length; }
    // Where a position of the text as the last character edit left it
    // stands once that edit was re-rendered: itself, unless the re-render
    // changed the length (a flag completed or broken into an object or a
    // table), which moves what follows; a place inside what the re-render
    // changed goes after it.
    qsizetype position_after_rendering(qsizetype pos) const;

    // The para id of a paragraph (block) of a storage's document, as
    // WM_ATTR_PARA_ID reads on its characters ("" for none). Ids are kept
    // beside the document, not in the block formats (see wm_ParaIdTable).
    static QString para_id(const QTextBlock &block);

    // The para id of the paragraph holding pos ("" past the end), read off
    // its block without reading its characters.
    QString para_id_at(qsizetype pos) const;
    // The paragraph (block) range holding pos, its newline included.
    wm_Range paragraph_range(qsizetype pos) const;
    // The range the table of table_id (its para id) holds now: its cell
    // paragraphs, the last one's newline included. A table editor hands
    // back the range the table had when it opened; the text may have moved
    // since, so the table is found again by its id (at hint first) before
    // it is replaced. Not found when no table has that id any more.
    wm_Range table_range(const QString &table_id, wm_Range hint = wm_Range::none()) const;

    // Conversions between displayed-text attributes and document formats.
    static QTextCharFormat char_format_for(const wm_Attributes &attrs);
    // The same format, on the GUI thread made once per look for all writes
    // (a warm-up that makes the common looks spares the first paste that).
    static QTextCharFormat shared_char_format_for(const wm_Attributes &attrs);
    static wm_Attributes attributes_for(const QTextCharFormat &format);
    static QTextBlockFormat block_format_for(const wm_Attributes &first_char_attrs, bool hidden_tabs);

Q_SIGNALS:
    // After each edit was processed (re-rendered or not): the sheet reads
    // replaced_range() and delta_length() here.
    void did_process_editing();
    // The last slice of a set_full_string is stored: the whole sheet is in
    // the document (not sent when a new text dropped the slices).
    void did_finish_rendering();
    // Each piece of a set_full_string as it is stored: its displayed text
    // (starting at start, once the whole text is stored; shared, never
    // changed, so it may be read on other threads), each table in it one
    // run with the table's attribute alone, and the Markdown it was
    // rendered from, markdown[from, to). The Markdown kept in chunks takes
    // the source of pieces whose writing gives it back unchanged. Told
    // inside the storage's write: listeners only read.
    void piece_stored(qsizetype start, const std::shared_ptr<const wm_AttributedString> &shown,
                      const QString &markdown, qsizetype from, qsizetype to);

private:
    void contents_changed(int from, int removed, int added);
    // The character format of the character at pos (a block's separator
    // carries the next block's).
    QTextCharFormat format_at(int pos) const;
    // Text inserted by an edit of the document itself (typing, pasting, a
    // QTextCursor) is mended in place before the re-render: it loses an
    // inline object's attachment and a table's attributes that it only
    // inherited from its neighbour, and every newline character in it ends
    // a paragraph.
    void mend_typed_text(int from, int added);
    // After a deletion: the character before from or at to that is all
    // that is left of its table loses the table's attributes.
    void free_lone_table_characters(int from, int to);
    void process_editing(int from, int added);
    // process_editing of an edit announced by prepare_for_rendered_text:
    // renders the first two paragraphs of the range [S, end) and those from
    // the one holding last_pos on (each with whole tables) instead of all of
    // it. The renderer reads a line with the line before it only, so the
    // paragraphs between come out as they were written. Answers false,
    // having changed nothing, where the edges meet or hold what only a
    // whole render settles (provisional text, a table the edit starts in).
    // With keep_ids each line of the edges keeps the para id it carries.
    bool process_rendered_editing(qsizetype S, qsizetype end, qsizetype last_pos, const QString &prior_text,
                                  const QString &first_para_id, const QString &last_para_id, bool keep_ids);
    // The range of the paragraph at pos, or of the whole table it is a cell
    // paragraph of.
    wm_Range paragraph_or_table_range(qsizetype pos) const;
    // Writes result in place of old at start (re-rendered paragraphs), as
    // process_editing does: restyled when the characters are the same, left
    // alone when they hold a table that renders to another length. Answers
    // the length change.
    qint64 write_rendered(qsizetype start, const wm_AttributedString &old, const wm_AttributedString &result);
    static void carry_footnote_numbers(const wm_AttributedString &old, const wm_AttributedString &result);
    // Settles every provisional run but those inside keep (none: every
    // one); answers how far the text before keep grew meanwhile, which
    // moves keep.
    qsizetype settle_provisional_text(wm_Range keep);
    // text, its characters marked as those of the table around range when
    // range lies inside a table and they carry another table's marks
    // (nothing when text stays as it is).
    std::optional<wm_AttributedString> in_surrounding_table(wm_Range range, const wm_AttributedString &text) const;
    // A character of the table that [start, end) lies inside of (between two
    // of its characters, or in place of some of its own while the rest of it
    // stays); -1 when none.
    qsizetype char_of_table_around(qsizetype start, qsizetype end) const;
    // Replaces range by text with the document's cursor, as one edit. An
    // empty paragraph that text ends with takes its block format from
    // after_attrs when given, else from the character that follows range.
    // Appending (range at the end, text continuing the last paragraph)
    // leaves the format of the paragraph it starts in alone.
    void write(wm_Range range, const wm_AttributedString &text, const wm_Attributes *after_attrs = nullptr,
               bool appending = false);
    // Progressive rendering: every public read and edit calls settle() (or
    // finish_rendering()) first; both do nothing inside the storage's own
    // writes. A read that reaches no further than through stores, inside a
    // local input, only that far.
    struct Progress;
    void settle(qsizetype through = -1) const;
    void store_through(qsizetype pos);
    // The characters the document holds, stored so far.
    qsizetype doc_length() const;
    // full_string(range) of the part stored so far, storing nothing more.
    QString stored_markdown(wm_Range range) const;
    void cancel_rendering();
    // Renders the next chunk of whole lines of the pending Markdown and
    // appends it; the last chunk ends the progress. A chunk whose rendering
    // holds more than max_chars characters (a large table) is appended in
    // pieces of about that many, one per call, each ending with a whole
    // paragraph or table row. Answers how many characters it stored, to
    // size the pieces by (0: too few to tell by).
    // With may_wait (the slices, the head), a line whose table another
    // thread is still reading is left for later: the chunk ends before it,
    // or, starting with it, stores nothing and says so (Progress::waiting).
    qsizetype store_next_chunk(qsizetype max_lines, qsizetype max_chars, bool replace_all, bool may_wait = false);
    void store_next_slice();
    // The slices stop until a reading of a table ends (the one the last
    // chunk waits for, or any other: they look again then).
    void wait_for_table();
    // Tells the pending rendering that storing chars of Markdown took ns.
    void note_piece_cost(qsizetype chars, qint64 ns);
    // Gives range the attributes of text (same characters and length). With
    // current (what range holds now), only what differs is written: runs
    // whose character attributes and paragraphs whose block formats are
    // already the same are left alone and need no new layout.
    void restyle(wm_Range range, const wm_AttributedString &text, const wm_AttributedString *current = nullptr);
    // A few characters of a long fragment or block are read one by one:
    // its text was copied whole to read them (a character's attributes
    // read beside the caret in a paragraph of a million characters copied
    // two megabytes, at every key).
    static bool few_of(qsizetype wanted, qsizetype held) { return wanted <= 256 && wanted * 4 < held; }
    // The characters of the document's [from, to), inside one block.
    QString chars_at(qsizetype from, qsizetype to) const;
    // The attributes a character format stands for, cached by the format's
    // index in the document (formats are never changed in place).
    const wm_Attributes &cached_attributes(int format_index, const QTextFormat &format) const;

    // The head of the paragraph para as the renderer reads the line before
    // the one it renders (whether it opens a code block or is a list item),
    // all of it when short.
    QString line_head(wm_Range para) const;
    // Gives block the para id its first character's attributes carry
    // (none without one); answers whether the block's id changed.
    bool set_para_id(QTextBlock block, const wm_Attributes &first_char_attrs);

    QTextDocument *m_doc = nullptr;
    wm_LayoutManager *m_layout = nullptr;
    wm_ParaIdTable *m_ids = nullptr;
    int m_guard = 0; // > 0 while the storage edits the document itself
    bool m_writing_given_text = false; // replace_characters: the caller chose the attributes
    // The text a write is putting into the document, and where, while the
    // document reports the write (null text otherwise).
    struct Written
    {
        qsizetype start = 0;
        const wm_AttributedString *text = nullptr;
    };
    Written m_written;
    quint64 m_character_writes = 0;
    bool m_last_write_reads_back = true;
    wm_Range m_replaced_range = wm_Range::none();
    qint64 m_delta_length = 0;
    mutable qint64 m_chars_read = 0;
    mutable qint64 m_chars_copied = 0;
    qint64 m_auto_inserting_len = 0;
    bool m_not_to_use_old_para_id = false;
    bool m_keeping_para_ids = false;
    // The para ids of the lines of [start, end) in order, a table's cells
    // as its one line; "" for a line without an id or a repeated one.
    QStringList line_para_ids(qsizetype start, qsizetype end) const;
    QString m_secondary_para_id;
    bool m_not_to_process = false;
    bool m_processing_folded_para = false;
    bool m_writing_rendered_text = false;
    // The edited paragraphs of the last re-render that changed the length:
    // where they start, and their text before and after it.
    struct LastRender
    {
        qsizetype start = 0;
        wm_AttributedString before, after;
    };
    LastRender m_last_render;
    bool m_keeping_edited = false;
    EditedParagraphs m_edited;
    struct CachedAttributes
    {
        QTextFormat format;
        wm_Attributes attrs;
    };
    mutable std::unordered_map<int, CachedAttributes> m_attributes_cache;
    std::unique_ptr<Progress> m_progress; // null when the whole text is stored
    int m_local_inputs = 0;               // LocalInputs open
    qsizetype m_stored_in_input = 0;      // appended by their reads since the outermost began
    QTimer *m_slice_timer = nullptr;
    QTimer *m_hold_timer = nullptr; // the slices go on when it fires
    bool m_waiting_for_table = false; // the slices go on when a table's reading ends
    RenderingSteps m_steps;
    Render m_render;
};
