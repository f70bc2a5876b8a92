/*
 * Builds a settings form over the shared options object and keeps the two in step. Loading creates
 * the controls with the stored values; after that a click, a selector callback, the footer dialog
 * or the speed controls write straight to the options, and notifications from the options bring
 * changed values back to the controls. Positions are worked out in one pass from top to bottom,
 * which may run only when the whole form exists. Writes that must reach the account also raise
 * m_settings_need_sync, which nothing here lowers again.
 */
#include "preferences/wm_settings_show_view_controller.h"

#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "store/wm_options.h"
#include "store/wm_string_utils.h"
#include "ui/controls/wm_label.h"
#include "ui/controls/wm_stepper.h"
#include "ui/themes/wm_colors.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace {

wm_Options *options()
{
    return wm_Options::shared_options();
}

QString localized_colon(const char *key)
{
    return wm_localized(QString::fromLatin1(key)) + QLatin1Char(':');
}

// The order of the keys is the order of the items, and the index helpers and selector() rely on
// it: reordering a list of keys means changing both directions of its mapping.
QStringList localized_items(std::initializer_list<const char *> keys)
{
    QStringList items;
    for (const char *k : keys)
        items << wm_localized(QString::fromLatin1(k));
    return items;
}

// The plain check boxes: field name, title key and the setting, on = YES.
struct CheckSpec
{
    // A pointer to member lets make_check fill the right field of the pane from a table row.
    QCheckBox *wm_SettingsShowViewController::*field;
    const char *name;
    const char *key;
    // Plain function pointers: the lambdas put here capture nothing, so they convert; one that
    // captured the pane would not compile.
    bool (*get)();
    void (*set)(bool);
};

// Position of a stored size in the image size selector; selector() does the reverse. "medium+"
// gives 2, while "small" and any unknown string fall through to 0.
qint64 image_size_index(const QString &size)
{
    if (size == QLatin1String("large"))
        return 3;
    if (size == QLatin1String("medium+"))
        return 2;
    if (size == QLatin1String("medium"))
        return 1;
    return 0;
}

// Maps the stored number to its item: a positive value is item 0 (compress), a negative one item 1
// (original) and zero item 2 (ask). selector() writes 1, -1 and 0 for the same items, so the two
// must change together.
qint64 image_type_index(qint64 type)
{
    return type == 0 ? 2 : type < 0 ? 1 : 0;
}

// Any folder other than "muse_folder", an empty one included, selects the second item.
qint64 startup_index(const QString &folder)
{
    return folder == QLatin1String("muse_folder") ? 0 : 1;
}

constexpr int k_row_height = 27;
// Check boxes as high as their line of text, so the form fits its tab.
constexpr int k_check_height = 19;

} // namespace

wm_SettingsShowViewController::wm_SettingsShowViewController(QWidget *parent)
    : wm_SettingsSingleTabViewController(parent)
{
}

// The child widgets are still alive here, as QWidget deletes them later, so check_changed can read
// the field and save a speed that was typed but not committed. The footer dialog belongs to the
// window, not to the pane, and holds the pane as its delegate; it is closed so that it does not
// stay open after its delegate is gone.
wm_SettingsShowViewController::~wm_SettingsShowViewController()
{
    check_changed();
    if (m_footer_dialog)
        m_footer_dialog->close();
}

// Creates every control, then colours and places them, and last subscribes to the settings. The
// order matters: _theme_changed near the end reaches _place_controls, which uses nearly all the
// controls without testing them for null.
void wm_SettingsShowViewController::_view_did_load()
{
    using C = wm_SettingsShowViewController;
    const CheckSpec display[] = {
        {&C::m_show_fav_btn, "show_fav_btn", "fav", [] { return options()->show_fav(); },
         [](bool on) { options()->set_show_fav(on); }},
        {&C::m_show_intro_btn, "show_intro_btn", "introduction", [] { return options()->show_introduction(); },
         [](bool on) { options()->set_show_introduction(on); }},
        {&C::m_show_mindmap_btn, "show_mindmap_btn", "mindmapmodebtn", [] { return options()->show_mindmapbtn(); },
         [](bool on) { options()->set_show_mindmapbtn(on); }},
        {&C::m_show_table_btn, "show_table_btn", "showtablebtn", [] { return options()->show_tablebtn(); },
         [](bool on) { options()->set_show_tablebtn(on); }},
        {&C::m_show_card_btn, "show_card_btn", "cardbtn", [] { return options()->show_card_buttons(); },
         [](bool on) { options()->set_show_card_buttons(on); }},
        {&C::m_show_insight_btn, "show_insight_btn", "show_insight", [] { return options()->show_insight(); },
         [](bool on) { options()->set_show_insight(on); }},
    };
    // Reads the setting once, for the first state of the box, and stores the new box in the field
    // the row names.
    auto make_check = [this](const CheckSpec &spec) {
        QCheckBox *box = add_check_box(QString::fromLatin1(spec.name), wm_localized(QString::fromLatin1(spec.key)),
                                       spec.get());
        // clicked comes from the user's click and not from setChecked, so the notification
        // handlers below can update a box without writing the setting again. The setter is copied
        // into the lambda because the table rows are gone once this function returns.
        connect(box, &QCheckBox::clicked, this, [set = spec.set](bool on) { set(on); });
        this->*spec.field = box;
    };

    m_show_intro_label = add_label(localized_colon("show"), QStringLiteral("show_intro_label"));
    for (const CheckSpec &spec : display)
        make_check(spec);

    m_on_startup_label = add_label(wm_localized(QStringLiteral("on_startup")), QStringLiteral("on_startup_label"));
    m_startup_folder_label =
        add_label(wm_localized(QStringLiteral("startup_folder_show")), QStringLiteral("startup_folder_label"));
    // The delegate is set on each selector, so all three report to selector(), which tells them
    // apart by pointer.
    auto make_selector = [this](const QString &name, const QStringList &items, qint64 sel) {
        auto *s = new wm_Selector(this);
        s->setObjectName(name);
        s->set_action_delegate(this);
        s->set_items(items, sel);
        return s;
    };
    m_startup_folder = make_selector(QStringLiteral("startup_folder"),
                                     localized_items({"startup_muse", "startup_other_folder"}),
                                     startup_index(options()->startup_folder()));

    m_image_label = add_label(localized_colon("menu_insertimg"), QStringLiteral("image_label"));
    m_show_image_size_label =
        add_label(wm_localized(QStringLiteral("setting_image_as")), QStringLiteral("show_image_size_label"));
    m_show_image_size = make_selector(QStringLiteral("show_image_size"),
                                      localized_items({"setting_image_as_small", "setting_image_as_medium",
                                                       "setting_image_as_medium_plus", "setting_image_as_large"}),
                                      image_size_index(options()->show_image_size()));
    m_image_type_label =
        add_label(wm_localized(QStringLiteral("setting_image_addtype")), QStringLiteral("image_type_label"));
    m_image_type = make_selector(QStringLiteral("image_type"),
                                 localized_items({"setting_image_compress", "setting_image_original", "setting_image_ask"}),
                                 image_type_index(options()->add_image_type()));

    m_auto_label = add_label(localized_colon("auto"), QStringLiteral("auto_label"));
    make_check({&C::m_auto_pair_btn, "auto_pair_btn", "autopair", [] { return options()->complete_quotes(); },
                [](bool on) { options()->set_complete_quotes(on); }});

    m_export_multiple_to_single_label =
        add_label(localized_colon("export"), QStringLiteral("export_multiple_to_single_label"));
    make_check({&C::m_export_multiple_to_single_btn, "export_multiple_to_single_btn", "export_multiple_to_single",
                [] { return options()->export_multiple_to_single(); },
                [](bool on) { options()->set_export_multiple_to_single(on); }});
    make_check({&C::m_export_ignore_empty_lines_btn, "export_ignore_empty_lines_btn", "export_ignore_empty_lines",
                [] { return options()->export_ignore_empty_lines(); },
                [](bool on) { options()->set_export_ignore_empty_lines(on); }});
    m_export_avatar_label = add_label(localized_colon("setting_export_to_img"), QStringLiteral("export_avatar_label"));
    // The setting is a number, not a flag: 0 is the checked state and anything else shows
    // unchecked. Clearing the box stores 2.
    make_check({&C::m_export_avatar_btn, "export_avatar_btn", "show_avatar_export1",
                [] { return options()->show_avatar_when_export() == 0; },
                [](bool on) { options()->set_show_avatar_when_export(on ? 0 : 2); }});

    m_export_footer_label = add_label(localized_colon("export_footer"), QStringLiteral("export_footer_label"));
    // Left empty for now: the _theme_changed call further down fills in the stored footer through
    // update_export_footer.
    m_export_footer_text = add_label(QString(), QStringLiteral("export_footer_text"));
    m_editfooter_btn = new QPushButton(wm_localized(QStringLiteral("editname")), this);
    m_editfooter_btn->setObjectName(QStringLiteral("editfooter_btn"));
    connect(m_editfooter_btn, &QPushButton::clicked, this, &wm_SettingsShowViewController::editfooter);

    m_reading_speed_label = add_label(localized_colon("reading_speed"), QStringLiteral("reading_speed_label"));
    m_reading_value = add_value_field(QStringLiteral("reading_value"), QStringLiteral("284"));
    connect(m_reading_value, &QLineEdit::editingFinished, this,
            &wm_SettingsShowViewController::commit_reading_speed);
    // The limits 10 and 2000 are repeated in commit_reading_speed and check_changed; a change here
    // has to be made there too.
    m_reading_updown = add_stepper(QStringLiteral("reading_updown"), 10, 2000, 1);
    // Only the setting is written here. The text field catches up through the reading speed
    // notification, whose handler calls apply_reading_speed.
    connect(m_reading_updown, &wm_Stepper::value_changed, this, [this] {
        options()->set_reading_speed(m_reading_updown->integer_value());
        m_settings_need_sync = true;
    });
    m_reading_unit_label = add_label(QStringLiteral("(%1)").arg(wm_localized(QStringLiteral("words_per_min"))),
                                     QStringLiteral("reading_unit_label"));
    m_reset_readingspeed_btn = new QPushButton(wm_localized(QStringLiteral("reset")), this);
    m_reset_readingspeed_btn->setObjectName(QStringLiteral("reset_readingspeed_btn"));
    connect(m_reset_readingspeed_btn, &QPushButton::clicked, this,
            &wm_SettingsShowViewController::reset_readingspeed);
    // Needs both the field and the stepper, since it sets one from the other.
    apply_reading_speed();

    // The two buttons on the right edge share one size.
    const int w = std::max(m_editfooter_btn->sizeHint().width(), m_reset_readingspeed_btn->sizeHint().width()) + 20;
    // Sized before _theme_changed, because the layout it starts subtracts these widths to find the
    // left edges of the buttons.
    m_editfooter_btn->resize(w, 25);
    m_reset_readingspeed_btn->resize(w, 25);

    _theme_changed();

    auto *nc = wm_NotificationCenter::shared_center();
    // Wraps a handler that takes no argument, as the handlers read the current value from the
    // options and not from the notification. They capture the pane, so they must not outlive it:
    // the base class destructor removes the pane as observer.
    auto on = [this, nc](const QString &name, std::function<void()> handler) {
        nc->add_observer(this, name, [handler = std::move(handler)](const wm_Notification &) { handler(); });
    };
    on(WM_OPTIONS_FOOTER_NOTIFICATION, [this] { update_export_footer(); });
    on(WM_OPTIONS_READINGSPEED_NOTIFICATION, [this] { apply_reading_speed(); });
    on(WM_OPTIONS_EXPORT_AVATER_NOTIFICATION,
       [this] { m_export_avatar_btn->setChecked(options()->show_avatar_when_export() == 0); });
    on(WM_OPTIONS_EXPORT_IGNORE_EMPTY_NOTIFICATION,
       [this] { m_export_ignore_empty_lines_btn->setChecked(options()->export_ignore_empty_lines()); });
    on(WM_OPTIONS_EXPORT_MULTIPLE_TO_SINGLE_NOTIFICATION,
       [this] { m_export_multiple_to_single_btn->setChecked(options()->export_multiple_to_single()); });
    on(WM_OPTIONS_IMAGE_SIZE_NOTIFICATION,
       [this] { m_show_image_size->update_sel_item(image_size_index(options()->show_image_size())); });
    on(WM_OPTIONS_IMAGE_TYPE_NOTIFICATION,
       [this] { m_image_type->update_sel_item(image_type_index(options()->add_image_type())); });
    on(WM_OPTIONS_STARTUP_FOLDER_NOTIFICATION,
       [this] { m_startup_folder->update_sel_item(startup_index(options()->startup_folder())); });
}

// The labels drawn in the normal text colour. The reading unit label is left out on purpose, as
// _theme_changed gives it the gray colour. A new label has to be added here to follow the theme.
QList<wm_Label *> wm_SettingsShowViewController::labels() const
{
    return {m_show_intro_label,     m_show_image_size_label, m_image_label,
            m_auto_label,           m_image_type_label,      m_export_avatar_label,
            m_export_footer_label,  m_export_footer_text,    m_reading_speed_label,
            m_on_startup_label,     m_startup_folder_label,  m_export_multiple_to_single_label};
}

// Looks only at direct children, by the object name given in make_check, and answers null when no
// box has that name.
QCheckBox *wm_SettingsShowViewController::check_box(const QString &name) const
{
    return findChild<QCheckBox *>(name, Qt::FindDirectChildrenOnly);
}

// Runs at the end of loading and again on each change of theme. Before loading there are no
// controls, and the first label being null tells so.
void wm_SettingsShowViewController::_theme_changed()
{
    if (!m_show_intro_label)
        return;
    wm_Colors *c = wm_Colors::shared_color();
    for (wm_Label *label : labels())
        label->setTextColor(c->text());
    // Also lays out the form again, since it ends in _place_controls.
    update_export_footer();
    m_reading_unit_label->setTextColor(c->gray_text());
    QPalette pal = m_reading_value->palette();
    pal.setColor(QPalette::Base, c->editor_background());
    pal.setColor(QPalette::Text, c->editor_text());
    pal.setColor(QPalette::PlaceholderText, c->gray_text());
    m_reading_value->setPalette(pal);
    for (wm_Selector *s : {m_startup_folder, m_show_image_size, m_image_type})
        s->theme_changed();
    // The check boxes' titles.
    QPalette own = palette();
    // Check boxes have no palette of their own here, so they inherit the title colour from the
    // pane.
    own.setColor(QPalette::WindowText, c->text());
    setPalette(own);
}

// Lays the form out around a vertical split: captions end 2 pixels left of it and controls start 2
// pixels right of it. With a width of 520 and the English ratio 2.6 the split is at 200, so
// captions end at 198 and controls start at 202. Each step moves y down to the bottom of the row
// just placed, so changing one height shifts everything below.
void wm_SettingsShowViewController::_place_controls()
{
    if (!m_show_intro_label)
        return;
    const double ratio = wm_localized(QStringLiteral("lang")) == QLatin1String("eng") ? 2.6 : 2.4;
    const int split = int(std::lround(width() / ratio));
    const int x = split + 2;
    const int gap = 10;
    // Half pixels round away from zero: a label 18 high in a row of 27 gets an offset of 4.5,
    // rounded to 5. When the widget is taller than the row the offset is negative and it sticks
    // out on both sides.
    auto centre = [](QWidget *w, int top, int height) {
        return top + int(std::lround((height - w->height()) / 2.0));
    };
    // A check box at y with its caption (if any) beside it; answers its bottom.
    auto check_row = [&](QCheckBox *box, wm_Label *caption, int y) {
        box->setGeometry(x, y, box->sizeHint().width(), k_check_height);
        if (caption)
            place_caption(caption, split, y, box->height());
        return y + box->height();
    };
    // A row of a caption left of the split, a label after it and a selector.
    auto selector_row = [&](wm_Label *caption, wm_Label *label, wm_Selector *selector, int selector_x, int y) {
        if (caption)
            place_caption(caption, split, y, k_row_height);
        label->move(x, centre(label, y, k_row_height));
        // The width follows the selector's own measure, and its inner parts are placed only after
        // it has the new size.
        selector->resize(selector->get_auto_size().width(), k_row_height);
        selector->move(selector_x, y);
        selector->place_controls();
        return y + k_row_height;
    };

    int y = 35;
    const QList<QCheckBox *> display = {m_show_fav_btn,   m_show_intro_btn, m_show_mindmap_btn,
                                        m_show_table_btn, m_show_card_btn,  m_show_insight_btn};
    // The caption stands beside the first box only, and no gap follows the last one. Six boxes of
    // 19 with five gaps of 10, starting at 35, end at 199.
    for (int i = 0; i < display.size(); ++i)
        y = check_row(display[i], i == 0 ? m_show_intro_label : nullptr, y) + (i + 1 < display.size() ? gap : 0);

    y += 25;
    // Placed by hand because selector_row gets no caption for this row; both use the same y, so
    // caption and selector share a line.
    place_caption(m_on_startup_label, split, y, k_row_height);
    y = selector_row(nullptr, m_startup_folder_label, m_startup_folder, x + m_startup_folder_label->width() + 5, y);

    y += 25;
    // The wider of the two labels sets the position, so both image selectors start at the same
    // left edge.
    const int image_selector_x = x + std::max(m_show_image_size_label->width(), m_image_type_label->width()) + 5;
    y = selector_row(m_image_label, m_show_image_size_label, m_show_image_size, image_selector_x, y);
    y = selector_row(nullptr, m_image_type_label, m_image_type, image_selector_x, y + 10);

    y = check_row(m_auto_pair_btn, m_auto_label, y + 25);

    y = check_row(m_export_multiple_to_single_btn, m_export_multiple_to_single_label, y + 25) + gap;
    y = check_row(m_export_ignore_empty_lines_btn, nullptr, y) + gap;
    y = check_row(m_export_avatar_btn, m_export_avatar_label, y);

    y += 25;
    // The taller of caption and footer text gives the row its height, and both are centred in it.
    const int footer_h = std::max(m_export_footer_text->height(), m_export_footer_label->height());
    m_export_footer_text->move(x, centre(m_export_footer_text, y, footer_h));
    place_caption(m_export_footer_label, split, y, footer_h);
    m_editfooter_btn->move(width() - 20 - m_editfooter_btn->width(), centre(m_editfooter_btn, y, footer_h));
    y += footer_h;

    y += 27;
    place_value_row(m_reading_value, m_reading_updown, x, y);
    place_caption(m_reading_speed_label, split, y, m_reading_value->height());
    // The field takes 50 pixels, then 2 of space and 19 for the stepper, so the unit starts 76
    // pixels right of x.
    m_reading_unit_label->move(m_reading_updown->x() + m_reading_updown->width() + 5,
                               centre(m_reading_unit_label, y, m_reading_value->height()));
    m_reset_readingspeed_btn->move(width() - 20 - m_reset_readingspeed_btn->width(),
                                   centre(m_reset_readingspeed_btn, y, m_reading_value->height()));
}

// Called by a selector when an item is picked. Of the three settings only the image size marks the
// pane for upload.
void wm_SettingsShowViewController::selector(wm_Selector *selector, qint64 select_item)
{
    if (selector == m_show_image_size) {
        static const char *sizes[] = {"small", "medium", "medium+"};
        // The range test comes before the array is read, so index 3 and any index outside the
        // list, negative ones too, store "large".
        options()->set_show_image_size(select_item >= 0 && select_item < 3 ? QString::fromLatin1(sizes[select_item])
                                                                           : QStringLiteral("large"));
        m_settings_need_sync = true;
    } else if (selector == m_image_type) {
        // The reverse of image_type_index: item 1 stores -1, item 0 stores 1 and the remaining
        // item stores 0.
        options()->set_add_image_type(select_item == 1 ? -1 : select_item == 0 ? 1 : 0);
    } else if (selector == m_startup_folder) {
        options()->set_startup_folder(select_item == 0 ? QStringLiteral("muse_folder") : QStringLiteral("other_folder"));
    }
}

// ---- export footer ----

void wm_SettingsShowViewController::update_export_footer()
{
    // sizeToFit has to come first, so that a shorter footer shrinks the label again; the limit
    // then applies to the fresh width. A text 300 wide is cut to 215, one 120 wide keeps its size.
    m_export_footer_text->setString(options()->export_footer());
    m_export_footer_text->sizeToFit();
    if (m_export_footer_text->width() > k_footer_width)
        m_export_footer_text->resize(k_footer_width, m_export_footer_text->height());
    _place_controls();
}

void wm_SettingsShowViewController::editfooter()
{
    // One dialog at a time: a second click brings the open one forward. The visibility test
    // matters because a closed dialog is deleted a little later, and until then the QPointer is
    // not null.
    if (m_footer_dialog && m_footer_dialog->isVisible()) {
        m_footer_dialog->raise();
        m_footer_dialog->activateWindow();
        return;
    }
    auto *dialog = new wm_InputTextViewController(window());
    dialog->setObjectName(QStringLiteral("footer_dialog"));
    dialog->set_action_delegate(this);
    dialog->set_init_parent_rect(QRectF(window()->frameGeometry()));
    dialog->set_prompt(wm_localized(QStringLiteral("export_footer")));
    dialog->set_def_value(options()->export_footer());
    // Deletion on close resets m_footer_dialog to null by itself. Modality is set before show(),
    // as Qt ignores a change made while the window is visible. show() returns at once; the text
    // arrives later in input_text_view_controller.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    m_footer_dialog = dialog;
    dialog->show();
}

void wm_SettingsShowViewController::input_text_view_controller(wm_InputTextViewController *,
                                                               const QString &done_with_text)
{
    // Cut as user names are: a pair of surrogates is never split.
    const QString footer = wm_StringUtils::cut_over_128(done_with_text);
    // Compared after cutting, so an overlong text whose cut form equals the stored footer causes
    // neither a write nor an upload.
    if (footer == options()->export_footer())
        return;
    options()->set_export_footer(footer);
    m_settings_need_sync = true;
}

// ---- reading speed ----

void wm_SettingsShowViewController::apply_reading_speed()
{
    // The stepper is set first and the field shows the stepper's value, so the two always agree on
    // one whole number.
    m_reading_updown->set_value(double(options()->reading_speed()));
    m_reading_value->setText(QString::number(m_reading_updown->integer_value()));
}

void wm_SettingsShowViewController::commit_reading_speed()
{
    // Text without a leading number counts as 0 and becomes 10, "300 wpm" gives 300 and "5000"
    // becomes 2000. A number too long for 64 bits comes back as the largest one and ends at 2000
    // as well.
    const qint64 typed = leading_integer(m_reading_value->text());
    options()->set_reading_speed(typed < 11 ? 10 : typed > 2000 ? 2000 : typed);
    m_settings_need_sync = true;
    // Equal to the stored speed the store announces nothing: the field still
    // must show the speed in force.
    apply_reading_speed();
}

void wm_SettingsShowViewController::reset_readingspeed()
{
    // The same number as the field's placeholder text; keep the two equal.
    options()->set_reading_speed(284);
    m_settings_need_sync = true;
    apply_reading_speed();
}

// Catches a speed still being typed, for which editingFinished has not come. Does nothing on a
// pane that was never loaded, where the field is null, or when the typed number is the stored one.
// The field itself is not rewritten.
void wm_SettingsShowViewController::check_changed()
{
    if (!m_reading_value || leading_integer(m_reading_value->text()) == options()->reading_speed())
        return;
    options()->set_reading_speed(std::clamp<qint64>(leading_integer(m_reading_value->text()), 10, 2000));
    m_settings_need_sync = true;
}
