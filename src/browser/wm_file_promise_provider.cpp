/*
 * Serves one drag in two forms. The library's own text is built from the items on request; the
 * file URLs come from promised_urls(), which has the installed writer create the files and passes
 * failures to the reporter. Writer and reporter are shared by the whole program, while the items
 * and the cached URLs belong to one drag. read_items() turns the text back into pairs on the
 * receiving side.
 */
#include "browser/wm_file_promise_provider.h"

#include "store/wm_file_path_utils.h"

#include <QDir>

const QString wm_FilePromiseProvider::kGroupSheetType = QStringLiteral("org.lumra.groupsheet");

namespace {

// A local static is created on first use, so set_writer() works whatever the order of static
// initialisation; until then the function is empty.
wm_FilePromiseProvider::Writer &writer()
{
    static wm_FilePromiseProvider::Writer w;
    return w;
}

wm_FilePromiseProvider::FailureReporter &reporter()
{
    static wm_FilePromiseProvider::FailureReporter r;
    return r;
}

const QString k_uri_list = QStringLiteral("text/uri-list");

} // namespace

wm_FilePromiseProvider::wm_FilePromiseProvider(const QList<Item> &items)
    : m_items(items)
{
}

void wm_FilePromiseProvider::set_writer(Writer w)
{
    writer() = std::move(w);
}

void wm_FilePromiseProvider::set_failure_reporter(FailureReporter r)
{
    reporter() = std::move(r);
}

QString wm_FilePromiseProvider::groupsheet_text() const
{
    QStringList lines;
    for (const Item &i : m_items)
        lines.append(QStringLiteral("%1:%2").arg(i.type, i.guid));
    return lines.join(QLatin1Char('\n'));
}

QStringList wm_FilePromiseProvider::formats() const
{
    return {kGroupSheetType, k_uri_list};
}

// Answered from the two names alone, so a target may ask about formats without causing files to be
// written.
bool wm_FilePromiseProvider::hasFormat(const QString &mimetype) const
{
    return mimetype == kGroupSheetType || mimetype == k_uri_list;
}

QList<QUrl> wm_FilePromiseProvider::promised_urls() const
{
    if (m_written)
        return m_urls;
    // Set before the work starts, so the attempt is made once per drag: after a failure, or with
    // no writer installed, later calls return the list as it stands.
    m_written = true;
    if (!writer())
        return m_urls;
    // Without a private temporary folder nothing is written ("" would name
    // the root folder once it ends with "/").
    const QString folder = wm_FilePathUtils::shared_filepath()->get_temp_file();
    const QString dir = folder.isEmpty() ? QString() : wm_FilePathUtils::add_path_char(folder);
    QStringList failures;
    if (dir.isEmpty() || !QDir().mkpath(dir)) {
        failures.append(dir);
    } else {
        for (const Item &i : m_items) {
            QString error;
            // A path without an error gives a URL, a path with an error gives a URL and a failure
            // entry, and no path gives only a failure, named by the guid if the writer left no
            // error text.
            const QString path = writer()(i, dir, &error);
            if (!path.isEmpty())
                m_urls.append(QUrl::fromLocalFile(path));
            // A folder may be written with some of its sheets missing: the
            // error names them.
            if (path.isEmpty() || !error.isEmpty())
                failures.append(error.isEmpty() ? i.guid : error);
        }
    }
    if (!failures.isEmpty() && reporter())
        reporter()(failures);
    return m_urls;
}

QVariant wm_FilePromiseProvider::retrieveData(const QString &mimetype, QMetaType preferredType) const
{
    // This branch never reaches promised_urls(), so a drop inside the library writes no files.
    if (mimetype == kGroupSheetType)
        return groupsheet_text().toUtf8();
    if (mimetype == k_uri_list) {
        QList<QVariant> urls;
        for (const QUrl &u : promised_urls())
            urls.append(u);
        return urls;
    }
    return QMimeData::retrieveData(mimetype, preferredType);
}

QList<QPair<QString, QString>> wm_FilePromiseProvider::read_items(const QMimeData *mime)
{
    QList<QPair<QString, QString>> out;
    if (!mime || !mime->hasFormat(kGroupSheetType))
        return out;
    const QString text = QString::fromUtf8(mime->data(kGroupSheetType));
    // "sheet:AB12" gives ("sheet", "AB12"). A line without a colon becomes the type as a whole,
    // and one of six characters or fewer gets an empty guid.
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // The prefix is "group" or "sheet" and the guid starts at index 6.
        out.append({colon >= 0 ? line.left(colon) : line, line.size() > 6 ? line.mid(6) : QString()});
    }
    return out;
}

bool wm_FilePromiseProvider::is_library_drag(const QMimeData *mime)
{
    return mime && mime->hasFormat(kGroupSheetType);
}
