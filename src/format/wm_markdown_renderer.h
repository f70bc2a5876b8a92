#pragma once

#include "format/wm_markdown_utils.h"
#include "format/wm_markdown_renderer_scanner.h"
#include "format/wm_para_id_strings.h"
#include "format/wm_render_rec.h"
#include "store/wm_stack.h"
#include "format/wm_text_attachment.h"
#include "platform/wm_attributed_string.h"
#include "platform/wm_paragraph_style.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class wm_TableRows;
struct wm_TableCut;

// Turns sheet Markdown into the displayed text of every text view: paragraph
// kinds with hidden prefixes, inline runs with their tokens styled, URL and
// e-mail runs, and inline objects for flags. One process-wide instance holds
// the fonts, paragraph styles and attribute dictionaries, rebuilt by reset().
// GUI thread only, except the static text services marked otherwise.
class wm_MarkdownRenderer : public wm_MarkdownUtils
{
public:
    static wm_MarkdownRenderer *shared_renderer();

    wm_MarkdownRenderer();
    ~wm_MarkdownRenderer() override;

    void reset() { load_def(); }
    void load_def();

    // Where inline objects come from; the default makes plain objects. The
    // factory is not owned and must outlive its use; nullptr restores the default.
    void set_attachment_factory(wm_TextAttachmentFactory *factory);
    wm_TextAttachmentFactory *attachment_factory() const { return m_factory; }

    // Styles and metrics.
    QFont normal_font() const { return m_normal_font; }
    QFont bold_font() const { return m_bold_font; }
    QFont italic_font() const { return m_italic_font; }
    QFont heading1_font() const { return m_heading_font[0]; }
    QFont heading2_font() const { return m_heading_font[1]; }
    QFont heading3_font() const { return m_heading_font[2]; }
    QFont heading4_font() const { return m_heading_font[3]; }
    QFont hidden_font() const { return m_hidden_font; }
    QFont fixedwidth_font() const { return m_fixedwidth_font; }
    wm_ParagraphStyle normal_para_style() const { return m_para_style; }
    wm_ParagraphStyle normal_para_style_without_indent() const { return m_normal_para_style_without_indent; }
    wm_ParagraphStyle codeblock_style() const { return m_codeblock_style; }
    wm_Attributes normal_attributes() const { return m_def_attr; }
    wm_Attributes italic_attributes() const { return m_italic_attr; }
    double normal_line_full_height() const { return m_normal_line_full_height; }
    double heading1_line_full_height() const { return m_heading_line_full_height[0]; }
    double heading2_line_full_height() const { return m_heading_line_full_height[1]; }
    double heading3_line_full_height() const { return m_heading_line_full_height[2]; }
    double heading4_line_full_height() const { return m_heading_line_full_height[3]; }
    double half_line_spacing() const { return m_half_line_spacing; }
    double half_heading1_line_spacing() const { return m_half_heading_line_spacing[0]; }
    double half_heading2_line_spacing() const { return m_half_heading_line_spacing[1]; }
    double half_heading3_line_spacing() const { return m_half_heading_line_spacing[2]; }
    double half_heading4_line_spacing() const { return m_half_heading_line_spacing[3]; }
    double ordered_flag_single_char_width() const { return m_ordered_flag_single_char_width; }
    double editor_width() const { return m_editor_width; }
    void set_editor_width(double w) { m_editor_width = w; }

    // The family name of the zero-advance font that hidden syntax is drawn in.
    static QString hidden_font_family();
    // Width of text drawn with font on one unbounded line.
    static double text_width(const QString &text, const QFont &font);

    // The core rendering call.
    wm_AttributedString generate_content(const QString &text, wm_Range auto_insert_range,
                                         const QString &first_para_id, const QString &second_para_id,
                                         const QString &last_para_id, const QString &force_image_size,
                                         double attachment_fontsize, bool for_singleline,
                                         const QString &prior_para_text, double level_indent,
                                         bool proc_para_markup, bool use_chat_attr, bool ignore_attachments,
                                         bool ignore_tables);

    // Entry points.
    wm_AttributedString generate_content(const QString &text, wm_Range auto_insert_range,
                                         const QString &first_para_id, const QString &second_para_id,
                                         const QString &last_para_id, const QString &prior_para_text,
                                         double level_indent);
    // The same with the para id of each line given in order (line_ids[i]
    // for line i; an empty or missing one gets a new id): a replacement of
    // many paragraphs keeps each one's identity.
    wm_AttributedString generate_content_keeping_ids(const QString &text, wm_Range auto_insert_range,
                                                     const QStringList &line_ids, const QString &prior_para_text,
                                                     double level_indent);
    // The rows of a large table a rendering left out: appended at at
    // (rows->append_rows from next_row on), they make the rendering whole.
    struct RowsLeft
    {
        std::shared_ptr<const wm_TableRows> rows; // null: none left out
        qint64 next_row = 0;
        qsizetype at = 0;
        // Where the text rendered ends: after the table's line, its later
        // lines left to the caller too (-1 with no rows left out).
        qsizetype text_end = -1;
        // A line holding a table with cells past wm_Table::kMaxCellChars,
        // [cut_from, cut_to) of the text, is not rendered: it reads as
        // cut_line (the line with the table of its cut cells, and a line
        // end), then cut->rest (what was cut off, as lines), then
        // cut_line_end (the line's own line end, if any), which the caller
        // renders in its place, its later lines too (text_end is
        // cut_from). The rest is the cut's own text, shared: it may run to
        // millions of characters.
        qsizetype cut_from = -1, cut_to = -1;
        QString cut_line, cut_line_end;
        std::shared_ptr<const wm_TableCut> cut;
    };
    // generate_content of whole lines read after prior_para_text (a chunk of
    // a sheet), which renders of the first table whose cells pass
    // first_chars characters only the rows up to there and says in left
    // where the rest belong, and stops after that table's line: a sheet
    // shows a large table's first rows before its later ones are rendered,
    // and a second large table in the same chunk is not rendered whole
    // (the flags of large tables of empty cells are a few hundred
    // characters: many fit one chunk).
    wm_AttributedString generate_content_leaving_rows(const QString &text, const QString &prior_para_text,
                                                      double level_indent, qsizetype first_chars, RowsLeft &left);
    wm_AttributedString generate_chat_content(const QString &text);
    wm_AttributedString generate_table_content(const QString &text, bool in_header,
                                               const std::optional<wm_ParagraphStyle> &para_style,
                                               const QString &para_id);
    // A table cell's text in the table's font (the header's in_header), every
    // run with the entries of over (its paragraph's style and id, the
    // table's marks) over its own, and without a paragraph style or id of
    // its own.
    wm_AttributedString generate_table_cell(const QString &text, bool in_header, const wm_Attributes &over);
    // The same cell's text with each run's look alone (no entries of a
    // cell's own): runs of one look carry the very same dictionary, in this
    // cell and in every other cell rendered since (until the styles
    // change), so a caller giving the looks its cell's entries makes each
    // dictionary once per cell.
    wm_AttributedString generate_table_cell_looks(const QString &text, bool in_header);
    wm_AttributedString generate_content(const QString &text, const std::optional<QFont> &with_font,
                                         const wm_ParagraphStyle &para_style, const QString &force_image_size,
                                         bool use_chat_attr, bool ignore_attachments, bool ignore_tables);
    wm_AttributedString generate_single_para_content(const QString &text, double font_size,
                                                     const QString &para_id);

    // Numbers the footnote objects of text 1, 2, 3 … in text order.
    static void renumber_footnotes(const wm_AttributedString &text);

    // Markdown of displayed text: characters unchanged, each inline object as
    // its flag, each table once as its flag and a newline. Any thread.
    static QString full_string(const wm_AttributedString &text);
    static QString full_string(const wm_AttributedString &text, wm_Range range);

    // Plain text -> Markdown that shows it literally (renders, so GUI thread).
    static QString escape_text(const QString &text, bool skip_markdown);
    static QString __do_escape_text(const QString &text, bool skip_markdown);
    // Rewrites the key of every image flag of old_key, footnote texts included. Any thread.
    static QString replace_image_keys(const QString &text, const QString &old_key, const QString &new_key);
    static QString __replace_image_keys_in_text(const QString &text, const QString &old_key,
                                                const QString &new_key, bool replace_footnotes);
    static QString __replace_image_key_in_image_flag(const QString &field, const QString &old_key,
                                                     const QString &new_key);
    static QString __replace_image_keys_in_footnote_flag(const QString &field, const QString &old_key,
                                                         const QString &new_key);

    // List paragraph styles, cached until the next reset.
    wm_ParagraphStyle get_list_para_style(qint64 level, bool top_item, double level_indent);
    wm_ParagraphStyle get_ordered_list_para_style(qint64 level, QStringView number_str, bool top_item,
                                                  double level_indent);

    // Attribute ids of the object-record fields and of table cells.
    struct Keys
    {
        quint16 image, key, original_name, w, h, size, link, text, url, title, footnote, table, ai, ai_confirm,
            guid, context, text_table, text_table_block,
            // On a run of escaped punctuation drawn as one piece (see
            // m_escape_run_attr): the colour its backslashes are drawn in.
            escape_run;
    };
    static const Keys &keys();
    // The table text of a "text_table" attribute value.
    static QString table_text_of(const QVariant &text_table);

private:
    // Facts of the line being rendered.
    struct LineCtx
    {
        QStringView line;
        qint64 len = 0;
        QStringView guid;
        bool use_chat_attr = false;
        QString para_id;                    // GUID + "_" + kind
        // The paragraph record over the whole line, without the para id
        // (which every character of the line gets last): one of the
        // renderer's own dictionaries, so its merges are kept across lines.
        const wm_Attributes *whole = nullptr;
        std::vector<wm_InlineRec> para_list; // further paragraph records, applied after it
        qint64 heading_level = -1;
        qint64 para_level = -1; // heading level, unordered-list level, else -1
        double left_indent = 0;
        bool inline_on = true; // off for code-block lines
    };

    // One line (with its newline) -> displayed text appended to out.
    void __proc_line_text(wm_AttributedString &out, QStringView line, QStringView guid,
                          const QString &force_image_size, double attachment_font_size, bool for_singleline,
                          QStringView prior_line_text, double level_indent, bool proc_para_markup,
                          bool use_chat_attr, bool ignore_attachments, bool ignore_tables);
    qint64 __proc_markdown_headings(LineCtx &ctx);
    qint64 __proc_markdown_quotes(LineCtx &ctx);
    qint64 __proc_markdown_codeblock(LineCtx &ctx, QStringView prior_text);
    qint64 __proc_markdown_commentblock(LineCtx &ctx);
    qint64 __check_proc_markdown_lists(LineCtx &ctx, QStringView prior_text, double level_indent);
    // Whether the text of the line after prefix shows in the escape mark's
    // font (its paragraph kind gives it no font of its own): escapes in a
    // row may then be one piece.
    bool shows_escape_font(const LineCtx &ctx, qint64 prefix) const;
    // The displayed form of an object record: the dictionary of the U+FFFC
    // that stands for an inline object, or for a table its displayed text in
    // table (the dictionary then empty). Both empty when the factory makes
    // no object.
    wm_Attributes object_replacement(const wm_ObjectRec &o, const LineCtx &ctx, QStringView line,
                                     const QString &force_image_size, double attachment_font_size,
                                     bool for_singleline, bool use_chat_attr, wm_AttributedString &table,
                                     bool &rows_left);
    // The hidden-prefix dictionaries of the paragraph kinds, made once per
    // style reset instead of once per line.
    enum PrefixKind { PrefixHeading, PrefixQuote, PrefixCodeblock, PrefixCommentblock, PrefixUnorderlist, PrefixKinds };
    const wm_Attributes &hidden_prefix_attr(PrefixKind kind) const { return m_hidden_prefix[kind]; }
    QString make_para_id(QStringView guid, const char *kind)
    {
        return m_para_ids.make(guid, QLatin1StringView(kind));
    }

    void build_dictionaries();
    // The state after applying record dictionary rec over state (rec must be
    // a dictionary that lives on, such as the renderer's own: the memo is
    // keyed by its identity).
    quint32 inline_state(quint32 state, const wm_Attributes &rec)
    {
        // A few dozen steps make up nearly every line: a direct-mapped cache
        // in front of the memo answers them without hashing the full key.
        const void *id = rec.identity();
        const size_t slot = size_t(((quint64(quintptr(id)) ^ quint64(state) << 48) * 0x9E3779B97F4A7C15ull) >>
                                   (64 - kStepCacheBits));
        StepCacheEntry &hit = m_step_cache[slot];
        if (hit.rec == id && hit.state == state && id)
            return hit.next;
        return inline_state_slow(state, rec, hit);
    }
    // The memo look-up behind the cache entry hit, and the merge on a miss.
    struct StepCacheEntry;
    quint32 inline_state_slow(quint32 state, const wm_Attributes &rec, StepCacheEntry &hit);

    // The whole-line dictionaries of list items, by what makes them differ.
    struct ListLineKey
    {
        qint64 level, num;
        qint64 digits; // 0 for unordered items
        double level_indent;
        bool top, ordered;
        friend bool operator==(const ListLineKey &, const ListLineKey &) = default;
        friend size_t qHash(const ListLineKey &k, size_t seed = 0)
        {
            return qHashMulti(seed, k.level, k.num, k.digits, k.level_indent, k.top, k.ordered);
        }
    };
    struct ListLine
    {
        double head_indent;
        wm_Attributes whole;         // level (and number) with the item's paragraph style
        wm_Attributes hidden_indent; // an ordered item's hidden indentation
    };
    const ListLine &list_line(const ListLineKey &key);

    wm_TextAttachmentFactory *m_factory = nullptr;
    std::unique_ptr<wm_TextAttachmentFactory> m_default_factory;
    wm_ParaGuidSource m_guids;
    wm_ParaIdStrings m_para_ids;
    // While generate_content_keeping_ids runs: the ids of the lines.
    const QStringList *m_line_ids = nullptr;
    // While generate_table_content renders a cell: its links show as links,
    // its other objects stay the text they are written as.
    bool m_links_in_cell = false;
    // While escape_text reads a line: every mark is read, the display's
    // bound on a paragraph's marks lifted (see wm_MarkdownRendererScanner).
    bool m_reads_every_mark = false;
    // While generate_content_leaving_rows runs: where to say which rows
    // were left out (null once a table left some), and after how many
    // characters of a table's cells.
    RowsLeft *m_rows_left = nullptr;
    qsizetype m_rows_left_after = 0;
    // The line being rendered, its table with cells past the bound cut
    // (see RowsLeft::cut_line): it is rendered in the line's place.
    std::optional<QString> m_cut_line;
    QString m_cut_line_end;
    std::shared_ptr<const wm_TableCut> m_cut;
    // Footnote objects (and tables, which may hold some) made so far: a
    // render that made none has nothing to renumber.
    quint64 m_numbered_objects_made = 0;
    wm_Attributes m_hidden_prefix[PrefixKinds];
    // Merges of inline style dictionaries, kept across lines and renders
    // (state 0 is the empty dictionary), and the memo of (state, record
    // dictionary) -> state. Cleared with the styles, and when it grows past
    // kMaxInlineStates.
    struct InlineStep
    {
        quint32 state;
        const void *rec;
        friend bool operator==(const InlineStep &a, const InlineStep &b)
        {
            return a.state == b.state && a.rec == b.rec;
        }
        friend size_t qHash(const InlineStep &s, size_t seed = 0) { return qHashMulti(seed, s.state, s.rec); }
    };
    struct InlineNext
    {
        quint32 next;
        wm_Attributes rec;
    };
    // Working lists of one line's assembly, kept across lines so that a line
    // costs no allocation once they have grown. One set per nesting depth:
    // a table object renders its cells while its own line is in assembly.
    struct LineScratch
    {
        std::vector<wm_InlineRec> para_list, inline_list;
        std::vector<wm_ObjectRec> objects;
        std::vector<qint64> pts;
        std::vector<wm_Attributes> finals;
        std::vector<const wm_Attributes *> final_bases;
        std::vector<size_t> final_last_use;
        std::vector<quint32> seg_state, seg_final;
        std::vector<quint64> cut_bits;
        std::unique_ptr<quint32[]> seg_at; // by position: the segment a cut point starts
        size_t seg_at_room = 0;
        struct Placed
        {
            qint64 start, end;
            wm_Attributes object;      // an inline object's U+FFFC
            wm_AttributedString table; // or a table's cells
            bool rows_left = false;    // its later rows left out (see m_rows_left)
        };
        std::vector<Placed> placed;
        wm_Stack<wm_InFlagRec> open_runs;
    };
    std::vector<std::unique_ptr<LineScratch>> m_scratch;
    // Link flag fields decoded lately, and picture flag fields read lately.
    wm_DecodedFields m_link_fields, m_picture_fields;
    // What a rendered run's dictionary becomes in a table cell (see
    // generate_table_cell), by the identity of the renderer's dictionary
    // under its para id, which source keeps alive; [in_header]. Cleared
    // with the styles.
    struct CellLook
    {
        wm_Attributes source, look;
    };
    QHash<const void *, CellLook> m_cell_looks[2];
    wm_Attributes cell_look(const wm_Attributes &attrs, bool in_header) const;
    // A line longer than kScratchKeptChars gives its lists' room back once
    // assembled: a renderer on a worker lives as long as its thread, and
    // the lists of a megabyte line are some hundred megabytes.
    static constexpr qsizetype kScratchKeptChars = 32 * 1024;
    static void release_long_line_room(LineScratch &sc, qsizetype line_length);
    size_t m_scratch_depth = 0;
    static constexpr size_t kMaxInlineStates = 4096;
    std::vector<wm_Attributes> m_inline_states{wm_Attributes()};
    // Whether some state names a para id (the renderer's styles leave it to
    // the line's last step, so none does): while none does, stamping the
    // line's id need not look for one.
    bool m_state_names_para_id = false;
    QHash<InlineStep, InlineNext> m_inline_memo;
    struct StepCacheEntry
    {
        const void *rec = nullptr; // none: an empty entry
        quint32 state = 0, next = 0;
    };
    static constexpr int kStepCacheBits = 12;
    static constexpr size_t kStepCacheSize = size_t(1) << kStepCacheBits;
    StepCacheEntry m_step_cache[kStepCacheSize];
    void clear_inline_states();
    // States by a hash of their content, to find an equal one.
    QMultiHash<size_t, quint32> m_state_index;
    // Per state, the line that last made its dictionary with a para id and
    // that dictionary's index among the line's finals.
    std::vector<quint64> m_state_line;
    std::vector<quint32> m_state_final;
    quint64 m_line_serial = 0;
    // Whole-line dictionaries of the paragraph kinds.
    wm_Attributes m_heading_line[6], m_plain_line, m_codeblock_line;
    static constexpr qsizetype kMaxListLines = 1024;
    struct ListLineHash
    {
        size_t operator()(const ListLineKey &k) const { return qHash(k); }
    };
    // Node-based: an entry stays where it is while others are added.
    std::unordered_map<ListLineKey, ListLine, ListLineHash> m_list_lines;
    // The entry the last list line used: the items of one list mostly share
    // it, and comparing keys costs less than hashing one. Null whenever the
    // map is cleared.
    const std::pair<const ListLineKey, ListLine> *m_last_list_line = nullptr;

public:
    // Style state (rebuilt by load_def). Public for the scanner and tests.
    QFont m_normal_font, m_bold_font, m_italic_font, m_hidden_font, m_fixedwidth_font;
    QFont m_heading_font[4];
    bool m_italic_face_found = true;
    wm_ParagraphStyle m_para_style, m_normal_para_style_without_indent, m_codeblock_style;
    QHash<QString, wm_ParagraphStyle> m_list_para_styles, m_order_list_para_styles;
    double m_editor_width = 0;
    double m_normal_line_full_height = 0, m_half_line_spacing = 0;
    double m_heading_line_full_height[4] = {}, m_half_heading_line_spacing[4] = {};
    double m_ordered_flag_single_char_width = 0;

    wm_Attributes m_def_attr, m_bold_attr, m_chat_bold_attr, m_italic_attr, m_chat_italic_attr, m_bold_flag_attr,
        m_italic_flag_attr, m_url_attr, m_not_determined_attr, m_escape_flag_attr, m_quotes_attr,
        m_codeblock_attr, m_code_attr, m_code_flag_attr, m_commentblock_attr, m_comment_attr,
        m_comment_flag_attr, m_delete_attr, m_delete_flag_attr, m_marked_attr, m_marked_flag_attr;
    wm_Attributes m_heading_attr[6], m_chat_heading_attr[6];
    // Over a run of many escapes in a row ("\*\_\`" …, what a paste or an
    // import of marks kept as text writes): the whole run is one piece of the
    // surrounding look instead of two runs a character, each backslash still
    // drawn in the escape mark's colour (keys().escape_run) by the layout. A
    // line of such text otherwise cost a run, a document fragment and a
    // shaped item for every character.
    wm_Attributes m_escape_run_attr;
    // Escapes in a row from which on they are one piece; fewer stay a
    // backslash run and a text run each.
    static constexpr qint64 kMinEscapeRun = 8;
    // Text dictionaries with "flag" already set per opening token, so a run
    // costs no dictionary copy: [0] for "**"/"*", [1] for "__"/"_".
    wm_Attributes m_bold_text[2], m_chat_bold_text[2], m_italic_text[2], m_chat_italic_text[2];
    // Paragraph-level pieces used per line.
    wm_Attributes m_hidden_base, m_list_text_attr, m_ordered_flag_attr, m_sep_attr;
    // The paragraph style of inline objects, made once.
    QVariant m_object_para_style;
    QColor m_flag_color;
    QString m_font_name;          // editor family, for table cells
    double m_font_size_table = 20;
    double m_cell_object_font_size = 15; // the table's size in an object's points
};
