/*
 * Shows how much of the account's cloud space is used and manages the external root folders. The
 * pane builds its controls once, then fills them from the user manager and the library's groups; a
 * user name notification makes it read the space again. update_space ends by laying the pane out,
 * and each layout ends by refreshing the folder list, so the list gets its size after the box
 * around it. The folder list holds paths, row widgets and a selected index that must stay in step,
 * and it signals selection changes so that the remove button follows them.
 */
#include "preferences/wm_settings_storage_view_controller.h"

#include "browser/wm_external_folder_chooser.h"
#include "browser/wm_external_root_folder_row.h"
#include "browser/wm_external_root_folder_view.h"
#include "library/wm_groups.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "store/wm_string_utils.h"
#include "sync/wm_sync_notifications.h"
#include "sync/wm_user_mgr.h"
#include "ui/controls/wm_label.h"
#include "ui/controls/wm_scroll_view.h"
#include "ui/controls/wm_view.h"
#include "ui/themes/wm_colors.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <algorithm>

// ---- the level bar ----

wm_SpaceLevelView::wm_SpaceLevelView(QWidget *parent)
    : QWidget(parent)
{
    // The rounded track leaves the corners and a strip above and below it unpainted, where the
    // pane shows through.
    setAttribute(Qt::WA_TranslucentBackground);
}

void wm_SpaceLevelView::set_value(double v)
{
    // paintEvent multiplies the track's width by this value, so a use of 12 out of 10 is kept as
    // 1.0 and not 1.2.
    m_value = std::clamp(v, 0.0, 1.0);
    update();
}

void wm_SpaceLevelView::set_fill_color(const QColor &c)
{
    m_fill = c;
    update();
}

void wm_SpaceLevelView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half points put the 1-point outline on whole pixels. At the height of 20 that the pane
    // gives the bar, the track is 13 high.
    const QRectF r = QRectF(rect()).adjusted(0.5, 3.5, -0.5, -3.5);
    QPainterPath track;
    track.addRoundedRect(r, 3, 3);
    wm_Colors *c = wm_Colors::shared_color();
    p.fillPath(track, c->editor_background());
    if (m_value > 0) {
        p.save();
        // The fill is a plain rectangle, and the clip gives it the track's round corners. It must
        // be undone before the outline is drawn, or the outer half of that line would be cut off.
        p.setClipPath(track);
        p.fillRect(QRectF(r.x(), r.y(), r.width() * m_value, r.height()), m_fill);
        p.restore();
    }
    p.setPen(QPen(c->editor_flag(), 1));
    p.drawPath(track);
}

// ---- the folder list ----

wm_ExternalFolderListView::wm_ExternalFolderListView(QWidget *parent)
    : QWidget(parent)
{
}

void wm_ExternalFolderListView::set_paths(const QStringList &paths)
{
    // The selection is remembered by path because its index may shift. It has to be read before
    // m_paths is replaced.
    const QString selected = m_selected >= 0 ? m_paths.value(m_selected) : QString();
    // The rows are deleted at once, and the cells inside them go too, so a pointer obtained from
    // row() does not outlive this call.
    qDeleteAll(m_rows);
    m_rows.clear();
    m_paths = paths;
    // With A, B, C listed and B selected, a new list of B, C moves the selection from 1 to 0. A
    // path no longer listed gives -1, which means no selection.
    m_selected = selected.isEmpty() ? -1 : int(paths.indexOf(selected));
    for (int i = 0; i < paths.size(); ++i) {
        auto *row = new wm_ExternalRootFolderRow(this);
        row->setObjectName(paths[i]);
        row->set_emphasized(false);
        // The size given here is provisional: place_rows finds the cell again as a direct child of
        // its row and insets it.
        auto *cell = new wm_ExternalRootFolderView(paths[i], QRect(0, 0, width(), k_row_height), row);
        Q_UNUSED(cell);
        row->set_selected(i == m_selected);
        // A child added to a parent that is already visible stays hidden until it is shown.
        row->show();
        m_rows << row;
    }
    place_rows();
    // Sent even when the index is unchanged, since the same index may now stand for another
    // folder.
    Q_EMIT selection_changed();
}

wm_ExternalRootFolderRow *wm_ExternalFolderListView::row(int index) const
{
    // An index out of range gives a null pointer, which callers must test for.
    return m_rows.value(index);
}

void wm_ExternalFolderListView::select_row(int row)
{
    // Every index outside the list means clearing the selection, so m_selected is either -1 or a
    // valid row.
    if (row < 0 || row >= m_rows.size())
        row = -1;
    if (row == m_selected)
        return;
    m_selected = row;
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows[i]->set_selected(i == row);
    Q_EMIT selection_changed();
}

void wm_ExternalFolderListView::set_background_color(const QColor &c)
{
    m_background = c;
    update();
}

// Row i starts at i * 40, the same arithmetic mousePressEvent uses to find a row from a click; the
// two must change together.
void wm_ExternalFolderListView::place_rows()
{
    for (int i = 0; i < m_rows.size(); ++i) {
        m_rows[i]->setGeometry(0, i * k_row_height, width(), k_row_height);
        // The folder icon keeps off the box's edge.
        for (QWidget *cell : m_rows[i]->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            cell->setGeometry(k_cell_inset, 0, std::max(0, width() - k_cell_inset), k_row_height);
    }
}

void wm_ExternalFolderListView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int y = int(event->position().y());
    // With three rows, y = 95 selects row 2 and y = 120 selects none. The test for y >= 0 is
    // needed because integer division would turn -5 / 40 into row 0.
    select_row(y >= 0 && y < int(m_rows.size()) * k_row_height ? y / k_row_height : -1);
}

void wm_ExternalFolderListView::paintEvent(QPaintEvent *)
{
    // The colour is invalid until the pane applies a theme; until then nothing is painted here.
    if (m_background.isValid())
        QPainter(this).fillRect(rect(), m_background);
}

void wm_ExternalFolderListView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place_rows();
}

// ---- the pane ----

wm_SettingsStorageViewController::wm_SettingsStorageViewController(QWidget *parent)
    : wm_SettingsSingleTabViewController(parent)
{
}

// Makes a wrapping label without a size; _place_controls gives it a width and the height its text
// needs at that width.
QLabel *wm_SettingsStorageViewController::add_hint(const QString &key, const QString &name)
{
    auto *label = new QLabel(wm_localized(key), this);
    label->setObjectName(name);
    label->setFont(wm_system_font(14));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

void wm_SettingsStorageViewController::_view_did_load()
{
    m_space_hint_label = add_hint(QStringLiteral("cloud_space_hint"), QStringLiteral("space_hint_label"));
    m_space_text_label = add_label(QString(), QStringLiteral("space_text_label"));
    m_space_progress = new wm_SpaceLevelView(this);
    m_space_progress->setObjectName(QStringLiteral("space_progress"));
    m_clean_label = add_hint(QStringLiteral("garbage_collection_hint"), QStringLiteral("clean_label"));
    m_external_folder_label =
        add_hint(QStringLiteral("settings_external_folder_title"), QStringLiteral("external_folder_label"));
    m_external_folder_hint =
        add_hint(QStringLiteral("settings_external_folder_hint"), QStringLiteral("external_folder_hint"));

    m_content_view = new wm_View(this);
    m_content_view->setObjectName(QStringLiteral("content_view"));
    m_content_view->set_draw_border(true);
    m_content_view->set_border_width(1);
    m_content_view->set_corner_radius(6);
    m_scroll_view = new wm_ScrollView(m_content_view);
    m_scroll_view->setObjectName(QStringLiteral("scroll_view"));
    m_table_view = new wm_ExternalFolderListView;
    m_table_view->setObjectName(QStringLiteral("table_view"));
    m_scroll_view->setWidget(m_table_view);
    // m_delete_btn is still null at this point. The signal can first fire from update_space at the
    // end of this method, when both buttons exist.
    connect(m_table_view, &wm_ExternalFolderListView::selection_changed, this,
            [this] { m_delete_btn->setEnabled(m_table_view->selected_row() >= 0); });

    m_add_btn = new QPushButton(wm_localized(QStringLiteral("menu_add_external_folder")) + QStringLiteral("..."), this);
    m_add_btn->setObjectName(QStringLiteral("add_btn"));
    // _place_controls only moves the buttons, so their size is settled here from the translated
    // caption.
    m_add_btn->resize(m_add_btn->sizeHint().width() + 40, m_add_btn->sizeHint().height());
    connect(m_add_btn, &QPushButton::clicked, this, &wm_SettingsStorageViewController::add_folder_click);
    m_delete_btn = new QPushButton(wm_localized(QStringLiteral("menu_remove_external_group")), this);
    m_delete_btn->setObjectName(QStringLiteral("delete_btn"));
    m_delete_btn->resize(m_delete_btn->sizeHint().width() + 20, m_delete_btn->sizeHint().height());
    m_delete_btn->setEnabled(false);
    connect(m_delete_btn, &QPushButton::clicked, this, &wm_SettingsStorageViewController::delete_folder_click);

    // This must come after all controls are built, because it runs a full layout that touches each
    // of them.
    update_space();
    update_external_folders();
    wm_NotificationCenter::shared_center()->add_observer(this, WM_USERNAME_CHANGED_NOTIFICATION,
                                                         [this](const wm_Notification &) { update_space(); });
}

void wm_SettingsStorageViewController::update_space()
{
    const wm_UserMgr *user = wm_UserMgr::shared_mgr();
    const quint64 used = user->used_space(), total = user->space();
    QString line = wm_localized(QStringLiteral("cloud_space_text"));
    // The markers are filled from left to right, the used figure first and the total second. A
    // translation with fewer markers simply leaves a figure out.
    for (const QString &figure : {wm_StringUtils::numberic_gmkb(used), wm_StringUtils::numberic_gmkb(total)}) {
        const qsizetype at = line.indexOf(QStringLiteral("%@"));
        if (at >= 0)
            line.replace(at, 2, figure);
    }
    m_space_text_label->setString(line);
    m_space_text_label->sizeToFit();
    // No figure from the server yet: nothing to show.
    const bool known = total != 0;
    m_space_text_label->setVisible(known);
    m_space_progress->setVisible(known);
    // Both figures are integers, so they are converted first: 3 of 12 gives 0.25, where integer
    // division would give 0. The test on the total also avoids dividing by zero.
    m_space_progress->set_value(known ? double(used) / double(total) : 0);
    // The text's height may have changed, and everything below it is stacked from there. Hidden
    // controls keep their place in the layout.
    _place_controls();
}

void wm_SettingsStorageViewController::update_external_folders()
{
    QStringList paths;
    for (const wm_ExternalFolderPtr &folder : wm_Groups::shared_groups()->get_all_external_root_folders())
        paths << folder->key();
    // Runs at every layout and theme change, so the rows are rebuilt only when the paths or their
    // order differ. Both lists are set together, which lets one row index serve for either.
    if (paths != m_external_root_folders || paths != m_table_view->paths()) {
        m_external_root_folders = paths;
        m_table_view->set_paths(paths);
    }
    // At least as tall as the viewport, so a click below the last row still reaches the list and
    // clears the selection. Three folders need 120 points but get 200 in a viewport of 200; eight
    // get 320 and scroll.
    m_table_view->resize(m_scroll_view->viewport()->width(),
                         std::max(m_scroll_view->viewport()->height(),
                                  int(paths.size()) * wm_ExternalFolderListView::k_row_height));
    m_delete_btn->setEnabled(m_table_view->selected_row() >= 0);
}

void wm_SettingsStorageViewController::add_folder_click()
{
    if (!m_external_root_folders.isEmpty()) {
        external_folder_warn_viewcontroller_agree_and_continue();
        return;
    }
    // What keeping sheets in a folder on disk means, before the first one.
    auto *warn = new wm_ExternalFolderWarnViewController(window());
    warn->set_action_delegate(this);
    warn->show();
}

void wm_SettingsStorageViewController::external_folder_warn_viewcontroller_agree_and_continue()
{
    // The chooser may answer after the pane is gone; the guarded pointer is null by then and the
    // answer is dropped.
    wm_choose_external_folder(this, [self = QPointer(this)] {
        if (self)
            self->update_external_folders();
    });
}

void wm_SettingsStorageViewController::delete_folder_click()
{
    const int row = m_table_view->selected_row();
    if (row < 0)
        return;
    // The list's row index is valid here because update_external_folders gives the list the same
    // paths as m_external_root_folders.
    wm_Groups::shared_groups()->delete_external_folder(m_external_root_folders.value(row));
    update_external_folders();
}

void wm_SettingsStorageViewController::_theme_changed()
{
    // Null until _view_did_load has run; as the first control made, it stands for all the others.
    if (!m_space_hint_label)
        return;
    wm_Colors *c = wm_Colors::shared_color();
    auto colour = [](QLabel *label, const QColor &col) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, col);
        label->setPalette(pal);
    };
    colour(m_space_hint_label, c->text());
    m_space_text_label->setTextColor(c->text());
    m_space_progress->set_fill_color(c->sheet_card_selected_focused_background());
    colour(m_clean_label, c->gray_text());
    colour(m_external_folder_label, c->text());
    colour(m_external_folder_hint, c->text());
    m_table_view->set_background_color(c->editor_background());
    // The box follows theme switches too, not only the theme it was built in.
    m_content_view->set_border_color(c->editor_flag());
    m_content_view->set_background_color(c->window_background());
    // A theme switch leaves the paths alone, so the rows are not rebuilt and their cells have to
    // be recoloured in place.
    for (int i = 0; i < m_external_root_folders.size(); ++i)
        if (wm_ExternalRootFolderRow *row = m_table_view->row(i)) {
            row->update();
            for (auto *cell : row->findChildren<wm_ExternalRootFolderView *>())
                cell->update_text_color();
        }
    update_external_folders();
}

void wm_SettingsStorageViewController::_place_controls()
{
    if (!m_space_hint_label)
        return;
    const int W = width(), H = height();
    // Places a label at the height its wrapped text needs and answers its bottom edge, from which
    // the next control is stacked.
    auto wrap = [](QLabel *label, int x, int y, int w) {
        label->setGeometry(x, y, w, label->heightForWidth(w));
        return y + label->height();
    };
    int y = wrap(m_space_hint_label, 30, 35, W - 60);
    const int line_x = m_space_hint_label->x() + 20;
    m_space_text_label->move(line_x, y + 25);
    y = m_space_text_label->y() + m_space_text_label->height();
    m_space_progress->setGeometry(line_x + 5, y + 5, W - 90, 20);
    y = wrap(m_clean_label, line_x, m_space_progress->y() + 20 + 10, W - 80);
    y = wrap(m_external_folder_label, 30, y + 50, W - 60);
    y = wrap(m_external_folder_hint, 50, y + 25, W - 80);

    // The buttons hang from the bottom right corner and are placed before the box, which takes the
    // height left between the last hint and them.
    m_delete_btn->move(W - 25 - m_delete_btn->width(), H - 15 - m_delete_btn->height());
    m_add_btn->move(m_delete_btn->x() - 10 - m_add_btn->width(), m_delete_btn->y());
    const int box_top = y + 20;
    const int box_bottom = std::min(m_add_btn->y(), m_delete_btn->y()) - 20;
    // With the hint ending at 300, a pane 560 high and buttons 30 high, the box runs from 320 to
    // 495. In a pane too low for that its height stops at 0.
    m_content_view->setGeometry(m_external_folder_hint->x(), box_top, W - 80, std::max(0, box_bottom - box_top));
    // The inset of 1 on each side keeps the box's border visible around the scroll view.
    m_scroll_view->setGeometry(1, 1, std::max(0, m_content_view->width() - 2), std::max(0, m_content_view->height() - 2));
    // Comes last because the list is sized from the viewport. It does not lay the pane out again,
    // so the two methods cannot call each other endlessly.
    update_external_folders();
}
