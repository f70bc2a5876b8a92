#pragma once

#include "services/wm_window_owner.h"

#include <QList>
#include <QObject>
#include <QRect>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QMainWindow;
class wm_MainViewController;

inline const QString WM_APP_ENTER_FULLSCREEN = QStringLiteral("WM_APP_ENTER_FULLSCREEN");
inline const QString WM_APP_EXIT_FULLSCREEN = QStringLiteral("WM_APP_EXIT_FULLSCREEN");

// The main window's controller: owns the one main window of the process (a
// QMainWindow with native decorations, made in code), places it when it loads
// — from the stored frame "window_pos" or centred with a size chosen by the
// screen's width — registers itself as the registry's main_window_ctrl, and
// passes the window's events on: moving closes the floating command popup and
// AI window, full screen is announced, becoming or leaving the active window
// reaches the content controller, and closing re-locks the groups unlocked
// during the run. Closing the window never quits: the controller, its window
// and its content stay, and a reopen shows the same window again.
//
// window_pos keeps the stored form of a frame: "{{x, y}, {w, h}}" in points
// with the origin at the bottom left of the primary screen. The rectangle
// stored and restored is the window's client area, so the window does not
// creep by its frame at each start. A stored frame is moved onto a present
// screen (it keeps its size); under Wayland only the size is applied.
class wm_MainWindowController : public QObject, public wm_WindowOwner
{
    Q_OBJECT

public:
    explicit wm_MainWindowController(QObject *parent = nullptr);
    ~wm_MainWindowController() override;

    QMainWindow *window() const { return m_window.get(); }
    QWidget *owned_window() const override;

    // The content controller becomes the window's central widget.
    void set_content_view_controller(wm_MainViewController *content);
    wm_MainViewController *content_view_controller() const { return m_content; }

    // Styling, size and placement, registration.
    void window_did_load();
    void reset_placed_window();
    // Makes the window visible, active and front.
    void show_window();

    // ---- placement (pure, for tests) ----------------------------------------
    // The default size for a visible screen width (strict comparisons).
    static QSize default_size_for_width(int visible_width);
    static QRect default_frame(const QRect &visible);
    // The stored text form of a rectangle, and back (lenient: the first four
    // numbers found, missing ones 0); nullopt for text with no number.
    static QString string_from_rect(const QRectF &rect);
    static std::optional<QRectF> rect_from_string(const QString &text);
    // Between the stored bottom-left form and a top-left screen rectangle.
    static QString window_pos_from_frame(const QRect &frame, int primary_height);
    static std::optional<QRect> frame_from_window_pos(const QString &text, int primary_height);
    // Moves frame onto the screen it overlaps most (the first screen when it
    // overlaps none), keeping its size; the top-left corner stays visible.
    static QRect clamp_onto_screens(const QRect &frame, const QList<QRect> &available);

    // The screens' available areas and the primary screen's full height;
    // tests install their own.
    struct Screens
    {
        QList<QRect> available; // primary first
        int primary_height = 0;
    };
    static Screens current_screens();
    // Stores where the window is for the next start: its frame (the
    // unmaximised one while maximised) and whether it is maximised.
    static void save_placement(const QWidget *window);
    void set_screens_source(std::function<Screens()> source) { m_screens = std::move(source); }

    // The frame stored under window_pos now, as a window rectangle; nullopt
    // for none or a garbage value.
    std::optional<QRect> stored_frame() const;
    // Applies a frame: the whole rectangle, or only its size under Wayland.
    void apply_frame(const QRect &frame);

    // The frame of the pane buttons' strip at the left of the content's top:
    // the buttons sit 10 points from the left in a 36-point strip.
    static QRectF title_btn_frame() { return QRectF(0, 8, 0, 20); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void window_will_move();
    void window_will_close();
    Screens screens() const;

    std::unique_ptr<QMainWindow> m_window;
    wm_MainViewController *m_content = nullptr;
    std::function<Screens()> m_screens;
    bool m_loaded = false;
    bool m_was_fullscreen = false;
};
