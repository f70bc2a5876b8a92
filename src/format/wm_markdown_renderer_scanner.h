#pragma once

#include "format/wm_decoded_fields.h"
#include "format/wm_render_rec.h"
#include "store/wm_stack.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <vector>

class wm_MarkdownRenderer;

// The inline scanner: reads one line's text after its paragraph prefix and
// makes the render records of inline runs, tokens, escapes, code spans, URL
// runs, e-mails and inline object flags. State lives for one line.
class wm_MarkdownRendererScanner
{
public:
    wm_MarkdownRendererScanner(const wm_MarkdownRenderer &r, QStringView line, const QString &para_id,
                               qint64 para_level, bool use_chat_attr, bool ignore_attachments, bool ignore_links,
                               bool ignore_tables,
                               bool inline_on, std::vector<wm_InlineRec> &render_list,
                               std::vector<wm_ObjectRec> &objects, wm_Stack<wm_InFlagRec> &stack,
                               wm_DecodedFields &link_fields, wm_DecodedFields &picture_fields);

    void run(qint64 start);
    // The records the line made, at the start of render_list: its size is
    // room the scanner writes into (kept from line to line, the records
    // past these stale), not a count.
    size_t records() const { return m_n; }
    // Whether escapes in a row may be one piece (see
    // wm_MarkdownRenderer::m_escape_run_attr): where the line's text is
    // drawn in the escape mark's font, so a backslash looks the same in
    // either form. allow(context) says it, asked once and only when such a
    // run is met: most lines hold none, and the answer compares fonts. Off
    // by default.
    void allow_escape_runs(bool (*allow)(const void *context), const void *context)
    {
        m_escape_allow = allow;
        m_escape_context = context;
    }

    // Start of the URL whose "://" follows position p.
    static qint64 find_url_start_pos(QStringView line, qint64 p);
    // Start of the e-mail local part ending at p, or -1.
    static qint64 find_email_start_pos(QStringView line, qint64 p);
    static QString trimmed_email_domain(QStringView domain);
    static QStringView trimmed_domain(QStringView domain);

    // Open runs deeper than this are not opened: their tokens read as text,
    // so hostile nesting cannot make a line's assembly quadratic.
    static constexpr qint64 max_open_runs = 128;
    // Records and objects one line makes at most: past them the rest of the
    // line reads as plain text in the paragraph's own look, its characters
    // as they are. Every record costs a run in the document and a shaped
    // item in the layout, so a megabyte of hostile marks held the window for
    // several times as long as plain text of that length; a paragraph of
    // heavily formatted prose makes a few thousand in 100 KB.
    // The runs open where the marks stop close there (up to max_open_runs
    // and an address or code span more).
    static constexpr size_t max_marks = 16384;
    // Reads the whole line whatever its marks: for a reading that only
    // looks at them (escaping a pasted text finds its addresses and code
    // spans) and never shows them, where text past the bound must be read
    // as text before it is.
    void lift_bound()
    {
        m_most_marks = m_list_room = SIZE_MAX;
        update_add_limit();
    }

private:
    using Flag = wm_ObjectRec::Kind;

    qint64 token_step(qint64 w);
    qint64 close_or_open(qint64 w, QChar ch, QChar b);
    // The length of the escapes in a row from w on when they are one piece,
    // else 0.
    qint64 escape_run_at(qint64 w) const;
    qint64 read_flag(Flag kind, qint64 s, bool *recognised);
    void email_rule(qint64 w, QStringView domain, bool restart_at_at, QStringView c1);
    void close_all_runs(qint64 end);
    // a must be one of the renderer's dictionaries. Written into the room
    // at hand with one bound to check: a push onto the list, with its
    // growth and its count, cost a call and a frame of saved registers per
    // record (profiled at a fortieth of a render).
    void add(const wm_Attributes &a, qint64 loc, qint64 len)
    {
        if (Q_UNLIKELY(m_n + 1 >= m_add_limit)) {
            add_at_limit(a, loc, len);
            return;
        }
        m_recs[m_n++] = wm_InlineRec{&a, {loc, len}};
    }
    // add() where the room ends or the line reaches its bound on records.
    void add_at_limit(const wm_Attributes &a, qint64 loc, qint64 len);
    void update_add_limit() { m_add_limit = std::min(m_list.size() + 1, m_list_room); }
    // Sets m_marks_full when the records and objects reach m_most_marks.
    void note_objects();
    // Index of the first "]" at or after from, -1 when none; cached so that a
    // line of unterminated flags is read in linear time.
    qint64 next_close(qint64 from);

    const wm_MarkdownRenderer &m_r;
    QStringView m_line;
    qint64 m_len;
    const QString &m_para_id;
    qint64 m_para_level;
    bool m_use_chat, m_ignore_attachments, m_ignore_links, m_ignore_tables, m_inline_on;
    std::vector<wm_InlineRec> &m_list; // room, see records()
    wm_InlineRec *m_recs = nullptr;      // its data
    size_t m_n = 0;                      // records made
    // add() writes straight on while m_n + 1 is below this: the room's
    // size + 1 and m_list_room, whichever is less.
    size_t m_add_limit = 0;
    std::vector<wm_ObjectRec> &m_objects; // left to right
    // Records below this index were made before the last object: an
    // address read later never takes them back.
    size_t m_list_floor = 0;
    // Records the list holds at most before the line reaches max_marks
    // (its objects count too), and whether it may have: the scan then
    // checks at each step whether it has, instead of counting at each step.
    size_t m_list_room = max_marks;
    bool m_marks_full = false;
    wm_Stack<wm_InFlagRec> &m_stack; // the caller's, so its room is reused from line to line
    wm_DecodedFields &m_link_fields;
    // A picture's fields, kept as written (apart from the links' decoded
    // ones: the same text means another thing there).
    wm_DecodedFields &m_picture_fields;

    bool (*m_escape_allow)(const void *) = nullptr;
    const void *m_escape_context = nullptr;
    mutable qint8 m_escape_runs = -1; // -1: not asked yet
    size_t m_most_marks = max_marks;
    bool m_in_url = false, m_in_email = false, m_in_code = false;
    bool m_new_url = false, m_new_email = false, m_new_code = false;
    qint64 m_url_start = -1, m_email_start = -1, m_at_pos = -1, m_code_start = -1;
    qint64 m_close_cache = -2; // -2 unknown, -1 none left
};
