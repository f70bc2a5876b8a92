#include "ui/themes/wm_system_appearance.h"

#include "platform/wm_dispatch.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <utility>

namespace {

// A window colour darker than the middle grey means a dark desktop palette.
bool palette_is_dark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kColorSchemeKey = QStringLiteral("color-scheme");

// A color-scheme value as the portal sends it (a number, perhaps inside
// variants): 0, 1 or 2; -1 for anything else.
int color_scheme_of(QVariant v)
{
    for (int depth = 0; depth < 3 && v.canConvert<QDBusVariant>(); ++depth)
        v = qvariant_cast<QDBusVariant>(v).variant();
    bool ok = false;
    const uint scheme = v.toUInt(&ok);
    return ok && scheme <= 2 ? int(scheme) : -1;
}

// The portal's color-scheme: 1 prefers dark, 2 prefers light, 0 no
// preference; -1 when the portal does not answer.
int read_portal_color_scheme()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return -1;
    QDBusMessage msg =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("Read"));
    msg << kAppearanceNamespace << kColorSchemeKey;
    // Short timeout: a desktop without the portal must not stall start-up.
    const QDBusMessage reply = bus.call(msg, QDBus::Block, 300);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return -1;
    // The answer arrives as a variant inside a variant.
    return color_scheme_of(reply.arguments().constFirst());
}

// The portal's answer, and its announcements of changes to the receiver from
// then on (the bus calls the receiver's slot on the receiver's thread).
int ask_portal_and_listen(QObject *receiver)
{
    const int scheme = read_portal_color_scheme();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        bus.connect(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"), receiver,
                    SLOT(portal_setting_changed(QString, QString, QDBusVariant)));
    return scheme;
}

} // namespace

wm_SystemAppearance *wm_SystemAppearance::shared()
{
    static wm_SystemAppearance *appearance = [] {
        auto *made = new wm_SystemAppearance(ask_portal_and_listen);
        qAddPostRoutine(&wm_SystemAppearance::wait_for_shared_portal_answer);
        return made;
    }();
    return appearance;
}

void wm_SystemAppearance::wait_for_shared_portal_answer()
{
    // Kept for the process's life, the shared one's question to the portal
    // may still be going when the application goes: the bus's own thread,
    // still setting its connection up, then met Qt's type registry being
    // torn down at exit ("free(): invalid pointer" after a run of half a
    // second). The question is bounded by the call's timeout.
    if (shared()->m_portal_answer.valid())
        shared()->m_portal_answer.wait();
}

wm_SystemAppearance::wm_SystemAppearance(std::function<int(QObject *)> ask_portal)
{
    if (QGuiApplication::instance())
        m_desktop_palette = QGuiApplication::palette();
    // Asked beside the window as it is made, and waited for at the first
    // question of dark or light: on the GUI thread the bus's connection and
    // the portal's answer held the first frame (some 60 ms on a desktop whose
    // session bus is started on demand, up to the call's bound where the
    // portal is slow to come).
    m_portal_answer = std::async(std::launch::async, [ask_portal = std::move(ask_portal), this] {
                          return ask_portal ? ask_portal(this) : -1;
                      }).share();
    auto *app = QCoreApplication::instance();
    if (!app)
        return;
    if (thread() != app->thread())
        moveToThread(app->thread());
    // Qt tells of palette and theme changes only where its platform theme
    // follows the desktop; the portal tells of every change of the
    // preference (ask_portal listens for them).
    // The event filter belongs on the GUI thread.
    QPointer<wm_SystemAppearance> self(this);
    auto install = [self, app] {
        if (self)
            app->installEventFilter(self);
    };
    if (wm_Dispatch::is_main_thread())
        install();
    else
        wm_Dispatch::main_async(install);
}

wm_SystemAppearance::~wm_SystemAppearance()
{
    if (m_portal_answer.valid())
        m_portal_answer.wait();
}

void wm_SystemAppearance::take_portal_answer()
{
    std::call_once(m_portal_taken, [this] {
        m_portal_scheme = m_portal_answer.get();
        // What the desktop said first: a flip is told against it.
        m_last_dark = portal_or_palette_dark();
    });
}

bool wm_SystemAppearance::probe_dark()
{
    take_portal_answer();
    return portal_or_palette_dark();
}

bool wm_SystemAppearance::portal_or_palette_dark()
{
    const int scheme = m_portal_scheme.load();
    if (scheme == 1)
        return true;
    if (scheme == 2)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    return palette_is_dark(m_desktop_palette);
}

bool wm_SystemAppearance::is_dark()
{
    std::shared_ptr<wm_AppearanceSource> source;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        source = m_source;
    }
    if (source)
        return source->is_dark();
    return probe_dark();
}

QColor wm_SystemAppearance::accent_color()
{
    std::shared_ptr<wm_AppearanceSource> source;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        source = m_source;
        if (!source)
            return m_desktop_palette.color(QPalette::Active, QPalette::Highlight);
    }
    return source->accent_color();
}

void wm_SystemAppearance::set_source(std::shared_ptr<wm_AppearanceSource> source)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_source = std::move(source);
    }
    announce_if_flipped();
}

QPalette wm_SystemAppearance::palette_for(bool dark)
{
    QPalette desktop;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        desktop = m_desktop_palette;
    }
    // The desktop's own palette when it already has the wanted lightness, so
    // the program looks native; otherwise a plain palette of that lightness.
    if (palette_is_dark(desktop) == dark)
        return desktop;
    QPalette p;
    const QColor highlight = accent_color().isValid() ? accent_color() : QColor(0x2F, 0x7B, 0xF6);
    if (dark) {
        const QColor window(0x30, 0x30, 0x30), base(0x1E, 0x1F, 0x20), text(0xE8, 0xE8, 0xE8);
        p.setColor(QPalette::Window, window);
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::Base, base);
        p.setColor(QPalette::AlternateBase, QColor(0x2A, 0x2B, 0x2C));
        p.setColor(QPalette::ToolTipBase, QColor(0x44, 0x44, 0x44));
        p.setColor(QPalette::ToolTipText, text);
        p.setColor(QPalette::PlaceholderText, QColor(0x8A, 0x8A, 0x8A));
        p.setColor(QPalette::Text, text);
        p.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3A));
        p.setColor(QPalette::ButtonText, text);
        p.setColor(QPalette::BrightText, Qt::white);
        p.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
        p.setColor(QPalette::Midlight, QColor(0x44, 0x44, 0x44));
        p.setColor(QPalette::Mid, QColor(0x2A, 0x2A, 0x2A));
        p.setColor(QPalette::Dark, QColor(0x20, 0x20, 0x20));
        p.setColor(QPalette::Shadow, Qt::black);
        p.setColor(QPalette::Link, QColor(0x4D, 0x9B, 0xF7));
        p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x70, 0x70, 0x70));
        p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x70, 0x70, 0x70));
        p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x70, 0x70, 0x70));
    } else {
        const QColor window(0xF4, 0xF4, 0xF4), base(Qt::white), text(0x14, 0x14, 0x14);
        p.setColor(QPalette::Window, window);
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::Base, base);
        p.setColor(QPalette::AlternateBase, QColor(0xF5, 0xF5, 0xF5));
        p.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE8));
        p.setColor(QPalette::ToolTipText, text);
        p.setColor(QPalette::PlaceholderText, QColor(0x9A, 0x9A, 0x9A));
        p.setColor(QPalette::Text, text);
        p.setColor(QPalette::Button, QColor(0xEE, 0xEE, 0xEE));
        p.setColor(QPalette::ButtonText, text);
        p.setColor(QPalette::BrightText, Qt::white);
        p.setColor(QPalette::Light, Qt::white);
        p.setColor(QPalette::Midlight, QColor(0xE3, 0xE3, 0xE3));
        p.setColor(QPalette::Mid, QColor(0xB8, 0xB8, 0xB8));
        p.setColor(QPalette::Dark, QColor(0x9F, 0x9F, 0x9F));
        p.setColor(QPalette::Shadow, QColor(0x76, 0x76, 0x76));
        p.setColor(QPalette::Link, QColor(0x00, 0x6E, 0xD6));
        p.setColor(QPalette::Disabled, QPalette::Text, QColor(0xA0, 0xA0, 0xA0));
        p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xA0, 0xA0, 0xA0));
        p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0xA0, 0xA0, 0xA0));
    }
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

void wm_SystemAppearance::note_applied_palette(const QPalette &palette)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_applied_palette = palette;
    m_has_applied = true;
}

bool wm_SystemAppearance::eventFilter(QObject *watched, QEvent *event)
{
    const auto type = event->type();
    if ((type == QEvent::ThemeChange || type == QEvent::ApplicationPaletteChange || type == QEvent::PaletteChange) &&
        !m_recheck_pending) {
        // Many objects receive the same change; look once, after they all did.
        m_recheck_pending = true;
        QTimer::singleShot(0, this, &wm_SystemAppearance::recheck);
    }
    return QObject::eventFilter(watched, event);
}

void wm_SystemAppearance::recheck()
{
    m_recheck_pending = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const QPalette now = QGuiApplication::palette();
        // A palette the program applied for its own theme says nothing about
        // the desktop; taking it for one would make a dark theme stick.
        if (!(m_has_applied && now == m_applied_palette))
            m_desktop_palette = now;
    }
    take_portal_answer();
    m_portal_scheme = read_portal_color_scheme();
    announce_if_flipped();
}

void wm_SystemAppearance::portal_setting_changed(const QString &name_space, const QString &key,
                                                 const QDBusVariant &value)
{
    if (name_space != kAppearanceNamespace || key != kColorSchemeKey)
        return;
    take_portal_answer();
    m_portal_scheme = color_scheme_of(QVariant::fromValue(value));
    announce_if_flipped();
}

void wm_SystemAppearance::announce_if_flipped()
{
    take_portal_answer();
    const bool dark = is_dark();
    if (dark != m_last_dark.exchange(dark))
        Q_EMIT appearance_changed();
}
