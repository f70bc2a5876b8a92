/*
 * Stores pictures on disk under a key made of a fresh id and an extension, and makes from them the
 * JPEG previews and the temporary copies handed to other programs. An added picture is converted
 * if need be, checked against the size and space limits, perhaps shrunk, copied into the store and
 * then recorded in the database. Lookups try the store first and fall back on external files
 * registered by name. Transfer calls update key sets guarded by m_lock, release it, and queue a
 * status change for the main thread, which updates the cached inline objects and posts a refresh
 * for each.
 */
#include "library/wm_attachments.h"

#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "platform/wm_private_files.h"
#include "store/wm_db_attachments.h"
#include "store/wm_file_path_utils.h"
#include "store/wm_guid.h"
#include "store/wm_image_utils.h"
#include "store/wm_string_utils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 kMaxFileSize = 20971520; // 20 MiB
// Longest side in pixels that add_image stores without considering a smaller copy.
constexpr qint64 kCompressLimit = 2160;

// Compared with the lower-cased extension only. A picture whose extension is not listed goes
// through a conversion to PNG.
const QStringList &accepted_extensions()
{
    static const QStringList list{QStringLiteral("jpeg"), QStringLiteral("jpg"), QStringLiteral("png"),
                                  QStringLiteral("bmp"),  QStringLiteral("gif"), QStringLiteral("ico"),
                                  QStringLiteral("emf"),  QStringLiteral("wmf"), QStringLiteral("tif"),
                                  QStringLiteral("tiff")};
    return list;
}

const QStringList &all_preview_sizes()
{
    static const QStringList list{QStringLiteral("small"),    QStringLiteral("medium"),
                                  QStringLiteral("medium+"),  QStringLiteral("large"),
                                  QStringLiteral("large100"), QStringLiteral("2k")};
    return list;
}

// The sizes an inline object may ask for by its tags; with another tag the preview falls back on
// the configured size.
bool is_editor_size(const QString &size)
{
    return size == QStringLiteral("small") || size == QStringLiteral("medium") ||
           size == QStringLiteral("medium+") || size == QStringLiteral("large");
}

// The limit applies to the width alone or to the longer side. A picture of 1000 x 4000 becomes 720
// x 2880 under "medium+" (width 720), but 135 x 540 under "medium" (longer side 540).
struct PreviewRule
{
    qint64 limit;
    double quality;
    enum Side { Width, LongSide } side;
};

PreviewRule preview_rule(const QString &size)
{
    if (size == QStringLiteral("medium"))
        return {540, 0.7, PreviewRule::LongSide};
    if (size == QStringLiteral("medium+"))
        return {720, 0.8, PreviewRule::Width};
    if (size == QStringLiteral("large"))
        return {1080, 0.8, PreviewRule::Width};
    if (size == QStringLiteral("large100"))
        return {1080, 1.0, PreviewRule::Width};
    if (size == QStringLiteral("2k"))
        return {2160, 1.0, PreviewRule::LongSide};
    // Any other name lands here, except "small", which make_preview handles before it asks for a
    // rule.
    return {1080, 0.8, PreviewRule::LongSide};
}

bool exists(const QString &path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

void remove_if_set(const QString &path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}

// Copies src over dest through a temporary name, so a reader never sees a
// half-written file under dest.
bool copy_file(const QString &src, const QString &dest)
{
    const QString part = dest + QStringLiteral(".part");
    // QFile::copy does not overwrite, so a .part left by an interrupted copy would make this one
    // fail.
    QFile::remove(part);
    // A copy takes the source's mode (a picture from the home folder is
    // 0644): the store keeps its files to this user alone.
    if (!QFile::copy(src, part) || !wm_PrivateFiles::keep_private(part)) {
        QFile::remove(part);
        return false;
    }
    // QFile::rename does not replace an existing file either, so dest has to go first. By now the
    // complete copy already exists under the temporary name.
    QFile::remove(dest);
    if (!QFile::rename(part, dest)) {
        QFile::remove(part);
        return false;
    }
    return true;
}

// The folder of the temporary copies handed to other programs: one per
// library, since the user's temporary folder is shared by every Lumra the
// user runs (one per library) and each empties its own when it quits; one
// shared folder lost a picture an open viewer was showing when another
// library's Lumra quit.
QString temp_copies_folder(const QString &temp_root, const QString &data_root)
{
    // The canonical path resolves symbolic links, so one library reached by two paths gets one
    // folder. It is empty while the folder does not exist, hence the cleaned absolute path as a
    // substitute.
    QString library = QFileInfo(data_root).canonicalFilePath();
    if (library.isEmpty())
        library = QDir::cleanPath(QDir(data_root).absolutePath());
    const QByteArray digest =
        QCryptographicHash::hash(library.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    if (temp_root.isEmpty()) // no private temporary folder: no copies
        return QString();
    return wm_FilePathUtils::add_path_char(temp_root) + QStringLiteral("t-") + QString::fromLatin1(digest) +
           QLatin1Char('/');
}

// The file name a copy of path goes by: a viewer picks its reader by the
// name, so a picture whose bytes say another type than its name (a PNG
// named .jpg) is named for what it is.
QString name_for_its_type(const QString &path)
{
    const QFileInfo info(path);
    const QString type = wm_ImageUtils::get_image_type(path);
    static const QStringList known{QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("gif"),
                                   QStringLiteral("bmp")};
    const QString suffix = info.suffix().toLower();
    // The name stays when the type is not one of the four known or already agrees with the suffix;
    // "photo.jpeg" holding JPEG data is left alone.
    if (!known.contains(type) || suffix == type || (type == QLatin1String("jpg") && suffix == QLatin1String("jpeg")))
        return info.fileName();
    // Only the last suffix is replaced: PNG data in "trip.may.jpg" gives "trip.may.png", and a
    // bare "photo" gives "photo.png".
    const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    return base + QLatin1Char('.') + type;
}

} // namespace

wm_Attachments *wm_Attachments::shared_attachments()
{
    // Created on the first call and never deleted, so the shared store lives until the process
    // ends.
    static wm_Attachments *instance =
        new wm_Attachments(wm_DBCore::data_folder(), wm_FilePathUtils::shared_filepath()->get_temp_path());
    return instance;
}

wm_Attachments::wm_Attachments(const QString &data_root, const QString &temp_root, wm_AttachmentsEnv env)
    : m_root_path(wm_FilePathUtils::add_path_char(data_root) + QStringLiteral("attachments/")),
      m_cache_path(wm_FilePathUtils::add_path_char(data_root) + QStringLiteral("cached/")),
      m_external_cache_path(temp_root.isEmpty()
                                ? QString()
                                : wm_FilePathUtils::add_path_char(temp_root) + QStringLiteral("c/")),
      m_temp_path(temp_copies_folder(temp_root, data_root)), m_env(std::move(env))
{
    // The folder of temporary copies is made when a copy is first handed
    // out: each library would otherwise leave one behind in the user's
    // temporary folder.
    // Without a private temporary folder the paths there are "" (the
    // working folder if used): what needs them is refused.
    for (const QString &dir : {m_root_path, m_cache_path, m_external_cache_path})
        if (!dir.isEmpty())
            wm_PrivateFiles::make_folder(dir);
    // Uploads the database still lists as waiting count as uploading again after a restart, so
    // is_uploading answers true for them from the start.
    const QStringList waiting = wm_DBAttachments::shared_db()->get_all_need_upload_attachments();
    for (const QString &key : waiting)
        if (is_valid_key(key))
            m_uploading_attachments.insert(key);
}

// Spreads the files over four levels of folders: a key starting "ab12" lies under "a/b/1/2/". The
// key needs at least four characters, which is why callers test is_valid_key first.
QString wm_Attachments::key_folder(const QString &key)
{
    return QStringLiteral("%1/%2/%3/%4/").arg(key.at(0)).arg(key.at(1)).arg(key.at(2)).arg(key.at(3));
}

// The size becomes part of a file name, so only 1 to 16 letters, digits or plus signs are let
// through. "medium+" passes, while a name with a slash or a dot becomes "tag".
QString wm_Attachments::safe_size_name(const QString &size)
{
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Za-z+]{1,16}")));
    return re.match(size).hasMatch() ? size : QStringLiteral("tag");
}

// A null result means the key was refused; callers test for it before they touch the disk.
QString wm_Attachments::attachment_path(const QString &key) const
{
    if (!is_valid_key(key))
        return QString();
    return m_root_path + key_folder(key) + key;
}

QString wm_Attachments::preview_path(const QString &key, const QString &size, bool external) const
{
    if (!is_valid_key(key))
        return QString();
    // The small preview was a square cut once: the whole picture has a name
    // of its own, so that no old cut is shown for it.
    const QString file_size = size == QLatin1String("small") ? QStringLiteral("smallwhole") : safe_size_name(size);
    const QString name = QStringLiteral("%1_%2.jpg").arg(key, file_size);
    // Previews of external pictures lie flat in a folder under the temporary root, while those of
    // stored pictures use the key folders. Without a temporary root there is no place for the
    // former and the path is null.
    if (external && m_external_cache_path.isEmpty())
        return QString();
    return external ? m_external_cache_path + name : m_cache_path + key_folder(key) + name;
}

// ---- adding images ----------------------------------------------------------

QString wm_Attachments::pre_check_src_image_type(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QString();
    // An accepted extension is taken at its word and the file is not opened. Anything else must
    // first prove to be a picture by having a size.
    if (accepted_extensions().contains(info.suffix().toLower()))
        return path;
    const QSize size = wm_ImageUtils::get_imagefile_size(path);
    if (size.width() <= 0 || size.height() <= 0)
        return QString();
    const QString temp = wm_FilePathUtils::shared_filepath()->get_temp_path();
    // With an empty folder the name built below would be relative and the PNG would land in the
    // working folder.
    if (temp.isEmpty())
        return QString();
    const QString dest =
        wm_FilePathUtils::get_unique_filename(temp + info.completeBaseName() + QStringLiteral(".png"));
    return wm_ImageUtils::convert_imagefile_to_png(path, dest) ? dest : QString();
}

// Fits the longer side to 2160: 4320 x 2160 becomes 2160 x 1080. The exception is a picture so
// tall that its width would drop below 540: 1080 x 10800 would come out 216 wide, so it becomes
// 540 x 5400 and its height stays above the limit. Empty sizes and those within the limit come
// back unchanged.
QSize wm_Attachments::shrunk_size(QSize size)
{
    // Taken as 64-bit values so that the products below cannot overflow an int.
    const qint64 sw = size.width(), sh = size.height();
    if (sw <= 0 || sh <= 0 || std::max(sw, sh) <= kCompressLimit)
        return size;
    if (sw > sh)
        return QSize(int(kCompressLimit), int(sh * kCompressLimit / sw));
    // A tall narrow picture (a long screenshot) keeps a legible width.
    const qint64 tw = sw * kCompressLimit / sh;
    if (tw < 540)
        return QSize(540, int(sh * 540 / sw));
    return QSize(int(tw), int(kCompressLimit));
}

qint64 wm_Attachments::max_file_size() { return kMaxFileSize; }

bool wm_Attachments::check_filesize(const QString &path, bool *space_full) const
{
    // On refusal this flag tells the two causes apart: false for a file over the fixed limit, true
    // for one that does not fit the space left.
    if (space_full)
        *space_full = false;
    const qint64 size = QFileInfo(path).size();
    if (size > kMaxFileSize)
        return false;
    const quint64 space = m_env.space();
    // A space of 0 means no quota applies, so only the fixed file limit counts.
    if (space == 0)
        return true;
    const quint64 used = m_env.used_space();
    // More used than available means no free space, not a huge amount.
    const quint64 free = used >= space ? 0 : space - used;
    if (quint64(size) > free) {
        if (space_full)
            *space_full = true;
        return false;
    }
    return true;
}

void wm_Attachments::post_refused(bool space_full) const
{
    wm_NotificationCenter::shared_center()->post_async(space_full ? WM_SPACE_FULL : WM_ATTACHMENT_TOO_BIG);
}

// Returns the new key, or a null string when the picture is refused or cannot be stored. The width
// and height reported are those of the stored file, so they are the shrunk ones when the smaller
// copy was taken.
QString wm_Attachments::add_image(const QString &src_path, QWidget *window, bool force_original, qint64 *w,
                                  qint64 *h, QString *original_name)
{
    // The results are reset before the first possible return, so a refused picture leaves no old
    // values with the caller.
    if (w)
        *w = 0;
    if (h)
        *h = 0;
    if (original_name)
        *original_name = QStringLiteral("");
    const QString guid = wm_GUID::create_guid_without_minus();
    QString src = src_path;
    QString ext = QFileInfo(src).suffix().toLower();
    if (!exists(src))
        return QString();

    QString converted, compressed;
    // Captures by reference, so it sees whichever temporary files exist by the time it runs. It
    // deletes only those and not the caller's source, and has to run on success as well as on the
    // later failures.
    auto cleanup = [&] {
        remove_if_set(converted);
        remove_if_set(compressed);
    };

    if (!accepted_extensions().contains(ext)) {
        const QSize size = wm_ImageUtils::get_imagefile_size(src);
        if (size.width() <= 0 || size.height() <= 0)
            return QString();
        const QString tmp = wm_FilePathUtils::shared_filepath()->get_temp_file();
        if (tmp.isEmpty())
            return QString();
        if (wm_ImageUtils::convert_imagefile_to_png(src, tmp)) {
            converted = tmp;
            src = tmp;
            ext = QStringLiteral("png");
        }
    }

    // As used below, a negative setting keeps originals, 0 asks and a positive one shrinks without
    // asking. The value is read once and kept because the question may change the setting, and
    // this copy decides which of the two size checks runs. Originals are checked now; otherwise
    // the check waits for the file that will really be stored, since shrinking may bring it under
    // the limit.
    const qint64 type = m_env.add_image_type();
    bool space_full = false;
    if (type < 0 && !check_filesize(src, &space_full)) {
        post_refused(space_full);
        cleanup();
        return QString();
    }

    const QSize px = wm_ImageUtils::get_imagefile_size(src);
    const qint64 sw = px.width(), sh = px.height();
    if (sw <= 0 || sh <= 0) {
        cleanup();
        return QString();
    }
    qint64 out_w = sw, out_h = sh;

    QString store = src;
    if (std::max(sw, sh) > kCompressLimit && !force_original && m_env.add_image_type() >= 0) {
        const QSize shrunk = shrunk_size(px);
        const qint64 tw = shrunk.width(), th = shrunk.height();
        const QString tmp = wm_FilePathUtils::shared_filepath()->get_temp_file();
        if (tmp.isEmpty()) {
            cleanup();
            return QString();
        }
        // When resizing fails, compressed stays empty and the picture goes on to be stored at its
        // full size.
        if (wm_ImageUtils::resize_imagefile_to_jpg(src, tmp, QSizeF(tw, th), 0.9)) {
            compressed = tmp;
            bool use_compressed = true;
            // Without a window to ask in, or with a positive setting, the smaller copy is used
            // straight away.
            if (window && m_env.add_image_type() == 0) {
                QString message = wm_localized(QStringLiteral("image_bigsize"));
                // Each value fills the first "%@" still left, so the order matters: file name,
                // size before, size after. A message with fewer places simply drops the rest.
                for (const QString &arg : {QFileInfo(src).fileName(),
                                           wm_StringUtils::numberic_gmkb(quint64(QFileInfo(src).size())),
                                           wm_StringUtils::numberic_gmkb(quint64(QFileInfo(tmp).size()))}) {
                    const qsizetype at = message.indexOf(QStringLiteral("%@"));
                    if (at >= 0)
                        message.replace(at, 2, arg);
                }
                bool apply_all = false;
                use_compressed = m_env.ask_compress(window, message, &apply_all);
                // Remembering the answer as 1 or -1 moves the setting away from 0, so later
                // pictures are not asked about.
                if (apply_all)
                    m_env.set_add_image_type(use_compressed ? 1 : -1);
            }
            if (use_compressed) {
                store = compressed;
                out_w = tw;
                out_h = th;
                ext = QStringLiteral("jpg");
            }
        }
    }

    // Tests the type read at the start, not the current setting: an answer of "keep all originals"
    // just now has made the setting negative, yet this picture has not been checked so far.
    if (type >= 0 && !check_filesize(store, &space_full)) {
        post_refused(space_full);
        cleanup();
        return QString();
    }

    // An extension that cannot form a key (a failed conversion of an odd
    // name) cannot be stored.
    const QString key = guid + QLatin1Char('.') + ext;
    const QString dest = attachment_path(key);
    if (dest.isNull()) {
        cleanup();
        return QString();
    }
    wm_PrivateFiles::make_folder(QFileInfo(dest).path());
    if (!copy_file(store, dest)) {
        cleanup();
        return QString();
    }

    {
        // The key is marked before the database knows of it, so clear() finds it among the keys to
        // keep. The block ends here to release the lock before the database call.
        std::lock_guard<std::mutex> guard(m_lock);
        m_uploading_attachments.insert(key);
    }
    QString name = QFileInfo(src).fileName();
    // Square brackets do not survive in the recorded name: "a[1].png" becomes "a(1).png".
    name.replace(QLatin1Char('['), QLatin1Char('('));
    name.replace(QLatin1Char(']'), QLatin1Char(')'));
    if (original_name)
        *original_name = name;
    if (w)
        *w = out_w;
    if (h)
        *h = out_h;
    wm_DBAttachments::shared_db()->add_attachment(key, name);
    cleanup();
    return key;
}

// Records the key alone: no file is copied and nothing is marked as uploading. The picture itself
// is put in place by downloaded_file.
bool wm_Attachments::add_remote_image(const QString &key, const QString &original_name)
{
    if (!is_valid_key(key))
        return false;
    return wm_DBAttachments::shared_db()->add_remote_attachment(key, original_name);
}

// ---- finding files ----------------------------------------------------------

QString wm_Attachments::get_real_file(const QString &key, bool *external_file) const
{
    // Starts as true and turns false only for a file in the store, so it is also true when nothing
    // is found. The returned path has to be tested first.
    if (external_file)
        *external_file = true;
    const QString path = attachment_path(key);
    if (path.isNull())
        return QString();
    if (exists(path)) {
        if (external_file)
            *external_file = false;
        return path;
    }
    // A registered external path counts only while its file still exists.
    const QString ext = get_external_file(key);
    return exists(ext) ? ext : QString();
}

QString wm_Attachments::get_attachment_file(const QString &key, bool including_external_file) const
{
    bool external = false;
    const QString path = get_real_file(key, &external);
    return (external && !including_external_file) ? QString() : path;
}

// Returns a path, a null string when there is no source or no preview could be made, or "#" when
// the source exists but cannot be read as a picture. Callers have to tell "#" from a path. An
// existing preview is reused without looking at the source's contents.
QString wm_Attachments::get_preview_file(const QString &key, const QString &size_name)
{
    const QString size = size_name.isEmpty() ? m_env.show_image_size() : size_name;
    bool external = false;
    const QString src = get_real_file(key, &external);
    if (src.isNull())
        return QString();
    const QString dest = preview_path(key, size, external);
    if (exists(dest))
        return dest;
    wm_PrivateFiles::make_folder(QFileInfo(dest).path());
    const QSize px = wm_ImageUtils::get_imagefile_size(src);
    if (px.width() <= 0 || px.height() <= 0)
        return QStringLiteral("#");
    // The image writer's files take the umask's mode.
    if (make_preview(src, dest, size))
        wm_PrivateFiles::keep_private(dest);
    return exists(dest) ? dest : QString();
}

bool wm_Attachments::make_preview(const QString &src, const QString &dest, const QString &size)
{
    const QSize px = wm_ImageUtils::get_imagefile_size(src);
    const qint64 w = px.width(), h = px.height();
    if (size == QStringLiteral("small")) {
        // The whole picture, its longer side at most 200: a centred square
        // cut a wide picture's sides off.
        const qint64 side = std::max(w, h);
        // A 4000 x 1000 picture is scaled by 0.05 to 200 x 50, and smaller ones are not enlarged.
        // The floor of 1 matters for extreme shapes: 5000 x 10 would otherwise round to a height
        // of 0.
        const double scale = side > 200 ? 200.0 / double(side) : 1.0;
        return wm_ImageUtils::resize_imagefile_to_jpg(
            src, dest, QSizeF(std::max(1.0, std::round(w * scale)), std::max(1.0, std::round(h * scale))), 0.6);
    }

    const PreviewRule rule = preview_rule(size);
    // A width rule limits the width even of a tall picture; a longer-side rule does so only when
    // the picture is at least as wide as it is high.
    const bool limit_width = rule.side == PreviewRule::Width || w >= h;
    const qint64 side = limit_width ? w : h;
    qint64 nw = w, nh = h;
    if (side > rule.limit) {
        if (limit_width) {
            nw = rule.limit;
            nh = qint64(double(h) * double(rule.limit) / double(w));
        } else {
            nh = rule.limit;
            nw = qint64(double(w) * double(rule.limit) / double(h));
        }
    } else if (wm_ImageUtils::get_image_type(src) == QStringLiteral("jpg")) {
        // A JPEG already within the limit is copied as it is, which spares it the loss of a second
        // compression. Other types go on and are written as JPEG at their own size.
        return copy_file(src, dest);
    }
    // Keeps a narrow strip legible: 500 x 5000 under "medium" comes out 54 x 540, so it is made
    // 100 x 1000 and may exceed the height limit. Sources narrower than 100 are not widened.
    if (nw < 100 && w >= 100) {
        nw = 100;
        nh = h * 100 / w;
    }
    return wm_ImageUtils::resize_imagefile_to_jpg(src, dest, QSizeF(nw, nh), rule.quality);
}

QString wm_Attachments::get_temp_file(const QString &key)
{
    bool external = false;
    const QString path = get_real_file(key, &external);
    if (path.isNull())
        return QString();
    // For an external picture the path is looked up again by key, and its file may have gone in
    // the meantime, which gives a null string.
    return external ? get_external_temp_file(key) : get_temp_file_for_file(path);
}

QString wm_Attachments::get_temp_file_for_file(const QString &path)
{
    if (QFileInfo(path).fileName().isEmpty())
        return QString();
    // No private temporary folder means no copy at all, since a bare name would be written to the
    // working folder.
    if (m_temp_path.isEmpty())
        return QString();
    const QString name = name_for_its_type(path);
    const QString dest = m_temp_path + name;
    // A copy already there under this name is handed out as it is.
    if (!exists(dest)) {
        // Made on first use, and again after clear_temp.
        wm_PrivateFiles::make_folder(m_temp_path);
        copy_file(path, dest);
    }
    return exists(dest) ? dest : QString();
}

// ---- external images ----------------------------------------------------------

void wm_Attachments::add_external_image(const QString &path)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Filed under the bare file name, which is what get_external_file expects as a key. Files of
    // the same name in different folders share one list.
    m_external_attachments[QFileInfo(path).fileName()].append(path);
}

void wm_Attachments::remove_external_image(const QString &path)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const QString name = QFileInfo(path).fileName();
    auto it = m_external_attachments.find(name);
    if (it == m_external_attachments.end())
        return;
    // Removes one entry, so a path added twice stays registered until it has been removed twice.
    it->removeOne(path);
    if (it->isEmpty())
        m_external_attachments.erase(it);
}

QString wm_Attachments::get_external_file(const QString &key) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_external_attachments.constFind(key);
    // The first path registered answers for the name. Once it is removed, the next one in the list
    // takes over.
    return (it == m_external_attachments.constEnd() || it->isEmpty()) ? QString() : it->first();
}

QString wm_Attachments::get_external_temp_file(const QString &key)
{
    const QString path = get_external_file(key);
    return exists(path) ? get_temp_file_for_file(path) : QString();
}

// ---- transfer state -----------------------------------------------------------

bool wm_Attachments::downloaded_file(const QString &key, const QString &temp_file)
{
    const QString dest = attachment_path(key);
    if (dest.isNull())
        return false;
    wm_PrivateFiles::make_folder(QFileInfo(dest).path());
    copy_file(temp_file, dest);
    if (!exists(dest))
        return false;
    // The editor's preview sizes are made before the status change is queued, so the main thread
    // finds them ready on disk. The remaining sizes are made when first asked for.
    for (const QString &size : {QStringLiteral("small"), QStringLiteral("medium"), QStringLiteral("medium+"),
                                QStringLiteral("large")})
        get_preview_file(key, size);
    attachment_status_changed(key, WM_ATTACHMENT_AVAILABLE);
    return true;
}

void wm_Attachments::uploading_file(const QString &key, qint64 progress)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Only the progress is noted. Whether the key counts as uploading depends on
        // m_uploading_attachments, which this call leaves alone.
        m_uploading_progress.insert(key, QString::number(progress));
    }
    attachment_status_changed(key, WM_ATTACHMENT_UPLOADING);
}

// Either outcome ends the upload and drops its progress. A failed key moves to a set of its own,
// which keys_to_keep reads, so clear() spares its file; a later success takes it out again.
void wm_Attachments::end_upload(const QString &key, bool failed)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_uploading_attachments.remove(key);
        m_uploading_progress.remove(key);
        if (failed)
            m_failed_uploads.insert(key);
        else
            m_failed_uploads.remove(key);
    }
    attachment_status_changed(key, failed ? WM_ATTACHMENT_FAILED : WM_ATTACHMENT_AVAILABLE);
}

void wm_Attachments::uploaded_file(const QString &key)
{
    end_upload(key, false);
}

void wm_Attachments::disappeared_file(const QString &key)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_disappeared_attachments.insert(key);
    }
    // Shown as a plain failure; is_disappeared is what tells it from a failed upload.
    attachment_status_changed(key, WM_ATTACHMENT_FAILED);
}

void wm_Attachments::upload_failed_file(const QString &key)
{
    end_upload(key, true);
}

void wm_Attachments::upload_temp_failed_file(const QString &key)
{
    // No set changes here: the key still counts as uploading and only the displayed status says
    // that it will be retried.
    attachment_status_changed(key, WM_ATTACHMENT_UPLOAD_RETRY);
}

void wm_Attachments::upload_full()
{
    QList<QString> waiting;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The keys are copied out before the set is emptied, because the status changes are sent
        // after the lock is released and still need them.
        waiting = m_uploading_attachments.values();
        m_uploading_attachments.clear();
        m_uploading_progress.clear();
    }
    for (const QString &key : waiting)
        attachment_status_changed(key, WM_ATTACHMENT_UPLOAD_RETRY);
}

bool wm_Attachments::is_uploading(const QString &key, qint64 *progress) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A key without recorded progress yields 0, since an empty string converts to 0.
    if (progress)
        *progress = m_uploading_progress.value(key).toLongLong();
    return m_uploading_attachments.contains(key);
}

bool wm_Attachments::is_disappeared(const QString &key) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_disappeared_attachments.contains(key);
}

bool wm_Attachments::is_upload_failed(const QString &key) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_failed_uploads.contains(key);
}

// Removes the picture and its previews for both stored and external sources. The database record
// and the transfer sets are not touched, and a preview that was not made is no error.
void wm_Attachments::delete_file(const QString &key)
{
    const QString path = attachment_path(key);
    if (path.isNull())
        return;
    QFile::remove(path);
    for (const QString &size : all_preview_sizes()) {
        QFile::remove(preview_path(key, size, false));
        QFile::remove(preview_path(key, size, true));
    }
}

// ---- life of the store ----------------------------------------------------------

void wm_Attachments::clear_temp()
{
    // QDir("") is the working folder.
    if (!m_temp_path.isEmpty())
        QDir(m_temp_path).removeRecursively();
}

// Joins running uploads, failed ones and those the database lists as waiting. The database is
// asked after the lock is released.
QSet<QString> wm_Attachments::keys_to_keep() const
{
    QSet<QString> keep;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        keep = m_uploading_attachments;
        keep.unite(m_failed_uploads);
    }
    const QStringList waiting = wm_DBAttachments::shared_db()->get_all_need_upload_attachments();
    for (const QString &key : waiting)
        keep.insert(key);
    return keep;
}

void wm_Attachments::clear()
{
    // Gathered before anything is deleted. It has to happen without m_lock held, as keys_to_keep
    // takes that lock itself and a std::mutex cannot be locked twice by one thread.
    const QSet<QString> keep = keys_to_keep();
    {
        QDirIterator it(m_root_path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // A stored file is named by its full key, so the name alone decides. Other files in
            // the tree, such as a leftover .part, match no key and go too.
            if (!keep.contains(it.fileName()))
                QFile::remove(file);
        }
    }
    // The folder tree goes only when no file was kept; otherwise the folders stay, even those now
    // empty.
    if (keep.isEmpty())
        QDir(m_root_path).removeRecursively();
    clear_caches();
    std::lock_guard<std::mutex> guard(m_lock);
    m_uploading_attachments.clear();
    m_uploading_progress.clear();
}

// Everything removed here can be made again from the source pictures, and the folders come back
// with the next preview or temporary copy.
void wm_Attachments::clear_caches()
{
    for (const QString &dir : {m_cache_path, m_temp_path, m_external_cache_path})
        if (!dir.isEmpty()) // QDir("") is the working folder
            QDir(dir).removeRecursively();
}

// ---- cached inline objects ------------------------------------------------------

wm_CachedImageObjectPtr wm_Attachments::cached_text_attachment(const QString &cache_key) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A key that is not cached gives a default-constructed pointer, so callers have to test the
    // result.
    return m_cached_text_attachments.value(cache_key);
}

void wm_Attachments::cache_text_attachment(const QString &cache_key, const wm_CachedImageObjectPtr &object)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_cached_text_attachments.insert(cache_key, object);
}

void wm_Attachments::clear_cached_text_attachments()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_cached_text_attachments.clear();
}

double wm_Attachments::editor_width() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_editor_width;
}

void wm_Attachments::set_editor_width(double width)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_editor_width = width;
}

// May be called right after m_lock is released, but not relied on for an immediate effect: the
// objects change only when the main thread runs the queued work.
void wm_Attachments::attachment_status_changed(const QString &key, qint64 new_status)
{
    wm_Dispatch::main_async([this, alive = std::weak_ptr<int>(m_alive), key, new_status] {
        // A store that was let go before the main thread got here has
        // nothing left to update.
        if (alive.expired())
            return;
        QList<wm_CachedImageObjectPtr> objects;
        {
            // The matching objects are copied out under the lock and handled after it is released,
            // because get_preview_file may take the same lock through get_external_file. Several
            // may match, since the cache is keyed by cache key and not by picture.
            std::lock_guard<std::mutex> guard(m_lock);
            for (const wm_CachedImageObjectPtr &obj : std::as_const(m_cached_text_attachments))
                if (obj && obj->image_key() == key)
                    objects.append(obj);
        }
        for (const wm_CachedImageObjectPtr &obj : std::as_const(objects)) {
            // A preview is loaded only on the step from waiting to available. The old status has
            // to be read here, before set_status replaces it.
            if (obj->status() == WM_ATTACHMENT_WAITING_DOWNLOAD && new_status == WM_ATTACHMENT_AVAILABLE) {
                // The forced size wins, then the object's own, then the configured one: an own tag
                // of "2k" with "medium" configured gives "medium", and a forced "large" overrides
                // that.
                QString tag = is_editor_size(obj->size_tag()) ? obj->size_tag() : m_env.show_image_size();
                if (is_editor_size(obj->force_size_tag()))
                    tag = obj->force_size_tag();
                const QString preview = get_preview_file(key, tag);
                // Without a usable preview the object keeps the image it had, but its status still
                // changes and the refresh is still posted.
                if (exists(preview) && preview != QStringLiteral("#")) {
                    const QImage image(preview);
                    if (!image.isNull())
                        obj->set_preview_image(image);
                }
            }
            obj->set_status(new_status);
            // Posted once for each object, after its image and status are set, so a receiver
            // already finds the new state.
            wm_NotificationCenter::shared_center()->post(
                WM_ATTACHMENT_REFRESH, nullptr, {{QStringLiteral("attachment"), QVariant::fromValue(obj)}});
        }
    });
}
