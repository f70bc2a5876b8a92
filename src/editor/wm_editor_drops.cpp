// wm_Editor: drags of the editor's own text (a move, one undo step), drops
// from other programs, the date menu and opening addresses.
#include "editor/wm_editor.h"

#include "format/wm_text_storage.h"
#include "platform/wm_localized.h"
#include "store/wm_string_utils.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDrag>
#include <QDropEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextCursor>
#include <QUrl>

namespace {

// Marks a drag that this editor started, with the drag's number.
const QString kOwnDragMime = QStringLiteral("application/x-lumra-editor-drag");

std::function<bool(const QUrl &)> &url_opener()
{
    static std::function<bool(const QUrl &)> opener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    return opener;
}

} // namespace

// ---------------------------------------------------------------- own drags

QMimeData *wm_Editor::begin_drag()
{
    storage()->finish_rendering();
    m_dragging_range = wm_Range::none();
    if (selected_range().length == 0)
        return nullptr;
    // A drag that would cut into a table copies, never moves.
    if (check_can_change_for_table(selected_range())) {
        _check_selected_full_unorder_list_para(false, false);
        m_dragging_range = selected_range();
    }
    QMimeData *mime = selection_mime_data();
    if (!mime)
        mime = new QMimeData;
    mime->setData(kOwnDragMime, QByteArray::number(++m_drag_serial));
    return mime;
}

void wm_Editor::end_drag()
{
    m_dragging_range = wm_Range::none();
}

bool wm_Editor::is_own_drag(const QMimeData *mime) const
{
    return mime && mime->hasFormat(kOwnDragMime) && mime->data(kOwnDragMime).toLongLong() == m_drag_serial;
}

bool wm_Editor::start_drag_from_press(QMouseEvent *event)
{
    if (!m_drag_candidate)
        return false;
    if (!(event->buttons() & Qt::LeftButton)) {
        m_drag_candidate = false;
        return false;
    }
    if ((event->position() - m_drag_press).manhattanLength() < QApplication::startDragDistance())
        return true;
    m_drag_candidate = false;
    QMimeData *mime = begin_drag();
    if (!mime)
        return true;
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    // Other programs get a copy: the sheet loses nothing to them.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    end_drag();
    return true;
}

bool wm_Editor::press_may_start_drag(QMouseEvent *event)
{
    m_drag_candidate = false;
    const wm_Range sel = selected_range();
    if (event->button() != Qt::LeftButton || event->modifiers() != Qt::NoModifier || sel.length == 0 ||
        !m_editable)
        return false;
    const bool third_click =
        m_last_text_double_click.isValid() &&
        m_last_text_double_click.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
        (event->position() - m_last_text_double_click_at).manhattanLength() <
            QApplication::startDragDistance();
    m_last_text_double_click.invalidate();
    if (third_click)
        return false;
    // Found through the layout's lines: a long paragraph just edited keeps
    // its own (see place_text_cursor()).
    const wm_LayoutManager::KeepingLines keep(text_layout());
    const qsizetype at = cursorForPosition(event->position().toPoint()).position();
    // Qt's text control starts a drag of its own (a copy: it knows nothing
    // of the move) for a press whose nearest caret place is inside the
    // selection or at either end of it. Such a press is taken here: on the
    // highlight it may start the move, beside it it only places the caret.
    if (at < sel.location || at > sel.end())
        return false;
    const double x = event->position().x();
    // Where Qt's cursorRect() puts the caret there (viewport coordinates, whole points).
    const int caret_x = caret_rect_at(int(at)).toRect().left() - horizontalScrollBar()->value();
    const bool on_highlight = (at > sel.location || x >= caret_x) && (at < sel.end() || x <= caret_x);
    if (!on_highlight) {
        place_caret(at);
        return false;
    }
    m_drag_candidate = true;
    m_drag_press = event->position();
    return true;
}

bool wm_Editor::press_may_start_drag_of_object(QMouseEvent *event, qsizetype at, const QRectF &frame)
{
    m_drag_candidate = false;
    const wm_Range sel = selected_range();
    if (event->modifiers() != Qt::NoModifier || !m_editable || at < sel.location || at >= sel.end())
        return false;
    m_drag_candidate = true;
    m_drag_press = event->position();
    m_drag_object_at = at;
    m_drag_object_frame = frame;
    return true;
}

void wm_Editor::mouseReleaseEvent(QMouseEvent *event)
{
    m_table_press_at = -1;
    if (m_drag_candidate) {
        // A click inside the selection that dragged nothing places the
        // caret, or, on an object, is that object's click.
        m_drag_candidate = false;
        if (m_drag_object_at >= 0)
            click_object(m_drag_object_at, m_drag_object_frame, 1);
        else
            place_caret(cursorForPosition(event->position().toPoint()).position());
        m_drag_object_at = -1;
        event->accept();
        return;
    }
    wm_TextView::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------- drops

bool wm_Editor::accepts_drag(const QMimeData *mime) const
{
    if (!m_editable || !m_sheet || m_html_paste || !mime)
        return false;
    if (mime->hasFormat(kOwnDragMime))
        return is_own_drag(mime) && m_dragging_range.is_found() && check_can_change_for_table(m_dragging_range);
    return mime->hasUrls() || mime->hasText() || mime->hasHtml() || !pasteboard_image(mime).isNull();
}

void wm_Editor::dragEnterEvent(QDragEnterEvent *event)
{
    if (accepts_drag(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void wm_Editor::dragMoveEvent(QDragMoveEvent *event)
{
    if (accepts_drag(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void wm_Editor::dropEvent(QDropEvent *event)
{
    storage()->finish_rendering();
    const QMimeData *mime = event->mimeData();
    const QPoint point = event->position().toPoint();
    if (!accepts_drag(mime) || !viewport()->rect().contains(point)) {
        if (is_own_drag(mime))
            end_drag();
        event->ignore();
        return;
    }
    // The drop position, through the selection rules.
    const qsizetype hit = cursorForPosition(point).position();
    set_selected_range(text_view_will_change_selection(selected_range(), wm_Range(hit, 0)));
    const qsizetype at = selected_range().location;
    const bool was_auto_inserting = m_auto_inserting;
    m_auto_inserting = true;
    bool taken = true;
    if (is_own_drag(mime)) {
        taken = move_dragged_text(at);
    } else {
        const QStringList files = local_files(mime);
        const QString text = mime->text();
        const QImage image = pasteboard_image(mime);
        if (!files.isEmpty()) {
            insert_files(files);
        } else if (!image.isNull()) {
            __insert_image(image);
        } else if (paste_long_text(mime, text)) {
            // Looked at and read into its lines on a worker, as a paste is:
            // read here, a long dropped text held the window on its own.
        } else if (!text.isEmpty() && editor_text_looks_like_markdown(text)) {
            insert_markdown_text(text);
        } else if (mime->hasHtml()) {
            insert_html(mime->html(), false);
        } else {
            const QString cleaned = wm_StringUtils::remove_zero_width_char(text);
            if (editor_text_looks_like_markdown(cleaned))
                insert_markdown_text(cleaned);
            else if (!cleaned.isEmpty())
                __insert_text(cleaned, false, false, true);
        }
    }
    m_auto_inserting = was_auto_inserting;
    if (taken) {
        event->acceptProposedAction();
        setFocus();
    } else {
        event->ignore();
    }
}

bool wm_Editor::move_dragged_text(qsizetype at)
{
    const wm_Range source = m_dragging_range;
    end_drag();
    if (!source.is_found() || at == source.location)
        return true; // dropped where it was: nothing moves
    // Into itself: the copy would be cut by its own deletion.
    if (at > source.location && at < source.end()) {
        set_selected_range(text_view_will_change_selection(selected_range(), source));
        return false;
    }
    wm_TextStorage *s = storage();
    // A table is a block on lines of its own, as a pasted one is: dropped
    // after text it starts a line, and it keeps the break after its last row
    // where text or the end of the sheet follows (dropped onto a line, its
    // first cell joined the line's text and its last row the following one).
    const QString md = s->full_string(source);
    const auto is_table_line = [](QStringView line) { return line.startsWith(QLatin1String("![tbl:")); };
    const QStringView body = md.endsWith(u'\n') ? QStringView(md).chopped(1) : QStringView(md);
    const bool break_before = is_table_line(body) && at > 0 && char_at(at - 1) != u'\n';
    const bool break_after =
        is_table_line(body.mid(body.lastIndexOf(u'\n') + 1)) && (at >= s->length() || char_at(at) != u'\n');
    wm_AttributedString moved = render(break_before ? u'\n' + md : md);
    if (moved.string().endsWith(u'\n') && !break_after &&
        !s->attributed_substring(source).string().endsWith(u'\n'))
        moved = moved.substring(wm_Range(0, moved.length() - 1));
    const CommandStep step(this);
    if (source.length > 1 || moved.length() > 1)
        s->prepare_for_generate_new_para_id();
    // One step, also when the drop arrives in the drag's own event loop.
    m_undo_mgr->begin_whole_step();
    // The source goes only once its copy is in.
    const bool inserted = change_text(wm_Range(at, 0), moved);
    if (inserted) {
        const wm_Range old =
            at < source.location ? wm_Range(source.location + moved.length(), source.length) : source;
        change_text(old, QString());
    }
    set_undo_action_name(QStringLiteral("UNDO_DRAG"));
    m_undo_mgr->end_undo_grouping();
    if (!inserted)
        return true;
    const qsizetype start = at < source.location ? at : at - source.length;
    const wm_Range now(start, moved.length());
    set_selected_range(text_view_will_change_selection(selected_range(), now));
    update_and_check(now);
    return true;
}

// ---------------------------------------------------------------- dates

QStringList wm_Editor::date_menu_titles(const QDateTime &now)
{
    const QLocale locale;
    // The medium form: the long date without its weekday, the month short.
    QString medium = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*|[,.]?\\s*d{4}"));
    medium.remove(weekday);
    medium.replace(QLatin1String("MMMM"), QLatin1String("MMM"));
    const QString short_date = locale.toString(now.date(), QLocale::ShortFormat);
    const QString short_time = locale.toString(now.time(), QLocale::ShortFormat);
    QStringList titles{locale.toString(now.date(), medium.trimmed()), short_date, short_date + u' ' + short_time,
                       short_time, locale.toString(now.date(), QLocale::LongFormat) + u' ' + short_time};
    // Some locales (the bare C locale among them) write the medium and the
    // short date alike: the menu offers each form once.
    titles.removeDuplicates();
    return titles;
}

void wm_Editor::insert_date()
{
    if (!m_sheet || !can_insert_at_selection())
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("datetime_context"));
    menu->setTitle(wm_localized(QStringLiteral("datetime_context")));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const QString &title : date_menu_titles(QDateTime::currentDateTime())) {
        QAction *item = menu->addAction(title);
        connect(item, &QAction::triggered, this, [this, title] { insert_datetime(title); });
    }
    const QRectF at = rect_for_range(selected_range());
    const QPointF anchor = content_to_viewport(QPointF(at.left(), at.bottom() + 10));
    menu->popup(viewport()->mapToGlobal(anchor.toPoint()));
}

void wm_Editor::insert_datetime(const QString &title)
{
    if (!m_sheet || title.isEmpty())
        return;
    insert_text(title, selected_range());
}

// ---------------------------------------------------------------- opening addresses

void wm_Editor::set_url_opener(std::function<bool(const QUrl &)> opener)
{
    url_opener() = opener ? std::move(opener) : [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

void wm_Editor::open_link()
{
    wm_TextStorage *s = storage();
    const qsizetype len = s->length();
    if (len == 0)
        return;
    const wm_Range sel = selected_range();
    qsizetype at = sel.location;
    if (at >= len) {
        at = len - 1;
        if (char_at(at) == u'\n')
            return;
    }
    wm_Range run;
    if (char_attribute(WM_ATTR_TYPE, at, &run).toString() != QLatin1String("url") || !run.is_found())
        return;
    open_address(s->attributed_substring(run).string().trimmed());
}

void wm_Editor::open_link_url()
{
    const auto object = selected_link();
    if (auto *link = dynamic_cast<wm_TextAttachmentLink *>(object.data()))
        open_address(link->url.trimmed());
}

void wm_Editor::open_address(const QString &text)
{
    open_address_over(text, this);
}

void wm_Editor::open_address_over(const QString &text, QWidget *over)
{
    QString address = text;
    if (address.isEmpty())
        return;
    if (!address.contains(QLatin1String("://")) && address.contains(u'@') &&
        !address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        address.prepend(QLatin1String("mailto:"));
    // Tolerant: blanks and other characters are encoded, "%20" stays as it is.
    const QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto")) {
        url_opener()(url);
        return;
    }
    // Any other kind of address may start another program: the user decides.
    auto *ask = new QMessageBox(QMessageBox::Warning, wm_localized(QStringLiteral("open_link_title")),
                                wm_localized(QStringLiteral("open_link_other_scheme"))
                                    .replace(QLatin1String("%@"), url.toDisplayString()),
                                QMessageBox::NoButton, over ? over->window() : nullptr);
    ask->setObjectName(QStringLiteral("open_link_ask"));
    ask->setWindowModality(Qt::WindowModal);
    ask->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *open = ask->addButton(wm_localized(QStringLiteral("open_link_open")), QMessageBox::AcceptRole);
    QPushButton *cancel = ask->addButton(wm_localized(QStringLiteral("cancel")), QMessageBox::RejectRole);
    ask->setDefaultButton(cancel);
    ask->setEscapeButton(cancel);
    QObject::connect(ask, &QMessageBox::finished, ask, [ask, open, url] {
        if (ask->clickedButton() == open)
            url_opener()(url);
    });
    ask->open();
}
