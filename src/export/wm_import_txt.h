#pragma once

#include "export/wm_import.h"

#include <QSet>

struct GumboInternalNode;

// Imports a plain-text file into the sheet dialect. Two kinds of text:
// - ordinary text: each line a paragraph with the dialect's markup escaped
//   (it reads literally), pipe tables as table flags, and a numbered note
//   block at the end ("[1] …", "[2] …") as footnotes of the references
//   "[1]", "[2]" in the text;
// - an outline export, known by its first line (outline_marker_line()): an
//   indented outline that becomes a bulleted list, split into sheets at
//   "---" lines, whose lines may carry HTML links and images.
// The small HTML converter (links to web and mail addresses become link
// flags, images attachment flags) serves the outline lines and the note
// texts. Text that spells one of the sheet's own flags ("![lnk:…",
// "![tbl:…") stays text, its "[" escaped: only these rules make objects.
class wm_ImportTXT : public wm_Import
{
public:
    // The first line of an outline export.
    static QString outline_marker_line() { return QStringLiteral("%% lumra-outline"); }
    // An ordinary line longer than this (in characters) is kept as several
    // paragraphs of at most this many, each broken after a space where one
    // stands in its second half. The editor lays a paragraph out whole and
    // at once: a 15 MB line of words took a gigabyte and held the window,
    // while the same text in paragraphs lays out only what is shown. The
    // bound is far above any paragraph a writer keeps (some 40,000 words),
    // so every real text comes in as it stands.
    static constexpr qsizetype kLongestParagraph = 256 * 1024;
    // Whether some line of the last import was kept as several paragraphs.
    bool lines_split() const { return m_lines_split; }
    // A line as the paragraphs it is kept as: itself when it is no longer
    // than kLongestParagraph, else pieces of at most that many characters,
    // each broken after a space in its second half where there is one, a
    // character of two halves never split. The reading of Markdown keeps
    // the lines it takes as plain text so too.
    static QStringList paragraph_pieces(const QString &line);

    void collect_txt_footnotes(const QStringList &lines);
    bool try_collect_txt_footnote_block(const QStringList &lines, qsizetype start_index, bool dry_run);
    static bool parse_txt_footnote_definition(const QString &line, qint64 *footnote_number, QString *footnote_text);
    static bool parse_txt_footnote_continuation(const QString &line, QString *footnote_text);
    static bool line_contains_txt_footnote_ref(const QString &line, const QString &footnote_number);
    static bool has_txt_footnote_ref_before(const QStringList &lines, qsizetype block_start);
    QString process_txt_footnote_line(const QString &text);
    void append_txt_footnote_text(qsizetype index, const QString &line_text);
    qsizetype find_txt_footnote_index(const QString &footnote_number) const
    {
        return m_footnote_ids.indexOf(footnote_number);
    }
    static QString make_txt_footnote_flag(const QString &text);
    QString replace_txt_footnote_refs(const QString &text, bool skip_markdown);
    // The Markdown of an HTML fragment of an imported line: its link texts
    // as link objects, its pictures stored and flagged, other text as is.
    QString _process_html_text(const QString &html);
    // The flag field of a picture an imported fragment shows ("" when it
    // cannot be had: a missing file, one outside the file's folder, another
    // scheme).
    QString image_field(const QString &src, const QString &showing);
    class HtmlWalker;

protected:
    bool _do_import(const QString &text) override;
    QStringList m_footnote_ids;
    QStringList m_footnote_texts;
    QSet<qsizetype> m_footnote_skip_lines;

private:
    void import_lines(const QStringList &lines, QString &out);
    // The lines with each one longer than kLongestParagraph (a pipe table's
    // row aside) broken into pieces; notes m_lines_split.
    QStringList bounded_lines(const QStringList &lines);
    bool m_lines_split = false;
    void import_outline(const QStringList &lines, QString &out);
    // The reference "[digits]" at i (not after a backslash): its digits,
    // and where it ends; null when there is none.
    static QString reference_at(const QString &line, qsizetype i, qsizetype *end);
    // Text made to read literally: the dialect's markup and our flags escaped.
    QString literal(const QString &text, bool skip_markdown);
};
