/*
 * Shows a folder's icon and shortened path. Both constructors go through init_with_path(); after
 * that a selection or theme change runs update_text_color(), which sets colour and icon and then
 * calls place(), while a resize needs place() alone.
 */
#include "browser/wm_external_root_folder_view.h"

#include "platform/wm_notification_center.h"
#include "ui/themes/wm_colors.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPixmap>

wm_ExternalRootFolderView::wm_ExternalRootFolderView(QWidget *parent)
    : wm_BaseView(parent)
{
    init_with_path(QString());
}

wm_ExternalRootFolderView::wm_ExternalRootFolderView(const QString &path, const QRect &frame, QWidget *parent)
    : wm_BaseView(parent)
{
    // The frame is set first, so the first place() already shortens the path to the right width.
    setGeometry(frame);
    init_with_path(path);
}

void wm_ExternalRootFolderView::init_with_path(const QString &path)
{
    m_path = path;
    m_image_view = new QLabel(this);
    m_label = new QLabel(this);
    m_label->setFont(wm_system_font(15));
    // Plain text keeps a path with markup characters in it from being rendered as rich text.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(false);
    m_label->setToolTip(path);
    wm_NotificationCenter::shared_center()->add_observer(this, WM_THEMECHANGED_NOTIFICATION,
                                                         [this](const wm_Notification &) { update_text_color(); });
    update_text_color();
}

void wm_ExternalRootFolderView::set_selected(bool on)
{
    m_selected = on;
    update_text_color();
}

QString wm_ExternalRootFolderView::icon_name(const QString &theme, bool dark, bool selected)
{
    const QString plain = QStringLiteral("group_ext");
    const QString white = QStringLiteral("group_ext_w");
    // Dark themes use the white icon, except on a selected row in "ayu_dark" or "nord". Light
    // themes use the plain one, except on a selected row outside "ayu_light". So "nord" gives
    // "group_ext_w" unselected and "group_ext" selected.
    if (dark)
        return selected && (theme == QStringLiteral("ayu_dark") || theme == QStringLiteral("nord")) ? plain : white;
    return !selected || theme == QStringLiteral("ayu_light") ? plain : white;
}

QString wm_ExternalRootFolderView::icon_name() const
{
    auto *colors = wm_Colors::shared_color();
    return icon_name(colors->get_cur_theme(), colors->is_dark_theme(), m_selected);
}

void wm_ExternalRootFolderView::update_text_color()
{
    auto *colors = wm_Colors::shared_color();
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText,
                 m_selected ? colors->sheet_card_selected_focused_text() : colors->sheet_card_focused_text());
    m_label->setPalette(pal);
    const QImage icon = wm_Colors::load_image(icon_name());
    m_image_view->setPixmap(QPixmap::fromImage(icon));
    m_image_view->setProperty("image_name", icon_name());
    // Comes after the pixmap is set, because the icon's size decides where the label starts.
    place();
}

void wm_ExternalRootFolderView::resizeEvent(QResizeEvent *event)
{
    wm_BaseView::resizeEvent(event);
    place();
}

void wm_ExternalRootFolderView::place()
{
    // Without an icon a 16 by 16 space is kept, so the text does not shift.
    const QSizeF is = m_image_view->pixmap().isNull() ? QSizeF(16, 16)
                                                      : m_image_view->pixmap().deviceIndependentSize();
    m_image_view->setGeometry(0, int(wm_round((40 - is.height()) / 2)), int(is.width()), int(is.height()));
    const int x = int(is.width()) + 5;
    // At width 200 with a 16 wide icon the label starts at 21 and gets 174, leaving 5 at the
    // right; a very narrow cell gets 0, not a negative width. The text is shortened from m_path
    // each time, so widening the cell brings the cut part back.
    const int w = std::max(0, width() - (int(is.width()) + 10));
    m_label->setGeometry(x, 2, w, height());
    // One line, cut at the end.
    m_label->setText(QFontMetrics(m_label->font()).elidedText(m_path, Qt::ElideRight, w));
}
