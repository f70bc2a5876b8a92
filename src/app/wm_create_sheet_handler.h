#pragma once

#include <QString>

#include <functional>

// The answer to a new-sheet request: code 4 with the result text, or code 5
// with an error text.
struct wm_NewSheetIntentResponse
{
    static constexpr qint64 success = 4;
    static constexpr qint64 failure = 5;

    qint64 code = failure;
    QString result;
    QString error;
};

// Turns a new-sheet request (title and content, from `lumra --new-sheet` or
// the desktop's new-sheet action) into a sheet in the shown group (the inbox
// when that group takes no new sheets) and answers with a short text of what
// was created. Nobody signed in, or a sheet the library could not create,
// answers failure.
class wm_CreateSheetHandler
{
public:
    // The sheet's Markdown: a comment line naming the request, an empty line,
    // the title as a level-one heading (when given), then the content.
    static QString sheet_text(const QString &title, const QString &content);
    // What the request answers on success.
    static QString result_text(const QString &title, const QString &content);

    // completion runs once, on the GUI thread.
    void handle_new_sheet(const QString &title, const QString &content,
                          std::function<void(const wm_NewSheetIntentResponse &)> completion);
};
