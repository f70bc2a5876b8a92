/*
 * Shows a dialog of six formatting rules as check boxes, stores the choices and passes them to the
 * delegate. The order of setting_keys ties the parts together: the constructor makes one box per
 * key in that order, and format_click reads the boxes back by the same index. Toggling a box
 * decides whether the format button is enabled. Choices are saved only when the format button's
 * action runs, so closing the dialog otherwise leaves the stored ones as they were.
 */
#include "editor/wm_format_view_controller.h"

#include "platform/wm_localized.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db_info.h"
#include "ui/controls/wm_base_view.h"
#include "ui/controls/wm_label.h"
#include "ui/controls/wm_view.h"
#include "ui/themes/wm_colors.h"

#include <QCheckBox>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace {
constexpr int kHeight = 330;
constexpr int kGap = 10;
} // namespace

// Each key serves as stored setting, localized title and object name of its box. A new key needs a
// larger array in format_click, and a new order needs new indices in the delegate call.
const QStringList &wm_FormatViewController::setting_keys()
{
    static const QStringList keys{
        QStringLiteral("format_remove_spaces"),          QStringLiteral("format_remove_empty_lines"),
        QStringLiteral("format_insert_empty_lines"),     QStringLiteral("format_insert_space_between_words"),
        QStringLiteral("format_indent"),                 QStringLiteral("format_fullwidth_punctuation")};
    return keys;
}

// Only an explicit "0" switches off a rule that is on by default, and only an explicit "1"
// switches on one of the others. A stored value that is neither gives the default:
// format_remove_spaces is on, format_indent off.
bool wm_FormatViewController::rule_on(const QString &key, const QString &stored)
{
    // The rules that tidy without adding anything are on until switched off.
    const bool on_by_default = key == QLatin1String("format_remove_spaces") ||
                               key == QLatin1String("format_remove_empty_lines") ||
                               key == QLatin1String("format_fullwidth_punctuation");
    return on_by_default ? stored != QLatin1String("0") : stored == QLatin1String("1");
}

wm_FormatViewController::wm_FormatViewController(QWidget *parent)
    : QDialog(parent)
    , m_base_view(new wm_View(this))
    , m_rule_label(new wm_Label(m_base_view))
    , m_format_btn(new QPushButton(wm_localized(QStringLiteral("menu_format")), m_base_view))
{
    setObjectName(QStringLiteral("format_sheet"));
    setWindowTitle(wm_localized(QStringLiteral("menu_format")));
    setWindowModality(Qt::WindowModal);
    // The dialog deletes itself once closed, so it must be created with new, and its creator must
    // not use the pointer after that.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *c = wm_Colors::shared_color();
    m_base_view->set_background_color(c->window_background());

    m_rule_label->setObjectName(QStringLiteral("rule_label"));
    m_rule_label->setFont(wm_system_font(14));
    m_rule_label->setTextColor(c->text());
    m_rule_label->setString(wm_localized(QStringLiteral("format_rules_order")));
    m_rule_label->sizeToFit();

    QPalette box_palette = palette();
    box_palette.setColor(QPalette::WindowText, c->text());
    int widest = 0;
    for (const QString &key : setting_keys()) {
        auto *box = new QCheckBox(wm_localized(key), m_base_view);
        box->setObjectName(key);
        box->setFont(wm_system_font(13));
        box->setPalette(box_palette);
        // Set before toggled is connected, so loading the stored state does not run the button
        // update for each box. One call after the loop does it instead.
        box->setChecked(rule_on(key, wm_DBInfo::shared_db()->load_info(key)));
        box->adjustSize();
        widest = std::max(widest, box->width());
        connect(box, &QCheckBox::toggled, this, [this] { update_format_btn_status(); });
        m_buttons.append(box);
    }

    m_format_btn->setObjectName(QStringLiteral("format_btn"));
    m_format_btn->setFont(wm_system_font(13));
    m_format_btn->setDefault(true);
    m_format_btn->setAutoDefault(true);
    m_format_btn->adjustSize();
    m_format_btn->resize(m_format_btn->sizeHint().width() + 20, std::max(25, m_format_btn->sizeHint().height()));
    connect(m_format_btn, &QPushButton::clicked, this, [this] { format_click(); });

    // 30 and 50 are the left offsets that view_did_layout gives the label and the boxes, and
    // another 30 is added as right margin. Boxes up to 400 wide keep the minimum of 480, since 400
    // + 50 + 30 = 480.
    const int content = std::max({m_rule_label->text_size().width() + 30, widest + 50, 30});
    resize(std::max(480, content + 30), kHeight);
    update_format_btn_status();
    // Resizing a hidden widget sends no resize event until it is shown, so the first layout is
    // done directly.
    view_did_layout();
}

void wm_FormatViewController::update_format_btn_status()
{
    const bool any = std::any_of(m_buttons.cbegin(), m_buttons.cend(), [](QCheckBox *b) { return b->isChecked(); });
    m_format_btn->setEnabled(any);
}

void wm_FormatViewController::format_click()
{
    if (!m_format_btn->isEnabled())
        return;
    const QStringList &keys = setting_keys();
    bool on[6] = {};
    for (int i = 0; i < keys.size(); ++i) {
        on[i] = m_buttons.at(i)->isChecked();
        // Rules that are off are written too. Without the "0", a rule that is on by default would
        // come back checked next time.
        wm_DBInfo::shared_db()->save_info(on[i] ? QStringLiteral("1") : QStringLiteral("0"), keys.at(i));
    }
    // Display order: remove spaces, remove empty lines, insert empty lines,
    // space between words, indent, full-width; the call starts with remove
    // empty lines.
    if (wm_SheetFormatViewControllerDelegate *d = m_delegate.get())
        d->sheet_format_view_controoler_format(on[1], on[2], on[0], on[3], on[4], on[5]);
    // Comes after the delegate call, so the dialog is still open while the delegate works. Without
    // a delegate the choices are saved and the dialog closes all the same.
    accept();
}

// Both accept and reject end here. The window below is activated after the base call has hidden
// the dialog, and is left alone when it is not visible.
void wm_FormatViewController::done(int result)
{
    QWidget *below = parentWidget() ? parentWidget()->window() : nullptr;
    QDialog::done(result);
    if (below && below->isVisible())
        below->activateWindow();
}

// Centres the dialog across the main window but sets it above the middle. A 480 x 330 dialog over
// a 1000 x 800 window at (100, 100) goes to x = 100 + 260 = 360 and y = 100 + 176 = 276.
QPoint wm_FormatViewController::placement(const QRect &main, const QSize &dialog, const QRect &screen)
{
    int x = main.x() + (main.width() - dialog.width()) / 2;
    int y = main.y() + int((main.height() - dialog.height()) * 0.375);
    if (!screen.isEmpty()) {
        // right() is the last pixel inside, hence the + 1. The inner max keeps the upper bound
        // from falling below the lower one, which std::clamp does not allow, so a dialog wider
        // than the screen starts at its left edge.
        x = std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - dialog.width()));
        y = std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - dialog.height()));
    }
    return {x, y};
}

void wm_FormatViewController::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first show places the dialog. A later one keeps the position the user moved it to.
    if (m_appeared)
        return;
    m_appeared = true;
    if (QWidget *main = wm_NaviMgr::shared_mgr()->main_window(); main && main != this) {
        QScreen *screen = main->screen();
        move(placement(main->frameGeometry(), frameGeometry().size(),
                       screen ? screen->availableGeometry() : QRect()));
    }
}

void wm_FormatViewController::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    view_did_layout();
}

void wm_FormatViewController::view_did_layout()
{
    m_base_view->setGeometry(rect());
    const QSize label = m_rule_label->text_size();
    m_rule_label->setGeometry(30, 50, label.width(), label.height());
    // bottom() is the last row inside the label, so + 1 gives the first row below it. A label 17
    // high ends at 66, which puts the first box at 67 + 10 + 10 = 87.
    int y = m_rule_label->geometry().bottom() + 1 + kGap + 10;
    for (QCheckBox *box : m_buttons) {
        box->move(50, y);
        y = box->geometry().bottom() + 1 + kGap;
    }
    // Anchored to the lower right corner, so the button follows a resize while the label and boxes
    // stay at the top left.
    m_format_btn->move(width() - m_format_btn->width() - 30, height() - m_format_btn->height() - 18);
}
