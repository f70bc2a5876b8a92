#include "platform/wm_zip.h"

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

namespace {

// Opens an in-memory archive read-only; the caller closes it. libzip keeps
// its own reference to the source, so the bytes must outlive the handle.
zip_t *open_memory(const QByteArray &archive)
{
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t *src = zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()), 0, &err);
    if (!src) {
        zip_error_fini(&err);
        return nullptr;
    }
    zip_t *za = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!za)
        zip_source_free(src);
    zip_error_fini(&err);
    return za;
}

std::optional<QByteArray> read_index(zip_t *za, zip_uint64_t index, const QString &password)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, index, 0, &st) != 0)
        return std::nullopt;
    QByteArray pw = password.toUtf8();
    zip_file_t *zf = password.isEmpty() ? zip_fopen_index(za, index, 0)
                                        : zip_fopen_index_encrypted(za, index, 0, pw.constData());
    if (!zf)
        return std::nullopt;
    QByteArray out;
    if (st.valid & ZIP_STAT_SIZE)
        out.reserve(qsizetype(st.size));
    char buf[65536];
    zip_int64_t n;
    while ((n = zip_fread(zf, buf, sizeof buf)) > 0)
        out.append(buf, qsizetype(n));
    bool ok = n == 0;
    zip_fclose(zf);
    if (!ok)
        return std::nullopt;
    return out;
}

} // namespace

bool wm_Zip::is_safe_entry_name(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QChar(0)))
        return false;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return false;
    const QStringList parts = name.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &p = parts.at(i);
        if (p == QLatin1String("..") || p == QLatin1String("."))
            return false;
        if (p.isEmpty() && i != parts.size() - 1) // "a//b"; a trailing "/" marks a folder entry
            return false;
    }
    return true;
}

bool wm_Zip::write(const QString &path, const QList<Entry> &entries, const QString &password, int level)
{
    int errorp = 0;
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &errorp);
    if (!za)
        return false;
    // Keep the bytes alive until zip_close: libzip reads sources only then.
    QList<QByteArray> keep;
    keep.reserve(entries.size());
    const QByteArray pw = password.toUtf8();
    bool ok = true;
    for (const Entry &e : entries) {
        zip_source_t *src = nullptr;
        QDateTime mtime = e.mtime;
        if (!e.file_path.isEmpty()) {
            src = zip_source_file(za, QFile::encodeName(e.file_path).constData(), 0, -1);
            if (!mtime.isValid())
                mtime = QFileInfo(e.file_path).lastModified();
        } else {
            keep.append(e.data);
            src = zip_source_buffer(za, keep.last().constData(), zip_uint64_t(keep.last().size()), 0);
        }
        if (!mtime.isValid())
            mtime = QDateTime::currentDateTime();
        if (!src) {
            ok = false;
            break;
        }
        zip_int64_t idx = zip_file_add(za, e.name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (idx < 0) {
            zip_source_free(src);
            ok = false;
            break;
        }
        zip_set_file_compression(za, zip_uint64_t(idx), ZIP_CM_DEFLATE, zip_uint32_t(level));
        zip_file_set_mtime(za, zip_uint64_t(idx), time_t(mtime.toSecsSinceEpoch()), 0);
        if (!password.isEmpty() &&
            zip_file_set_encryption(za, zip_uint64_t(idx), ZIP_EM_AES_256, pw.constData()) != 0) {
            ok = false;
            break;
        }
    }
    if (!ok) {
        zip_discard(za);
        QFile::remove(path);
        return false;
    }
    if (zip_close(za) != 0) {
        zip_discard(za);
        QFile::remove(path);
        return false;
    }
    return true;
}

std::optional<QStringList> wm_Zip::entry_names(const QByteArray &archive)
{
    zip_t *za = open_memory(archive);
    if (!za)
        return std::nullopt;
    QStringList names;
    zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i)
        names.append(QString::fromUtf8(zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_GUESS)));
    zip_close(za);
    return names;
}

std::optional<QByteArray> wm_Zip::read_entry(const QByteArray &archive, const QString &name, const QString &password)
{
    zip_t *za = open_memory(archive);
    if (!za)
        return std::nullopt;
    std::optional<QByteArray> out;
    zip_int64_t idx = zip_name_locate(za, name.toUtf8().constData(), ZIP_FL_ENC_GUESS);
    if (idx >= 0)
        out = read_index(za, zip_uint64_t(idx), password);
    zip_close(za);
    return out;
}

std::optional<QStringList> wm_Zip::extract_all(const QByteArray &archive, const QString &folder,
                                               const QString &password,
                                               const std::function<bool(const QString &)> &accept)
{
    zip_t *za = open_memory(archive);
    if (!za)
        return std::nullopt;
    const zip_int64_t n = zip_get_num_entries(za, 0);
    QStringList names;
    for (zip_int64_t i = 0; i < n; ++i) {
        QString name = QString::fromUtf8(zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_GUESS));
        if (!is_safe_entry_name(name) || (accept && !name.endsWith(QLatin1Char('/')) && !accept(name))) {
            zip_close(za);
            return std::nullopt; // refuse the archive before writing anything
        }
        names.append(name);
    }
    QDir dir(folder);
    if (!dir.exists() && !QDir().mkpath(folder)) {
        zip_close(za);
        return std::nullopt;
    }
    QStringList written;
    for (zip_int64_t i = 0; i < n; ++i) {
        const QString &name = names.at(qsizetype(i));
        if (name.endsWith(QLatin1Char('/'))) {
            dir.mkpath(name);
            continue;
        }
        auto data = read_index(za, zip_uint64_t(i), password);
        if (!data) {
            zip_close(za);
            return std::nullopt;
        }
        const QString target = dir.filePath(name);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile f(target);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(*data) != data->size()) {
            zip_close(za);
            return std::nullopt;
        }
        written.append(name);
    }
    zip_close(za);
    return written;
}
