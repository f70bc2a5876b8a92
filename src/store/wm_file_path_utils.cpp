/*
 * Builds the paths the program writes to and answers simple questions about files. Titles become
 * usable file names, temporary names hang off the private folder, and taken names get a number
 * appended until a free one turns up. The unique-name methods only look at the disk through
 * path_exists and create nothing, so a returned name is free only as of that check. Paths are
 * plain texts split on "/", and folder results mostly carry a trailing slash.
 */
#include "store/wm_file_path_utils.h"

#include "platform/wm_private_files.h"
#include "store/wm_guid.h"
#include "store/wm_string_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

wm_FilePathUtils *wm_FilePathUtils::shared_filepath()
{
    // A function-local static is created once even when threads race.
    static wm_FilePathUtils instance;
    return &instance;
}

QString wm_FilePathUtils::get_temp_path() const
{
    const QString temp = wm_PrivateFiles::temp_folder();
    if (temp.isEmpty())
        wm_PrivateFiles::report_no_temp_folder();
    return temp;
}

QString wm_FilePathUtils::get_temp_file(const QString &suffix) const
{
    // No private temporary folder: nothing is written (never a name
    // relative to the working folder).
    const QString temp = get_temp_path();
    if (temp.isEmpty())
        return QString();
    // No separator is added here, so the folder text has to end with a slash already.
    return temp + wm_GUID::create_guid() + suffix;
}

QString wm_FilePathUtils::get_valid_filename(const QString &title, const QString &default_name)
{
    static const QString removed = QStringLiteral(":*?\"<>|\\/");
    QString out;
    out.reserve(title.size());
    for (QChar c : title) {
        // Dropped, not replaced: "a/b: c" becomes "ab c".
        if (removed.contains(c) || c.category() == QChar::Other_Control)
            continue;
        out.append(c);
    }
    if (out.size() > 80) {
        // The limit counts UTF-16 units. If unit 80 opens a surrogate pair, the cut moves to 79 so
        // that no half character stays at the end.
        qsizetype cut = 80;
        if (out.at(cut - 1).isHighSurrogate())
            --cut;
        out.truncate(cut);
    }
    if (out.trimmed().isEmpty() || out == QStringLiteral(".") || out == QStringLiteral(".."))
        return default_name;
    return out;
}

QString wm_FilePathUtils::add_path_char(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

QString wm_FilePathUtils::get_parent_path(const QString &path)
{
    QString p = path;
    // Trailing slashes go first, or "/a/b/" would yield itself instead of "/a/".
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    if (p == QStringLiteral("/"))
        return p;
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return add_path_char(QString());
    return add_path_char(slash == 0 ? QStringLiteral("/") : p.left(slash));
}

bool wm_FilePathUtils::path_exists(const QString &path)
{
    return QFileInfo::exists(path);
}

QString wm_FilePathUtils::get_unique_filename(const QString &path, const QString &begin_sym,
                                              const QString &end_sym)
{
    if (!path_exists(path))
        return path;
    // The extension is taken from the last component only.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot that opens the name starts no extension: "/d/.rc" becomes "/d/.rc 2" with empty
    // symbols, while "/d/a.txt" becomes "/d/a 2.txt".
    const bool has_ext = dot > slash + 1;
    const QString stem = has_ext ? path.left(dot) : path;
    const QString ext = has_ext ? path.mid(dot) : QString();
    for (qint64 n = 2;; ++n) {
        const QString candidate = stem + begin_sym + QLatin1Char(' ') + QString::number(n) + end_sym + ext;
        if (!path_exists(candidate))
            return candidate;
    }
}

QString wm_FilePathUtils::get_unique_directory(const QString &path, const QString &begin_sym,
                                               const QString &end_sym)
{
    if (!path_exists(path))
        return path;
    // The number has to join the name, not follow the slash: "/d/x/" leads to "/d/x 2/".
    const QString trimmed = wm_StringUtils::trim_right(path, QLatin1Char('/'), 0);
    for (qint64 n = 2;; ++n) {
        const QString candidate =
            trimmed + begin_sym + QLatin1Char(' ') + QString::number(n) + end_sym + QLatin1Char('/');
        if (!path_exists(candidate))
            return candidate;
    }
}

bool wm_FilePathUtils::remove_work_folder(const QString &path)
{
    QString native = path;
    while (native.size() > 1 && native.endsWith(QLatin1Char('/')))
        native.chop(1); // "link/" would name the folder the link leads to
    struct stat st;
    // lstat describes a link itself, not its target, so a link fails the folder test below. A path
    // already gone counts as removed; other errors answer false.
    if (::lstat(QFile::encodeName(native).constData(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        qWarning("lumra: %s is no folder of this user's; it is left alone", qPrintable(native));
        return false;
    }
    // QDir::removeRecursively removes links inside instead of entering them.
    return QDir(native).removeRecursively();
}

bool wm_FilePathUtils::file_real_exists(const QString &path)
{
    // An empty file counts as missing.
    const QFileInfo info(path);
    return info.exists() && info.size() > 0;
}
