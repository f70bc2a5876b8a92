#pragma once

#include <QObject>
#include <QString>

#include <functional>

// What a conversion gives back.
struct wm_SmallHtmlResult
{
    QString markdown;
};

// Converts pasted HTML for the two small editors, over the same bounded walk
// as the main editor's converter (wm_HtmlToMarkdown::walk_body):
// - Footnote: inline markup (bold, italic, strike-through, code), links of
//   the web and mail as link objects, block elements as line breaks; text
//   escaped so that it stays literal. No pictures: a page reaches nothing
//   of this computer (wm_LinkAddress::picture_may_come_in), and a note
//   fetches nothing from the web. ignore_format keeps the text and the line
//   breaks alone.
// - Tiny (the chat's input): inline markup, line structure and list markers
//   ("- " with a tab per nesting level, "1. " numbering), links as their
//   text, no pictures, nothing escaped.
// White space is collapsed as a browser shows it (a blank between two
// marked words stays one blank), never trimmed away between inline runs.
// A conversion touches nothing outside itself: it may run on any thread.
class wm_SmallHtmlToMarkdown
{
public:
    enum Kind { Footnote, Tiny };

    wm_SmallHtmlToMarkdown(Kind kind, bool ignore_format);
    wm_SmallHtmlResult convert(const QString &html);

    // Converts on a worker thread; done runs on context's thread, and not at
    // all once context is gone.
    static void convert_async(const QString &html, Kind kind, bool ignore_format, QObject *context,
                              std::function<void(const wm_SmallHtmlResult &)> done);

private:
    class Visitor;
    Kind m_kind;
    bool m_ignore_format;
};
