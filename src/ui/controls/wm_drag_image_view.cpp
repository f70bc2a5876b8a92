/*
 * Takes dropped files, reads the first as an image and paints it centred. Drops and direct calls
 * both go through take_files, which shows the picture before it tells the delegate.
 */
#include "ui/controls/wm_drag_image_view.h"

#include "ui/controls/wm_base_view.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImageReader>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

wm_DragImageView::wm_DragImageView(QWidget *parent)
    : QWidget(parent)
{
    setAcceptDrops(true);
}

void wm_DragImageView::set_image(const QImage &image)
{
    m_image = image;
    update();
}

void wm_DragImageView::dragEnterEvent(QDragEnterEvent *event)
{
    // Remote links pass here too; dropEvent drops them from the list, and take_files returns at
    // once if nothing local is left.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void wm_DragImageView::dropEvent(QDropEvent *event)
{
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    take_files(paths);
    event->acceptProposedAction();
}

void wm_DragImageView::take_files(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    // Only this path is tried: when it cannot be read, later images in the list are not looked at.
    const QString path = paths.first();
    QImageReader reader(path);
    const QImage img = reader.read();
    if (img.isNull())
        return;
    set_image(img);
    if (auto *d = m_delegate.get())
        d->wm_dragimage_select_image(img, path);
}

void wm_DragImageView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    wm_draw_image_centred(p, QRectF(rect()), m_image);
}
