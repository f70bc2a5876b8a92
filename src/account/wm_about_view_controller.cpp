#include "account/wm_about_view_controller.h"

#include "account/wm_account_kit.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_alpha.h"
#include "store/wm_db_core.h"
#include "ui/controls/wm_base_view.h"
#include "ui/controls/wm_image_view.h"
#include "ui/themes/wm_colors.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

// ---- About window -----------------------------------------------------------------------------

wm_AboutViewController::wm_AboutViewController(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("about"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The children can be made after this, because Qt holds back a hidden widget's resize event
    // until it is shown; resizeEvent uses them without a null check.
    setFixedSize(400, 300);
    setAutoFillBackground(true);
    wm_NaviMgr::shared_mgr()->set_cur_about_vc(this);
    const QString name = QApplication::applicationName().isEmpty() ? QStringLiteral("Lumra")
                                                                    : QApplication::applicationName();
    // The name goes in with replace because QString::arg fills only numbered places such as %1,
    // not "%@".
    setWindowTitle(wm_localized(QStringLiteral("about")).replace(QStringLiteral("%@"), name));
    m_logo_view = new wm_ImageView(this);
    auto line = [this](const QString &text, double size) {
        auto *l = new QLabel(text, this);
        l->setFont(wm_system_font(size));
        l->setAlignment(Qt::AlignCenter);
        return l;
    };
    m_app_name = line(name, 18);
    m_app_ver = line(version_line(), 12);
    m_copyright = line(wm_localized(QStringLiteral("copyright")).trimmed(), 12);
    m_ok = new QPushButton(wm_localized(QStringLiteral("ok")), this);
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QWidget::close);
    // Has to follow the creation of the labels and the logo view, which theme_changed() uses
    // unchecked.
    theme_changed();
    wm_NotificationCenter::shared_center()->add_observer(this, WM_THEMECHANGED_NOTIFICATION,
                                                         [this](const wm_Notification &) { theme_changed(); });
}

// The observer's lambda captures this, so it must not outlive the window. The manager's pointer is
// cleared only while it still names this window, as a later About window may have put itself
// there.
wm_AboutViewController::~wm_AboutViewController()
{
    wm_NotificationCenter::shared_center()->remove_observer(this);
    if (wm_NaviMgr::shared_mgr()->cur_about_vc<QObject>() == this)
        wm_NaviMgr::shared_mgr()->set_cur_about_vc(nullptr);
}

QString wm_AboutViewController::version_line() const
{
    if (wm_alpha::is_alpha())
        return QStringLiteral("%1: %2").arg(wm_localized(QStringLiteral("build")), wm_alpha::bundle_version());
    return QStringLiteral("%1: %2").arg(wm_localized(QStringLiteral("version")), wm_alpha::short_version());
}

void wm_AboutViewController::theme_changed()
{
    wm_Colors *c = wm_Colors::shared_color();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, c->window_background());
    setPalette(pal);
    m_logo_view->set_image(c->about_logo());
    m_app_name->setStyleSheet(QStringLiteral("color: %1;").arg(c->text().name()));
    for (QLabel *l : {m_app_ver.data(), m_copyright.data()})
        l->setStyleSheet(QStringLiteral("color: %1;").arg(c->gray_text().name()));
    update();
}

void wm_AboutViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int W = width();
    m_logo_view->setGeometry((W - 100) / 2, 50, 100, 100);
    m_app_name->setGeometry(5, 170, W - 10, 24);
    m_app_ver->setGeometry(5, 170 + 24 + 5, W - 10, 20);
    m_copyright->setGeometry(5, 199 + 20 + 20, W - 10, 20);
    // Push buttons are their title plus 20 wide and 25 high, at the
    // bottom right corner.
    const int bw = std::max(80, m_ok->sizeHint().width() + 20);
    m_ok->setGeometry(W - bw - 15, height() - 25 - 10, bw, 25);
}

void wm_AboutViewController::keyPressEvent(QKeyEvent *event)
{
    // A plain window has no dialog keys of its own.
    if (event->modifiers() == Qt::NoModifier &&
        (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void wm_AboutViewController::show_window(QWidget *main_window)
{
    if (main_window)
        move(wm_account::place_over(main_window->frameGeometry(), size()).topLeft());
    show();
    raise();
    activateWindow();
}

// ---- What's New window ------------------------------------------------------------------------

wm_WhatsNewViewController::wm_WhatsNewViewController(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("whatsnew"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(460, 640);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setWindowTitle(wm_localized(QStringLiteral("whatsnew")));
    wm_Colors *c = wm_Colors::shared_color();
    m_title = new QLabel(windowTitle(), this);
    m_title->setFont(wm_system_font(20));
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(c->text().name()));
    m_title->adjustSize();
    // The loop goes over the addresses of the two members, so that assigning through them sets the
    // members themselves.
    for (QPointer<QWidget> *line : {&m_title_line1, &m_title_line2}) {
        *line = new QWidget(this);
        (*line)->setAutoFillBackground(true);
        QPalette lp = (*line)->palette();
        lp.setColor(QPalette::Window, c->gray_text());
        (*line)->setPalette(lp);
    }
    m_image_view = new wm_ImageView(this);
    m_image_view->set_image(wm_Colors::load_image(QStringLiteral("whatsnew")));
}

// There is no layout, so the title's size comes from adjustSize() in the constructor. A title 120
// by 24 sits at x 170, with bars at x 150 and 295, 5 pixels clear of it, and the picture starts at
// y 72.
void wm_WhatsNewViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int W = width();
    const QSize t = m_title->size();
    m_title->move((W - t.width()) / 2, 30);
    const int ly = 30 + t.height() / 2 - 1;
    m_title_line1->setGeometry(m_title->x() - 20, ly, 15, 3);
    m_title_line2->setGeometry(m_title->x() + t.width() + 5, ly, 15, 3);
    const QImage img = m_image_view->image();
    // Converts device pixels to logical ones: an 800 by 1000 image with ratio 2 takes 400 by 500.
    const QSize is = img.isNull() ? QSize() : (QSizeF(img.size()) / img.devicePixelRatio()).toSize();
    m_image_view->setGeometry((W - is.width()) / 2, 30 + t.height() + 18, is.width(), is.height());
}

void wm_WhatsNewViewController::show_window(QWidget *main_window)
{
    if (main_window) {
        const QRect m = main_window->frameGeometry();
        // Centres on the main window: one 1000 by 800 at (100, 50) gives (370, 130).
        move(m.x() + (m.width() - width()) / 2, m.y() + (m.height() - height()) / 2);
    }
    show();
    raise();
    activateWindow();
}

void wm_WhatsNewViewController::try_click()
{
    // Copied before close(), which sets off this window's deletion, so that no member is read
    // afterwards.
    auto *d = m_delegate;
    close();
    if (d)
        d->whatsnew_view_controller_btn_try_clicked();
}
