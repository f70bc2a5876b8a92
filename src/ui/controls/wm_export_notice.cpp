/*
 * Shows a bar saying where an export was saved, with a button to open the folder, when wm_Reveal
 * reports that it could not show the place itself. The bar sits at the bottom of its host window
 * and follows the host's size through an event filter. The close button, the linger timer and a
 * newer bar in the same window all end it through dismiss, which also gives the keyboard back. The
 * timer stands still while the pointer is over the bar.
 */
#include "ui/controls/wm_export_notice.h"

#include "platform/wm_localized.h"
#include "platform/wm_reveal.h"
#include "ui/controls/wm_base_view.h"
#include "ui/themes/wm_colors.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
constexpr int k_margin = 12;
constexpr int k_radius = 6;
constexpr int k_min_width = 420;
} // namespace

// Returns null when wm_Reveal managed on its own and no bar was needed.
wm_ExportNotice *wm_ExportNotice::reveal(QWidget *parent, const QString &path, bool item)
{
    if (item ? wm_Reveal::show_item(path) : wm_Reveal::show_folder(path))
        return nullptr;
    // For an item /data/out/a.pdf the button opens /data/out; a path that is itself the folder is
    // opened as given.
    const QString folder = item ? QFileInfo(path).absolutePath() : QFileInfo(path).absoluteFilePath();
    QWidget *host = host_for(parent);
    if (host)
        for (wm_ExportNotice *older : host->findChildren<wm_ExportNotice *>(Qt::FindDirectChildrenOnly))
            older->dismiss();
    auto *notice = new wm_ExportNotice(host, path, folder);
    // Placed before it is shown, so it does not appear elsewhere first, then raised above the
    // widgets that fill the host.
    notice->place();
    notice->show();
    notice->raise();
    return notice;
}

QWidget *wm_ExportNotice::host_for(QWidget *parent)
{
    // A given parent decides alone: its window is taken without the checks below.
    if (parent)
        return parent->window();
    // A bar is a child of its host and vanishes with it, which rules out popups and tooltips. A
    // window with WA_DontShowOnScreen counts as visible although nobody sees it.
    const auto fits = [](QWidget *w) {
        return w && w->isVisible() && !w->testAttribute(Qt::WA_DontShowOnScreen) &&
               w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip;
    };
    if (QWidget *active = QApplication::activeWindow(); fits(active))
        return active;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (fits(w) && qobject_cast<QMainWindow *>(w))
            return w;
    return nullptr;
}

wm_ExportNotice::wm_ExportNotice(QWidget *host, const QString &path, const QString &folder)
    : QFrame(host), m_folder(folder), m_message(new QLabel(this)), m_path(new QLabel(this)),
      m_open(new QPushButton(wm_localized(QStringLiteral("export_open_folder")), this)),
      m_close(new QToolButton(this))
{
    setObjectName(QStringLiteral("export_notice"));
    // Matters when the bar is a window of its own: the window system can close it without going
    // through dismiss.
    setAttribute(Qt::WA_DeleteOnClose);
    // With no window to sit in (the last one closed as the export ended)
    // the bar is a small window of its own: nobody is typing then.
    if (!host)
        setWindowFlag(Qt::Tool);
    // A click on the bar's ground leaves the keyboard with the widget that has it.
    setFocusPolicy(Qt::NoFocus);

    wm_Colors *colors = wm_Colors::shared_color();
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, colors->editor_notification_bar_normal_text());
    m_message->setPalette(pal);
    m_path->setPalette(pal);

    QString text = wm_localized(QStringLiteral("export_saved_in"));
    const QString name = QFileInfo(folder).fileName();
    // A root folder has no file name, so its whole path is shown; /data/out appears as out.
    text.replace(QStringLiteral("%@"), name.isEmpty() ? folder : name);
    m_message->setText(text);
    m_message->setFont(wm_system_font(13));
    // Plain text keeps a folder name with angle brackets from being read as markup.
    m_message->setTextFormat(Qt::PlainText);
    const QString shown = QDir::toNativeSeparators(path);
    m_path->setText(shown);
    m_path->setToolTip(shown);
    m_path->setTextFormat(Qt::PlainText);
    m_path->setFont(wm_system_font(11));
    // Selectable to copy; a click there may take the keyboard, which
    // dismiss() hands back.
    m_path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Without this a label that does not wrap asks for its full text width as a minimum, and a
    // long path could not be squeezed into a narrow host.
    m_path->setMinimumWidth(40);

    m_open->setObjectName(QStringLiteral("open_folder"));
    m_open->setFocusPolicy(Qt::NoFocus);
    m_close->setObjectName(QStringLiteral("close"));
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setAutoRaise(true);
    m_close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    m_close->setToolTip(wm_localized(QStringLiteral("hide")));
    m_close->setAccessibleName(wm_localized(QStringLiteral("hide")));

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_message);
    texts->addWidget(m_path);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 8, 8);
    row->setSpacing(10);
    row->addLayout(texts, 1);
    row->addWidget(m_open, 0, Qt::AlignVCenter);
    row->addWidget(m_close, 0, Qt::AlignVCenter);

    connect(m_open, &QPushButton::clicked, this,
            [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(m_folder)); });
    connect(m_close, &QToolButton::clicked, this, &wm_ExportNotice::dismiss);
    // The signal covers the whole application; note_focus picks out the moves into this bar.
    connect(qApp, &QApplication::focusChanged, this, &wm_ExportNotice::note_focus);
    m_linger.setSingleShot(true);
    m_linger.setInterval(k_linger_ms);
    connect(&m_linger, &QTimer::timeout, this, &wm_ExportNotice::dismiss);
    m_linger.start();
    if (host)
        host->installEventFilter(this);
}

QString wm_ExportNotice::message() const
{
    return m_message->text();
}

QString wm_ExportNotice::path_text() const
{
    return m_path->text();
}

// In a host of 1000 x 700, a hint of 300 x 50 gives a width of 420 at x 290, y 638. A host 300
// wide leaves room for 276, which then wins over the minimum width.
void wm_ExportNotice::place()
{
    QWidget *host = parentWidget();
    const QSize hint = sizeHint();
    if (!host) {
        resize(std::max(hint.width(), k_min_width), hint.height());
        return;
    }
    const int room = std::max(0, host->width() - 2 * k_margin);
    const int w = std::min(room, std::max(hint.width(), k_min_width));
    setGeometry((host->width() - w) / 2, host->height() - hint.height() - k_margin, w, hint.height());
}

void wm_ExportNotice::note_focus(QWidget *old, QWidget *now)
{
    // Only a move from outside into the bar counts; focus passing between the bar's own children
    // must not replace the widget to return to.
    if (now && isAncestorOf(now) && old && old != this && !isAncestorOf(old))
        m_return_focus = old;
}

void wm_ExportNotice::dismiss()
{
    m_linger.stop();
    QWidget *focused = QApplication::focusWidget();
    // Done before hiding, since Qt moves the focus by itself once the focused widget is hidden. If
    // the user has already moved on to another widget, the focus stays there.
    if (focused && isAncestorOf(focused) && m_return_focus)
        m_return_focus->setFocus(Qt::OtherFocusReason);
    // The bar lives on until the event loop deletes it, and a resize of the host in between should
    // no longer place it.
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
    hide();
    // Not a plain delete: this may be running inside the clicked signal of the bar's own close
    // button.
    deleteLater();
}

bool wm_ExportNotice::eventFilter(QObject *watched, QEvent *event)
{
    // Only watches; the event goes on to the host as usual.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QFrame::eventFilter(watched, event);
}

void wm_ExportNotice::enterEvent(QEnterEvent *event)
{
    m_linger.stop();
    QFrame::enterEvent(event);
}

void wm_ExportNotice::leaveEvent(QEvent *event)
{
    // start() begins the full interval again, not the part that was left.
    m_linger.start();
    QFrame::leaveEvent(event);
}

void wm_ExportNotice::paintEvent(QPaintEvent *)
{
    // The theme's notice colour is translucent: laid over the editor's
    // ground so the text under the bar does not show through.
    wm_Colors *colors = wm_Colors::shared_color();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset centres the 1-wide outline on whole pixels inside the widget, so it is
    // neither blurred nor cut off at the edges.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), k_radius, k_radius);
    p.fillPath(shape, colors->editor_background());
    p.fillPath(shape, colors->editor_notification_bar_normal());
    p.setPen(QPen(colors->editor_separator(), 1));
    p.drawPath(shape);
}
