/*
 * Hosts one text editor and the controls around it: title bar, notice bar, find bar, placeholder
 * tip, new-sheet button, lock image and muse view. In the main window a selection notification
 * leads to set_sheets, which either binds a sheet to the editor or hides the editor and picks a
 * placeholder, then reports the result to the delegate. The hidden flags of the editor, tip and
 * lock image, and even the tip's text, are the state that later methods read back, so they must be
 * set before anything asks for them. Geometry is worked out in place_controls, which runs again
 * after a resize, a theme change or a change of the find bar. Pointer events that miss the text
 * column are passed on to the editor's viewport.
 */
#include "editor/wm_editor_view.h"

#include "editor/wm_attribute_reads.h"
#include "editor/wm_editor.h"
#include "editor/wm_find_bar.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_text_storage.h"
#include "library/wm_attachments.h"
#include "library/wm_external_sheet.h"
#include "library/wm_group.h"
#include "library/wm_sheets.h"
#include "platform/wm_app_state.h"
#include "platform/wm_delayed_perform.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "platform/wm_private_files.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db_sheets.h"
#include "store/wm_options.h"
#include "store/wm_string_utils.h"
#include "sync/wm_api_scheduler.h"
#include "sync/wm_sync_notifications.h"
#include "ui/controls/wm_button.h"
#include "ui/themes/wm_colors.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QWheelEvent>

namespace {

// Posted by the sync client when the cloud space is 80 percent used.
const QString kSpaceAlmostFull = QStringLiteral("WM_SPACE_ALMOST_FULL");

// A hidden title bar sits at y = -40, just above the view. mouse_moved compares with the same
// value to tell that the bar is fully away.
constexpr int kTitleBarHeight = 40;
constexpr int kNoticeBarHeight = 30;
// The wait before the statistics are emptied after a selection of no sheets. A new selection
// within these 200 ms cancels it, so a short empty moment between two sheets does not clear them.
constexpr int kCloseStatisticsMs = 200;

// The lock image: the theme's big lock at 15 % opacity.
class LockImageView : public QWidget
{
public:
    // Presses on the image go through to the view beneath it.
    explicit LockImageView(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    void set_image(const QImage &image)
    {
        m_image = image;
        // An image of 128 pixels at a device ratio of 2 gives a widget of 64. A null image still
        // gets a size, so the centring in place_controls has something to work with.
        const QSize s = image.isNull() ? QSize(64, 64) : image.deviceIndependentSize().toSize();
        resize(s);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setOpacity(0.15);
        wm_draw_image_centred(p, rect(), m_image);
    }

private:
    QImage m_image;
};

} // namespace

// Creates the children, wires their delegates and subscribes to the notifications. The bars start
// above the top edge, and the tip, button, lock and muse view start hidden; which of the
// placeholders appears is left to set_sheets. The editor gets its spelling switches before it goes
// into the scroll view, and the find bar is built on the finished editor.
wm_EditorView::wm_EditorView(const QRect &frame, bool in_main_vc, QWidget *parent)
    : wm_BaseView(parent)
    , m_left_findbar(new wm_FindBarAdditionalView(this))
    , m_scrollview(new wm_EditorScrollView(this))
    , m_editor(new wm_Editor)
    , m_find_bar(nullptr)
    , m_titlebar(new wm_TitleBar(this))
    , m_notificationbar(new wm_NotificationBar(this))
    , m_tip(new QLabel(this))
    , m_btn_newsheet(new wm_Button(this))
    , m_lock_imageview(new LockImageView(this))
    , m_muse_view(new wm_MuseView(this))
    , m_in_main_vc(in_main_vc)
    , m_close_statistics(new wm_DelayedPerform(this))
{
    setGeometry(frame);
    setMouseTracking(true);

    m_left_findbar->hide();
    m_scrollview->set_action_delegate(this);

    m_editor->set_action_delegate(this);
    m_editor->set_no_show_mindmap_btn(!in_main_vc);
    m_editor->set_in_main_window(in_main_vc);
    // The spelling switches as the settings keep them.
    const wm_Options *options = wm_Options::shared_options();
    m_editor->set_continuous_spell_checking(options->spelling_check());
    m_editor->set_grammar_checking(options->grammar_check());
    m_editor->set_automatic_spelling_correction(options->spelling_correct());
    m_scrollview->set_document_view(m_editor);
    m_find_bar = new wm_FindBar(m_editor);
    // The hooks are matched by position: ask before replacing, replace one range, test whether a
    // match is shown, replace many ranges, filter the shown matches. The find bar changes text
    // through the editor this way and not on the storage directly.
    m_find_bar->set_hooks({[this](const QList<wm_Range> &ranges, const QStringList &strings) {
                               return m_editor->should_replace_characters_in_ranges(ranges, strings);
                           },
                           [this](wm_Range range, const QString &text) {
                               m_editor->replace_characters_in_range(range, text);
                           },
                           [this](wm_Range match) { return m_editor->is_range_shown(match); },
                           [this](const QList<wm_Range> &ranges, const QString &text) {
                               m_editor->replace_characters_in_ranges(ranges, text);
                           },
                           [this](const QList<wm_Range> &matches) { return wm_shown_ranges(*m_editor, matches); }});
    m_scrollview->set_find_bar_view(m_find_bar);
    connect(m_find_bar, &wm_FindBar::done_clicked, this, [this] { close_find_bar(); });
    // The title bar reveals itself from pointer moves over the text too.
    m_editor->viewport()->setMouseTracking(true);
    m_editor->viewport()->installEventFilter(this);

    m_titlebar->setFrame(QRect(0, -kTitleBarHeight, width(), kTitleBarHeight));
    m_titlebar->set_action_delegate(this);

    m_notificationbar->setGeometry(0, -kNoticeBarHeight, width(), kNoticeBarHeight);
    m_notificationbar->hide();
    m_notificationbar->set_action_delegate(this);

    m_tip->setWordWrap(true);
    m_tip->setAlignment(Qt::AlignCenter);
    m_tip->setFont(wm_system_font(15));
    m_tip->setTextInteractionFlags(Qt::NoTextInteraction);
    m_tip->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_tip->hide();

    m_btn_newsheet->set_draw_border(true);
    m_btn_newsheet->set_attributed_title(
        wm_Button::make_title(wm_localized(QStringLiteral("new_sheet")), wm_system_font(15), Qt::white));
    m_btn_newsheet->sizeToFit();
    m_btn_newsheet->resize(m_btn_newsheet->width() + 20, m_btn_newsheet->height() + 10);
    m_btn_newsheet->set_corner_radius(5);
    connect(m_btn_newsheet, &wm_Button::clicked, this, [this] { new_sheet(); });
    m_btn_newsheet->hide();

    // LockImageView is known only in this file, so the image is set through a cast. The cast holds
    // because the constructor puts nothing else in this member.
    static_cast<LockImageView *>(m_lock_imageview)->set_image(wm_Colors::shared_color()->lock_big());
    m_lock_imageview->hide();

    m_muse_view->set_action_delegate(this);
    m_muse_view->hide();

    auto *nc = wm_NotificationCenter::shared_center();
    nc->add_observer(this, WM_SPACE_FULL, [this](const wm_Notification &) { nc_space_full(); });
    nc->add_observer(this, WM_UPLOAD_LIMITED, [this](const wm_Notification &) { nc_upload_limited(); });
    nc->add_observer(this, kSpaceAlmostFull, [this](const wm_Notification &) { nc_space_almost_full(); });
    nc->add_observer(this, WM_ATTACHMENT_TOO_BIG, [this](const wm_Notification &) { nc_attachment_too_big(); });
    nc->add_observer(this, WM_SHEET_TOO_BIG, [this](const wm_Notification &n) { nc_sheet_too_big(n.user_info); });
    nc->add_observer(this, WM_SAVE_EXTERNAL_SHEET_FAILED_NOTIFICATION,
                     [this](const wm_Notification &) { nc_external_sheet_save_failed(); });
    nc->add_observer(this, WM_NO_PRIVATE_TEMP_FOLDER_NOTIFICATION, [this](const wm_Notification &) {
        // A view in another window gets the same notification; the test keeps it from showing the
        // notice there as well.
        if (m_in_main_vc)
            show_notice(wm_localized(QStringLiteral("no_private_temp_folder")), QStringLiteral("error"), 8);
    });
    nc->add_observer(this, WM_SELECTED_SHEETS_REFRESHED_NOTIFICATION,
                     [this](const wm_Notification &n) { nc_selected_sheets_refreshed(n.user_info); });
    // The editor binds the text itself; the notice in its place goes.
    nc->add_observer(this, WM_SHEET_CONTENT_PREPARED_NOTIFICATION, [this](const wm_Notification &n) {
        // The notification may concern another sheet, so the object is compared with the bound
        // one. The tip's text is compared too: only the opening notice may be replaced by the
        // editor.
        if (m_editor->sheet() && n.object == m_editor->sheet().get() && m_editor->isHidden() &&
            m_tip->text() == wm_localized(QStringLiteral("sheet_opening"))) {
            m_tip->hide();
            m_editor->show();
        }
    });
}

// The delayed closure captures this view, so it is cancelled before the view goes. The event
// filter set in the constructor is taken off again.
wm_EditorView::~wm_EditorView()
{
    m_close_statistics->cancel();
    if (m_editor)
        m_editor->viewport()->removeEventFilter(this);
}

// isHidden tells whether the editor itself was hidden. isVisible would also turn false when an
// ancestor is not visible, and then saving and finding would be skipped for a bound sheet.
bool wm_EditorView::editor_visible() const
{
    return !m_editor->isHidden();
}

// ---------------------------------------------------------------- layout

void wm_EditorView::resizeEvent(QResizeEvent *event)
{
    wm_BaseView::resizeEvent(event);
    place_controls();
}

// Centres the text column and lets the scroll view run from the column's left edge to the right
// edge of this view. With an editor width of 700 in a main view 1400 wide, w is 872, the margin is
// (1400 - 22 - 872) / 2 = 253, and the scroll view is 1147 wide.
void wm_EditorView::place_controls()
{
    const double W = width(), H = height();
    double w = wm_round(wm_MarkdownRenderer::shared_renderer()->editor_width() + 160 + 12);
    double L = 0;
    if (m_in_main_vc) {
        if (W < w)
            w = W;
        const double m = wm_round((W - 22 - w) / 2);
        L = m;
        auto *d = m_delegate.get();
        // With the library hidden the column starts at 50 or later, and what the left side gains
        // is taken from the width, so the right edge stays. At W = 900 and w = 872 the margin is
        // 3: L becomes 50 and w becomes 872 - 47 = 825, and both 3 + 872 and 50 + 825 end at 875.
        if (d && !d->editorview_libery_visible() && m < 50) {
            L = 50;
            w -= 50 - m;
        }
    } else {
        // Outside the main window 30 pixels are kept free in total: a view 600 wide gives a column
        // of 570 starting at 15.
        if (W - 30 < w)
            w = W - 30;
        L = wm_round((W - w) / 2);
    }
    m_scrollview->setGeometry(int(L), 0, int(W - L), int(H));
    m_editor->set_should_width(w);
    m_editor->place_controls();

    // The bar keeps its current y, so a resize neither reveals nor hides it.
    m_titlebar->setFrame(QRect(0, m_titlebar->y(), int(W), kTitleBarHeight));
    // The bar keeps the height its notice's lines need.
    m_notificationbar->setGeometry(0, m_notificationbar->y(), int(W), m_notificationbar->height());
    m_notificationbar->place_controls();
    if (m_scrollview->is_find_bar_visible())
        place_left_findbar();

    m_tip->setGeometry(0, int((H - 30) / 2), int(W), 30);
    // The button hangs below the tip and reads the tip's geometry, so the tip has to be placed
    // first.
    m_btn_newsheet->move(int((W - m_btn_newsheet->width()) / 2), m_tip->y() + m_tip->height());
    m_lock_imageview->move(int((W - m_lock_imageview->width()) / 2), int((H - m_lock_imageview->height()) / 2));
    m_muse_view->setGeometry(0, 0, int(W), int(H));
    m_muse_view->place_controls();
}

void wm_EditorView::place_left_findbar()
{
    // Behind the scroll view: it shows left of the column only.
    const QWidget *bar = m_scrollview->find_bar_view();
    // Copies the top and height of the real find bar across the whole width, so both look like one
    // strip. Without a find bar the height falls to 0.
    m_left_findbar->setFrame(QRect(0, bar ? bar->y() : 0, width(), bar ? bar->height() : 0));
}

// The calls form a pair around the relayout. An early return between them would leave scrolling
// disabled.
void wm_EditorView::place_controls_and_disable_scroll()
{
    m_editor->disable_scroll();
    place_controls();
    m_editor->enable_scroll();
}

double wm_EditorView::prefer_min_width() const
{
    // The same 172 pixels beside the text are used in place_controls and
    // scroll_view_prefer_client_width; the three have to change together.
    return wm_MarkdownRenderer::shared_renderer()->editor_width() + 160 + 12;
}

// Null while no sheet is bound, which is the case for an empty or a multiple selection, so callers
// have to test it.
wm_TextStorage *wm_EditorView::text_storage() const
{
    return m_editor && m_editor->sheet() ? m_editor->storage() : nullptr;
}

double wm_EditorView::get_editor_width() const
{
    return m_editor ? m_editor->should_width() + 30 : 30;
}

double wm_EditorView::get_editor_left() const
{
    // The editor starts at the scroll view's left edge.
    return 0;
}

// ---------------------------------------------------------------- theme

void wm_EditorView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_background);
}

void wm_EditorView::theme_changed()
{
    m_scrollview->theme_changed();
    m_left_findbar->theme_changed();
    m_find_bar->theme_changed();
    m_editor->theme_changed();
    m_titlebar->theme_changed();
    m_notificationbar->theme_changed();
    m_muse_view->theme_changed();
    // Read after the editor has taken the new theme; read earlier it would still be the old
    // colour.
    m_background = m_editor->background_color();
    update();

    wm_Colors *c = wm_Colors::shared_color();
    c->set_appearance_for_view(m_tip);
    QPalette pal = m_tip->palette();
    pal.setColor(QPalette::WindowText, c->sheet_card_empty_sheet_text());
    m_tip->setPalette(pal);

    m_btn_newsheet->set_normal_color(Qt::transparent);
    m_btn_newsheet->set_border_color(c->group_button_highlight_background());
    m_btn_newsheet->set_mouseover_color(c->group_button_highlight_background());
    m_btn_newsheet->set_mouseover_border_color(Qt::transparent);
    m_btn_newsheet->set_mousedown_color(c->group_button_mousedown_background());
    m_btn_newsheet->set_mousedown_border_color(Qt::transparent);
    // The colour is part of the title made here, so a new theme needs a new title and not just new
    // button colours.
    m_btn_newsheet->set_attributed_title(
        wm_Button::make_title(wm_localized(QStringLiteral("new_sheet")), wm_system_font(15), c->gray_text()));

    static_cast<LockImageView *>(m_lock_imageview)->set_image(c->lock_big());
    // The new lock image may have another size, so it has to be centred again.
    place_controls();
}

// Applies the new background and settles again what stands in the editor's place. A hidden editor
// shows either the lock or the tip, never both, and the button joins the tip only when its text is
// the one for no selected sheet. A visible editor hides all three.
void wm_EditorView::editor_color_changed()
{
    m_background = m_editor->background_color();
    update();
    if (!editor_visible()) {
        if (wm_Sheets::shared_sheets()->cur_groups_all_locked()) {
            m_tip->hide();
            m_btn_newsheet->hide();
            m_lock_imageview->show();
        } else {
            m_lock_imageview->hide();
            m_tip->show();
            m_btn_newsheet->setVisible(m_tip->text() == wm_localized(QStringLiteral("no_sheet_sel")));
        }
    } else {
        m_tip->hide();
        m_btn_newsheet->hide();
        m_lock_imageview->hide();
    }
    if (auto *d = m_delegate.get())
        d->editorview_color_changed(m_background);
}

// ---------------------------------------------------------------- binding

void wm_EditorView::clear_binding()
{
    // Shared by the empty and the multiple selection: neither has one text to show, so the current
    // sheet is cleared with empty strings and the editor lets go of its sheet.
    wm_NaviMgr::shared_mgr()->set_cur_sheet(QString(), QString());
    m_editor->hide();
    m_editor->set_sheet(nullptr);
    close_find_bar();
}

// One sheet is bound to the editor, several give a notice, and none gives the lock, the muse case,
// the notice with the new-sheet button, or nothing. No branch returns early, so the delegate is
// told and the list is marked ready in each case.
void wm_EditorView::set_sheets(const wm_SheetList &sheets)
{
    wm_NaviMgr *navi = wm_NaviMgr::shared_mgr();
    // Stays empty for several sheets and for an ordinary empty selection. The delegate then learns
    // what is on screen from the tip text and the lock flag.
    QString sheet_id;
    if (sheets.size() == 1) {
        const wm_SheetPtr &sheet = sheets.first();
        m_editor->show();
        m_editor->set_sheet(sheet);
        close_find_bar();
        navi->set_cur_sheet(sheet->guid(), sheet->content());
        if (m_in_main_vc)
            navi->update_statistics_vc({sheet->guid()});
        m_tip->hide();
        m_btn_newsheet->hide();
        m_lock_imageview->hide();
        sheet_id = sheet->guid();
    } else if (sheets.size() > 1) {
        clear_binding();
        QStringList guids;
        for (const wm_SheetPtr &s : sheets)
            guids.append(s->guid());
        if (m_in_main_vc)
            navi->update_statistics_vc(guids);
        m_tip->setText(wm_localized(QStringLiteral("multiple_sheets_sel")));
        m_tip->show();
        m_btn_newsheet->hide();
        m_lock_imageview->hide();
    } else {
        clear_binding();
        if (m_in_main_vc)
            m_close_statistics->arm(kCloseStatisticsMs, [this] { close_statistics(); });
        wm_Sheets *list = wm_Sheets::shared_sheets();
        const wm_GroupPtr single = list->cur_single_group();
        m_tip->hide();
        m_btn_newsheet->hide();
        m_lock_imageview->hide();
        // The order matters: a locked selection shows the lock even when it is the musing group.
        // While a new sheet is being created nothing is shown, since the notice for no sheet would
        // be replaced at once.
        if (list->cur_groups_all_locked()) {
            m_lock_imageview->show();
        } else if (single && single->guid() == QLatin1String("musing")) {
            sheet_id = QStringLiteral("muse");
        } else if (!list->creating_new_sheet()) {
            m_tip->setText(wm_localized(QStringLiteral("no_sheet_sel")));
            m_tip->show();
            m_btn_newsheet->show();
        }
    }
    // report_sheet reads the tip and the lock back from the widgets, so it comes after the
    // branches have set them. It also comes before the opening notice below, so a sheet still
    // being prepared is reported by its id with no tip text.
    report_sheet(sheet_id);
    // A sheet whose text is still being prepared (a large archive unpacking)
    // says so in the editor's place until the editor shows it.
    if (sheets.size() == 1 && !sheets.first()->content_prepared()) {
        // The sheet is already bound and only the editor is hidden. The handler for the prepared
        // content looks for exactly this tip text before it shows the editor again.
        m_editor->hide();
        m_tip->setText(wm_localized(QStringLiteral("sheet_opening")));
        m_tip->show();
    }
    navi->set_sheet_list_ready();
}

void wm_EditorView::report_sheet(const QString &sheet_id)
{
    if (auto *d = m_delegate.get())
        d->editorview_set_sheet(sheet_id, m_tip->isHidden() ? QString() : m_tip->text(), !m_lock_imageview->isHidden());
}

void wm_EditorView::nc_selected_sheets_refreshed(const QVariantMap &user_info)
{
    // A view outside the main window keeps its sheet whatever is selected in the list.
    if (!m_in_main_vc)
        return;
    // Cancelled before set_sheets, which may start the wait anew for an empty selection. The other
    // way round would drop the wait just started.
    m_close_statistics->cancel();
    set_sheets(user_info.value(QStringLiteral("sheets")).value<wm_SheetList>());
}

void wm_EditorView::close_statistics()
{
    if (m_in_main_vc)
        wm_NaviMgr::shared_mgr()->update_statistics_vc({});
}

bool wm_EditorView::close_statistics_pending() const
{
    return m_close_statistics->is_pending();
}

void wm_EditorView::refresh_for_options_changed()
{
    m_editor->refresh_for_options_changed();
    place_controls_and_disable_scroll();
}

void wm_EditorView::window_active()
{
    const wm_SheetPtr sheet = m_editor->sheet();
    if (!sheet || !sheet->content_ready())
        return;
    // Returning to the window is frequent and a sheet may be megabytes: with
    // nothing written to the sheets since the last look (here or by another
    // process) the shown text stands; otherwise the row's time tells whether
    // its text moved on, and only then is the text read and compared.
    const auto db = wm_DBSheets::shared_db();
    // The mark is taken before the rows are read. A write that lands during the reading changes
    // the mark, so the next activation looks again.
    const wm_DBCore::ChangeMark mark = db->change_mark();
    // The mark covers the store and not one sheet, so the guid is compared too: going from sheet A
    // to sheet B with no write in between still checks B.
    const bool unchanged = m_active_mark && *m_active_mark == mark && m_active_guid == sheet->guid();
    // Noted before the returns below, so a look that ends early is not repeated until something is
    // written or another sheet is shown.
    m_active_mark = mark;
    m_active_guid = sheet->guid();
    if (unchanged)
        return;
    const wm_Rows times =
        db->query_sql(QStringLiteral("SELECT update_time FROM sheets WHERE guid = ?"), {sheet->guid()});
    if (times.isEmpty())
        return;
    // Equal times mean the stored text has not moved on. A sheet without a valid time skips this
    // shortcut and goes on to the comparison of the texts.
    if (sheet->update_time().isValid() &&
        wm_DBCore::int_value(times.first().value(0)) == sheet->update_time().toMSecsSinceEpoch())
        return;
    const wm_SheetPtr stored = wm_Sheet::init_with_record(db->get_single_sheet(sheet->guid()));
    if (!stored || !stored->content_ready())
        return;
    // Edits go into the storage, so its text is the one on screen; content() stands in only when
    // there is no storage.
    const QString shown = sheet->text_storage() ? sheet->text_storage()->full_string() : sheet->content();
    if (shown == stored->content())
        return;
    // A stored text older than the shown one must not replace it: stored at 12:00:00 and shown
    // from 12:00:05, the shown text stays. Equal times, or a missing one, let the stored text
    // through.
    if (stored->update_time().isValid() && sheet->update_time().isValid() &&
        stored->update_time() < sheet->update_time())
        return;
    sheet->set_content(stored->content());
    // The time moves along with the text. With the old time left in place, the check of the times
    // above would find a difference again after the next write to any sheet.
    sheet->set_update_time(stored->update_time());
    m_editor->set_sheet_with_content_updated(sheet);
}

void wm_EditorView::window_inactive()
{
    m_editor->save();
}

void wm_EditorView::app_lost_focus()
{
    if (!editor_visible())
        return;
    // Saved first, so that the sync asked for next can find the latest text.
    m_editor->save();
    wm_APIScheduler::shared_scheduler()->set_need_sync_single_sheet();
}

void wm_EditorView::focus_editor()
{
    if (editor_visible())
        m_editor->setFocus(Qt::OtherFocusReason);
}

void wm_EditorView::new_sheet()
{
    auto *d = m_delegate.get();
    // The button is shown whenever no sheet is selected, but a sheet is made only when the
    // delegate says that the current list is empty. Without a delegate the click does nothing.
    if (d && d->editorview_current_empty_list())
        d->editorview_new_sheet();
}

void wm_EditorView::find()
{
    show_find_bar(wm_Editor::kShowFindInterface);
}

void wm_EditorView::find_replace()
{
    show_find_bar(wm_Editor::kShowReplaceInterface);
}

void wm_EditorView::show_find_bar(int tag)
{
    if (!editor_visible())
        return;
    // The find bar needs the top of the view, so both other bars leave it. mouse_moved keeps the
    // title bar away as long as the find bar is visible.
    m_titlebar->hide_me();
    m_notificationbar->hide_me();
    m_editor->perform_find_panel_action(tag);
}

void wm_EditorView::find_next()
{
    if (editor_visible())
        m_editor->perform_find_panel_action(wm_Editor::kNextMatch);
}

void wm_EditorView::find_previous()
{
    if (editor_visible())
        m_editor->perform_find_panel_action(wm_Editor::kPreviousMatch);
}

// Unlike the other find commands this one does not test for a visible editor: clear_binding calls
// it after hiding the editor, and the bar has to close then too.
void wm_EditorView::close_find_bar()
{
    m_editor->perform_find_panel_action(wm_Editor::kHideFindInterface);
}

void wm_EditorView::begin_slide()
{
    m_editor->begin_slide();
    m_muse_view->viewWillStartLiveResize();
    m_titlebar->hide_me();
}

void wm_EditorView::end_slide()
{
    // Hidden once more at the end, since a pointer move during the slide may have brought the
    // title bar back.
    m_titlebar->hide_me();
    m_muse_view->viewDidEndLiveResize();
    m_editor->end_slide();
}

// ---------------------------------------------------------------- pointer

bool wm_EditorView::eventFilter(QObject *watched, QEvent *event)
{
    // The move is only observed. The result comes from the base class, so the text still receives
    // the event, and the position is mapped because it arrives in the viewport's coordinates.
    if (event->type() == QEvent::MouseMove && watched == m_editor->viewport()) {
        auto *me = static_cast<QMouseEvent *>(event);
        mouse_moved(m_editor->viewport()->mapTo(this, me->position()));
    }
    return wm_BaseView::eventFilter(watched, event);
}

void wm_EditorView::mouseMoveEvent(QMouseEvent *event)
{
    mouse_moved(event->position());
    wm_BaseView::mouseMoveEvent(event);
}

// Reveals the title bar when the pointer enters the strip at the top. With W = 1000 the strip runs
// from 0 to 960, or from 140 to 960 when this view begins within 10 pixels of its parent's left
// edge. Nothing here hides the bar again.
void wm_EditorView::mouse_moved(const QPointF &pos)
{
    if (m_scrollview->is_find_bar_visible())
        return;
    // A notice that has slid in occupies the same place and takes precedence over the title bar.
    if (!m_notificationbar->isHidden() && m_notificationbar->y() >= -1)
        return;
    const QWidget *win = window();
    const double W = width();
    m_titlebar->set_left_margin(0);
    m_titlebar->set_right_margin(40);
    m_notificationbar->set_left_margin(0);
    m_notificationbar->set_right_margin(40);
    QRectF hot(0, 0, W - 40, 40);
    if (x() < 10) {
        hot = QRectF(140, 0, W - 180, 40);
        m_titlebar->set_left_margin(140);
        m_notificationbar->set_left_margin(140);
    }
    const bool full_screen = win && win->isFullScreen();
    // Only a bar that is fully away is brought in; one part of the way is left to its own
    // movement. In full screen it is not revealed from here.
    if (m_titlebar->y() <= -kTitleBarHeight && !full_screen && hot.contains(pos))
        m_titlebar->setFrame(QRect(0, 0, int(W), kTitleBarHeight));
}

void wm_EditorView::mousePressEvent(QMouseEvent *event)
{
    if (!wm_AppState::is_active() && window())
        window()->activateWindow();
    // A press the text ignores (Qt's text control leaves the right button
    // alone) comes back up to this view: it is not forwarded again, which
    // recursed without end.
    if (editor_visible() && m_editor->is_editable() && !m_forwarding_press) {
        // A press in the margin beside the column lands in the text.
        QWidget *vp = m_editor->viewport();
        QMouseEvent forwarded(event->type(), vp->mapFrom(this, event->position()), event->globalPosition(),
                              event->button(), event->buttons(), event->modifiers());
        m_forwarding_press = true;
        // sendEvent delivers before it returns, so the event on the stack and the flag both last
        // for the whole delivery. A posted event would outlive them.
        QApplication::sendEvent(vp, &forwarded);
        m_forwarding_press = false;
        m_editor->setFocus(Qt::MouseFocusReason);
    }
}

void wm_EditorView::wheelEvent(QWheelEvent *event)
{
    if (!editor_visible())
        return;
    QWidget *vp = m_editor->viewport();
    // Positions are mapped to the viewport while deltas, phase and source are passed on unchanged,
    // so a turn beside the column scrolls like one over the text.
    QWheelEvent forwarded(vp->mapFrom(this, event->position()), event->globalPosition(), event->pixelDelta(),
                          event->angleDelta(), event->buttons(), event->modifiers(), event->phase(),
                          event->inverted(), event->source());
    QApplication::sendEvent(vp, &forwarded);
}

void wm_EditorView::titlebar_mouse_entered()
{
    if (!editor_visible())
        return;
    // Saved on the first entry only. A second entry without an exit would save the false values
    // set below, and the exit would then leave the editor read-only.
    if (!m_titlebar_has_pointer) {
        m_saved_editable = m_editor->is_editable();
        m_saved_selectable = m_editor->is_selectable();
    }
    m_titlebar_has_pointer = true;
    m_editor->set_selectable(false);
    m_editor->set_editable(false);
}

void wm_EditorView::titlebar_mouse_exit()
{
    // Without an entry before it there are no saved values to restore, so a repeated exit changes
    // nothing.
    if (!editor_visible() || !m_titlebar_has_pointer)
        return;
    m_titlebar_has_pointer = false;
    m_editor->set_selectable(m_saved_selectable);
    m_editor->set_editable(m_saved_editable);
}

void wm_EditorView::titlebar_will_disappear()
{
    // A bar that goes away under the pointer counts as left; otherwise the editor would stay
    // read-only.
    titlebar_mouse_exit();
}

void wm_EditorView::notificationbar_button_click(const std::optional<QString> &) {}

// ---------------------------------------------------------------- notices

void wm_EditorView::show_notice(const QString &text, const QString &level, qint64 delay)
{
    m_notificationbar->show(text, level, std::nullopt, std::nullopt, delay);
}

void wm_EditorView::nc_space_full()
{
    wm_NaviMgr *navi = wm_NaviMgr::shared_mgr();
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime last = navi->last_shown_space_full();
    // The time lives in the shared manager, so several views receiving one notification show a
    // single notice. It moves only when a notice is shown: after one at 0 s, another at 2.9 s is
    // dropped and one at 3 s appears.
    if (last.isValid() && last.msecsTo(now) < 3000)
        return;
    navi->set_last_shown_space_full(now);
    show_notice(wm_localized(QStringLiteral("space_full")), QStringLiteral("error"), 4);
}

void wm_EditorView::nc_space_almost_full()
{
    show_notice(wm_localized(QStringLiteral("space_80percent")), QStringLiteral("warn"), 4);
}

void wm_EditorView::nc_upload_limited()
{
    wm_NaviMgr *navi = wm_NaviMgr::shared_mgr();
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime last = navi->last_shown_upload_limited();
    // The same 3 second limit with a time of its own, so a notice about space does not suppress
    // this one.
    if (last.isValid() && last.msecsTo(now) < 3000)
        return;
    navi->set_last_shown_upload_limited(now);
    show_notice(wm_localized(QStringLiteral("upload_limited")), QStringLiteral("error"), 4);
}

void wm_EditorView::nc_attachment_too_big()
{
    const QString size = wm_StringUtils::numberic_gmkb(kAttachmentLimitBytes, 0);
    // The localized text marks the place with %@, which QString::arg does not know, hence the
    // plain replacement.
    show_notice(wm_localized(QStringLiteral("image_too_big")).replace(QStringLiteral("%@"), size),
                QStringLiteral("error"), 4);
}

void wm_EditorView::nc_external_sheet_save_failed()
{
    if (m_in_main_vc)
        show_notice(wm_localized(QStringLiteral("external_sheet_save_failed")), QStringLiteral("error"), 5);
}

void wm_EditorView::editor_show_notification(const QString &text)
{
    show_notice(text, QStringLiteral("warn"), 4);
}

QString wm_EditorView::sheet_too_big_message(const QString &title)
{
    // Ten user-visible characters: the cut never splits a surrogate pair or
    // a combining sequence.
    QString shown = title;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, title);
    int graphemes = 0;
    qsizetype cut = -1;
    while (finder.toNextBoundary() >= 0) {
        ++graphemes;
        if (graphemes == 10)
            cut = finder.position();
        // The eleventh character only proves that the title is longer than ten; the rest of a long
        // title need not be walked.
        if (graphemes >= 11)
            break;
    }
    // A title of exactly ten characters stays whole, while "abcdefghijk" becomes "abcdefghij...".
    // An empty title finds no boundary and gives empty brackets.
    if (graphemes >= 11 && cut > 0)
        shown = title.left(cut) + QStringLiteral("...");
    // Both values go into one call of arg, which fills them in a single pass. With two chained
    // calls a title containing "%2" would be taken for a placeholder.
    return QStringLiteral("[%1]\n\n%2").arg(shown, wm_localized(QStringLiteral("sheet_toobig")));
}

void wm_EditorView::nc_sheet_too_big(const QVariantMap &user_info)
{
    const QString guid = user_info.value(QStringLiteral("guid")).toString();
    // Looked up by guid, since the sheet that is too big need not be the one in the editor.
    const QString content = wm_Sheets::shared_sheets()->get_sheets_content({guid});
    QString title = wm_Sheet::get_title_of_sheet_content(content);
    // The title without a path extension ("notes.md" reads "notes").
    const qsizetype dot = title.lastIndexOf(u'.');
    // A leading dot is no extension, so ".profile" stays whole. A space or slash after the last
    // dot means ordinary text: "v1.2 plan" is kept, while "notes.tar.md" loses only ".md".
    if (dot > 0 && !title.mid(dot).contains(u'/') && !title.mid(dot).contains(u' '))
        title.truncate(dot);
    show_alert(sheet_too_big_message(title), QString());
}

void wm_EditorView::show_alert(const QString &text, const QString &informative)
{
    auto *box = new QMessageBox(QMessageBox::Information, QString(), text, QMessageBox::NoButton, this);
    box->setInformativeText(informative);
    QPushButton *ok = box->addButton(wm_localized(QStringLiteral("ok")), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    box->setWindowModality(Qt::WindowModal);
    // open() returns at once and the box lives on after this function, so it deletes itself when
    // closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// ---------------------------------------------------------------- scroll view

void wm_EditorView::scroll_view_scrolling(wm_EditorScrollView *)
{
    m_editor->place_controls();
}

void wm_EditorView::scroll_view_findbar_height_changed()
{
    m_editor->place_controls();
    if (m_scrollview->find_bar_view())
        place_left_findbar();
    place_controls_and_disable_scroll();
}

// Shows or hides the strip beside the column together with the find bar, then lays everything out
// again. When the scroll view has no find bar, the strip is hidden and its height set to 0.
void wm_EditorView::scroll_view_findbar_visibled(bool visible)
{
    if (m_scrollview->find_bar_view()) {
        m_left_findbar->setVisible(visible);
        if (visible)
            m_left_findbar->update();
        place_left_findbar();
    } else {
        m_left_findbar->hide();
        m_left_findbar->setFrame(QRect(0, 0, width(), 0));
    }
    place_controls_and_disable_scroll();
}

// Gives the width for the scroll view's client and writes its left margin; margin is written on
// every path and must not be null. With an editor width of 700, W = 1400 gives 872 and margin 0, W
// = 904 gives m = 5, so 867 and margin 10, and W = 800 gives m = -11, so 800 - 21 = 779 and margin
// 10.
std::optional<double> wm_EditorView::scroll_view_prefer_client_width(double *margin)
{
    const double W = width();
    double w0 = wm_round(wm_MarkdownRenderer::shared_renderer()->editor_width() + 172);
    if (W < w0)
        w0 = W;
    const double m = wm_round((W - 22 - w0) / 2);
    auto *d = m_delegate.get();
    if (d && !d->editorview_libery_visible()) {
        *margin = 50;
        // With the library hidden the margin is fixed at 50 and 80 is taken off the width: 872 -
        // 80 = 792 at W = 1400, and 800 - 11 - 80 = 709 at W = 800.
        return (m < 0 ? w0 - std::abs(m) : w0) - 80;
    }
    if (m >= 10) {
        *margin = 0;
        return w0;
    }
    if (m >= 0) {
        *margin = 10;
        return w0 - m;
    }
    *margin = 10;
    return w0 - (std::abs(m) + 10);
}
