/*
 * Shows the stored versions of one sheet in a list beside a read-only preview, and puts the chosen
 * one back into the sheet or saves it as a new one. The first show builds everything through
 * view_did_load: the versions go into the model, the views are made, and a layout pass fits the
 * window's height and queues the selection of row 0. From then on each selection change sets the
 * buttons and fills the preview. Both buttons take the selected version first and act on it once
 * the alert is confirmed; the window deletes itself on close, so those callbacks hold it by
 * QPointer.
 */
#include "browser/wm_sheet_history_view_controller.h"

#include "browser/wm_alerts.h"
#include "browser/wm_count_text.h"
#include "textviews/wm_read_only_editor.h"
#include "editor/wm_editor_scroll_view.h"
#include "library/wm_sheets.h"
#include "platform/wm_localized.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_alpha.h"
#include "store/wm_db_history.h"
#include "sync/wm_api_scheduler.h"
#include "ui/controls/wm_label.h"
#include "ui/controls/wm_view.h"
#include "ui/themes/wm_colors.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace {
// The width is kept by every resize made here, while the height is just a starting value:
// view_did_layout replaces it with what the contents need.
constexpr int k_width = 900;
constexpr int k_height = 615;

// Scrolling in the preview redraws its decorations.
class PreviewScrolling : public wm_EditorScrollViewDelegate
{
public:
    explicit PreviewScrolling(wm_ReadOnlyEditor *editor) : m_editor(editor) {}
    void scroll_view_scrolling(wm_EditorScrollView *) override
    {
        if (m_editor)
            m_editor->refresh_after_scroll();
    }

private:
    // Goes null when the editor is destroyed, so a scroll reported after that does nothing.
    QPointer<wm_ReadOnlyEditor> m_editor;
};

} // namespace

// ---------------------------------------------------------------- rows

void wm_SheetHistoryListModel::set_list(const QList<wm_SheetHistoryPtr> &list)
{
    // The assignment has to stand between the two reset calls: an attached view drops its indexes
    // and selection at the reset and reads the rows anew.
    beginResetModel();
    m_list = list;
    endResetModel();
}

int wm_SheetHistoryListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: rows exist under the invalid root index, and a row has no children.
    return parent.isValid() ? 0 : int(m_list.size());
}

QVariant wm_SheetHistoryListModel::data(const QModelIndex &index, int role) const
{
    // A valid index has no negative row, so the upper bound is the one left to check.
    if (!index.isValid() || index.row() >= m_list.size())
        return {};
    const wm_SheetHistoryPtr &v = m_list.at(index.row());
    // A version that cannot be restored is the current text. It is given an invalid date on
    // purpose, which date_text turns into the "current version" caption.
    if (role == Qt::DisplayRole)
        return wm_SheetHistoryItemView::date_text(v->can_be_restored() ? v->update_time() : QDateTime());
    // The bare number; paint turns it into text with word_count_text.
    if (role == Qt::UserRole)
        return v->word_count();
    return {};
}

QString wm_SheetHistoryItemView::date_text(const QDateTime &date)
{
    if (!date.isValid())
        return wm_localized(QStringLiteral("current_version"));
    // Shown in the user's time zone, so the day can differ from the stored one: 23:30 UTC reads
    // 01:30 of the next day at UTC+2.
    return date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString wm_SheetHistoryItemView::word_count_text(qint64 word_count)
{
    // Clamped before the cast to unsigned, where -1 would become 18446744073709551615.
    return wm_CountText::words_with_caption(quint64(std::max<qint64>(0, word_count)));
}

QSize wm_SheetHistoryItemView::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), kRowHeight);
}

void wm_SheetHistoryItemView::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    auto *c = wm_Colors::shared_color();
    const bool selected = option.state & QStyle::State_Selected;
    const QRect r = option.rect;
    // 5 above, 50 of plate and 5 below make up kRowHeight; change them together. In a row 200 wide
    // the plate is 180 wide and the texts get 170.
    const QRectF plate(r.x() + 10, r.y() + 5, r.width() - 20, 50);
    // The view paints its rows with one painter, so the font, pen and render hint set here must
    // not leak into the next row.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (selected) {
        QPainterPath path;
        path.addRoundedRect(plate, 5, 5);
        p->fillPath(path, c->sheet_card_selected_focused_background());
    }
    const QFont date_font = wm_system_font(15);
    const QFont count_font = wm_system_font(13);
    const QFontMetricsF dm(date_font), cm(count_font);
    const double w = plate.width() - 10;
    p->setFont(date_font);
    p->setPen(selected ? c->sheet_card_selected_focused_text() : c->sheet_card_focused_text());
    const QString date = dm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, w);
    // drawText with a point takes the baseline, hence the ascent added to the top of the line.
    p->drawText(QPointF(plate.x() + 5, plate.y() + 5 + dm.ascent()), date);
    p->setFont(count_font);
    p->setPen(selected ? c->sheet_card_selected_focused_text() : c->gray_text());
    const QString count = cm.elidedText(word_count_text(index.data(Qt::UserRole).toLongLong()), Qt::ElideRight, w);
    // The second line starts 2 below the full height of the date line and adds its own font's
    // ascent.
    p->drawText(QPointF(plate.x() + 5, plate.y() + 5 + dm.height() + 2 + cm.ascent()), count);
    p->restore();
}

// ---------------------------------------------------------------- window

wm_SheetHistoryViewController::wm_SheetHistoryViewController(QWidget *parent)
    : QWidget(parent, Qt::Dialog)
{
    setObjectName(QStringLiteral("sheet_history_window"));
    // Blocks the parent window while this one is open, not the whole application.
    setWindowModality(Qt::WindowModal);
    // close() therefore ends the object's life; anything that may run later has to check a
    // QPointer first.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(k_width, k_height);
}

wm_SheetHistoryViewController::~wm_SheetHistoryViewController() = default;

const QList<wm_SheetHistoryPtr> &wm_SheetHistoryViewController::history_list() const
{
    // The method returns a reference, so before the model exists it needs an empty list that
    // outlives the call.
    static const QList<wm_SheetHistoryPtr> none;
    return m_model ? m_model->list() : none;
}

void wm_SheetHistoryViewController::view_did_load()
{
    // Both showEvent and select_row come through here, so a second call must leave the built views
    // alone.
    if (m_loaded)
        return;
    m_loaded = true;
    auto *c = wm_Colors::shared_color();
    setWindowTitle(wm_localized(QStringLiteral("version_history")));

    m_model = new wm_SheetHistoryListModel(this);
    if (!m_sheet_guid.isEmpty())
        m_model->set_list(wm_DBHistory::shared_db()->get_sheet_history(m_sheet_guid, true));
    // Decides once which side is seen: the list with the preview, or the "no history" label.
    const bool empty = m_model->rowCount() == 0;

    m_base_view = new wm_View(this);
    m_base_view->setObjectName(QStringLiteral("base_view"));
    m_base_view->set_background_color(c->window_background());

    m_title_text = new QLabel(m_base_view);
    m_title_text->setObjectName(QStringLiteral("title_text"));
    m_title_text->setTextFormat(Qt::RichText);
    m_title_text->setWordWrap(true);
    m_title_text->setOpenExternalLinks(true);
    m_title_text->setTextInteractionFlags(Qt::TextBrowserInteraction);
    m_title_text->setFont(wm_system_font(14));
    QPalette tp = m_title_text->palette();
    tp.setColor(QPalette::WindowText, c->gray_text());
    m_title_text->setPalette(tp);
    // The label reads its text as HTML, so the inserted name is escaped; a "&" in it goes in as
    // "&amp;".
    m_title_text->setText(wm_localized(QStringLiteral("version_history_tip"))
                              .replace(QStringLiteral("%@"), wm_alpha::revision_history_feature().toHtmlEscaped()));

    m_table_view = new QListView;
    m_table_view->setObjectName(QStringLiteral("table_view"));
    m_table_view->setModel(m_model);
    // A view does not take ownership of its item delegate; the table as parent deletes it.
    m_table_view->setItemDelegate(new wm_SheetHistoryItemView(m_table_view));
    m_table_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table_view->setFrameShape(QFrame::NoFrame);
    m_table_view->setUniformItemSizes(true);
    m_table_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table_view->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette lp = m_table_view->palette();
    lp.setColor(QPalette::Base, c->window_background());
    m_table_view->setPalette(lp);
    // setModel creates the selection model, so this connection must follow it, and another
    // setModel would need a new one. The slot uses the editor and the buttons unchecked; nothing
    // is selected until they are built.
    connect(m_table_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { table_selection_did_change(); });

    m_scroll_view = new wm_SheetHistoryViewScrollView(m_base_view);
    m_scroll_view->setObjectName(QStringLiteral("scroll_view"));
    m_scroll_view->setFrameShape(QFrame::NoFrame);
    m_scroll_view->set_item_view(m_table_view);
    m_scroll_view->setHidden(empty);

    m_editor_scrollview = new wm_EditorScrollView(m_base_view);
    m_editor_scrollview->setObjectName(QStringLiteral("editor_scrollview"));
    m_editor = new wm_ReadOnlyEditor;
    m_editor->refresh_for_options_changed();
    m_editor_scrollview->set_document_view(m_editor);
    // The scroll view gets a plain pointer, so the helper is deleted when the scroll view reports
    // its destruction. It must not go earlier, since scrolling calls into it.
    auto *scrolling = new PreviewScrolling(m_editor);
    m_editor_scrollview->set_action_delegate(scrolling);
    connect(m_editor_scrollview, &QObject::destroyed, this, [scrolling] { delete scrolling; });
    m_editor_scrollview->setHidden(empty);

    m_lbl_no_history = new wm_Label(m_base_view);
    m_lbl_no_history->setObjectName(QStringLiteral("lbl_no_history"));
    m_lbl_no_history->setFont(wm_system_font(15));
    m_lbl_no_history->setTextColor(c->sheet_card_empty_sheet_text());
    m_lbl_no_history->setString(wm_localized(QStringLiteral("no_history")));
    m_lbl_no_history->sizeToFit();
    m_lbl_no_history->setHidden(!empty);

    // The key is both the localized caption and the object name. The size is set here because
    // view_did_layout just moves the buttons and reads their width and height.
    auto make_button = [this](const QString &key, void (wm_SheetHistoryViewController::*action)()) {
        auto *b = new QPushButton(QStringLiteral("%1...").arg(wm_localized(key)), m_base_view);
        b->setObjectName(key);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
        b->resize(b->sizeHint().width() + 20, b->sizeHint().height());
        return b;
    };
    m_btn_restore = make_button(QStringLiteral("restore_sheet"), &wm_SheetHistoryViewController::restore_sheet);
    m_btn_saveas = make_button(QStringLiteral("save_new_sheet"), &wm_SheetHistoryViewController::save_new_sheet);

    // With no row selected yet both buttons start disabled.
    update_buttons_state();
    update_editor_state();
    // Built while the window may already be showing: the contents are shown
    // with it.
    m_base_view->show();
    // Needs every part made above and m_loaded set, so it comes last.
    view_did_layout();
}

void wm_SheetHistoryViewController::showEvent(QShowEvent *event)
{
    // Runs before the first placement, so height() below is already the height fitted to the
    // contents.
    view_did_load();
    QWidget::showEvent(event);
    if (!m_appeared) {
        m_appeared = true;
        place_over_main_window(height());
        // The window opened from the menu takes the keys at once: the list
        // of versions has them (arrows step through it, Escape closes).
        if (m_table_view && m_table_view->isVisible())
            m_table_view->setFocus(Qt::ActiveWindowFocusReason);
        else
            setFocus(Qt::ActiveWindowFocusReason);
    }
}

// A plain window, not a dialog: Escape is not Qt's cancel here, so it is
// taken as a dialog takes it.
void wm_SheetHistoryViewController::keyPressEvent(QKeyEvent *event)
{
    // Escape with a modifier held is passed on like any other key.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void wm_SheetHistoryViewController::place_over_main_window(int h)
{
    // With no main window, or when this is the main window itself, there is nothing to be placed
    // over: the size changes and the position stays.
    QWidget *main = wm_NaviMgr::shared_mgr()->main_window();
    if (!main || main == this) {
        resize(k_width, h);
        return;
    }
    // The vertical factor is 0.6 / 1.6 = 0.375 of the free height: a main window 1000 high and h =
    // 600 give an offset of 150, where the centre would give 200. A main window narrower than 900
    // gives a negative x offset, so this one sticks out equally on both sides.
    const QRect m = main->frameGeometry();
    // Slightly above the centre of the main window.
    setGeometry(m.x() + int((m.width() - k_width) * 0.5), m.y() + int((m.height() - h) / 1.6 * 0.6), k_width, h);
}

void wm_SheetHistoryViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // May arrive before the contents are built; view_did_layout then returns at once.
    view_did_layout();
}

void wm_SheetHistoryViewController::view_did_layout()
{
    if (!m_loaded)
        return;
    const int W = width(), H = height();
    m_base_view->setGeometry(0, 0, W, H);
    m_title_text->setGeometry(20, 50, W - 40, m_title_text->heightForWidth(W - 40));
    // QRect::bottom() is y + height - 1, hence the + 1 here and below. A title 40 high at y 50
    // ends at 89, so the list starts at 120, the buttons at 120 + 420 + 20 = 560, and with buttons
    // 32 high the window needs 607.
    const int list_y = m_title_text->geometry().bottom() + 1 + 30;
    m_scroll_view->setGeometry(0, list_y, 200, 420);
    m_table_view->setGeometry(0, 0, 200, m_scroll_view->viewport()->height());
    const int editor_x = m_scroll_view->geometry().right() + 1 + 5;
    m_editor_scrollview->setGeometry(editor_x, list_y, W - editor_x, 420);
    const QSize no = m_lbl_no_history->text_size();
    const int title_top = m_title_text->y();
    m_lbl_no_history->setGeometry((W - no.width()) / 2,
                                  title_top + ((H - title_top - m_title_text->height()) - no.height()) / 2,
                                  no.width(), no.height());
    const int buttons_y = m_editor_scrollview->geometry().bottom() + 1 + 20;
    m_btn_saveas->move(W - 30 - m_btn_saveas->width(), buttons_y);
    m_btn_restore->move(m_btn_saveas->x() - 10 - m_btn_restore->width(), buttons_y);

    // The window is as tall as its contents: 15 below the buttons.
    const int needed = m_btn_restore->geometry().bottom() + 1 + 15;
    // The resize brings a resize event and with it another pass, which finishes the work below.
    // This settles because the needed height depends on the width and the button sizes, not on H.
    if (needed != H) {
        if (m_appeared)
            place_over_main_window(needed);
        else
            resize(k_width, needed);
        return;
    }
    // Selecting is put off to the event loop so that it does not run inside a layout pass. The
    // selection is tested again there, because another row may have been chosen meanwhile.
    if (m_model->rowCount() > 0 && selected_row() < 0) {
        QPointer<wm_SheetHistoryViewController> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->selected_row() < 0)
                self->select_row(0);
        });
    }
}

// ---------------------------------------------------------------- selection

int wm_SheetHistoryViewController::selected_row() const
{
    // Before the window is loaded there is no table and so no selection.
    if (!m_table_view)
        return -1;
    const QModelIndexList rows = m_table_view->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void wm_SheetHistoryViewController::select_row(int row)
{
    // Loads first, so a row can be selected before the window is shown; a row out of range is
    // ignored.
    view_did_load();
    if (row < 0 || row >= m_model->rowCount())
        return;
    // Replaces the selection but leaves the view's current index where it was.
    m_table_view->selectionModel()->select(m_model->index(row), QItemSelectionModel::ClearAndSelect);
}

void wm_SheetHistoryViewController::table_selection_did_change()
{
    update_buttons_state();
    update_editor_state();
    const int row = selected_row();
    // When the selection is cleared the preview keeps the text it last showed.
    if (row >= 0 && !history_list().isEmpty())
        m_editor->set_content(history_list().at(row)->content());
}

void wm_SheetHistoryViewController::update_buttons_state()
{
    // Leaves out both -1, nothing selected, and row 0, the current text.
    const bool on = !history_list().isEmpty() && selected_row() > 0;
    m_btn_restore->setEnabled(on);
    m_btn_saveas->setEnabled(on);
}

void wm_SheetHistoryViewController::update_editor_state()
{
    // Shows the preview but does not hide it again; a window without versions keeps it hidden, as
    // view_did_load set it.
    if (selected_row() >= 0 && !history_list().isEmpty())
        m_editor_scrollview->show();
}

wm_SheetHistoryPtr wm_SheetHistoryViewController::restorable_selection() const
{
    // Asks the version itself instead of relying on the button state, so a direct call of
    // restore_sheet or save_new_sheet is held to the same rule.
    const int row = selected_row();
    if (row < 0 || row >= history_list().size())
        return nullptr;
    const wm_SheetHistoryPtr v = history_list().at(row);
    return v->can_be_restored() ? v : nullptr;
}

// ---------------------------------------------------------------- restore and save

void wm_SheetHistoryViewController::confirm(const QString &message_key, const QString &info_key,
                                            std::function<void()> confirmed)
{
    QPointer<wm_SheetHistoryViewController> self(this);
    QMessageBox *box = wm_Alerts::confirm(this, QStringLiteral("ok"), message_key, info_key, QMessageBox::Information,
                                          [self, confirmed = std::move(confirmed)] {
                                              if (self)
                                                  confirmed();
                                          });
    box->setObjectName(QStringLiteral("history_alert"));
    // The box needs its final size before the centring below can use it.
    box->adjustSize();
    // Centred across the window, a third of the way down.
    const QRect g = geometry();
    // For a window of 900 x 607 at (100, 100) and a box of 300 x 160 this gives x = 100 + 300 and
    // y = 100 + 447 / 3 = 249.
    box->move(g.x() + (g.width() - box->width()) / 2, g.y() + (g.height() - box->height()) / 3);
}

namespace {

QString with_final_line_feed(const QString &text)
{
    // "abc" becomes "abc\n"; an empty text and one that already ends in a line feed come back
    // unchanged.
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        return text + QLatin1Char('\n');
    return text;
}

} // namespace

void wm_SheetHistoryViewController::restore_sheet()
{
    // Taken at the click and captured, so the answer applies to this version even if the selection
    // has moved on.
    const wm_SheetHistoryPtr version = restorable_selection();
    if (!version)
        return;
    QPointer<wm_SheetHistoryViewController> self(this);
    confirm(QStringLiteral("restore_sheet"), QStringLiteral("restore_to_sheet"), [self, version] {
        if (!self)
            return;
        auto *d = self->m_delegate.get();
        // Without a delegate nothing can apply the version, so the window closes with the sheet
        // unchanged.
        if (!d) {
            self->close();
            return;
        }
        if (d->sheet_history_view_controller_restore(version)) {
            self->close();
            return;
        }
        // Not applied: the window stays, and says why.
        wm_Alerts::show_result(self, QStringLiteral("restore_sheet_failed"), true)
            ->setObjectName(QStringLiteral("restore_failed_alert"));
    });
}

void wm_SheetHistoryViewController::save_new_sheet()
{
    const wm_SheetHistoryPtr version = restorable_selection();
    if (!version)
        return;
    QPointer<wm_SheetHistoryViewController> self(this);
    confirm(QStringLiteral("save_new_sheet"), QStringLiteral("restore_to_new"), [self, version] {
        auto *sheets = wm_Sheets::shared_sheets();
        // Looked up after the confirmation, as the sheet may have gone by then; in that case
        // nothing is saved and the window stays open.
        const wm_SheetPtr sheet = sheets->sheet_by_guid(version->sheet_guid());
        if (!sheet)
            return;
        const QString text = with_final_line_feed(version->content());
        // An empty guid means that no sheet was made, and the window stays open. The flag passed
        // beside it is not looked at.
        sheets->new_sheet_with_selected_sheet(sheet, text, false, [self, text](bool, const QString &guid) {
            if (guid.isEmpty())
                return;
            // The upload check and the list reload concern the new sheet, so they run even if the
            // window has been closed meanwhile; just the close needs it alive.
            wm_APIScheduler::shared_scheduler()->set_need_check_attachments_upload(text);
            wm_Sheets::shared_sheets()->reload_sheets_with_select(guid);
            if (self)
                self->close();
        });
    });
}
