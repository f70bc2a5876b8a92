#pragma once

#include "format/wm_markdown_utils.h"
#include "format/wm_render_rec.h"
#include "format/wm_table.h"
#include "platform/wm_attributed_string.h"
#include "store/wm_stack.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// Attribute ids of the parsed ("document") form of sheet text. "para_id",
// "level", "num" and "flag" are the platform's fixed ids; the others are
// interned once per process.
inline const quint16 WM_DOC_PARA = wm_attr_key(QStringLiteral("para"));
inline const quint16 WM_DOC_FORMAT = wm_attr_key(QStringLiteral("format"));
inline const quint16 WM_DOC_COMMENT = wm_attr_key(QStringLiteral("comment"));
inline const quint16 WM_DOC_DELETE = wm_attr_key(QStringLiteral("delete"));
// On every run inside a bold or an italic run, whatever its own "format"
// (the innermost run's) says, and on the objects such a run reaches over.
inline const quint16 WM_DOC_IN_BOLD = wm_attr_key(QStringLiteral("in_bold"));
inline const quint16 WM_DOC_IN_ITALIC = wm_attr_key(QStringLiteral("in_italic"));
inline const quint16 WM_DOC_IMAGE = wm_attr_key(QStringLiteral("image"));
inline const quint16 WM_DOC_LINK = wm_attr_key(QStringLiteral("link"));
inline const quint16 WM_DOC_FOOTNOTE = wm_attr_key(QStringLiteral("footnote"));
inline const quint16 WM_DOC_TABLE = wm_attr_key(QStringLiteral("table"));
inline const quint16 WM_DOC_KEY = wm_attr_key(QStringLiteral("key"));
inline const quint16 WM_DOC_ORIGINAL_NAME = wm_attr_key(QStringLiteral("original_name"));
inline const quint16 WM_DOC_SIZE = wm_attr_key(QStringLiteral("size"));
inline const quint16 WM_DOC_TEXT = wm_attr_key(QStringLiteral("text"));
inline const quint16 WM_DOC_URL = wm_attr_key(QStringLiteral("url"));
inline const quint16 WM_DOC_TITLE = wm_attr_key(QStringLiteral("title"));
inline const quint16 WM_DOC_TABLE_OBJ = wm_attr_key(QStringLiteral("table_obj"));
inline const quint16 WM_DOC_ATT_ID = wm_attr_key(QStringLiteral("att_id"));

// The line-by-line structure parser of sheet Markdown. Every source line
// becomes one paragraph of the result with its prefix removed, markup markers
// marked "flag" = "1" (and removed at the end unless _remove_all_flags says
// no), URL, e-mail and code runs marked, and every attachment flag replaced by
// what a subclass makes of it. The base class holds the algorithm; the
// virtual _hooks decide the output's attributes and texts.
//
// Not thread safe: one object per thread (see wm_MarkdownExporter).
class wm_MarkdownExport : public wm_MarkdownUtils
{
public:
    wm_MarkdownExport();
    ~wm_MarkdownExport() override;

    // Parses a whole text. With check_para_type false every line is a normal
    // paragraph and only inline markup and flags are read.
    wm_AttributedString export_content(const QString &text, bool check_para_type);
    // After export_content: whether it stopped early (_should_stop) with a
    // whole line left after the last one it looked at, so that every text
    // beginning with the one given exports the same.
    bool stopped_inside() const { return m_stopped_inside; }

    // Keys of the images a text shows, each once, in order of first
    // appearance, including images inside footnotes (one level deep). Only
    // keys of the attachment store's own form are listed, since callers turn
    // them into file paths.
    QStringList get_all_images(const QString &text);

    // One line, with its line-break string, as one paragraph; nullopt when the
    // subclass drops it.
    std::optional<wm_AttributedString> proc_line_text(const QString &line, bool check_para_type);

    // {"flag": "1"} and {}, shared (a new dictionary costs an allocation).
    static const wm_Attributes &flag_attr();
    static const wm_Attributes &empty_attr();

protected:
    virtual void _begin_export() {}
    virtual void _end_export() {}
    virtual void _begin_para(QStringView raw_line) {}
    // Called once a paragraph has been appended to the result, with its
    // range there; a subclass may change it in place.
    virtual void _append_para(wm_AttributedString &result, wm_Range para_range) {}
    virtual bool _remove_all_flags() { return true; }
    virtual QString _get_new_line_char(QStringView line, QStringView next_line);
    // prev is null before the first line.
    virtual QString _get_empty_new_line_char(const QStringView *prev_line, QStringView next_line);
    virtual wm_Attributes _get_def_attr() { return empty_attr(); }
    virtual wm_Attributes _get_url_attr() { return empty_attr(); }
    virtual wm_Attributes _get_heading_attr(qint64 level) { return empty_attr(); }
    virtual wm_Attributes _get_quote_attr() { return empty_attr(); }
    virtual wm_Attributes _get_code_block_attr() { return empty_attr(); }
    virtual wm_Attributes _get_code_attr() { return empty_attr(); }
    virtual wm_Attributes _get_comment_block_attr() { return empty_attr(); }
    virtual wm_Attributes _get_unorder_list_attr(qint64 level) { return empty_attr(); }
    virtual wm_Attributes _get_ordered_list_attr(qint64 level, qint64 number) { return empty_attr(); }
    virtual wm_Attributes _get_ordered_list_number_attr(qint64 level, qint64 number) { return empty_attr(); }
    virtual wm_Attributes _get_bold_attr() { return empty_attr(); }
    virtual wm_Attributes _get_italic_attr() { return empty_attr(); }
    virtual wm_Attributes _get_comment_attr() { return empty_attr(); }
    virtual wm_Attributes _get_delete_attr() { return empty_attr(); }
    virtual wm_Attributes _get_marked_attr() { return empty_attr(); }
    // (The inline hooks above, url to marked, are asked at most once per
    // text: their dictionaries must not change while a text is parsed.)
    virtual std::optional<wm_AttributedString> _export_separator() { return std::nullopt; }
    // A list item's text after its marker; new text must be kept by the
    // subclass until the next line.
    virtual QStringView _get_unorder_list_text(QStringView text, qint64 level) { return text; }
    virtual bool _should_stop(const wm_AttributedString &result, QStringView cur_para_text) { return false; }
    // Whether the parser always reads the whole text (never stops early),
    // so the result can be given room for all of it up front.
    virtual bool _reads_whole_text() { return false; }
    virtual qint64 _max_len_process() { return 0; }
    virtual std::optional<wm_AttributedString> _image(const QString &key, const QString &original_name,
                                                      const QString &size, qint64 w, qint64 h, bool head,
                                                      bool tail, bool with_image);
    virtual std::optional<wm_AttributedString> _link(const QString &text, const QString &url,
                                                     const QString &title);
    virtual std::optional<wm_AttributedString> _footnote(const QString &text) { return std::nullopt; }
    virtual std::optional<wm_AttributedString> _table(const wm_Table &table) { return std::nullopt; }
    // A table flag whose text gives no grid (unreadable, or past the bounds):
    // the editor shows such a flag as its text.
    virtual std::optional<wm_AttributedString> _unread_table(const wm_Table &table, QStringView flag)
    {
        return _table(table);
    }
    virtual std::optional<wm_AttributedString> _ai_thinking(const QString &guid, const QString &context)
    {
        return std::nullopt;
    }
    virtual std::optional<wm_AttributedString> _ai_confirm(const QString &guid, const QString &context)
    {
        return std::nullopt;
    }
    virtual bool _trim_headings_leading() { return false; }
    // An image's or link's replacement as one character with one
    // dictionary, for a parser whose replacements always have that form
    // (it then costs no string of its own per flag); false: the parser asks
    // _image or _link instead. Same arguments and order as those.
    virtual bool _image_run(const QString &key, const QString &original_name, const QString &size, qint64 w,
                            qint64 h, bool head, bool tail, bool with_image, QChar &ch, wm_Attributes &attrs)
    {
        return false;
    }
    virtual bool _link_run(const QString &text, const QString &url, const QString &title, QChar &ch,
                           wm_Attributes &attrs)
    {
        return false;
    }

    // The entries an object's replacement takes from the inline runs that
    // reach over its flag (runs_over: their dictionaries merged, the
    // innermost's entries on top); none by default.
    virtual void _object_under_runs(wm_Attributes &object, const wm_Attributes &runs_over) {}

    // Image sizes missing from a flag are read from the attachment's file;
    // only parsers whose image hook uses w and h need them.
    virtual bool _needs_image_size() { return false; }

    // The line's paragraph id, which its paragraph dictionaries then get
    // (nullptr: they are used as the hooks gave them). The hooks can then
    // give the same dictionaries line after line, and the combinations of
    // inline runs the parser makes of them are kept across lines. Asked once
    // per line, after _begin_para. A value no earlier line had: a line's
    // first run is then known to differ from the runs before it.
    virtual const QVariant *_para_id_stamp() { return nullptr; }

private:
    struct LineState;
    // Parses one line and appends its paragraph to target; false when the
    // line was dropped.
    bool proc_line_into(QStringView line, bool check_para_type, wm_AttributedString &target);
    qint64 proc_token(LineState &st, qint64 pos);
    qint64 read_flag(LineState &st, qint64 pos, int kind);
    void apply_transitions(LineState &st, qint64 pos, bool old_url, bool old_email, bool old_code);
    void end_email(LineState &st, qint64 pos, qint64 end);
    // Where the e-mail address read since st's "@" ends when it ends at
    // end, -1 when it is none (no dot in its domain).
    static qint64 email_end(const LineState &st, qint64 end);
    // The dictionary of an inline run kind on this line.
    const wm_Attributes *inline_attr(LineState &st, int kind);
    // inline_attr's first ask of the hook for kind in a text.
    const wm_Attributes *inline_attr_asked(LineState &st, int kind);
    void assemble(LineState &st, wm_AttributedString &target);
    // The one-pass scan's segments: the stretch since the last cut up to p
    // under state, and a transient run (an address or e-mail) whose
    // stretch waits for the step that ended it to say what lies over it.
    // Where its stretch lies among the runs open over it: over them all;
    // under the innermost, which the same step closed, and over the rest;
    // under them all (a flag ended it, and its records came first).
    enum class Over { Above, TopAbove, StackAbove };
    // (flag -1: the stretch is a flag's.)
    void cut(LineState &st, qint64 p, quint32 state, qint32 flag = 0);
    void resolve(LineState &st, Over over);
    // An address (a URL or an e-mail one) from start to end, cut at once.
    void cut_address(LineState &st, qint64 start, qint64 end, Over over);
    void cut_flag(LineState &st, qint64 pos, qint64 count);
    quint32 step_state(quint32 state, const wm_Attributes &a);
    void prepare_direct(LineState &st);
    struct AssemblyBuffers;
    void assemble_deep(AssemblyBuffers &b, QStringView line, wm_AttributedString &target);

    // The room a line longer than this leaves in the lists below is given
    // back once it is read: they are kept line to line for their capacity,
    // and a thread's parser lives as long as the thread, so a megabyte line
    // read once on a worker kept some hundred megabytes there.
    static constexpr qsizetype kRoomKeptChars = 32 * 1024;
    void release_room_of(qsizetype line_length);

    std::unique_ptr<LineState> m_line; // reused line by line: its lists keep their capacity
    bool m_stopped_inside = false;
    std::unique_ptr<AssemblyBuffers> m_asm;
};
