#pragma once

#include <QImage>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>

// Transfer state of an image, as the inline image objects show it.
enum wm_AttachmentStatus : qint64 {
    WM_ATTACHMENT_AVAILABLE = 0,
    WM_ATTACHMENT_WAITING_DOWNLOAD = 1,
    WM_ATTACHMENT_UPLOADING = 2,
    WM_ATTACHMENT_UPLOAD_RETRY = 3,
    WM_ATTACHMENT_FAILED = -1,
};

// What the attachment store needs of the inline image objects it caches for
// the renderer: their key, size tags and the transfer state and preview it
// keeps up to date. The editor's inline image object implements it.
class wm_CachedImageObject
{
  public:
    virtual ~wm_CachedImageObject() = default;
    virtual QString image_key() const = 0;
    // The size tag as written in the image flag, and the one the rendering
    // context imposes (empty when none).
    virtual QString size_tag() const = 0;
    virtual QString force_size_tag() const = 0;
    virtual qint64 status() const = 0;
    virtual void set_status(qint64 status) = 0;
    virtual void set_preview_image(const QImage &image) = 0;
};

using wm_CachedImageObjectPtr = QSharedPointer<wm_CachedImageObject>;
Q_DECLARE_METATYPE(wm_CachedImageObjectPtr)
