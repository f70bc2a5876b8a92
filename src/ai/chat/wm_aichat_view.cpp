/*
 * Runs the chat pane of one sheet, from loading its stored conversation to sending requests and
 * taking in their answers. reload() empties the pane, and show_chat(), at once or when the store
 * replies, sets m_cur_mode to the opening page with presets or to the conversation.
 * place_controls() lays out by that mode; an empty mode shows neither. A non-empty m_ai_key means
 * that an answer is awaited: it disables the input, shows the thinking line and picks which
 * answers concern this pane. Requests from the input box, the presets and ai_exec() meet in
 * do_ai_exec(), and their outcome comes back as another reload().
 */
#include "ai/chat/wm_aichat_view.h"

#include "ai/wm_ai.h"
#include "format/wm_markdown_exporter.h"
#include "format/wm_statistics.h"
#include "format/wm_table_reads.h"
#include "library/wm_sheet.h"
#include "library/wm_sheets.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db.h"
#include "store/wm_string_utils.h"
#include "ui/controls/wm_base_view.h"
#include "ui/themes/wm_colors.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <utility>

namespace {
const QString kChat = QStringLiteral("chat");
// Doubles as the sheet GUID of a chat without a sheet: count_sheet() looks up no text for it, and
// the layout disables the input's menu.
const QString kMuse = QStringLiteral("muse");
// The two values of m_cur_mode; it is empty while no chat is shown or one is still being loaded.
const QString kModeNew = QStringLiteral("new");
const QString kModeContexts = QStringLiteral("with_contexts");
// A sheet of at most 10 words gets the presets of an empty sheet.
constexpr quint64 kPresetWordStop = 11;

void set_label_color(QLabel *label, const QColor &color)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

// A preset's title: left-aligned, its first line 10 points in.
wm_AttributedString preset_title(const QString &text, const QColor &color)
{
    wm_AttributedString title =
        wm_Button::make_title(text, wm_system_font(14), color, wm_ParagraphStyle::Alignment::Left);
    wm_ParagraphStyle style;
    style.alignment = wm_ParagraphStyle::Alignment::Left;
    style.first_line_head_indent = 10;
    title.add_attribute(WM_ATTR_PARAGRAPH_STYLE, QVariant::fromValue(style), wm_Range(0, title.length()));
    return title;
}

QPixmap faded(const QImage &image, double alpha)
{
    if (image.isNull())
        return {};
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    // Without the same pixel ratio a 128 pixel image of ratio 2 would be drawn into the first 64
    // pixels each way, a quarter of the copy.
    out.setDevicePixelRatio(image.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setOpacity(alpha);
    p.drawImage(QPointF(0, 0), image);
    p.end();
    return QPixmap::fromImage(out);
}
} // namespace

wm_AIChatPresetButton::wm_AIChatPresetButton(const QString &ai_type, const QString &command, QWidget *parent)
    : wm_Button(parent), m_ai_type(ai_type), m_command(command)
{
}

wm_AIChatView::wm_AIChatView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("wm_AIChatView"));
    m_scroll_view = new QScrollArea(this);
    m_scroll_view->setObjectName(QStringLiteral("ai_chat_scroll"));
    m_scroll_view->setFrameShape(QFrame::NoFrame);
    m_scroll_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll_view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll_view->setWidgetResizable(false);
    m_scroll_view->viewport()->setAutoFillBackground(false);
    m_content_view = new QWidget;
    m_content_view->setAutoFillBackground(false);
    m_scroll_view->setWidget(m_content_view);
    // The scroll area fills its document with the window colour; the pane
    // paints its own background behind it.
    m_content_view->setAutoFillBackground(false);
    m_scroll_view->setAutoFillBackground(false);
    m_messages_view = new wm_AIMessagesView(m_content_view);
    m_messages_view->set_action_delegate(this);
    m_input_view = new wm_AIChatInputView(m_content_view);
    m_input_view->set_action_delegate(this);
    m_new_tip = new QLabel(wm_localized(QStringLiteral("chat_help")), m_content_view);
    m_new_tip->setObjectName(QStringLiteral("chat_help"));
    m_new_tip->setFont(wm_system_font(16));
    m_new_tip->setAlignment(Qt::AlignCenter);
    m_new_tip->setWordWrap(true);
    // The hint and the lock belong to the pane rather than to the content, since they show while
    // the scroll view is hidden.
    m_tip = new QLabel(this);
    m_tip->setObjectName(QStringLiteral("chat_hint"));
    m_tip->setFont(wm_system_font(15));
    m_tip->setAlignment(Qt::AlignCenter);
    m_tip->setWordWrap(true);
    m_tip->setTextInteractionFlags(Qt::NoTextInteraction);
    m_lock = new QLabel(this);
    m_lock->setObjectName(QStringLiteral("chat_lock"));
    m_lock->setAlignment(Qt::AlignCenter);
    for (QWidget *w : {static_cast<QWidget *>(m_scroll_view), m_content_view, static_cast<QWidget *>(m_messages_view),
                       static_cast<QWidget *>(m_input_view), static_cast<QWidget *>(m_new_tip),
                       static_cast<QWidget *>(m_tip), static_cast<QWidget *>(m_lock)})
        w->hide();
    m_content_view->show(); // shown inside the scroll view whenever that is
    place_controls();
    theme_changed();
    wm_NotificationCenter::shared_center()->add_observer(this, WM_STATISTICS_UPDATE_COUNT,
                                                         [this](const wm_Notification &) {
                                                             nc_statistics_update_count();
                                                         });
    // A count that waits on a table another thread reads is made again when
    // a reading ends (looked at every 25 ms, it woke the window forty times
    // a second while a large table was read). Queued always: a reading done
    // on this thread tells of it from inside a rendering.
    connect(
        wm_TableReads::shared(), &wm_TableReads::done, this,
        [this] {
            if (m_count_waiting)
                nc_statistics_update_count();
        },
        Qt::QueuedConnection);
}

wm_AIChatView::~wm_AIChatView()
{
    // The observer's callback holds a bare this, so it has to go before the object does.
    wm_NotificationCenter::shared_center()->remove_observer(this);
}

// ---------------------------------------------------------------- binding and reloading

void wm_AIChatView::set_sheet(const QString &sheet_guid, const QString &hint, bool locked)
{
    // The same sheet again keeps the conversation on show instead of loading it anew. An empty
    // GUID goes on, as the lock or the hint may have changed.
    if (!sheet_guid.isEmpty() && !m_sheet_guid.isEmpty() && sheet_guid == m_sheet_guid)
        return;
    m_sheet_guid = sheet_guid.isNull() ? QStringLiteral("") : sheet_guid;
    // The lock wins over the hint, and the hint's own words are not shown: it only picks the
    // branch. Both labels must be set before reload(), which loads a chat only when both are
    // hidden.
    if (locked) {
        m_lock->show();
        m_tip->hide();
    } else if (!hint.isEmpty()) {
        m_lock->hide();
        m_tip->setText(wm_localized(QStringLiteral("no_sheet_sel")));
        m_tip->show();
    } else {
        m_lock->hide();
        m_tip->hide();
    }
    reload();
}

// Returns whether the text has fewer than two characters, and puts into words a number that is
// good only for comparing with kPresetWordStop. If m_count_waiting is set on return, that number
// means nothing yet.
bool wm_AIChatView::count_sheet(quint64 *words)
{
    // Asked after every save, on the GUI thread: reading and counting a 5 MB
    // sheet whole to learn whether it holds a few words held the window
    // after typing, and a sheet of millions of empty lines held it seconds
    // after every key. At most the first kCountChars characters are counted;
    // a longer sheet without the words in them counts as holding them (its
    // presets are those of a sheet with text).
    constexpr qsizetype kCountChars = 65536;
    bool full_empty = true;
    quint64 chars = 0, count = 0;
    m_count_waiting = false;
    // Returns true once the text given decides the answer, and false when a longer head could
    // still change it.
    auto settle = [&](const QString &text, bool whole) {
        full_empty = text.size() < 2; // a head is never shorter than the whole text's two characters
        if (wm_Statistics::waits_for_table(QStringView(text).left(kCountChars))) {
            m_count_waiting = true;
            return true;
        }
        // Each line of a blank run is a paragraph the count parses, and
        // holds no words: a sheet of millions of empty lines had the 65,536
        // of its head parsed after every save (a fifth of a second). The
        // sizes that decide stay those of the text as it is.
        if (whole && text.size() <= kCountChars) {
            wm_Statistics::statistics(wm_MarkdownExporter::without_long_blank_runs(text), 0, kPresetWordStop, chars,
                                      count);
            return true;
        }
        if (wm_Statistics::statistics_of_head(wm_MarkdownExporter::without_long_blank_runs(text.left(kCountChars)), 0,
                                              kPresetWordStop, chars, count))
            return true;
        // The limit is reached without enough words found, so the count is set to 11 and the sheet
        // passes for one with text. A whole text of 70,000 characters can end here too, being over
        // 65,536.
        if (whole || text.size() >= kCountChars) {
            count = kPresetWordStop;
            return true;
        }
        return false;
    };
    wm_SheetPtr sheet;
    if (m_sheet_guid != kMuse)
        sheet = m_sheet_lookup ? m_sheet_lookup(m_sheet_guid)
                               : wm_Sheets::shared_sheets()->shown_sheet_by_guid(m_sheet_guid);
    // Text held by the sheet object goes first; the store is asked when there is no such sheet or
    // it holds no content. Without an open store, or for the muse chat, an empty text is settled.
    if (sheet && (sheet->text_storage() || !sheet->content().isNull())) {
        sheet->read_head(65536, settle);
    } else {
        QString content;
        if (m_sheet_guid != kMuse)
            if (const auto db = wm_DB::shared_db_if_open())
                content = db->get_content_of_sheet(m_sheet_guid);
        settle(content, true);
    }
    if (words)
        *words = count;
    return full_empty;
}

// Empties everything before asking the store, because the reply may come later and the pane must
// not show the previous sheet's chat meanwhile. With the lock or the hint on show, or without a
// sheet, it stays in this empty state.
void wm_AIChatView::reload()
{
    // An answer of an earlier reload still on its way is of no use now.
    ++m_reload_serial;
    m_messages.clear();
    m_messages_view->clear();
    remove_preset_buttons();
    m_ai_key.clear();
    for (QWidget *w : {static_cast<QWidget *>(m_scroll_view), static_cast<QWidget *>(m_messages_view),
                       static_cast<QWidget *>(m_input_view), static_cast<QWidget *>(m_new_tip)})
        w->hide();
    m_cur_mode.clear();
    m_input_view->set_for_empty_messages(false);
    // isHidden() tells whether the label itself was hidden; isVisible() would also be false while
    // a parent of the pane is hidden.
    if (m_lock->isHidden() && m_tip->isHidden() && !m_sheet_guid.isEmpty()) {
        wm_DBChats::ChatRow row;
        if (const auto db = wm_DBChats::shared_db_if_open()) {
            // Asked on every sheet shown: behind an import's writes the
            // store's queue is busy for seconds, and the pane waits for the
            // chat empty rather than the window.
            QPointer<wm_AIChatView> self(this);
            // This copy is compared when the reply arrives. If sheet A is asked for with serial 5
            // and sheet B is shown before the reply, the serial is 6 and A's chat is dropped.
            const quint64 serial = m_reload_serial;
            const bool now = db->get_chats_of_sheet_soon(m_sheet_guid, &row,
                                                         [self, serial](const wm_DBChats::ChatRow &later) {
                                                             // The reply goes through the main queue, since
                                                             // show_chat() touches widgets, and the weak pointer
                                                             // covers a pane deleted in the meantime.
                                                             wm_Dispatch::main_async([self, serial, later] {
                                                                 if (self && self->m_reload_serial == serial)
                                                                     self->show_chat(later);
                                                             });
                                                         });
            if (!now) {
                m_input_view->update_history();
                place_controls();
                return;
            }
        }
        show_chat(row);
        return;
    }
    m_input_view->update_history();
    place_controls();
}

// Expects the cleared state that reload() leaves, as messages are appended. A missing row, or a
// msg that does not parse, leaves the list empty, which leads to the opening page unless a key is
// set.
void wm_AIChatView::show_chat(const wm_DBChats::ChatRow &row)
{
    if (row) {
        const auto list = wm_StringUtils::array_from_json_str(row->value(QStringLiteral("msg")).toString());
        if (list)
            m_messages.append(wm_AI::clone_contexts_to_messages(*list));
        m_ai_key = row->value(QStringLiteral("ai_key")).toString();
    }
    quint64 words = 0;
    m_input_view->update_menu(count_sheet(&words));
    if (!m_ai_key.isEmpty())
        wm_AI::shared_ai()->check_ai_request(m_ai_key);
    auto rate_limit_tip = [this] {
        if (m_add_rate_limit_tip) {
            m_add_rate_limit_tip = false;
            add_rate_limited_tip();
        }
        if (m_add_pending_tip) {
            m_add_pending_tip = false;
            add_tip(wm_localized(QStringLiteral("chat_pending")));
        }
    };
    if (m_messages.isEmpty())
        rate_limit_tip();
    // A key without messages counts as a conversation as well, so that the thinking line has a
    // place.
    if (!m_messages.isEmpty() || !m_ai_key.isEmpty()) {
        m_cur_mode = kModeContexts;
        m_input_view->set_for_empty_messages(false);
        m_messages_view->set_messages(m_messages, m_sheet_guid == kMuse);
        m_should_be_bottom = true;
        rate_limit_tip();
    } else {
        m_cur_mode = kModeNew;
        m_input_view->set_for_empty_messages(true);
        // With 10 words the empty sheet's presets are chosen, with 11 the others. While the count
        // waits none are built; nc_statistics_update_count() does it once the number is there.
        m_using_presets_for_empty = words < kPresetWordStop;
        if (!m_count_waiting)
            update_presets();
    }
    m_input_view->update_history();
    place_controls();
}

// ---------------------------------------------------------------- presets

void wm_AIChatView::remove_preset_buttons()
{
    // A click on a preset can end here through do_ai_exec() and add_user_msg() while the button's
    // handler is still running, so the buttons are hidden now and deleted later.
    for (wm_AIChatPresetButton *b : std::as_const(m_preset_buttons)) {
        b->hide();
        b->deleteLater();
    }
    m_preset_buttons.clear();
}

void wm_AIChatView::update_presets()
{
    remove_preset_buttons();
    const wm_Colors *colors = wm_Colors::shared_color();
    const QVariantList presets = wm_AI::shared_ai()->load_presets(m_using_presets_for_empty);
    for (const QVariant &v : presets) {
        const QVariantMap p = v.toMap();
        auto *b = new wm_AIChatPresetButton(p.value(QStringLiteral("ai_type")).toString(),
                                            p.value(QStringLiteral("command")).toString(), m_content_view);
        b->setObjectName(QStringLiteral("chat_preset"));
        b->set_normal_color(colors->chat_preset_background());
        b->set_mouseover_color(colors->chat_preset_hover_background());
        b->set_action_delegate(this);
        b->set_normal_title(preset_title(QStringLiteral("%1 →").arg(p.value(QStringLiteral("text")).toString()),
                                         colors->chat_preset_text()));
        b->sizeToFit();
        b->show();
        m_preset_buttons.append(b);
    }
}

void wm_AIChatView::nc_statistics_update_count()
{
    if (m_sheet_guid.isEmpty())
        return;
    quint64 words = 0;
    m_input_view->update_menu(count_sheet(&words));
    if (m_cur_mode == kModeNew && !m_count_waiting) {
        const bool for_empty = words < kPresetWordStop;
        // Rebuilt only when the count crosses the limit or no buttons exist yet: going from 9 to
        // 10 words keeps them, from 10 to 11 swaps them.
        if (for_empty != m_using_presets_for_empty || m_preset_buttons.isEmpty()) {
            m_using_presets_for_empty = for_empty;
            update_presets();
        }
        place_controls();
    }
}

void wm_AIChatView::btn_click(wm_Button *btn)
{
    auto *preset = qobject_cast<wm_AIChatPresetButton *>(btn);
    if (!preset)
        return;
    const QString feature = wm_AI::shared_ai()->get_feature_id_by_ai_type(preset->ai_type());
    do_ai_exec(feature, QString(), QStringLiteral("/") + preset->command());
}

// ---------------------------------------------------------------- running AI actions

void wm_AIChatView::ai_exec(const QString &feature_id)
{
    // The binding or the consent that a request waited for is done: the
    // request goes on, unless the user has since changed what it asked.
    if (m_waiting && m_waiting->feature_id == feature_id && m_waiting->sheet_guid == m_sheet_guid &&
        m_input_view->get_enabled() && m_input_view->text() == m_waiting->box_text) {
        // Emptied before the request is tried again, because do_ai_exec() may store a new one if
        // it is refused once more.
        const Waiting waiting = *std::exchange(m_waiting, std::nullopt);
        aichat_inputview_exec_ai(waiting.feature_id, waiting.input_text, waiting.command_text);
        return;
    }
    m_waiting.reset();
    // These two need text from the user, so the input box is prepared instead of a request being
    // sent; brainstorming gets its command filled in at the front.
    if (feature_id == QLatin1String("ask_ai") || feature_id == QLatin1String("ai_brainstorm")) {
        if (!m_input_view->get_enabled())
            return;
        if (feature_id == QLatin1String("ai_brainstorm"))
            m_input_view->set_text(QStringLiteral("/%1 ").arg(wm_localized(QStringLiteral("ai_brainstorm"))));
        m_input_view->set_focus();
        m_input_view->place_controls();
        return;
    }
    do_ai_exec(feature_id, QString(), QStringLiteral("/") + wm_AI::shared_ai()->get_command_by_feature_id(feature_id));
}

// Returns true once a request has been given a key. The question joins the chat only after that,
// so a refused one is not shown as asked.
bool wm_AIChatView::do_ai_exec(const QString &feature_id, const QString &input_text, const QString &command_text)
{
    if (!wm_NaviMgr::shared_mgr()->will_commit_ai_request()) {
        add_rate_limited_tip();
        return false;
    }
    wm_AI *ai = wm_AI::shared_ai();
    QString key, shown;
    if (feature_id == QLatin1String("ask_ai")) {
        if (m_delegate) {
            // The contexts are taken from m_messages before the new question joins them; the
            // question itself travels as input_text.
            key = m_delegate->aichat_view_commit_chat(input_text, kChat, wm_AI::clone_messages_to_contexts(m_messages));
            shown = input_text;
        }
    } else if (m_delegate) {
        key = feature_id == QLatin1String("ai_brainstorm") ? m_delegate->aichat_view_commit_brainstorm(input_text, kChat)
                                                           : m_delegate->aichat_view_commit_ai(feature_id, kChat);
        shown = command_text;
    }
    if (key.isEmpty()) {
        // Refused for a missing prerequisite: its dialog is on its way.
        if (!wm_AI::check_mobile() || !wm_AI::check_ai_privacy())
            m_waiting = Waiting{feature_id, input_text, command_text, m_sheet_guid, m_input_view->text()};
        return false;
    }
    m_waiting.reset();
    const QString target = ai->get_result_at_by_ai_type(ai->get_ai_type_by_feature_id(feature_id), kChat);
    // For the chat the new key becomes m_ai_key, which starts the waiting state. For the editor
    // the present m_ai_key is passed on, so this request does not make the chat wait.
    if (target == kChat) {
        wm_AI::ai_thinking_in_sheet(m_sheet_guid, key, shown);
        add_user_msg(shown, key);
    } else if (target == QLatin1String("editor")) {
        // The answer goes into the sheet: the chat only records the command,
        // in its stored conversation too, so that it is still there when
        // the sheet is shown again.
        const QString command = ai->get_command_by_feature_id(feature_id);
        wm_AI::ai_command_in_sheet(m_sheet_guid, command, m_ai_key);
        add_user_msg(QStringLiteral("/") + command, m_ai_key);
        add_tip(wm_localized(QStringLiteral("chat_tips")));
    }
    return true;
}

void wm_AIChatView::aichat_inputview_exec_ai(const QString &feature_id, const QString &input_text,
                                             const QString &command_text)
{
    if (do_ai_exec(feature_id, input_text, command_text)) {
        m_input_view->set_text(QString());
        m_input_view->place_controls();
    } else {
        // The refused text stays in the box, selected, so that it can be sent again or typed over;
        // ai_exec() later compares the box with m_waiting.
        m_input_view->select_all();
        m_input_view->set_focus();
    }
}

void wm_AIChatView::switch_to_with_contexts()
{
    m_cur_mode = kModeContexts;
    m_new_tip->hide();
    remove_preset_buttons();
    m_input_view->set_for_empty_messages(false);
    // The input leaves the scrolled content for the pane, to stay at the bottom while the messages
    // scroll. setParent() hides a widget, hence the show().
    m_input_view->setParent(this);
    m_input_view->show();
}

void wm_AIChatView::add_user_msg(const QString &text, const QString &ai_key)
{
    // No chat is loaded, so the message is not added here: reload() brings the conversation from
    // the store.
    if (m_cur_mode.isEmpty()) {
        reload();
        return;
    }
    if (m_cur_mode == kModeNew)
        switch_to_with_contexts();
    const wm_AIMessage msg(QStringLiteral("user"), text);
    m_messages.append(msg);
    // Hidden until the layout pass shows it again, so that the new row is not seen before it has
    // its place.
    m_messages_view->hide();
    m_ai_key = ai_key;
    m_input_view->update_menu(count_sheet(nullptr));
    if (!m_ai_key.isEmpty())
        wm_AI::shared_ai()->check_ai_request(m_ai_key);
    m_messages_view->add_message(text, QStringLiteral("user"), msg.is_command(), m_sheet_guid == kMuse);
    m_input_view->update_history();
    m_should_be_bottom = true;
    place_controls();
}

void wm_AIChatView::add_tip(const QString &text)
{
    if (m_cur_mode == kModeNew)
        switch_to_with_contexts();
    // Without a mode there are no rows to add to, and the tip is dropped. A tip that is added goes
    // into m_messages and the view; it is not written to the store here.
    if (m_cur_mode != kModeContexts)
        return;
    m_messages.append(wm_AIMessage(QStringLiteral("tip"), text));
    m_messages_view->add_tip(text);
    m_input_view->update_history();
    m_should_be_bottom = true;
    place_controls();
}

void wm_AIChatView::add_rate_limited_tip()
{
    add_tip(wm_localized(QStringLiteral("request_more_times")));
}

// ---------------------------------------------------------------- answers

bool wm_AIChatView::answer_for_me(const QString &key) const
{
    // An empty key would otherwise match a chat that waits for nothing.
    return !key.isEmpty() && key == m_ai_key;
}

// The result is not handed over: the key only says that there is something new, and reload() reads
// the conversation from the store again.
void wm_AIChatView::ai_got_result(const QString &key)
{
    if (answer_for_me(key))
        reload();
}

void wm_AIChatView::ai_not_exists(const QString &key)
{
    if (answer_for_me(key))
        reload();
}

void wm_AIChatView::ai_pending(const QString &key)
{
    // The request was dropped with a notice: the chat shows the question
    // unanswered, with a tip, and typing is on again.
    if (!answer_for_me(key))
        return;
    // A flag is used because reload() clears the rows and may get its chat only later; a tip added
    // now would be lost.
    m_add_pending_tip = true;
    reload();
}

void wm_AIChatView::ai_ratelimited(const QString &key)
{
    if (!answer_for_me(key))
        return;
    m_add_rate_limit_tip = true;
    reload();
}

void wm_AIChatView::ai_err(const QString &key)
{
    if (answer_for_me(key))
        reload();
}

void wm_AIChatView::ai_messages_view_insert_to_sheet(const QString &text, bool html)
{
    if (m_delegate)
        m_delegate->aichat_view_insert_to_sheet(text, html);
}

void wm_AIChatView::clear_chat()
{
    if (const auto db = wm_DB::shared_db_if_open())
        db->clear_chat(m_sheet_guid);
    reload();
}

QMenu *wm_AIChatView::context_menu()
{
    if (m_cur_mode != kModeContexts)
        return nullptr;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("ai_chat_context_menu"));
    menu->addAction(wm_localized(QStringLiteral("clear_chat")), this, &wm_AIChatView::clear_chat);
    return menu;
}

void wm_AIChatView::contextMenuEvent(QContextMenuEvent *event)
{
    if (m_scroll_view->geometry().contains(event->pos()))
        if (QMenu *menu = context_menu()) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(event->globalPos());
        }
    event->accept();
}

// ---------------------------------------------------------------- layout

void wm_AIChatView::place_controls()
{
    // Placing the controls can lead back here, for example through a resize. The nested call
    // leaves a note and returns, and the outer one repeats the pass until one ends with no note.
    if (m_is_placing_controls) {
        m_needs_place_controls = true;
        return;
    }
    m_is_placing_controls = true;
    do {
        m_needs_place_controls = false;
        one_layout_pass();
    } while (m_needs_place_controls);
    m_is_placing_controls = false;
}

void wm_AIChatView::one_layout_pass()
{
    const int W = width(), H = height();
    // The input's height may change several times within the pass, so its callback is held back
    // until the matching end call on the last line; the two must stay paired.
    m_input_view->begin_ignore_adjust_height_callback();
    m_lock->setGeometry(0, 0, W, H);
    m_tip->setGeometry(0, (H - 30) / 2, W, 30);
    const bool waiting = !m_ai_key.isEmpty();
    if (m_cur_mode == kModeNew) {
        if (m_input_view->parentWidget() != m_content_view)
            m_input_view->setParent(m_content_view);
        m_scroll_view->show();
        const int help_h = m_new_tip->heightForWidth(std::max(1, W - 40));
        m_new_tip->setGeometry(20, 200, W - 40, help_h);
        m_new_tip->show();
        m_input_view->set_for_empty_messages(true);
        // The height depends on the width, so the width is set first with the old height, and then
        // the height that results. QRect's bottom() is one less than the edge: a help text 40 high
        // at y 200 puts the input at 270.
        m_input_view->setGeometry(20, m_new_tip->geometry().bottom() + 1 + 30, W - 40, m_input_view->height());
        m_input_view->place_controls();
        m_input_view->setGeometry(20, m_new_tip->geometry().bottom() + 1 + 30, W - 40,
                                  int(m_input_view->should_height()));
        m_input_view->place_controls();
        m_input_view->set_enabled(!waiting);
        m_input_view->show();
        int y = m_input_view->geometry().bottom() + 1 + 20;
        // Buttons are 40 high and 50 apart. With the input ending at 330, three presets start at
        // 350, 400 and 450, and the content is 520 high.
        for (wm_AIChatPresetButton *b : std::as_const(m_preset_buttons)) {
            b->sizeToFit();
            b->setGeometry(m_input_view->x(), y, b->width() + 20, 40);
            y += 50;
        }
        m_scroll_view->setGeometry(0, 0, W, H);
        m_content_view->resize(W, y + 20);
    } else if (m_cur_mode == kModeContexts) {
        if (m_input_view->parentWidget() != this)
            m_input_view->setParent(this);
        m_input_view->set_for_empty_messages(false);
        m_input_view->resize(W - 20, m_input_view->height());
        m_input_view->place_controls();
        const int h = int(m_input_view->should_height());
        // The input is pinned to the pane's bottom: for H 600 and a height of 50 it starts at 540,
        // which is also where the scroll view set below ends.
        m_input_view->setGeometry(10, H - h - 10, W - 20, h);
        m_input_view->place_controls();
        m_input_view->set_enabled(!waiting);
        m_input_view->show();
        // Decided before the messages are placed, because the thinking line adds to their height.
        if (waiting)
            m_messages_view->start_thinking();
        else
            m_messages_view->stop_thinking();
        m_messages_view->place_controls(W - 20);
        m_messages_view->setGeometry(10, 20, W - 20, int(m_messages_view->should_height()));
        m_scroll_view->setGeometry(0, 0, W, H - m_input_view->height() - 10);
        m_content_view->resize(W, m_messages_view->height() + 25);
        if (m_should_be_bottom) {
            m_should_be_bottom = false;
            // The scroll area may not have updated its bar for the new sizes yet, so the range is
            // set by hand first, or the value would be cut to the old maximum. Content of 900 in a
            // viewport of 540 gives 360.
            m_scroll_view->verticalScrollBar()->setRange(0, std::max(0, m_content_view->height() -
                                                                            m_scroll_view->viewport()->height()));
            m_scroll_view->verticalScrollBar()->setValue(m_scroll_view->verticalScrollBar()->maximum());
        }
        m_scroll_view->show();
        m_messages_view->show();
    }
    if (m_sheet_guid == kMuse) {
        m_input_view->disable_menu();
    } else {
        m_input_view->enable_menu();
        if (waiting)
            m_input_view->disable_history();
    }
    m_input_view->place_controls();
    m_input_view->end_ignore_adjust_height_callback();
}

void wm_AIChatView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place_controls();
}

void wm_AIChatView::end_slide()
{
    m_input_view->end_slide();
}

// ---------------------------------------------------------------- colours

void wm_AIChatView::theme_changed()
{
    wm_Colors *colors = wm_Colors::shared_color();
    colors->set_appearance_for_view(m_tip);
    set_label_color(m_tip, colors->sheet_card_empty_sheet_text());
    m_lock->setPixmap(faded(colors->lock_big(), 0.15));
    set_label_color(m_new_tip, colors->editor_text());
    m_input_view->theme_changed();
    m_messages_view->theme_changed();
    for (wm_AIChatPresetButton *b : std::as_const(m_preset_buttons)) {
        b->set_normal_color(colors->chat_preset_background());
        b->set_mouseover_color(colors->chat_preset_hover_background());
        // The text is taken from the old title, arrow included, so the presets need not be loaded
        // again.
        b->set_normal_title(preset_title(b->normal_title().string(), colors->chat_preset_text()));
    }
    // The message rows have had their text set again and must be measured anew.
    if (m_cur_mode == kModeContexts)
        place_controls();
    update();
}

void wm_AIChatView::app_got_focus()
{
    m_app_focusing = true;
    update();
}

void wm_AIChatView::app_lost_focus()
{
    m_app_focusing = false;
    update();
}

void wm_AIChatView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const wm_Colors *colors = wm_Colors::shared_color();
    p.fillRect(rect(), m_app_focusing ? colors->library_app_got_focus_background()
                                      : colors->library_app_lost_focus_background());
}
