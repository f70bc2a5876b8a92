#pragma once

#include "platform/wm_attributed_string.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

class QLabel;

#include <functional>

class QVariantAnimation;
class wm_Button;
class wm_TextFieldCell;
class wm_SecureTextfieldCell;

// What the account screens share: the input rules, the look of their buttons
// and fields, alerts, window placement, the delayed calls and the fades.
namespace wm_account {

// ---- input rules -----------------------------------------------------------------
// Spaces and tabs removed at both ends (line breaks stay).
QString trim(const QString &text);
// name@host.tld with a last label of two to four letters, nothing around it.
bool validate_email(const QString &text);
// Eight or more characters, no line break, an ASCII upper-case and lower-case
// letter and an ASCII digit.
bool check_password_format(const QString &text);
// A number of eight or more characters with its characters 4 to 7 shown as
// "****" ("138****5678", "123****8"); shorter numbers whole.
QString mask_mobile(const QString &mobile);
// Cuts text to at most max UTF-16 units without splitting a surrogate pair.
QString cut_utf16(const QString &text, qsizetype max);
// A user name longer than 128 units keeps its first 127 (never half a pair).
QString cut_name(const QString &name);

// ---- library hand-over ------------------------------------------------------------
// Before another user's sign-in empties the library: when it holds work not
// yet on the server, a copy of the library file (with its write-ahead log)
// is kept beside it as "lumra.data.kept-<previous user>-<time>". Answers the
// copy's path, "" when none was needed or it could not be made.
QString keep_library_copy(const QString &new_user_id);

// ---- look --------------------------------------------------------------------------
QColor accent_blue();
// A filled button: title in white, the accent blue (at 0.8 under the pointer).
wm_Button *make_filled_button(const QString &key, double font_size, QWidget *parent, const QColor &color = QColor());
// A text link: title in colour, optionally underlined, white background,
// alpha 0.6 under the pointer.
wm_Button *make_link_button(const QString &key, double font_size, const QColor &color, bool underline,
                            QWidget *parent);
void set_button_title(wm_Button *btn, const QString &text, double font_size, const QColor &color,
                      bool underline = false);
// A bordered field of font 15 with a placeholder key; the secure one shows
// bullets.
wm_TextFieldCell *make_field(const QString &placeholder_key, QWidget *parent);
wm_SecureTextfieldCell *make_secure_field(const QString &placeholder_key, QWidget *parent);
// An error line: font 13 in red (or the colour given), word-wrapped; hidden.
QLabel *make_error_line(const QString &key, QWidget *parent);
void show_error_line(QLabel *line, const QString &key, const QColor &color = QColor(Qt::red));
// The height the line takes at its width (0 while hidden unless keep_height).
int error_line_height(const QLabel *line, bool keep_height = false);

// ---- view alpha ------------------------------------------------------------------------
// The alpha a view is drawn with (an opacity effect; 1 without one).
double alpha(const QWidget *w);
void set_alpha(QWidget *w, double a);
// Hidden below 0.01, shown otherwise.
void show_by_alpha(QWidget *w);

// ---- alerts -------------------------------------------------------------------------------
// A window-modal message box on window's window: the first button is the
// default (Return); a "cancel" button answers Escape. done gets the index of
// the button chosen. The box deletes itself when closed.
QMessageBox *alert(QWidget *over, QMessageBox::Icon icon, const QString &message_key, const QStringList &button_keys,
                   std::function<void(int)> done = {});
// "device_over" with the way to the account web site.
void device_over_alert(QWidget *over);
// Opens a link in the desktop's browser: http and https only.
bool open_web_link(const QString &url);
// The hook tests install to see links instead of opening them.
void set_open_link_hook(std::function<bool(const QString &)> hook);

// ---- placement ------------------------------------------------------------------------------
// A window of size over the main window: centred sideways, its top at
// 0.375 of the free height below the main window's top.
QRect place_over(const QRect &main_frame, const QSize &size);

// ---- delayed calls and clocks ----------------------------------------------------------------
// Runs work after ms on the GUI thread unless context is gone. Tests install
// a scheduler of their own to fire the calls when they choose.
void after(int ms, QObject *context, std::function<void()> work);
void set_after_hook(std::function<void(int ms, QObject *context, std::function<void()> work)> hook);

// ---- dialogs by segue name ----------------------------------------------------------------
// Opens (builds, places and shows) the screen of a segue over parent.
using DialogFactory = std::function<QWidget *(QWidget *parent)>;
void register_dialog(const QString &identifier, DialogFactory factory);
DialogFactory dialog_factory(const QString &identifier);

// ---- fades -------------------------------------------------------------------------------------
// One view of a transition: its frame moves from → to while its alpha
// follows the curve (fade in: √p; fade out: 1 − p²; none: unchanged).
struct Move
{
    Move(QWidget *v, const QRect &f, const QRect &t) : view(v), from(f), to(t) {}
    QPointer<QWidget> view;
    QRect from;
    QRect to;
};
enum class Fade { In, Out, None };
// Runs a transition without blocking; done runs at its end (at once when the
// duration scale is 0, as tests set it).
QVariantAnimation *animate(QObject *owner, int duration_ms, Fade fade, const QList<Move> &moves,
                           std::function<void()> done = {});
void set_duration_scale(double scale);
double duration_scale();

} // namespace wm_account
