#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What a start of lumra asks for, read from its command line before any Qt
// application object exists (on X11 QApplication would take --title, --name
// and --display for itself), and the same request as it travels from a later
// start to the running instance (one JSON object per line).
//
//   lumra                                   bring the running window back
//   lumra FILE…                             open (import) the files
//   lumra --new-sheet [--title T] [--content C]
//                                           create a sheet; the answer is
//                                           printed (exit 0) or its error
//                                           (exit 1)
//   lumra --dock-new-sheet                  the launcher's "New Sheet": a new
//                                           sheet in the main window
struct wm_LaunchArgs
{
    enum class Kind { reopen, open_files, new_sheet, dock_new_sheet, help, error };

    Kind kind = Kind::reopen;
    QStringList files; // absolute paths
    QString title;
    QString content;
    QString error; // Kind::error: what was wrong, for the user

    // args without the program name; relative paths are taken from cwd.
    // file:// URLs (as desktops hand them over) become paths; other URLs are
    // left out.
    static wm_LaunchArgs parse(const QStringList &args, const QString &cwd);
    static QString usage();

    // The request as sent to the running instance.
    QByteArray to_message() const;
    // Reads a request; on a malformed one answers Kind::error with the reason.
    static wm_LaunchArgs from_message(const QByteArray &line);
};
