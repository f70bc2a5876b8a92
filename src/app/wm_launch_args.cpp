/*
 * Turns a command line into one request and carries that request between processes as a line of
 * JSON. parse reads the arguments in a single pass, collecting options and file paths, and only
 * then checks which combinations are allowed, so the order of options rarely matters. to_message
 * writes the result as one line and from_message rebuilds it on the receiving end, checking types
 * and paths again rather than relying on the sender. Both readers report bad input as a value of
 * kind error with a reason.
 */
#include "app/wm_launch_args.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

// Builds a fresh value, so titles, contents and files gathered before the error are dropped along
// with it.
wm_LaunchArgs failure(const QString &why)
{
    wm_LaunchArgs a;
    a.kind = wm_LaunchArgs::Kind::error;
    a.error = why;
    return a;
}

// Shared by to_message and from_message, so the writer and the reader cannot disagree on the key.
const QString k_request = QStringLiteral("request");

} // namespace

QString wm_LaunchArgs::usage()
{
    return QStringLiteral("usage: lumra [FILE…]\n"
                          "       lumra --new-sheet [--title TITLE] [--content TEXT]\n"
                          "\n"
                          "Starts Lumra, or hands the request to the Lumra already running for this\n"
                          "library ($XDG_DATA_HOME/lumra).\n"
                          "  FILE…        import .lumra, .md and .txt files into the shown group\n"
                          "  --new-sheet  create a sheet in the shown group and print what was created\n"
                          "  --dock-new-sheet\n"
                          "               a new empty sheet in the main window (the launcher's New Sheet)\n");
}

wm_LaunchArgs wm_LaunchArgs::parse(const QStringList &args, const QString &cwd)
{
    wm_LaunchArgs out;
    bool new_sheet = false, dock_new_sheet = false, has_title = false, has_content = false, options_done = false, any_file_arg = false;
    const QDir base(cwd);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        // A lone "-" is too short to be an option and is taken as a file name, as is everything
        // after "--".
        if (!options_done && arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            if (arg == QLatin1String("--")) {
                options_done = true;
                continue;
            }
            // Help wins at once over whatever follows, but an error in an earlier argument has
            // already returned.
            if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
                out.kind = Kind::help;
                return out;
            }
            if (arg == QLatin1String("--new-sheet")) {
                new_sheet = true;
                continue;
            }
            if (arg == QLatin1String("--dock-new-sheet")) {
                dock_new_sheet = true;
                continue;
            }
            // --title T, --title=T; the same for --content.
            QString name = arg, value;
            bool inline_value = false;
            // Splits at the first "=" only: "--title=a=b" gives the name "--title" and the value
            // "a=b".
            if (const qsizetype eq = arg.indexOf(QLatin1Char('=')); eq > 0) {
                name = arg.left(eq);
                value = arg.mid(eq + 1);
                inline_value = true;
            }
            if (name != QLatin1String("--title") && name != QLatin1String("--content"))
                return failure(QStringLiteral("unknown option %1").arg(arg));
            // The next argument is taken whatever it looks like, so "--title --new-sheet" sets the
            // title to "--new-sheet" and requests no sheet.
            if (!inline_value) {
                if (i + 1 >= args.size())
                    return failure(QStringLiteral("%1 needs a value").arg(name));
                value = args.at(++i);
            }
            if (name == QLatin1String("--title")) {
                if (has_title)
                    return failure(QStringLiteral("--title given twice"));
                has_title = true;
                out.title = value;
            } else {
                if (has_content)
                    return failure(QStringLiteral("--content given twice"));
                has_content = true;
                out.content = value;
            }
            continue;
        }
        // Set before the argument can be skipped below, so that a command line with nothing but
        // unusable files ends in an error instead of a plain start.
        any_file_arg = true;
        QString path = arg;
        if (arg.contains(QLatin1String("://"))) {
            const QUrl url(arg);
            if (!url.isLocalFile())
                continue;
            path = url.toLocalFile();
        }
        if (path.isEmpty())
            continue;
        // Resolved against the caller's directory here because from_message refuses relative
        // paths: with cwd "/home/a", "../b/x.md" becomes "/home/b/x.md".
        out.files << QDir::cleanPath(base.absoluteFilePath(path));
    }
    if ((has_title || has_content) && !new_sheet)
        return failure(QStringLiteral("--title and --content belong to --new-sheet"));
    if (dock_new_sheet) {
        if (new_sheet || has_title || has_content || any_file_arg)
            return failure(QStringLiteral("--dock-new-sheet stands alone"));
        out.kind = Kind::dock_new_sheet;
        return out;
    }
    if (new_sheet) {
        if (any_file_arg)
            return failure(QStringLiteral("--new-sheet takes no files"));
        out.kind = Kind::new_sheet;
        return out;
    }
    if (!out.files.isEmpty())
        out.kind = Kind::open_files;
    else if (any_file_arg)
        out.kind = Kind::error, out.error = QStringLiteral("no file to open among the arguments");
    return out;
}

QByteArray wm_LaunchArgs::to_message() const
{
    QJsonObject o;
    switch (kind) {
    case Kind::open_files:
        o.insert(k_request, QStringLiteral("open"));
        o.insert(QStringLiteral("files"), QJsonArray::fromStringList(files));
        break;
    case Kind::dock_new_sheet:
        o.insert(k_request, QStringLiteral("dock_new_sheet"));
        break;
    case Kind::new_sheet:
        o.insert(k_request, QStringLiteral("new_sheet"));
        o.insert(QStringLiteral("title"), title);
        o.insert(QStringLiteral("content"), content);
        break;
    // Kinds without a case of their own, error and help included, are sent as "reopen", so a
    // caller has to deal with those two before sending.
    default:
        o.insert(k_request, QStringLiteral("reopen"));
        break;
    }
    // Compact JSON escapes line breaks inside strings, so the newline added here is the only one
    // and marks the end of the message, even when content has several lines.
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

wm_LaunchArgs wm_LaunchArgs::from_message(const QByteArray &line)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(line.trimmed(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return failure(QStringLiteral("malformed request: not a JSON object"));
    const QJsonObject o = doc.object();
    // A missing or non-text request reads as an empty string, matches no branch and ends in the
    // unknown request error.
    const QString request = o.value(k_request).toString();
    wm_LaunchArgs out;
    if (request == QLatin1String("reopen"))
        return out;
    if (request == QLatin1String("dock_new_sheet")) {
        out.kind = Kind::dock_new_sheet;
        return out;
    }
    if (request == QLatin1String("open")) {
        const QJsonValue files = o.value(QStringLiteral("files"));
        if (!files.isArray())
            return failure(QStringLiteral("malformed request: \"files\" must be an array"));
        // One bad entry rejects the whole request; no partial list is returned.
        for (const QJsonValue &f : files.toArray()) {
            if (!f.isString() || !QDir::isAbsolutePath(f.toString()))
                return failure(QStringLiteral("malformed request: files must be absolute paths"));
            out.files << QDir::cleanPath(f.toString());
        }
        // An empty array is valid and counts as a plain reopen.
        out.kind = out.files.isEmpty() ? Kind::reopen : Kind::open_files;
        return out;
    }
    if (request == QLatin1String("new_sheet")) {
        const QJsonValue title = o.value(QStringLiteral("title")), content = o.value(QStringLiteral("content"));
        // Either key may be absent and then yields an empty text, but a JSON null is present
        // without being a string and is refused.
        if ((!title.isUndefined() && !title.isString()) || (!content.isUndefined() && !content.isString()))
            return failure(QStringLiteral("malformed request: title and content must be texts"));
        out.kind = Kind::new_sheet;
        out.title = title.toString();
        out.content = content.toString();
        return out;
    }
    return failure(QStringLiteral("malformed request: unknown request \"%1\"").arg(request));
}
