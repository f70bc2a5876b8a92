#pragma once

#include "export/wm_import_markdown.h"

// Converts an AI answer into the sheet dialect: the Markdown importer's
// walk (fences, pipe tables, footnotes, list nesting) with the answer's own
// line rules: a polite opening line dropped, numbered items made bullets,
// empty lines kept only where the AI type rewrites prose, and the node lines
// of a mind-map extension taken bare.
//
// An answer is outside input: its links to web and mail addresses become
// link objects, and nothing else in it becomes an object of ours. Image
// syntax and any other link stay text (no download, no flag), and every
// look-alike of our flags ("![img:", "![ait:", …) is escaped so that it shows
// as written. Runs on any thread: it never asks the GUI thread's renderer.
class wm_ImportAI : public wm_ImportMarkdown
{
public:
    void init_with_text(const QString &text, const QString &ai_type);
    // The escape of one answer text for the dialect, on the calling thread:
    // the dialect's own markup and our flags' openings escaped, inline code
    // and web addresses left as written.
    static QString escape_answer_text(const QString &text);
    // The converted answer with the flag look-alikes of its code lines
    // broken by an invisible joiner: code shows its characters as written,
    // so a backslash would show there.
    static QString guard_code_lines(const QString &converted);
    // Whether a line is a numbered list item ("12. text" after blanks and
    // tabs); text receives what follows ". ".
    static bool numbered_item(const QString &line, QString *text);

protected:
    // An answer is read line by line by the rules below, not as a file.
    bool _do_import(const QString &text) override { return _do_import_lines(text); }
    bool __ignore(const QString &line, qsizetype line_count) override;
    bool __ignore_empty_line(bool prior_empty) override;
    QString __proc_line_text(const QString &line, const QString &prior_line_txt, bool should_escape) override;
    QStringList render_escapes(const QStringList &texts, bool skip_markdown) override;
    // Its own escaping: every text goes through it.
    bool may_escape(QStringView, bool) const override { return true; }
    // The text an AI command works on writes a table without a header row
    // under an empty header line; the answer's echo of it must not gain
    // that empty line as a row.
    bool __empty_table_header_is_none() const override { return true; }

private:
    // A line escaped for the dialect, its safe links made link flags.
    QString escape_with_safe_links(const QString &line);

    QString m_ai_type;
};
