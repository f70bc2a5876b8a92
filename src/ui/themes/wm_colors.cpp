/*
 * Owns the theme objects, tracks which one is current and caches the images that go with it. A
 * switch changes an atomic index at once, then work queued on the main thread reloads the images,
 * applies the palette and posts the change notification. Colours are read from cur(), while the
 * image getters answer from m_images, which reload_images fills. Being signed out forces a light
 * appearance and, once get_cur_theme is called, the light theme itself.
 */
#include "ui/themes/wm_colors.h"

#include "platform/wm_dispatch.h"
#include "platform/wm_installed.h"
#include "platform/wm_notification_center.h"
#include "ui/themes/wm_color_ayu_dark.h"
#include "ui/themes/wm_color_ayu_light.h"
#include "ui/themes/wm_color_dark.h"
#include "ui/themes/wm_color_deep_sea.h"
#include "ui/themes/wm_color_dracula.h"
#include "ui/themes/wm_color_light.h"
#include "ui/themes/wm_color_nord.h"
#include "ui/themes/wm_color_solarized_dark.h"
#include "ui/themes/wm_color_solarized_light.h"
#include "ui/themes/wm_color_summer_rain.h"
#include "ui/themes/wm_system_appearance.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>
#include <QWidget>

wm_Colors *wm_Colors::shared_color()
{
    // A function-local static: created once even when first asked from two
    // threads at the same time.
    static wm_Colors *colors = new wm_Colors();
    return colors;
}

wm_Colors::wm_Colors()
{
    // The position in this list is the theme's index, and wm_ColorLight has to stay first to match
    // the starting index 0.
    m_color_list.push_back(std::make_unique<wm_ColorLight>());
    m_color_list.push_back(std::make_unique<wm_ColorDark>());
    m_color_list.push_back(std::make_unique<wm_ColorSolarizedLight>());
    m_color_list.push_back(std::make_unique<wm_ColorSolarizedDark>());
    m_color_list.push_back(std::make_unique<wm_ColorSummerRain>());
    m_color_list.push_back(std::make_unique<wm_ColorDracula>());
    m_color_list.push_back(std::make_unique<wm_ColorAyuLight>());
    m_color_list.push_back(std::make_unique<wm_ColorAyuDark>());
    m_color_list.push_back(std::make_unique<wm_ColorDeepSea>());
    m_color_list.push_back(std::make_unique<wm_ColorNord>());
    // The map borrows raw pointers; m_color_list owns the objects and must keep them as long as
    // the map is used.
    for (const auto &theme : m_color_list)
        m_colors.insert(theme->key(), theme.get());
    m_cur_index = 0; // "light"
    // Comes last because get_image reads cur(), which needs both the list and the index.
    reload_images();
}

const wm_Color *wm_Colors::cur() const
{
    // The index is in range because it is only set to 0 or to a position found in the list.
    return m_color_list[size_t(m_cur_index.load())].get();
}

const wm_Color *wm_Colors::theme_for_key(const QString &key) const
{
    return m_colors.value(key, nullptr);
}

void wm_Colors::set_cur_theme(const QString &key)
{
    // Stays -1 for an unknown key, and the current theme is then left as it is.
    int index = -1;
    for (size_t i = 0; i < m_color_list.size(); ++i) {
        if (m_color_list[i]->key() == key) {
            index = int(i);
            break;
        }
    }
    if (index < 0)
        return;
    // The key changes at once on the caller's thread; exchange makes two
    // racing switches to the same key announce only once.
    if (m_cur_index.exchange(index) == index)
        return;
    // Images and palette are renewed before the notification, so observers that redraw on it find
    // both ready. The work reads the index when it runs, so after two quick switches both runs can
    // load the later theme.
    wm_Dispatch::main_async([this] {
        reload_images();
        set_appearance_for_app();
        wm_NotificationCenter::shared_center()->post(WM_THEMECHANGED_NOTIFICATION);
    });
}

namespace {

wm_Installed<std::function<bool()>> g_signed_in;

bool signed_in()
{
    const auto source = g_signed_in.get();
    // With no source installed the user counts as signed in.
    return !source || source();
}

} // namespace

void wm_Colors::set_signed_in_source(std::function<bool()> source)
{
    g_signed_in.set(std::move(source));
}

// More than a getter: when signed out it switches to light first, which can queue a reload and a
// notification.
QString wm_Colors::get_cur_theme()
{
    if (!signed_in())
        set_cur_theme(QStringLiteral("light"));
    return cur()->key();
}

QList<const wm_Color *> wm_Colors::get_all_themes() const
{
    QList<const wm_Color *> list;
    for (const auto &theme : m_color_list)
        list.append(theme.get());
    // The pointers stay owned by this object, and callers must not delete them.
    return list;
}

bool wm_Colors::is_valid_theme(const QString &key) const
{
    return m_colors.contains(key);
}

bool wm_Colors::is_dark_theme() const
{
    return cur()->is_dark();
}

QString wm_Colors::get_appearance_name() const
{
    // Differs from is_dark_theme(): a dark theme still reports the light appearance while signed
    // out.
    if (cur()->is_dark() && signed_in())
        return WM_APPEARANCE_DARK;
    return WM_APPEARANCE_LIGHT;
}

namespace {

// Widget and application changes belong to the GUI thread.
void on_main(std::function<void()> work)
{
    if (wm_Dispatch::is_main_thread())
        work();
    else
        wm_Dispatch::main_async(std::move(work));
}

} // namespace

void wm_Colors::set_appearance_for_view(QWidget *view)
{
    if (!view)
        return;
    // The widget may be destroyed before queued work runs; QPointer then turns null and the
    // palette step is skipped.
    QPointer<QWidget> target(view);
    on_main([this, target] {
        if (target)
            target->setPalette(wm_SystemAppearance::shared()->palette_for(get_appearance_name() == WM_APPEARANCE_DARK));
    });
}

void wm_Colors::set_appearance_for_popover(QWidget *popover)
{
    set_appearance_for_view(popover);
}

void wm_Colors::set_appearance_for_app()
{
    on_main([this] {
        // Without a GUI application object there is nothing to give a palette to.
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return;
        const QPalette palette =
            wm_SystemAppearance::shared()->palette_for(get_appearance_name() == WM_APPEARANCE_DARK);
        // Recorded before setPalette, which can send palette change events, so their handlers find
        // the record in place.
        wm_SystemAppearance::shared()->note_applied_palette(palette);
        QGuiApplication::setPalette(palette);
    });
}

// Lets a mind map be coloured by a theme other than the current one. An empty key means the
// current theme, and an unknown key gives an invalid QColor.
#define WM_DEFINE_NODE_ROLE(name)                                                                                \
    QColor wm_Colors::name(const QString &theme_key) const                                                       \
    {                                                                                                            \
        if (theme_key.isEmpty())                                                                                 \
            return cur()->name();                                                                                \
        const wm_Color *theme = theme_for_key(theme_key);                                                        \
        return theme ? theme->name() : QColor();                                                                 \
    }
WM_THEME_ROLES_MINDMAP_NODES(WM_DEFINE_NODE_ROLE)
#undef WM_DEFINE_NODE_ROLE

#define WM_DEFINE_IMAGE_GETTER(getter, asset)                                                                    \
    QImage wm_Colors::getter() const { return m_images[IMG_##getter]; }
WM_THEMED_IMAGES(WM_DEFINE_IMAGE_GETTER)
WM_FIXED_IMAGES(WM_DEFINE_IMAGE_GETTER)
#undef WM_DEFINE_IMAGE_GETTER

namespace {

QString image_path(const QString &name, const char *ext)
{
    return QStringLiteral(":/images/") + name + QLatin1Char('.') + QLatin1String(ext);
}

} // namespace

bool wm_Colors::has_image(const QString &name)
{
    return QFile::exists(image_path(name, "svg")) || QFile::exists(image_path(name, "png"));
}

QImage wm_Colors::load_image(const QString &name)
{
    const QString svg = image_path(name, "svg");
    // An SVG wins over a PNG of the same name. If it exists but cannot be parsed, the result is a
    // null image and the PNG is not tried.
    if (QFile::exists(svg)) {
        QSvgRenderer renderer(svg);
        if (!renderer.isValid())
            return QImage();
        // Drawn at twice the nominal size so icons stay sharp on high-density
        // screens; the device pixel ratio keeps the nominal size for layout.
        const QSize size = renderer.defaultSize() * 2;
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has uninitialised pixels, so areas the drawing leaves open would show
        // garbage without this.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        // A 24 by 24 drawing is rendered at 48 by 48 pixels and still lays out as 24 by 24.
        image.setDevicePixelRatio(2.0);
        return image;
    }
    const QString png = image_path(name, "png");
    if (QFile::exists(png))
        return QImage(png);
    return QImage();
}

QImage wm_Colors::get_image(const QString &base_name) const
{
    const wm_Color *theme = cur();
    const QString key = theme->key();
    if (key == QLatin1String("light"))
        return load_image(base_name);
    if (key == QLatin1String("dark"))
        return load_image(base_name + QStringLiteral("_w"));
    // Under nord, close is tried as close_nord; if that is absent, a dark theme uses close_w and a
    // light one plain close.
    const QString own = base_name + QLatin1Char('_') + key;
    if (has_image(own))
        return load_image(own);
    return load_image(theme->is_dark() ? base_name + QStringLiteral("_w") : base_name);
}

void wm_Colors::reload_images()
{
// Themed images go through get_image and vary with the theme, while the fixed ones load by their
// plain name.
#define WM_RELOAD_THEMED(getter, asset) m_images[IMG_##getter] = get_image(QStringLiteral(asset));
    WM_THEMED_IMAGES(WM_RELOAD_THEMED)
#undef WM_RELOAD_THEMED
#define WM_RELOAD_FIXED(getter, asset) m_images[IMG_##getter] = load_image(QStringLiteral(asset));
    WM_FIXED_IMAGES(WM_RELOAD_FIXED)
#undef WM_RELOAD_FIXED
}
