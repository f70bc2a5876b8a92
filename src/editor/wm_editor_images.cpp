// wm_Editor: images brought in as image data (pasted or dropped). Each is
// stored as a JPEG attachment, in the attachment store or, for an external
// sheet, in the sheet's own media folder, and its flag is inserted at the
// selection as one undo step.
#include "editor/wm_editor.h"

#include "format/wm_text_storage.h"
#include "library/wm_attachments.h"
#include "library/wm_external_sheet.h"
#include "platform/wm_localized.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_file_path_utils.h"
#include "store/wm_guid.h"
#include "store/wm_image_utils.h"
#include "store/wm_options.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QSaveFile>

namespace {

// Whether any pixel lets the page show through: such a picture keeps its
// transparency as a PNG, where JPEG would flatten it.
bool has_transparency(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return false;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(line[x]) < 255)
                return true;
    }
    return false;
}

// Writes the image whole or not at all: a PNG, or a JPEG of the highest
// quality (of an opaque image, so its alpha values cannot turn black).
bool write_image(const QImage &image, const QString &path, bool png)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const bool written = png ? image.save(&file, "PNG")
                             : image.convertToFormat(QImage::Format_RGB32).save(&file, "JPG", 100);
    if (!written) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// The name an inserted image shows: a new identifier, as pasted data has
// no file name of its own.
QString new_image_name(const QString &extension)
{
    return wm_GUID::create_guid().toLower() + extension;
}

} // namespace

QImage wm_Editor::pasteboard_image(const QMimeData *source)
{
    if (!source)
        return QImage();
    for (const char *format : {"image/png", "image/tiff"}) {
        const QString type = QString::fromLatin1(format);
        if (!source->hasFormat(type))
            continue;
        const QImage image = QImage::fromData(source->data(type));
        if (!image.isNull())
            return image;
    }
    // An image put on the clipboard by this program (or converted by the
    // platform) arrives as the platform's own image.
    if (source->hasImage())
        return qvariant_cast<QImage>(source->imageData());
    return QImage();
}

bool wm_Editor::refuse_image_in_ai_answer()
{
    // A pending AI answer holds text only.
    if (!is_full_in_ai_confirm())
        return false;
    if (auto *d = action_delegate())
        d->editor_show_notification(wm_localized(QStringLiteral("ai_no_image")));
    return true;
}

void wm_Editor::__insert_image(const QImage &image)
{
    if (refuse_image_in_ai_answer())
        return;
    if (image.isNull() || !m_sheet)
        return;
    const bool png = has_transparency(image);
    const QString extension = png ? QStringLiteral(".png") : QStringLiteral(".jpg");
    if (wm_ExternalSheet *external = external_sheet()) {
        const QString key = wm_GUID::create_guid_without_minus() + extension;
        const QString path = external->media_dir() + key;
        if (!write_image(image, path, png))
            return;
        const QSize size = wm_ImageUtils::get_imagefile_size(path);
        if (size.width() > 0 && size.height() > 0) {
            external->add_attachment_by_key(key);
            insert_image(key, new_image_name(extension), size.width(), size.height());
        }
        return;
    }
    // Without a private temporary folder the picture is refused (the user
    // is told why), never written into the working folder.
    const QString temp = wm_FilePathUtils::shared_filepath()->get_temp_file(extension);
    if (temp.isEmpty())
        return;
    if (write_image(image, temp, png)) {
        qint64 w = 0, h = 0;
        const QString key =
            wm_Attachments::shared_attachments()->add_image(temp, window(), false, &w, &h, nullptr);
        if (!key.isEmpty())
            insert_image(key, new_image_name(extension), w, h);
    }
    QFile::remove(temp);
}

void wm_Editor::insert_files(const QStringList &files)
{
    if (refuse_image_in_ai_answer())
        return;
    if (!m_sheet)
        return;
    for (const QString &path : files) {
        StoredImage image;
        if (store_image_file(path, &image))
            insert_image(image.key, image.name, image.w, image.h);
    }
}

bool wm_Editor::store_image_file(const QString &path, StoredImage *out)
{
    // Regular files only: a device or a pipe is never read.
    const QFileInfo info(path);
    if (!info.isFile() || !m_sheet)
        return false;
    wm_ExternalSheet *external = external_sheet();
    if (!external) {
        out->key = wm_Attachments::shared_attachments()->add_image(path, window(), false, &out->w, &out->h,
                                                                   &out->name);
        return !out->key.isEmpty();
    }
    const QSize size = wm_ImageUtils::get_imagefile_size(path);
    if (size.width() <= 0 || size.height() <= 0)
        return false;
    const QString usable = wm_Attachments::pre_check_src_image_type(path);
    if (usable.isEmpty())
        return false;
    const QString key = wm_GUID::create_guid_without_minus() + QLatin1Char('.') + QFileInfo(usable).suffix().toLower();
    const bool copied = QFile::copy(usable, external->media_dir() + key);
    if (usable != path)
        QFile::remove(usable);
    if (!copied)
        return false;
    external->add_attachment_by_key(key);
    *out = {key, info.fileName(), size.width(), size.height()};
    return true;
}

QString wm_Editor::image_flag(const QString &key, const QString &original_filename, qint64 w, qint64 h,
                              const QString &size_tag)
{
    return QStringLiteral("![img:%1?%2?%3x%4?%5]").arg(key, original_filename).arg(w).arg(h).arg(size_tag);
}

void wm_Editor::insert_image(const QString &key, const QString &original_filename, qint64 w, qint64 h)
{
    if (refuse_image_in_ai_answer())
        return;
    if (!m_sheet)
        return;
    const CommandStep step(this);
    wm_NaviMgr::shared_mgr()->add_cur_sheet_newly_added_attachment(key);
    const QString flag = image_flag(key, original_filename, w, h, wm_Options::shared_options()->show_image_size());
    wm_TextStorage *s = storage();
    wm_AttributedString rendered = s->attributed_string_of_full_string(flag);
    if (rendered.string().endsWith(u'\n'))
        rendered = rendered.substring(wm_Range(0, rendered.length() - 1));
    const wm_Range sel = selected_range();
    if (change_text(sel, rendered)) {
        const wm_Range after(sel.location + rendered.length(), 0);
        set_selected_range(text_view_will_change_selection(after, after));
    }
    set_undo_action_name(QStringLiteral("UNDO_PASTE"));
    update_and_check(sel);
}
