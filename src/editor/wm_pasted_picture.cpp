/*
 * Readies a picture file for storing, judging it by its header before any pixels are decoded. A
 * picture that keeps its size is passed on as the source file itself; otherwise a scaled copy goes
 * to a temporary file, marked by temporary. Failures return early without setting file, though
 * name may already be set, so file is the field that tells success.
 */
#include "editor/wm_pasted_picture.h"

#include "library/wm_attachments.h"
#include "store/wm_file_path_utils.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>

wm_PastedPicture::Ready wm_PastedPicture::prepare(const QString &source, bool shrink)
{
    Ready ready;
    const QFileInfo info(source);
    // Regular files only: a device or a pipe is never read.
    if (!info.isFile())
        return ready;
    QImageReader reader(source);
    reader.setAutoTransform(true);
    // The header alone: a picture that tells no size is none we store.
    const QSize size = reader.size();
    // Widened before multiplying: 50000 x 50000 would overflow an int.
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > kMaxPixels)
        return ready;
    ready.name = flag_name(info.fileName());
    const QSize target = shrink ? wm_Attachments::shrunk_size(size) : size;
    if (target == size) {
        ready.file = source;
        ready.size = size;
        return ready;
    }
    reader.setScaledSize(target);
    const QImage image = reader.read();
    if (image.isNull())
        return ready;
    // JPEG has no alpha channel, so transparent pictures stay PNG.
    const bool png = image.hasAlphaChannel();
    const QString file = wm_FilePathUtils::shared_filepath()->get_temp_file(png ? QStringLiteral(".png")
                                                                                : QStringLiteral(".jpg"));
    QSaveFile out(file);
    if (file.isEmpty() || !out.open(QIODevice::WriteOnly))
        return ready;
    // The quality the store shrinks with.
    const bool written =
        png ? image.save(&out, "PNG") : image.convertToFormat(QImage::Format_RGB32).save(&out, "JPG", 90);
    if (!written) {
        out.cancelWriting();
        return ready;
    }
    if (!out.commit())
        return ready;
    ready.file = file;
    ready.temporary = true;
    // Taken from the decoded image because auto-transform may turn it: a target of 1000 x 750 can
    // come out as 750 x 1000.
    ready.size = image.size();
    return ready;
}

QString wm_PastedPicture::flag_name(const QString &file_name)
{
    QString name = file_name;
    name.replace(QLatin1Char('['), QLatin1Char('('));
    name.replace(QLatin1Char(']'), QLatin1Char(')'));
    return name;
}
