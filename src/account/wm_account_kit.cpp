/*
 * Holds the free functions behind the account screens: checks on typed text, factories for styled
 * controls, message boxes, and a thin layer over timers and animations. The hooks, the duration
 * scale and the dialog registry live in function-local statics; their setters write them, and
 * open_web_link, after, animate and dialog_factory read them at each call, so a change affects
 * later calls and not animations already running. keep_library_copy stands apart: it reads the
 * user manager and the library, and has to run while both still belong to the previous user.
 */
#include "account/wm_account_kit.h"

#include "store/wm_string_utils.h"

#include "account/wm_secure_textfield_cell.h"
#include "platform/wm_localized.h"
#include "store/wm_alpha.h"
#include "store/wm_db_sync.h"
#include "sync/wm_user_mgr.h"
#include "ui/controls/wm_base_view.h"
#include "ui/controls/wm_button.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QVariantAnimation>

#include <cmath>
#include <mutex>

namespace wm_account {

namespace {

// The static is built on first use, so a hook can be set at any point of start-up. An empty hook
// means the real action is taken.
std::function<bool(const QString &)> &link_hook()
{
    static std::function<bool(const QString &)> hook;
    return hook;
}

std::function<void(int, QObject *, std::function<void()>)> &after_hook()
{
    static std::function<void(int, QObject *, std::function<void()>)> hook;
    return hook;
}

double &scale()
{
    static double s = 1.0;
    return s;
}

} // namespace

QString trim(const QString &text)
{
    qsizetype b = 0, e = text.size();
    // Both loops stop where the indexes meet, so blank text gives an empty string. For " \ta b " b
    // ends at 2 and e at 5, and mid(2, 3) is "a b".
    while (b < e && (text[b] == u' ' || text[b] == u'\t'))
        ++b;
    while (e > b && (text[e - 1] == u' ' || text[e - 1] == u'\t'))
        --e;
    return text.mid(b, e - b);
}

bool validate_email(const QString &text)
{
    static const QRegularExpression re(
        QStringLiteral("\\A[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,4}\\z"));
    return re.match(text).hasMatch();
}

bool check_password_format(const QString &text)
{
    // The length counts UTF-16 units. Other characters, accented letters among them, add to the
    // length but meet none of the three letter and digit conditions: "Abcdefg1" passes, "Abcdefgh"
    // fails for want of a digit.
    if (text.size() < 8)
        return false;
    bool upper = false, lower = false, digit = false;
    for (QChar c : text) {
        if (c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x85))
            return false;
        upper |= c >= u'A' && c <= u'Z';
        lower |= c >= u'a' && c <= u'z';
        digit |= c >= u'0' && c <= u'9';
    }
    return upper && lower && digit;
}

QString mask_mobile(const QString &mobile)
{
    if (mobile.size() < 8)
        return mobile;
    // Four characters are replaced by four stars, so the length is unchanged. The minimum of eight
    // leaves at least one character after the stars.
    return mobile.left(3) + QStringLiteral("****") + mobile.mid(7);
}

QString cut_utf16(const QString &text, qsizetype max)
{
    return wm_StringUtils::cut_utf16(text, max);
}

QString cut_name(const QString &name)
{
    return wm_StringUtils::cut_over_128(name);
}

QString keep_library_copy(const QString &new_user_id)
{
    const QString held = wm_UserMgr::shared_mgr()->user_id();
    // Nothing is at stake when no user is held or the same user signs in again.
    if (new_user_id.isEmpty() || held.isEmpty() || held == new_user_id)
        return QString();
    wm_DBSync *db = wm_DBSync::shared_db().get();
    const auto unsent = db->get_unsynced_new_sheets();
    // Any one of the three kinds of unsent work is enough: new sheets, modified or too big ones,
    // or uploads under way.
    const bool pending = (unsent && !unsent->isEmpty()) || db->get_unsynced_modified_or_toobig_sheets_count() > 0
                         || db->has_uploading_sheets();
    const QString file = db->get_db_file();
    if (!pending || file.isEmpty() || !QFileInfo::exists(file))
        return QString();
    QString safe = held;
    // The user id becomes part of a file name, so characters such as a slash or a dot must not
    // reach it: "a/b.c" becomes "a_b_c".
    safe.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
    const QString copy = QStringLiteral("%1.kept-%2-%3")
                             .arg(file, safe, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    // QFile::copy never overwrites, so a name already taken counts as a failure and gives the
    // empty answer.
    if (!QFile::copy(file, copy))
        return QString();
    // The write-ahead log can hold commits that are not yet in the main file. It is found by name,
    // so its copy must be named after the copied library with the same suffix.
    if (QFileInfo::exists(file + QStringLiteral("-wal")))
        QFile::copy(file + QStringLiteral("-wal"), copy + QStringLiteral("-wal"));
    qInfo("lumra: the previous user's unsent work is kept in %s", qPrintable(copy));
    return copy;
}

QColor accent_blue()
{
    return QColor(52, 120, 246);
}

void set_button_title(wm_Button *btn, const QString &text, double font_size, const QColor &color, bool underline)
{
    QFont font = wm_system_font(font_size);
    font.setUnderline(underline);
    const wm_AttributedString title = wm_Button::make_title(text, font, color);
    // The same title goes to the normal, the pointer-over and the current state, so that hovering
    // does not bring back an earlier text.
    btn->set_normal_title(title);
    btn->set_mouseover_title(title);
    btn->set_attributed_title(title);
    btn->setAccessibleName(text);
}

wm_Button *make_filled_button(const QString &key, double font_size, QWidget *parent, const QColor &color)
{
    auto *btn = new wm_Button(parent);
    const QColor fill = color.isValid() ? color : accent_blue();
    btn->set_normal_color(fill);
    QColor over = fill;
    over.setAlphaF(0.8);
    btn->set_mouseover_color(over);
    btn->set_normal_alpha(1);
    btn->set_corner_radius(5);
    // Without a focus policy a click leaves the keyboard focus in the field being edited.
    btn->setFocusPolicy(Qt::NoFocus);
    // The untranslated key is the object name, so the button can be found whatever the language.
    btn->setObjectName(key);
    set_button_title(btn, wm_localized(key), font_size, Qt::white);
    return btn;
}

wm_Button *make_link_button(const QString &key, double font_size, const QColor &color, bool underline,
                            QWidget *parent)
{
    auto *btn = new wm_Button(parent);
    btn->set_normal_color(Qt::white);
    btn->set_mouseover_color(Qt::white);
    btn->set_normal_alpha(1);
    // Both background colours are white, so the change of alpha is what marks the pointer.
    btn->set_mouseover_alpha(0.6);
    btn->setFocusPolicy(Qt::NoFocus);
    btn->setObjectName(key);
    set_button_title(btn, wm_localized(key), font_size, color, underline);
    return btn;
}

namespace {

void style_field(wm_TextFieldCell *field, const QString &placeholder_key)
{
    field->setFont(wm_system_font(15));
    field->setPlaceholderText(wm_localized(placeholder_key));
    field->setObjectName(placeholder_key);
    field->set_no_drawing_background(true);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: white; color: black; border: 1px solid "
                                        "rgb(200,200,200); border-radius: 4px; }"));
}

} // namespace

wm_TextFieldCell *make_field(const QString &placeholder_key, QWidget *parent)
{
    auto *field = new wm_TextFieldCell(parent);
    style_field(field, placeholder_key);
    return field;
}

wm_SecureTextfieldCell *make_secure_field(const QString &placeholder_key, QWidget *parent)
{
    auto *field = new wm_SecureTextfieldCell(parent);
    style_field(field, placeholder_key);
    return field;
}

QLabel *make_error_line(const QString &key, QWidget *parent)
{
    auto *line = new QLabel(wm_localized(key), parent);
    line->setFont(wm_system_font(13));
    // Wrapping makes the label's height depend on its width, which error_line_height relies on.
    line->setWordWrap(true);
    line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    line->setStyleSheet(QStringLiteral("color: red; background: transparent;"));
    line->hide();
    return line;
}

void show_error_line(QLabel *line, const QString &key, const QColor &color)
{
    line->setText(wm_localized(key));
    line->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
    line->show();
}

int error_line_height(const QLabel *line, bool keep_height)
{
    // isHidden is used rather than isVisible, so a line that was shown inside a window not yet on
    // screen still gets its height.
    if (!keep_height && (line->isHidden() || line->text().isEmpty()))
        return 0;
    // A label not yet laid out may have no width, so at least 1 is asked for. When heightForWidth
    // gives no usable answer the size hint stands in.
    const int w = std::max(1, line->width());
    return line->heightForWidth(w) > 0 ? line->heightForWidth(w) : line->sizeHint().height();
}

double alpha(const QWidget *w)
{
    if (!w)
        return 0;
    if (auto *e = qobject_cast<QGraphicsOpacityEffect *>(w->graphicsEffect()))
        return e->opacity();
    return 1.0;
}

void set_alpha(QWidget *w, double a)
{
    if (!w)
        return;
    a = std::clamp(a, 0.0, 1.0);
    auto *e = qobject_cast<QGraphicsOpacityEffect *>(w->graphicsEffect());
    if (a >= 1.0) {
        // Fully opaque views draw without an effect (sharper text, no
        // offscreen pass).
        if (e)
            w->setGraphicsEffect(nullptr);
        return;
    }
    if (!e) {
        // The widget owns the effect from here on; later calls find it again through
        // graphicsEffect() and change its opacity.
        e = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(e);
    }
    e->setOpacity(a);
}

void show_by_alpha(QWidget *w)
{
    if (w)
        w->setVisible(alpha(w) >= 0.01);
}

QMessageBox *alert(QWidget *over, QMessageBox::Icon icon, const QString &message_key, const QStringList &button_keys,
                   std::function<void(int)> done)
{
    QWidget *parent = over ? over->window() : nullptr;
    auto *box = new QMessageBox(icon, QString(), wm_localized(message_key), QMessageBox::NoButton, parent);
    box->setObjectName(message_key);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    QList<QAbstractButton *> buttons;
    for (int i = 0; i < button_keys.size(); ++i) {
        const bool cancel = button_keys[i] == QLatin1String("cancel");
        QPushButton *b = box->addButton(wm_localized(button_keys[i]),
                                        cancel ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        b->setObjectName(button_keys[i]);
        buttons << b;
        if (i == 0)
            box->setDefaultButton(b);
        if (cancel)
            box->setEscapeButton(b);
    }
    // The chosen button is looked up by its position in button_keys, because the result code of a
    // box with custom buttons does not give it. A box that finishes with no button clicked yields
    // -1, so callers should test for the index they want.
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, done](int) {
        if (done)
            done(int(buttons.indexOf(box->clickedButton())));
    });
    // open() returns at once and the answer arrives through done. The box deletes itself on
    // closing, so a caller that keeps the pointer has to guard it.
    box->open();
    return box;
}

void device_over_alert(QWidget *over)
{
    alert(over, QMessageBox::Critical, QStringLiteral("device_over"),
          {QStringLiteral("device_over_mgr"), QStringLiteral("cancel")}, [](int index) {
              if (index == 0)
                  open_web_link(wm_alpha::weblogin_domain());
          });
}

bool open_web_link(const QString &url)
{
    const QUrl u(url);
    const QString scheme = u.scheme().toLower();
    // Checked before the hook, so a test sees just the links that would really open. Text without
    // a scheme is refused as well.
    if (!u.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    if (link_hook())
        return link_hook()(u.toString());
    return QDesktopServices::openUrl(u);
}

void set_open_link_hook(std::function<bool(const QString &)> hook)
{
    link_hook() = std::move(hook);
}

QRect place_over(const QRect &main_frame, const QSize &size)
{
    const int x = main_frame.x() + int(std::lround((main_frame.width() - size.width()) / 2.0));
    // For a main frame at (100, 50) of 1000 by 800 and a 400 by 300 window, x is 100 + 300 = 400
    // and y is 50 + 188 = 238, 187.5 being rounded up. A window larger than the main one gets a
    // negative offset and sticks out on both sides.
    const int y = main_frame.y() + int(std::lround(0.375 * (main_frame.height() - size.height())));
    return QRect(QPoint(x, y), size);
}

void after(int ms, QObject *context, std::function<void()> work)
{
    if (after_hook()) {
        after_hook()(ms, context, std::move(work));
        return;
    }
    // With a context given, Qt drops the call if that object is destroyed first, so work may use
    // it without a check of its own.
    QTimer::singleShot(ms, context, std::move(work));
}

void set_after_hook(std::function<void(int, QObject *, std::function<void()>)> hook)
{
    after_hook() = std::move(hook);
}

namespace {

QHash<QString, DialogFactory> &dialogs()
{
    static QHash<QString, DialogFactory> d;
    return d;
}

} // namespace

void register_dialog(const QString &identifier, DialogFactory factory)
{
    // Registering an identifier again replaces its earlier factory.
    dialogs()[identifier] = std::move(factory);
}

DialogFactory dialog_factory(const QString &identifier)
{
    // An unknown identifier gives an empty function, which must be tested before it is called.
    return dialogs().value(identifier);
}

void set_duration_scale(double s)
{
    scale() = s;
}

double duration_scale()
{
    return scale();
}

QVariantAnimation *animate(QObject *owner, int duration_ms, Fade fade, const QList<Move> &moves,
                           std::function<void()> done)
{
    // The lambda copies the moves, so the caller's list may go away while the animation runs;
    // their QPointers let a deleted view be skipped.
    auto apply = [moves, fade](double t) {
        // The curve drives frames and alpha alike: p² going out, √p coming in.
        const double p = fade == Fade::Out ? t * t : fade == Fade::In ? std::sqrt(t) : t;
        for (const Move &m : moves) {
            if (!m.view)
                continue;
            // Halfway, at t = 0.5, a fade out has p = 0.25: a view going from x 100 to 200 stands
            // at 125 with alpha 0.75. A fade in has p of about 0.71 and stands at 171.
            const QRect r(int(std::lround(m.from.x() + (m.to.x() - m.from.x()) * p)),
                          int(std::lround(m.from.y() + (m.to.y() - m.from.y()) * p)),
                          int(std::lround(m.from.width() + (m.to.width() - m.from.width()) * p)),
                          int(std::lround(m.from.height() + (m.to.height() - m.from.height()) * p)));
            m.view->setGeometry(r);
            if (fade == Fade::In)
                set_alpha(m.view, p);
            else if (fade == Fade::Out)
                set_alpha(m.view, 1.0 - p);
            // A view fading in is shown from the first step, even at alpha 0; one fading out is
            // hidden once its alpha drops below 0.01. Without a fade the visibility is left alone.
            if (fade != Fade::None)
                m.view->setVisible(alpha(m.view) >= 0.01 || fade == Fade::In);
        }
    };
    // The product is cut to whole milliseconds, so a small scale can also end up at 0. In that
    // case the end state is applied and done has already run when the null pointer is returned.
    const int ms = int(duration_ms * scale());
    if (ms <= 0) {
        apply(1.0);
        if (done)
            done();
        return nullptr;
    }
    // Puts the views at their starting frames and alpha now, so that none is seen in its old place
    // before the first tick.
    apply(0.0);
    auto *a = new QVariantAnimation(owner);
    a->setStartValue(0.0);
    a->setEndValue(1.0);
    a->setDuration(ms);
    QObject::connect(a, &QVariantAnimation::valueChanged, a, [apply](const QVariant &v) { apply(v.toDouble()); });
    // With the owner as context, done is not called after the owner is gone. Stopping the
    // animation early does not emit finished either, so done runs just when the end is reached.
    QObject::connect(a, &QVariantAnimation::finished, owner, [done] {
        if (done)
            done();
    });
    // The animation deletes itself when it stops, so the returned pointer is good only until then.
    a->start(QAbstractAnimation::DeleteWhenStopped);
    return a;
}

} // namespace wm_account
