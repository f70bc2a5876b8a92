/*
 * Lays out, paints and runs a command popup: AI entries, a grid of formatting icons and insert
 * commands, or in their place the sub list of one entry. State lives in the selected key, a stack
 * of open sub lists and the context flags. place_controls turns that state into two flat lists,
 * m_shapes for paintEvent to draw and m_item_areas for the mouse and arrow keys to search, so it
 * has to run after a change of state before the change shows. Choosing an entry either pushes its
 * sub list or tells the delegate; cancelling pops one list, or asks the delegate to close when
 * none is open. AI data comes through replaceable hooks.
 */
#include "editor/wm_insight_view.h"

#include "ai/wm_ai.h"
#include "platform/wm_app_state.h"
#include "platform/wm_localized.h"
#include "store/wm_image_utils.h"
#include "ui/themes/wm_colors.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// In pixels. Six cells fit the width: the last starts at 5 + 5 * 34 = 175 and ends at 202 of 220.
// Rows are 24 high but 29 apart, so 5 pixels between two of them belong to neither.
constexpr double kWidth = 220;
constexpr double kRowHeight = 24;
constexpr double kRowStep = kRowHeight + 5;
constexpr double kCellStep = 34, kCellWidth = 27;
constexpr int kCellsPerRow = 6;

// A function-local static, so the defaults are built at first use and not during static
// initialisation. Each view copies the hooks when it is constructed.
wm_InsightAIHooks &installed_hooks()
{
    static wm_InsightAIHooks hooks = wm_InsightAIHooks::defaults();
    return hooks;
}

bool is_separator(const QString &key) { return key == QLatin1String("-"); }

} // namespace

// The lambdas fetch the shared AI object at each call and keep no pointer to it.
wm_InsightAIHooks wm_InsightAIHooks::defaults()
{
    wm_InsightAIHooks h;
    h.menu_items = [](bool full_empty, bool at_empty) {
        return wm_AI::shared_ai()->get_ai_menuitems_with_full_empty(full_empty, at_empty, true);
    };
    h.sub_items = [](const QString &key) { return wm_AI::shared_ai()->get_ai_sub_menuitems(key); };
    h.chat_ai_is_thinking = [] { return wm_AI::shared_ai()->chat_ai_is_thinking(); };
    // A feature without an AI type gives a null string, which differs from "chat", so item_enable
    // leaves such an entry enabled.
    h.result_at = [](const QString &key) {
        wm_AI *ai = wm_AI::shared_ai();
        const QString type = ai->get_ai_type_by_feature_id(key);
        return type.isEmpty() ? QString() : ai->get_result_at_by_ai_type(type, QStringLiteral("editor"));
    };
    return h;
}

// Reaches views constructed afterwards; an existing view keeps the copy it took.
void wm_InsightView::set_ai_hooks(wm_InsightAIHooks hooks)
{
    installed_hooks() = std::move(hooks);
}

// The order is the display order, six to a row, here 6, 6 and 5. Each key needs the "kb_" prefix,
// since is_grid tells cells from list rows by it, and is also the name of the cell's icon.
const QStringList &wm_InsightView::grid_keys()
{
    static const QStringList keys{
        QStringLiteral("kb_heading1"),      QStringLiteral("kb_heading2"),      QStringLiteral("kb_heading3"),
        QStringLiteral("kb_heading4"),      QStringLiteral("kb_unordered_list"), QStringLiteral("kb_ordered_list"),
        QStringLiteral("kb_bold"),          QStringLiteral("kb_emphasis"),      QStringLiteral("kb_delete"),
        QStringLiteral("kb_marked"),        QStringLiteral("kb_comment"),       QStringLiteral("kb_code"),
        QStringLiteral("kb_quote_block"),   QStringLiteral("kb_comment_block"), QStringLiteral("kb_code_block"),
        QStringLiteral("kb_sep"),           QStringLiteral("kb_escape"),
    };
    return keys;
}

// key_end names the last key here outright, so a new last entry has to be changed there too.
const QStringList &wm_InsightView::insert_keys()
{
    static const QStringList keys{QStringLiteral("insert_image"), QStringLiteral("insert_link"),
                                  QStringLiteral("insert_table"), QStringLiteral("insert_footnote"),
                                  QStringLiteral("insert_date")};
    return keys;
}

// Gives the name of the icon at a row's right end, or a null string for no icon. The choice comes
// from these fixed sets and not from sub_items, so a new entry needs its key added to one of them
// to show a hint.
QString wm_InsightView::hint_for(const QString &key)
{
    static const QSet<QString> next{"lumra_ai", "ai_polish", "ai_changetone", "ai_changestyle_selfmedia",
                                    "ai_adjust", "ai_translate"};
    static const QSet<QString> enter{
        "ask_ai", "ai_brainstorm", "ai_polish_light", "ai_polish_deep", "ai_polish_poetic", "ai_polish_concise",
        "insert_image", "insert_link", "insert_table", "insert_footnote", "insert_date", "ai_changestyle_formal",
        "ai_changestyle_narrative", "ai_changestyle_humor", "ai_changestyle_marketing",
        "ai_changestyle_storytelling", "ai_changestyle_gzh", "ai_changestyle_xhs", "ai_changestyle_dy",
        "ai_changestyle_bz", "ai_shorten", "ai_expand", "ai_extend", "ai_outline", "ai_summary", "ai_fixspelling",
        "ai_translate_eng", "ai_translate_kor", "ai_translate_chs", "ai_translate_jap", "ai_translate_spa",
        "ai_translate_fra", "ai_translate_por", "ai_translate_ger", "ai_translate_ita", "ai_translate_nld",
        "ai_translate_ind", "ai_review", "chat_shendu"};
    if (next.contains(key))
        return QStringLiteral("kb_next");
    if (enter.contains(key))
        return QStringLiteral("kb_enter");
    return QString();
}

// The hooks are copied first because the menu lists below are fetched through them. Those lists
// are fetched once, so a later change in what menu_items returns does not reach this view.
wm_InsightView::wm_InsightView(const QRect &frame, QWidget *parent) : QWidget(parent), m_hooks(installed_hooks())
{
    setGeometry(frame);
    setObjectName(QStringLiteral("insight_view"));
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    m_item_areas.reserve(3);
    m_cur_sel_key = QStringLiteral("lumra_ai");
    m_ai_items = m_hooks.menu_items(false, false);
    m_ai_items_full_empty = m_hooks.menu_items(true, false);
    m_ai_items_at_empty = m_hooks.menu_items(false, true);
    m_ai_items_enough = {QStringLiteral("ai_polish"), QStringLiteral("ai_changetone"), QStringLiteral("ai_review")};
    // The popup's window never takes the keyboard, so clicks that another
    // window receives over the view are caught here; it ends with the view.
    qApp->installEventFilter(this);
    place_controls();
    theme_changed();
}

wm_InsightView::~wm_InsightView() = default;

// ---- context ---------------------------------------------------------------------

void wm_InsightView::update_at_empty(bool at_empty, bool full_empty, bool enough)
{
    m_at_empty = at_empty;
    m_full_empty = full_empty;
    m_enough = enough;
    m_without_ai = false;
    set_sel_key(QStringLiteral("lumra_ai"), {});
    place_controls();
}

// Leaves out the AI section, so the grid comes first and its first cell takes the selection. The
// next update_at_empty brings the section back.
void wm_InsightView::update_without_ai()
{
    m_without_ai = true;
    set_sel_key(QStringLiteral("kb_heading1"), {});
    place_controls();
}

// The flags overlap, so their order matters: a fully empty document wins over an empty spot, and
// both win over enough text.
QStringList wm_InsightView::context_ai_items() const
{
    if (m_full_empty)
        return m_ai_items_full_empty;
    if (m_at_empty)
        return m_ai_items_at_empty;
    if (m_enough)
        return m_ai_items_enough;
    return m_ai_items;
}

QStringList wm_InsightView::sub_items(const QString &key) const
{
    return m_hooks.sub_items ? m_hooks.sub_items(key) : QStringList();
}

// While the chat AI is thinking, ask_ai and ai_brainstorm are off, and so is an entry whose result
// goes to "chat"; others stay on. A hook that is not set counts as not thinking, or as no
// objection. Empty keys and separators can't be chosen.
bool wm_InsightView::item_enable(const QString &key) const
{
    if (key.isEmpty() || is_separator(key))
        return false;
    const bool thinking = m_hooks.chat_ai_is_thinking && m_hooks.chat_ai_is_thinking();
    if (key == QLatin1String("ask_ai") || key == QLatin1String("ai_brainstorm"))
        return !thinking;
    if (!thinking || !m_hooks.result_at)
        return true;
    return m_hooks.result_at(key) != QLatin1String("chat");
}

// Selects key if it is enabled, else the first enabled one of other_selects, else nothing. With an
// empty other_selects a disabled key therefore clears the selection, as when the mouse moves over
// a disabled row.
void wm_InsightView::set_sel_key(const QString &key, const QStringList &other_selects)
{
    if (item_enable(key)) {
        m_cur_sel_key = key;
        return;
    }
    for (const QString &k : other_selects) {
        if (item_enable(k)) {
            m_cur_sel_key = k;
            return;
        }
    }
    m_cur_sel_key = QString();
}

// ---- keyboard -----------------------------------------------------------------------

qsizetype wm_InsightView::index_of_sel() const
{
    // Null means no selection. A key that is not in the layout now shown also gives -1, and the
    // arrow keys then start again from default_key().
    if (m_cur_sel_key.isNull())
        return -1;
    for (qsizetype i = 0; i < m_item_areas.size(); ++i)
        if (m_item_areas.at(i).key == m_cur_sel_key)
            return i;
    return -1;
}

// Out of range is false, so callers may probe i - 1 or i + kCellsPerRow without checking bounds.
bool wm_InsightView::is_grid(qsizetype i) const
{
    return i >= 0 && i < m_item_areas.size() && m_item_areas.at(i).key.startsWith(QLatin1String("kb_"));
}

// Looks at i itself first, then moves by step, 1 or -1. An i already out of range gives -1, which
// select_index turns into no selection.
qsizetype wm_InsightView::nearest_enabled(qsizetype i, int step) const
{
    for (; i >= 0 && i < m_item_areas.size(); i += step)
        if (enabled_at(i))
            return i;
    return -1;
}

// Does not ask whether the entry is enabled; callers that care pass an index from nearest_enabled.
void wm_InsightView::select_index(qsizetype i)
{
    m_cur_sel_key = i >= 0 && i < m_item_areas.size() ? m_item_areas.at(i).key : QString();
}

void wm_InsightView::wrap_up()
{
    select_index(nearest_enabled(m_item_areas.size() - 1, -1));
}

void wm_InsightView::wrap_down()
{
    select_index(nearest_enabled(0, 1));
}

// Ends the hover look, as the highlight colours differ between mouse and keyboard, and lays out
// again so that the new selection is drawn.
void wm_InsightView::after_key()
{
    m_mouse_moving = false;
    place_controls();
}

// Works on indexes in m_item_areas, where rows and cells follow each other in display order. For
// example, with four AI rows the grid is 4 to 20 and the insert rows are 21 to 25.
void wm_InsightView::key_up()
{
    const qsizetype i = index_of_sel();
    if (i < 0) {
        set_sel_key(default_key(), {});
    } else if (is_grid(i)) {
        // A row above is assumed when the five entries before i are cells too. With the grid
        // starting at 4, the sixth cell (9) passes and goes to 9 - 6 = 3, the last AI row; the
        // fifth (8) fails, as 3 is no cell. With the grid starting at 0, the sixth cell has i - 6
        // = -1 and takes the other branch.
        bool row_above = i >= 5;
        for (qsizetype k = 1; k <= 5 && row_above; ++k)
            row_above = is_grid(i - k);
        if (row_above && i - 6 >= 0) {
            // The cell above, or the entry just before the grid as it is.
            set_sel_key(m_item_areas.at(i - 6).key, {});
        } else {
            // From the first row, step back over the cells to the entry before the grid. Without
            // one, j ends at -1 and the selection wraps to the last enabled entry.
            qsizetype j = i - 1;
            while (j >= 0 && is_grid(j))
                --j;
            const qsizetype e = j >= 0 ? nearest_enabled(j, -1) : -1;
            if (e >= 0)
                select_index(e);
            else
                wrap_up();
        }
    } else if (i == 0) {
        wrap_up();
    } else if (is_grid(i - 1)) {
        qsizetype first = i - 1;
        while (first - 1 >= 0 && is_grid(first - 1))
            --first;
        // Going up into the grid lands on the first cell of its last row: with 17 cells the last
        // is number 16, and 16 / 6 * 6 = 12, kb_quote_block.
        select_index(first + ((i - 1 - first) / kCellsPerRow) * kCellsPerRow);
    } else {
        const qsizetype e = nearest_enabled(i - 1, -1);
        if (e >= 0)
            select_index(e);
        else
            wrap_up();
    }
    after_key();
}

void wm_InsightView::key_down()
{
    const qsizetype i = index_of_sel();
    if (i < 0) {
        set_sel_key(default_key(), {});
    } else if (is_grid(i)) {
        // Where no cell lies directly below, the selection leaves the grid even if a shorter row
        // follows: from kb_code (cell 11) the target would be 17, past the last cell 16, so
        // insert_image is next.
        if (is_grid(i + kCellsPerRow)) {
            select_index(i + kCellsPerRow);
        } else {
            qsizetype j = i + 1;
            while (j < m_item_areas.size() && is_grid(j))
                ++j;
            if (j < m_item_areas.size())
                select_index(j);
            else
                wrap_down();
        }
    } else {
        const qsizetype e = nearest_enabled(i + 1, 1);
        if (e >= 0)
            select_index(e);
        else
            wrap_down();
    }
    after_key();
}

// In the grid this moves one cell back, across row ends too, and stops at the first. On a list row
// it closes an open sub list; cancel lays out by itself, hence the early return.
void wm_InsightView::key_left()
{
    const qsizetype i = index_of_sel();
    if (i < 0) {
        set_sel_key(default_key(), {});
    } else if (is_grid(i)) {
        if (is_grid(i - 1))
            select_index(i - 1);
    } else if (m_menus_stack.count() > 0) {
        cancel();
        return;
    }
    after_key();
}

// In the grid this moves one cell on and stops at the last. On a list row it acts only if the
// entry has a sub list, so the key never carries out a command.
void wm_InsightView::key_right()
{
    const qsizetype i = index_of_sel();
    if (i < 0) {
        set_sel_key(default_key(), {});
    } else if (is_grid(i)) {
        if (is_grid(i + 1))
            select_index(i + 1);
    } else if (!sub_items(m_cur_sel_key).isEmpty()) {
        selected_item();
        return;
    }
    after_key();
}

void wm_InsightView::key_home()
{
    // In a sub list Home goes to its first enabled row; in the main list, or with nothing
    // selected, it goes to default_key().
    if (m_menus_stack.count() > 0 && !m_cur_sel_key.isNull())
        select_index(nearest_enabled(0, 1));
    else
        set_sel_key(default_key(), {});
    after_key();
}

void wm_InsightView::key_end()
{
    if (m_cur_sel_key.isNull())
        set_sel_key(default_key(), {});
    else if (m_menus_stack.count() > 0)
        select_index(nearest_enabled(m_item_areas.size() - 1, -1));
    else
        set_sel_key(QStringLiteral("insert_date"), {});
    after_key();
}

// An entry with a sub list opens it, with its first enabled entry selected, or none if all are
// disabled. Otherwise the delegate is told; the call carries no key, so the selection has to be
// set before. With nothing selected no sub list is looked up and the delegate is told as well.
void wm_InsightView::selected_item()
{
    const QStringList sub = m_cur_sel_key.isNull() ? QStringList() : sub_items(m_cur_sel_key);
    if (!sub.isEmpty()) {
        QString first;
        for (const QString &k : sub) {
            if (item_enable(k)) {
                first = k;
                break;
            }
        }
        // Set before place_controls, which fixes the highlight in the shapes it builds.
        m_cur_sel_key = first;
        m_menus_stack.push(sub);
        place_controls();
        return;
    }
    if (auto *d = m_action_delegate.get())
        d->insight_view_done();
}

// Pops one sub list and selects the entry that opened it; with none open it asks the delegate to
// close.
void wm_InsightView::cancel()
{
    const std::optional<QStringList> popped = m_menus_stack.pop();
    if (!popped) {
        if (auto *d = m_action_delegate.get())
            d->insight_view_should_close();
        return;
    }
    // The entry whose list it was: in the list now shown.
    const QStringList parents =
        m_menus_stack.top() ? *m_menus_stack.top() : QStringList{QStringLiteral("lumra_ai")} + context_ai_items();
    QString owner;
    // The stack holds lists and not their owners, so the owner is found by comparing contents. Of
    // two entries with equal lists the first is taken; if none matches, default_key() is.
    for (const QString &k : parents) {
        if (!is_separator(k) && sub_items(k) == *popped) {
            owner = k;
            break;
        }
    }
    set_sel_key(owner.isEmpty() ? default_key() : owner, {});
    place_controls();
}

void wm_InsightView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Right:
        key_right();
        break;
    case Qt::Key_Left:
        key_left();
        break;
    case Qt::Key_Down:
        key_down();
        break;
    case Qt::Key_Up:
        key_up();
        break;
    case Qt::Key_Escape:
        cancel();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        selected_item();
        break;
    case Qt::Key_Home:
        key_home();
        break;
    case Qt::Key_End:
        key_end();
        break;
    default:
        // Ignored keys go on to the parent widget, as Qt passes unaccepted key events up.
        event->ignore();
        return;
    }
    event->accept();
}

// ---- mouse ---------------------------------------------------------------------------

void wm_InsightView::mouseMoveEvent(QMouseEvent *event)
{
    if (!wm_AppState::is_active())
        return;
    const QPointF p = event->position();
    for (const ItemArea &a : std::as_const(m_item_areas)) {
        if (a.rect.contains(p)) {
            set_sel_key(a.key, {});
            m_mouse_moving = true;
            place_controls();
            // The return is needed: place_controls has just cleared and refilled the list this
            // loop walks, so a is no longer valid. A position on no entry leaves the selection as
            // it was.
            return;
        }
    }
}

void wm_InsightView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Lets eventFilter recognise this press by its timestamp and not handle it a second time.
    m_last_monitored_press = event->timestamp();
    mouse_down(event->position());
}

// Shared by presses on the view and those caught by eventFilter; p is in the view's coordinates.
// Selects the entry under p and then carries it out, so the selection is in place when the
// delegate is told.
void wm_InsightView::mouse_down(const QPointF &p)
{
    for (const ItemArea &a : std::as_const(m_item_areas)) {
        if (a.rect.contains(p)) {
            set_sel_key(a.key, {});
            m_mouse_moving = false;
            place_controls();
            selected_item();
            return;
        }
    }
}

// Sees the events of the whole application, so the cheap tests come first. It returns false
// throughout: the widget that was pressed still gets its press.
bool wm_InsightView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::MouseButtonPress || !isVisible())
        return false;
    // Null when the receiver is not a widget, such as the QWindow that Qt hands a press to first.
    auto *w = qobject_cast<QWidget *>(watched);
    auto *me = static_cast<QMouseEvent *>(event);
    // Presses in the popup's own window reach mousePressEvent; a press is
    // offered once per widget it propagates through, so it is taken once.
    if (!w || w->window() == window() || me->button() != Qt::LeftButton || me->timestamp() == m_last_monitored_press)
        return false;
    const QPointF local = mapFromGlobal(me->globalPosition());
    if (!rect().contains(local.toPoint()))
        return false;
    m_last_monitored_press = me->timestamp();
    // Queued, so that the layout and the delegate's calls do not run in the middle of another
    // widget's press. With this as context, Qt drops the call if the view is gone by then.
    QMetaObject::invokeMethod(this, [this, local] { mouse_down(local); }, Qt::QueuedConnection);
    return false;
}

// ---- layout and drawing --------------------------------------------------------------

QImage wm_InsightView::icon(const QString &name, bool white) const
{
    // Shared by the views and kept for the life of the process. The white variant has its own
    // entry under the "_w" name; an image that failed to load is kept as well, so it is not tried
    // again.
    static QHash<QString, QImage> cache;
    const QString full = white ? name + QStringLiteral("_w") : name;
    auto it = cache.constFind(full);
    if (it == cache.constEnd())
        it = cache.insert(full, wm_Colors::load_image(full));
    return it.value();
}

void wm_InsightView::theme_changed()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, wm_Colors::shared_color()->editor_background());
    setPalette(pal);
    setAutoFillBackground(true);
    // Icon variants and colours follow the theme.
    place_controls();
}

// y is the running top edge, moved on by each place_ function for the next one.
void wm_InsightView::place_separator(double &y)
{
    m_shapes.append({Shape::Line, QRectF(0, std::round(y), m_should_width, 0.5), 0,
                     wm_Colors::shared_color()->insight_separator()});
    y += 6;
}

// Adds the shapes and one hit area for each entry, from y down. A disabled row gets its area too;
// the keyboard passes over it through nearest_enabled, and the mouse clears the selection there.
void wm_InsightView::place_list(const QStringList &keys, double &y)
{
    wm_Colors *colors = wm_Colors::shared_color();
    const double W = m_should_width;
    QFont f = font();
    f.setPixelSize(13);
    const QFontMetricsF fm(f);
    for (const QString &key : keys) {
        // A separator inside a list is the same thin line as between the
        // sections: given half a row and more, it read as an empty entry.
        if (is_separator(key)) {
            place_separator(y);
            continue;
        }
        const QRectF row(5, y, W - 10, kRowHeight);
        const bool sel = key == m_cur_sel_key;
        const bool en = item_enable(key);
        if (sel && en)
            m_shapes.append({Shape::Fill, row, 5, colors->insight_selected_row_background(m_mouse_moving)});
        const bool white = colors->insight_icon_white() || (sel && colors->insight_selected_row_icon_white(m_mouse_moving));
        // ask_ai shares the icon of lumra_ai.
        QImage img = icon(key == QLatin1String("ask_ai") ? QStringLiteral("lumra_ai") : key, white);
        if (!img.isNull() && !en)
            img = wm_ImageUtils::change_image_color(img, colors->insight_diabled_row_text());
        double text_x = 10;
        if (!img.isNull()) {
            const QSizeF s = img.deviceIndependentSize();
            // The margin above the icon is also used beside it. A 16-pixel icon gives round((24 -
            // 16) / 2) = 4, so it starts at x 9 and the text at 5 + 4 + 16 + 10 = 35.
            const double J = std::round((kRowHeight - s.height()) / 2);
            m_shapes.append({Shape::Image, QRectF(QPointF(5 + J, y + J), s), 0, {}, img});
            text_x = std::round(5 + J + s.width() + 10);
        }
        double hint_w = 0;
        const QString hint = hint_for(key);
        if (!hint.isEmpty()) {
            const QImage h = icon(hint, colors->is_dark_theme() || (sel && !m_mouse_moving));
            if (!h.isNull()) {
                const QSizeF s = h.deviceIndependentSize();
                hint_w = s.width();
                const double J = std::round((kRowHeight - s.height()) / 2);
                m_shapes.append({Shape::Image, QRectF(QPointF(W - J - s.width() - 5, y + J), s), 0, {}, h});
            }
        }
        const QColor text_color = !en ? colors->insight_diabled_row_text()
                                  : sel ? colors->insight_selected_row_text(m_mouse_moving)
                                        : colors->editor_text();
        // What is left between icon and hint, less the margins: with text at 35 and a 16-pixel
        // hint, 220 - 10 - 35 - 16 - 10 = 149. Longer titles are elided to this.
        const double text_w = std::ceil(W - 10 - text_x - hint_w - 10);
        const double text_y = y + std::round((kRowHeight - fm.height()) / 2);
        Shape text{Shape::Text, QRectF(text_x, text_y, text_w, fm.height()), 0, text_color};
        text.text = fm.elidedText(wm_localized(key), Qt::ElideRight, text_w);
        m_shapes.append(text);
        // The area spans the full width, while the highlight is inset by 5 on both sides.
        m_item_areas.append({key, QRectF(0, y, W, kRowHeight)});
        y += kRowStep;
    }
}

void wm_InsightView::place_grid(double &y)
{
    wm_Colors *colors = wm_Colors::shared_color();
    const QStringList &keys = grid_keys();
    for (qsizetype n = 0; n < keys.size(); ++n) {
        const QString &key = keys.at(n);
        // Column is n % 6 and row n / 6: kb_delete, n = 8, is in column 2 of row 1, at x = 5 + 68
        // = 73 and 29 below the grid's top.
        const QRectF cell(5 + kCellStep * double(n % kCellsPerRow), y + kRowStep * double(n / kCellsPerRow),
                          kCellWidth, kRowHeight);
        const bool sel = key == m_cur_sel_key;
        if (sel && item_enable(key))
            m_shapes.append({Shape::Fill, cell, 4, colors->insight_selected_row_background(m_mouse_moving)});
        const bool white = colors->insight_icon_white() || (sel && colors->insight_selected_row_icon_white(m_mouse_moving));
        const QImage img = icon(key, white);
        if (!img.isNull()) {
            const QSizeF s = img.deviceIndependentSize();
            const QPointF at(cell.x() + std::round((cell.width() - s.width()) / 2),
                             cell.y() + std::round((cell.height() - s.height()) / 2));
            m_shapes.append({Shape::Image, QRectF(at, s), 0, {}, img, colors->is_dark_theme() ? 0.6 : 1.0});
        }
        m_item_areas.append({key, cell});
    }
    // A part-filled row counts as a whole one: 17 / 6 rounds up to 3 rows, 87 pixels.
    y += kRowStep * std::ceil(double(keys.size()) / kCellsPerRow);
}

// Rebuilds both lists from the current state; the order of the calls is the order on screen and
// for the arrow keys. Without the AI section the height is 5 + 87 + 6 + 5 * 29 = 243.
void wm_InsightView::place_controls()
{
    m_item_areas.clear();
    m_shapes.clear();
    m_should_width = kWidth;
    double y = 5;
    const QStringList *sub = m_menus_stack.top();
    if (sub && !sub->isEmpty()) {
        place_list(*sub, y);
    } else {
        if (!m_without_ai) {
            // At most three context entries follow lumra_ai; a separator among them uses up one of
            // the three.
            place_list(QStringList{QStringLiteral("lumra_ai")} + context_ai_items().mid(0, 3), y);
            place_separator(y);
        }
        place_grid(y);
        place_separator(y);
        place_list(insert_keys(), y);
    }
    const double old = m_should_height;
    m_should_height = y;
    update();
    // Told only when the height changed, so moving the selection does not resize the window each
    // time. It comes last, when the new height and both lists are ready.
    if (old != m_should_height)
        if (auto *d = m_action_delegate.get())
            d->insight_view_should_update_size();
}

void wm_InsightView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QFont f = font();
    // The same size as in place_list, whose measured and elided titles would otherwise not fit
    // their rectangles.
    f.setPixelSize(13);
    p.setFont(f);
    for (const Shape &s : std::as_const(m_shapes)) {
        switch (s.kind) {
        case Shape::Fill: {
            QPainterPath path;
            path.addRoundedRect(s.rect, s.radius, s.radius);
            p.fillPath(path, s.color);
            break;
        }
        case Shape::Line:
            // Drawn one pixel high whatever height the shape holds.
            p.fillRect(QRectF(s.rect.x(), s.rect.y(), s.rect.width(), 1), s.color);
            break;
        case Shape::Image:
            p.setOpacity(s.opacity);
            p.drawImage(s.rect, s.image);
            // Painter opacity lasts until changed, so without this the shapes after a dimmed grid
            // icon would be dimmed too.
            p.setOpacity(1);
            break;
        case Shape::Text:
            p.setPen(s.color);
            p.drawText(s.rect, Qt::AlignLeft | Qt::AlignVCenter, s.text);
            break;
        }
    }
    // The window has no shadow here: a thin frame sets it off from the
    // editor of the same background below it.
    p.setRenderHint(QPainter::Antialiasing, false);
    QColor frame = wm_Colors::shared_color()->editor_text();
    frame.setAlphaF(0.18);
    p.setPen(frame);
    // A one-pixel pen draws the right and bottom edges just outside the rectangle given, so it is
    // made one smaller to keep them within the view.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
