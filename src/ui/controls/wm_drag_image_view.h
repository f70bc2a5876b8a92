#pragma once

#include "ui/controls/wm_weak_delegate.h"

#include <QImage>
#include <QWidget>

class wm_DragImageViewDelegate
{
public:
    virtual ~wm_DragImageViewDelegate() = default;
    virtual void wm_dragimage_select_image(const QImage &image, const QString &file_path) = 0;
};

// An image well: dropping image files on it shows the first one and hands it
// with its path to the delegate. A drop is always accepted, even when the
// file turns out not to be an image (then nothing changes).
class wm_DragImageView : public QWidget
{
    Q_OBJECT
public:
    explicit wm_DragImageView(QWidget *parent = nullptr);

    QImage image() const { return m_image; }
    void set_image(const QImage &image);

    // Shows and reports the first file of paths when it is an image.
    void take_files(const QStringList &paths);

    wm_DragImageViewDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_DragImageViewDelegate *d) { m_delegate.set(d); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QImage m_image;
    wm_WeakDelegate<wm_DragImageViewDelegate> m_delegate;
};
