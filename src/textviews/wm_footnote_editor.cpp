/*
 * Edits a footnote as rendered markdown in which a picture or a link stands as one object
 * character. Commands, paste and drop turn their input into markdown or plain text and replace the
 * selection with it under an undo name. Object commands find their target through the selection,
 * so mouse and menu code selects an object before acting on it. Painting puts mark backgrounds
 * below the base class's text and a caret of its own above it. The owner hears of changes and of
 * the end of editing through two optional callbacks.
 */
#include "textviews/wm_footnote_editor.h"

#include "editor/wm_editor.h"
#include "editor/wm_editor_line_heights.h"
#include "export/wm_export_txt.h"
#include "format/wm_layout_manager.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_text_attachment_cell.h"
#include "format/wm_text_properties.h"
#include "format/wm_undo_manager.h"
#include "library/wm_attachments.h"
#include "platform/wm_app_state.h"
#include "platform/wm_localized.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_file_path_utils.h"
#include "store/wm_string_utils.h"
#include "textviews/wm_footnote_text_storage.h"
#include "textviews/wm_small_html_to_markdown.h"
#include "ui/controls/wm_popover.h"
#include "ui/themes/wm_colors.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QScrollBar>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStyleHints>
#include <QTimer>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextLayout>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <cmath>

// A host for the attachment cells: they draw their focus ring when the
// object's frame is the one focused here.
namespace {
class FootnoteHost : public wm_AttachmentHost
{
public:
    explicit FootnoteHost(wm_FootnoteEditor *editor) : m_editor(editor) {}
    bool is_footnote_editor() const override { return true; }
    // Stays in the document's own coordinates, without the scroll offset that attachment_frame()
    // takes off. A longer selection gives the frame of its first object, an empty one a null
    // frame.
    QRectF focused_attachment_frame() const override
    {
        wm_Range r;
        if (!m_editor->selected_attachment(&r))
            return {};
        return m_editor->storage()->attachment_drawn_rect(r.location);
    }
    wm_Range selected_range() const override { return m_editor->selected_range(); }

private:
    wm_FootnoteEditor *m_editor;
};
} // namespace

wm_FootnoteEditor::wm_FootnoteEditor(QWidget *parent) : wm_SmallEditor(parent)
{
    setObjectName(QStringLiteral("footnote_editor"));
    auto *renderer = wm_MarkdownRenderer::shared_renderer();
    auto storage = std::make_unique<wm_FootnoteTextStorage>(renderer->normal_para_style());
    // A plain pointer kept for render() and update_para_style(), which need the storage's own
    // type. It is taken before the move below gives ownership away.
    m_footnote_storage = storage.get();
    wm_LayoutManager *layout = storage->layout_manager();
    layout->set_text_container_inset(QSizeF(kInset, kInset));
    // The main editor's line rule: a line with a picture grows to it, the
    // others take the normal line's full height.
    layout->set_line_height_delegate(wm_EditorLineHeights::shared());
    auto *host = new FootnoteHost(this);
    layout->set_attachment_host(host);
    // destroyed is emitted from QObject's destructor, after this class's own destructor has taken
    // the host off the layout manager, so the host is not deleted while still in use there.
    connect(this, &QObject::destroyed, [host] { delete host; });
    // Must come before update_style(), which reaches the layout manager through storage().
    install_storage(std::move(storage));
    update_style();
    setAcceptDrops(true);
    // Hides Qt's own caret; paintEvent() draws one from caret_rect() instead.
    setCursorWidth(0);
    m_caret_timer = new QTimer(this);
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    // The flash time covers a whole on-off cycle, so each phase gets half: 1000 ms gives 500 ms. A
    // time of 0 or less falls back to 500 ms.
    m_caret_timer->setInterval(flash > 0 ? flash / 2 : 500);
    connect(m_caret_timer, &QTimer::timeout, this, [this] {
        m_caret_on = !m_caret_on;
        viewport()->update();
    });
    // The callback is looked up at each change, so the owner may set it after construction.
    connect(this, &wm_SmallEditor::text_changed, this, [this] {
        if (footnote_changed)
            footnote_changed();
    });
    // A moved caret shows at once, wherever it was drawn before.
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] {
        m_caret_on = true;
        viewport()->update();
    });
}

// Takes the platform's rectangle at the insertion point and has it fitted to the objects beside
// it. The result is in document coordinates, which paintEvent() shifts by the scroll offset. It is
// empty while text is selected, since no caret is shown then.
QRectF wm_FootnoteEditor::caret_rect() const
{
    const wm_Range sel = selected_range();
    if (sel.length > 0 || !storage())
        return {};
    auto *renderer = wm_MarkdownRenderer::shared_renderer();
    const double S = renderer->half_line_spacing();
    // Rounded to a whole number: a full line height of 24.4 gives 25.
    const double C = std::round(renderer->normal_line_full_height() + 1);
    const QRectF line = wm_Editor::platform_caret_rect(document(), int(sel.location));
    if (line.isNull())
        return {};
    return wm_Editor::caret_beside_objects(line, wm_Editor::caret_neighbours(storage(), document(), sel.location), C, S,
                                           C + S, kInset + 5, width() - kInset);
}

// The base class goes first, so the text is already wrapped to the new width when the callback
// asks for its height. A change of height alone is not reported, as the window makes that change
// itself in answer to the callback.
void wm_FootnoteEditor::resizeEvent(QResizeEvent *event)
{
    wm_SmallEditor::resizeEvent(event);
    // A new width wraps the text anew: its window follows the new height.
    if (event->size().width() != event->oldSize().width() && footnote_changed)
        footnote_changed();
}

// Starts with the caret visible rather than in whatever phase the timer last stopped. The timer
// runs only between focus in and focus out.
void wm_FootnoteEditor::focusInEvent(QFocusEvent *event)
{
    wm_SmallEditor::focusInEvent(event);
    m_caret_on = true;
    m_caret_timer->start();
    viewport()->update();
}

// The last update is needed to remove a caret left in its visible phase: with the timer stopped,
// no other repaint is due.
void wm_FootnoteEditor::focusOutEvent(QFocusEvent *event)
{
    wm_SmallEditor::focusOutEvent(event);
    m_caret_timer->stop();
    viewport()->update();
}

// Registers how the footnote window gets its editor. footnote_done is read when text_done arrives,
// not here, so the window can set it on the editor it receives. With the editor as its context,
// the connection ends with it.
void wm_FootnoteEditor::install_in_footnote_window()
{
    wm_EditFootnoteView::set_editor_factory([](QWidget *parent) -> wm_TextView * {
        auto *editor = new wm_FootnoteEditor(parent);
        connect(editor, &wm_FootnoteEditor::text_done, editor, [editor] {
            if (editor->footnote_done)
                editor->footnote_done();
        });
        return editor;
    });
}

wm_FootnoteEditor::~wm_FootnoteEditor()
{
    // Closed while the storage still exists, because popover_should_close() may write the
    // popover's fields into the text.
    if (m_link_popover)
        m_link_popover->close();
    // The host is deleted right after this destructor, so the layout manager must let go of it
    // now.
    if (storage())
        storage()->layout_manager()->set_attachment_host(nullptr);
}

void wm_FootnoteEditor::update_style()
{
    auto *renderer = wm_MarkdownRenderer::shared_renderer();
    auto *colors = wm_Colors::shared_color();
    setFont(renderer->normal_font());
    storage()->layout_manager()->set_extra_line_height(renderer->normal_line_full_height());
    QPalette pal = palette();
    // The base stays transparent so that the code and marked bands, painted before the text, are
    // not covered by the widget's own background.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, colors->editor_text());
    setPalette(pal);
    viewport()->setAutoFillBackground(false);
}

wm_Attributes wm_FootnoteEditor::typing_attributes() const
{
    // Typing never carries its neighbour's marks: the re-render gives it its own.
    return wm_MarkdownRenderer::shared_renderer()->normal_attributes();
}

// Loads a new starting state: the history is emptied after the text is set, so Undo cannot bring
// back the footnote shown before. The caret goes to the end.
void wm_FootnoteEditor::set_text(const QString &markdown)
{
    storage()->set_attributed_string(m_footnote_storage->render(markdown));
    undo_manager()->remove_all_actions();
    set_selected_range_safely(wm_Range(storage()->length(), 0));
    viewport()->update();
}

// Fonts and colours are part of the rendered attributes, so the text is read back as markdown and
// rendered again. Text and selection are taken before the style changes. Unlike set_text(), this
// leaves the undo history alone.
void wm_FootnoteEditor::theme_changed()
{
    const QString text = get_text();
    const wm_Range sel = selected_range();
    update_style();
    // Needed before render(), which would otherwise build the text with the old paragraph style.
    m_footnote_storage->update_para_style(wm_MarkdownRenderer::shared_renderer()->normal_para_style());
    storage()->set_attributed_string(m_footnote_storage->render(text));
    set_selected_range_safely(sel);
}

// ---------------------------------------------------------------- objects

wm_TextAttachmentPtr wm_FootnoteEditor::selected_attachment(wm_Range *range) const
{
    // The range is filled only when an object is found, and covers that one character even if the
    // selection is longer. Callers that need exactly one object selected compare it with the
    // selection themselves.
    const wm_Range sel = selected_range();
    if (sel.length == 0 || sel.end() > storage()->length())
        return {};
    // The first object inside the selection.
    for (qsizetype i = sel.location; i < sel.end(); ++i) {
        const auto object = storage()->attribute(WM_ATTR_ATTACHMENT, i).value<wm_TextAttachmentPtr>();
        if (object) {
            if (range)
                *range = wm_Range(i, 1);
            return object;
        }
    }
    return {};
}

// The selection must be the picture and nothing else: with a picture at 5, selecting 5 to 6
// returns it, while 4 to 7 returns nothing.
wm_TextAttachmentPtr wm_FootnoteEditor::selected_image() const
{
    wm_Range r;
    const auto object = selected_attachment(&r);
    return object && r == selected_range() && object->get_type() == QLatin1String("img") ? object
                                                                                         : wm_TextAttachmentPtr();
}

// Tells a link by its class, not by its type name, so code that got an object from here may cast
// it to wm_TextAttachmentLink without another test.
wm_TextAttachmentPtr wm_FootnoteEditor::selected_link() const
{
    wm_Range r;
    const auto object = selected_attachment(&r);
    return object && r == selected_range() && dynamic_cast<wm_TextAttachmentLink *>(object.data())
               ? object
               : wm_TextAttachmentPtr();
}

QRectF wm_FootnoteEditor::attachment_frame(wm_Range range) const
{
    if (!range.is_found() || range.end() > storage()->length())
        return {};
    // The storage answers in document coordinates and popovers need viewport ones: an object drawn
    // at y 300 under a scroll of 120 gives 180.
    const QRectF drawn = storage()->attachment_drawn_rect(range.location);
    return drawn.translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

wm_TextAttachmentPtr wm_FootnoteEditor::attachment_at_point(const QPointF &point, wm_Range *range) const
{
    if (storage()->length() == 0)
        return {};
    const QPointF content = point + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const int hit = document()->documentLayout()->hitTest(content, Qt::FuzzyHit);
    // A hit test returns the nearest place between two characters, so a click on the right half of
    // an object at 7 gives 8. The position before is therefore tried too, and the rectangle test
    // turns away clicks that were merely near an object.
    for (const qsizetype p : {qsizetype(hit), qsizetype(hit) - 1}) {
        const QRectF drawn = storage()->attachment_drawn_rect(p);
        if (drawn.isEmpty() || !drawn.contains(content))
            continue;
        if (range)
            *range = wm_Range(p, 1);
        return storage()->attribute(WM_ATTR_ATTACHMENT, p).value<wm_TextAttachmentPtr>();
    }
    return {};
}

// ---------------------------------------------------------------- keys and mouse

bool wm_FootnoteEditor::special_key(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    // Esc, or Enter with Control, Alt or Meta, ends the editing. Enter alone or with Shift goes on
    // to the line break below.
    if (event->key() == Qt::Key_Escape ||
        (enter && (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))) {
        Q_EMIT text_done();
        return true;
    }
    if (enter) {
        // A line break; behind a selected object rather than in its place.
        wm_Range at = selected_range();
        wm_Range object;
        // With an object at 4 selected, the range (4, 1) becomes (5, 0). Only an object selected
        // alone is spared; a longer selection is replaced as usual.
        if (selected_attachment(&object) && object == at)
            at = wm_Range(at.end(), 0);
        // A step of its own: Undo takes typing and line breaks back apart.
        break_undo_coalescing();
        replace(at, wm_AttributedString(QStringLiteral("\n"), typing_attributes()), QStringLiteral("UNDO_NEWLINE"));
        break_undo_coalescing();
        ensureCursorVisible();
        return true;
    }
    return false;
}

void wm_FootnoteEditor::mousePressEvent(QMouseEvent *event)
{
    wm_Range range;
    if (attachment_at_point(event->position(), &range)) {
        // An object is selected as a whole, highlight hidden (its cell rings it).
        set_selected_range_safely(range);
        storage()->layout_manager()->set_hide_color(true);
        viewport()->update();
        event->accept();
        return;
    }
    // Brings back the ordinary highlight that an earlier click on an object switched off; without
    // it, text selected next would show no colour.
    storage()->layout_manager()->set_hide_color(false);
    wm_SmallEditor::mousePressEvent(event);
}

void wm_FootnoteEditor::mouseDoubleClickEvent(QMouseEvent *event)
{
    wm_Range range;
    if (const auto object = attachment_at_point(event->position(), &range)) {
        // The selection comes first because open_image() and edit_link() look up their object
        // through it. A double click on an object of another kind only selects it.
        set_selected_range_safely(range);
        if (object->get_type() == QLatin1String("img"))
            open_image();
        else if (dynamic_cast<wm_TextAttachmentLink *>(object.data()))
            edit_link();
        event->accept();
        return;
    }
    wm_SmallEditor::mouseDoubleClickEvent(event);
}

// ---------------------------------------------------------------- markup commands

void wm_FootnoteEditor::apply_inline_markup(const QString &markup, const QString &undo_name)
{
    if (markup.isEmpty())
        return;
    const wm_Range sel = selected_range();
    // Read as markdown rather than as shown characters, so marks and objects inside the selection
    // survive being wrapped.
    const QString inner = sel.length > 0 ? markdown(sel) : QString();
    const wm_AttributedString shown = storage()->attributed_string_of_full_string(markup + inner + markup);
    replace(sel, shown, undo_name);
    // Uses the rendered length, not that of the source: a picture whose flag is dozens of
    // characters long takes one place in the storage.
    if (sel.length > 0)
        set_selected_range_safely(wm_Range(sel.location, shown.length()));
    else
        set_selected_range_safely(wm_Range(sel.location + markup.size(), 0));
    // What is typed next becomes an undo step of its own instead of joining the markup.
    break_undo_coalescing();
}

void wm_FootnoteEditor::strong() { apply_inline_markup(QStringLiteral("**"), QStringLiteral("UNDO_MARKUP_STRONG")); }
void wm_FootnoteEditor::emphasis() { apply_inline_markup(QStringLiteral("*"), QStringLiteral("UNDO_MARKUP_EMPHASIS")); }
void wm_FootnoteEditor::code() { apply_inline_markup(QStringLiteral("`"), QStringLiteral("UNDO_MARKUP_CODE")); }
void wm_FootnoteEditor::comment() { apply_inline_markup(QStringLiteral("++"), QStringLiteral("UNDO_MARKUP_COMMENT")); }
void wm_FootnoteEditor::markup_delete() { apply_inline_markup(QStringLiteral("~~"), QStringLiteral("UNDO_MARKUP_DELETE")); }
void wm_FootnoteEditor::marked() { apply_inline_markup(QStringLiteral("::"), QStringLiteral("UNDO_MARKUP_MARKED")); }

void wm_FootnoteEditor::escape()
{
    // The literal is a single backslash. It goes in as plain text, without a markdown rendering of
    // its own.
    replace(selected_range(), wm_AttributedString(QStringLiteral("\\"), typing_attributes()), QStringLiteral("UNDO_ESCAPE"));
    break_undo_coalescing();
}

// ---------------------------------------------------------------- pictures

void wm_FootnoteEditor::insert_image(const QString &key, const QString &original_name, qint64 w, qint64 h)
{
    // An empty key means that no attachment was stored, so there is nothing the flag could point
    // to.
    if (key.isEmpty())
        return;
    wm_NaviMgr::shared_mgr()->add_cur_sheet_newly_added_attachment(key);
    // The key k1, the name cat.jpg and a size of 640 by 480 give "![img:k1?cat.jpg?640x480]".
    const QString flag = QStringLiteral("![img:%1?%2?%3x%4]").arg(key, original_name).arg(w).arg(h);
    replace_markdown(selected_range(), flag, QStringLiteral("UNDO_PASTE"));
    break_undo_coalescing();
}

void wm_FootnoteEditor::insert_files(const QStringList &paths)
{
    QSet<QString> seen;
    for (const QString &path : paths) {
        // Paths are compared in absolute form, so one file named twice, once relative and once in
        // full, is inserted once.
        const QString clean = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
        if (clean.isEmpty() || seen.contains(clean))
            continue;
        seen.insert(clean);
        // Folders and files that no longer exist are passed over without ending the loop.
        if (!QFileInfo(clean).isFile())
            continue;
        qint64 w = 0, h = 0;
        QString name;
        const QString key = wm_Attachments::shared_attachments()->add_image(clean, window(), false, &w, &h, &name);
        // A file the attachment store gives no key for is skipped; the rest still go in.
        if (!key.isEmpty())
            insert_image(key, name, w, h);
    }
}

void wm_FootnoteEditor::insert_image_data(const QImage &image)
{
    if (image.isNull())
        return;
    const QString file = wm_FilePathUtils::shared_filepath()->get_temp_file(QStringLiteral(".jpg"));
    // JPEG has no transparency, so the image is brought to an opaque format first. A failed save
    // ends here, before anything touches the text.
    if (file.isEmpty() || !image.convertToFormat(QImage::Format_RGB32).save(file, "JPG", 100))
        return;
    qint64 w = 0, h = 0;
    const QString key = wm_Attachments::shared_attachments()->add_image(file, window(), false, &w, &h, nullptr);
    // Image data from a clipboard has no file name, so a random one is made up for the flag.
    if (!key.isEmpty())
        insert_image(key, QUuid::createUuid().toString(QUuid::WithoutBraces).toLower() + QStringLiteral(".jpg"), w, h);
    // The file only carried the picture to add_image(), so it goes whether or not a key came back.
    QFile::remove(file);
}

void wm_FootnoteEditor::open_image()
{
    // The file is fetched by the object's key and checked for existence, so an attachment without
    // a readable file opens nothing.
    const auto object = selected_image();
    if (!object)
        return;
    const QString file = wm_Attachments::shared_attachments()->get_temp_file(object->key());
    if (!file.isEmpty() && QFileInfo(file).isFile())
        wm_Editor::open_address_over(QUrl::fromLocalFile(file).toString(), this);
}

void wm_FootnoteEditor::delete_image()
{
    if (selected_image())
        edit_delete();
}

// ---------------------------------------------------------------- date

void wm_FootnoteEditor::insert_date()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("datetime_context"));
    menu->setTitle(wm_localized(QStringLiteral("datetime_context")));
    // popup() returns at once, so the menu outlives this call and has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const QString &title : wm_Editor::date_menu_titles(QDateTime::currentDateTime())) {
        QAction *item = menu->addAction(title);
        // The title is copied into the action: what goes in is the text the user saw, even if the
        // minute has changed since the menu opened.
        connect(item, &QAction::triggered, this, [this, title] { insert_datetime(title); });
    }
    const QRect caret = cursorRect();
    menu->popup(viewport()->mapToGlobal(QPoint(caret.left(), caret.bottom() + 10)));
}

void wm_FootnoteEditor::insert_datetime(const QString &title)
{
    if (title.isEmpty())
        return;
    replace(selected_range(), wm_AttributedString(title, typing_attributes()), QStringLiteral("UNDO_DATE"));
    break_undo_coalescing();
}

// ---------------------------------------------------------------- links

QString wm_FootnoteEditor::selected_plain_text() const
{
    const wm_Range sel = selected_range();
    if (sel.length == 0 || sel.end() > storage()->length())
        return QString();
    // Exports the selection's markdown as plain text, so marks do not end up in the text of a new
    // link. A bare caret gives a null text.
    return wm_ExportTXTCopy().export_to_copy(markdown(sel));
}

void wm_FootnoteEditor::insert_link()
{
    const wm_Range sel = selected_range();
    const QString flag = QStringLiteral("![lnk:%1??]").arg(wm_StringUtils::base64_encode(selected_plain_text()));
    replace_markdown(sel, flag, QStringLiteral("UNDO_ADDING_LINK"));
    // The flag renders to one object. Selecting exactly that character is what edit_link() needs
    // to find it.
    set_selected_range_safely(wm_Range(sel.location, 1));
    break_undo_coalescing();
    edit_link();
}

void wm_FootnoteEditor::edit_link()
{
    // Closing may write the earlier popover's fields into the text and move the selection, so the
    // link is looked up only afterwards.
    if (m_link_popover)
        m_link_popover->close();
    const auto object = selected_link();
    auto *link = dynamic_cast<wm_TextAttachmentLink *>(object.data());
    if (!link)
        return;
    wm_Range range;
    selected_attachment(&range);
    const QRectF frame = attachment_frame(range);
    // The rectangle is in viewport coordinates, like the popover's parent, and four pixels taller
    // than the object to leave a gap. The selected range goes along so that the link can be found
    // again when the fields are applied.
    m_link_popover = wm_EditLinkView::open_popover(
        viewport(), QRectF(frame.topLeft(), QSizeF(frame.width(), frame.height() + 4)).toAlignedRect(),
        selected_range(), link->text, link->url, link->title, this, this);
}

void wm_FootnoteEditor::apply_link_update(const QString &text, const QString &url, const QString &title)
{
    const auto object = selected_link();
    auto *link = dynamic_cast<wm_TextAttachmentLink *>(object.data());
    if (!link)
        return;
    // A null and an empty text count as equal, so closing the popover with untouched empty fields
    // changes nothing and leaves no undo step.
    const auto same = [](const QString &a, const QString &b) { return (a.isNull() && b.isNull()) || a == b; };
    if (same(text, link->text) && same(url, link->url) && same(title, link->title))
        return;
    const wm_Range sel = selected_range();
    const QString flag = QStringLiteral("![lnk:%1?%2?%3]")
                             .arg(wm_StringUtils::base64_encode(text), wm_StringUtils::base64_encode(url),
                                  wm_StringUtils::base64_encode(title));
    replace_markdown(sel, flag, QStringLiteral("UNDO_APPLY_LINK"));
    // The new flag is one character again, so a link at 8 leaves the caret at 9, behind it.
    set_selected_range_safely(wm_Range(sel.location + 1, 0));
    break_undo_coalescing();
}

void wm_FootnoteEditor::edit_link_view(wm_EditLinkView *view, const QString &text, const QString &url,
                                       const QString &title)
{
    // Set before the popover closes: popover_should_close() sees it and does not apply the same
    // fields a second time.
    view->setProperty("applied", true);
    // The selection may have moved while the popover was open, and apply_link_update() works only
    // on a selected link.
    set_selected_range_safely(view->link_range());
    apply_link_update(text, url, title);
    if (m_link_popover)
        m_link_popover->close();
    setFocus(Qt::OtherFocusReason);
}

// Never refuses to close; it decides whether the fields are kept. Closing without cancelling
// applies them, while a cancelled popover, one already applied or one that is not the current link
// popover changes nothing.
bool wm_FootnoteEditor::popover_should_close(wm_Popover *popover)
{
    auto *view = qobject_cast<wm_EditLinkView *>(popover->content_view());
    if (popover != m_link_popover || popover->cancelled() || !view || view->property("applied").toBool())
        return true;
    set_selected_range_safely(view->link_range());
    apply_link_update(view->get_text(), view->get_url(), view->get_title());
    return true;
}

void wm_FootnoteEditor::open_link_url()
{
    const auto object = selected_link();
    // With no link selected the pointer is null, the cast gives null as well, and nothing opens.
    if (auto *link = dynamic_cast<wm_TextAttachmentLink *>(object.data()))
        wm_Editor::open_address_over(link->url.trimmed(), this);
}

void wm_FootnoteEditor::delete_link()
{
    if (selected_link())
        edit_delete();
}

QString wm_FootnoteEditor::open_link_menu_title(const QString &url)
{
    // Upper case serves only the tests, so "MailTo:" matches too; the title is built from the
    // address as written. A web address is cut to scheme and host, "mailto:ann@host" shows
    // "ann@host", and "ann@host" alone counts as mail.
    const QString u = url.toUpper();
    QString shown;
    if (u.startsWith(QLatin1String("HTTP://")) || u.startsWith(QLatin1String("HTTPS://"))) {
        const QUrl parsed(url, QUrl::TolerantMode);
        shown = parsed.isValid() && !parsed.scheme().isEmpty() && !parsed.host().isEmpty()
                    ? QStringLiteral("%1://%2/...").arg(parsed.scheme(), parsed.host())
                    : url;
    } else if (u.startsWith(QLatin1String("MAILTO:"))) {
        shown = url.mid(7).trimmed();
    } else if (u.contains(u'@') && !u.startsWith(u'@') && !u.endsWith(u'@') && !u.contains(u' ')) {
        shown = url;
    } else {
        // A null title means that the address cannot be opened, and context_menu_keys() then
        // leaves the item out. "@ann" and "ann @host" both end here.
        return QString();
    }
    return QStringLiteral("%1: %2").arg(wm_localized(QStringLiteral("editor_open_link")), shown);
}

// ---------------------------------------------------------------- context menu

QStringList wm_FootnoteEditor::context_menu_keys() const
{
    // The order of the keys is the order of the menu, and an empty key stands for a separator. A
    // link with an address that opens gives open, edit, cut, copy, paste and delete; a bare caret
    // gives paste alone.
    QStringList keys;
    if (selected_image()) {
        keys << QStringLiteral("image_open") << QString();
    } else if (const auto object = selected_link()) {
        if (!open_link_menu_title(static_cast<wm_TextAttachmentLink *>(object.data())->url).isEmpty())
            keys << QStringLiteral("editor_open_link") << QString();
        keys << QStringLiteral("edit_group") << QString();
    }
    const bool any = selected_range().length > 0;
    if (any)
        keys << QStringLiteral("cut") << QStringLiteral("copy");
    keys << QStringLiteral("paste");
    if (selected_image() || selected_link())
        keys << QString() << QStringLiteral("delete");
    return keys;
}

QMenu *wm_FootnoteEditor::build_context_menu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("footnote_context_menu"));
    const bool image = bool(selected_image());
    const auto link = selected_link();
    for (const QString &key : context_menu_keys()) {
        if (key.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QString title = wm_localized(key);
        std::function<void()> run;
        if (key == QLatin1String("image_open")) {
            run = [this] { open_image(); };
        } else if (key == QLatin1String("editor_open_link")) {
            // The cast needs no check because context_menu_keys() adds this key only when a link
            // is selected.
            title = open_link_menu_title(static_cast<wm_TextAttachmentLink *>(link.data())->url);
            run = [this] { open_link_url(); };
        } else if (key == QLatin1String("edit_group")) {
            title = QStringLiteral("%1...").arg(wm_localized(key));
            run = [this] { edit_link(); };
        } else if (key == QLatin1String("cut")) {
            run = [this] { edit_cut(); };
        } else if (key == QLatin1String("copy")) {
            run = [this] { edit_copy(); };
        } else if (key == QLatin1String("paste")) {
            run = [this] { edit_paste(); };
        } else if (key == QLatin1String("delete")) {
            // Two lambdas have different types, so one is wrapped by hand to give the conditional
            // a common type.
            run = image ? std::function<void()>([this] { delete_image(); }) : [this] { delete_link(); };
        }
        QAction *a = menu->addAction(title);
        // The untranslated key serves as the object name, so an item can be found whatever the
        // language.
        a->setObjectName(key);
        connect(a, &QAction::triggered, this, run);
    }
    return menu;
}

void wm_FootnoteEditor::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    // A right click into a window of an application in the background
    // only brings it forward.
    if (!wm_AppState::is_active())
        return;
    // Only a click selects the object under the pointer; a menu opened from the keyboard keeps the
    // selection. This must precede build_context_menu(), which chooses its items by the selection.
    if (event->reason() == QContextMenuEvent::Mouse) {
        wm_Range range;
        if (attachment_at_point(viewport()->mapFrom(this, event->pos()), &range))
            set_selected_range_safely(range);
    }
    QMenu *menu = build_context_menu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---------------------------------------------------------------- insertion and paste

void wm_FootnoteEditor::insert_text(const QString &markdown, bool collapse_blank_lines)
{
    // Null means no text and leaves the selection alone, whereas an empty text goes on and
    // replaces it.
    if (markdown.isNull())
        return;
    QString x = markdown;
    const bool final_break = x.endsWith(u'\n');
    if (final_break)
        x.chop(1);
    x.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    // Runs of empty lines shrink to one: "a", three empty lines and "b" become "a", one empty line
    // and "b". Lines holding only spaces are not empty and stay.
    if (collapse_blank_lines) {
        QStringList kept;
        bool last_empty = false;
        for (const QString &line : x.split(u'\n')) {
            const bool empty = line.isEmpty();
            if (empty && last_empty && !kept.isEmpty())
                continue;
            kept << line;
            last_empty = empty;
        }
        x = kept.join(u'\n');
    }
    replace_markdown(selected_range(), x, QStringLiteral("UNDO_PASTE"));
    if (final_break)
        replace(selected_range(), wm_AttributedString(QStringLiteral("\n"), typing_attributes()),
                QStringLiteral("UNDO_PASTE"));
    break_undo_coalescing();
    ensureCursorVisible();
}

void wm_FootnoteEditor::insert_html(const QString &html, bool ignore_format)
{
    // Counts conversions still under way; the callback takes its own off again before it inserts.
    ++m_html_pending;
    QPointer<wm_FootnoteEditor> self(this);
    // The result arrives later, so it replaces what is selected at that time, not what was
    // selected at the paste. The guarded pointer turns null if the editor is deleted first.
    wm_SmallHtmlToMarkdown::convert_async(
        html, wm_SmallHtmlToMarkdown::Footnote, ignore_format, this, [self](const wm_SmallHtmlResult &result) {
            if (!self)
                return; // the editor went meanwhile: nothing to insert into
            --self->m_html_pending;
            // A page that comes to nothing still replaces the selection.
            const QString &markdown = result.markdown;
            // insert_text() ignores a null text, so null is turned into an empty one here.
            self->insert_text(markdown.isNull() ? QStringLiteral("") : markdown, true);
        });
}

void wm_FootnoteEditor::paste_text()
{
    if (const QMimeData *clip = QApplication::clipboard()->mimeData())
        paste_mime_as(clip, true);
}

void wm_FootnoteEditor::paste_mime_as(const QMimeData *mime, bool plain)
{
    if (!mime)
        return;
    if (plain) {
        // Even a plain paste prefers the HTML form, converted with its formatting ignored, and
        // takes the text form only when there is no HTML.
        if (mime->hasHtml())
            insert_html(mime->html(), true);
        else
            insert_text(wm_StringUtils::remove_zero_width_char(mime->text()), true);
        return;
    }
    // A clipboard often offers one content in several forms, and the first match wins: files, then
    // the editor's own markdown, which goes in without collapsing blank lines, then HTML, a
    // picture and plain text.
    const QStringList files = wm_Editor::local_files(mime);
    if (!files.isEmpty()) {
        insert_files(files);
    } else if (mime->hasFormat(wm_Editor::kOriginalMime)) {
        insert_text(wm_Editor::original_from_mime(mime), false);
    } else if (mime->hasHtml()) {
        insert_html(mime->html().trimmed(), false);
    } else if (mime->hasImage()) {
        insert_image_data(qvariant_cast<QImage>(mime->imageData()));
    } else if (mime->hasText()) {
        insert_text(wm_StringUtils::remove_zero_width_char(mime->text()), false);
    }
}

// ---------------------------------------------------------------- drag and drop

bool wm_FootnoteEditor::drag_began_here(const QDropEvent *event) const
{
    const QMimeData *mime = event->mimeData();
    // Either sign is enough: Qt's source widget, or the id that drag_mime() put into the data.
    // Data without the id gives an empty array, which cannot equal it.
    return event->source() == this || (mime && mime->data(QString::fromLatin1(kDragSourceMime)) == drag_source_id());
}

void wm_FootnoteEditor::dragEnterEvent(QDragEnterEvent *event)
{
    // Everything is accepted while it hovers; dropEvent() decides what can be used. The action
    // only tells a move within this editor from a copy.
    event->setDropAction(drag_began_here(event) ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
}

void wm_FootnoteEditor::dragMoveEvent(QDragMoveEvent *event)
{
    event->setDropAction(drag_began_here(event) ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
}

QMimeData *wm_FootnoteEditor::drag_mime() const
{
    // A drag starts here: its data says so, and what it moves.
    QMimeData *mime = wm_SmallEditor::createMimeDataFromSelection();
    if (mime) {
        // Remembered at the start because the selection may change before the drop; dropEvent()
        // reads it to know which text to take away.
        m_dragging_range = selected_range();
        mime->setData(QString::fromLatin1(kDragSourceMime), drag_source_id());
    }
    return mime;
}

QByteArray wm_FootnoteEditor::drag_source_id() const
{
    // The object's address as hexadecimal text, which differs between editors alive at the same
    // time. It is only compared, not turned back into a pointer.
    return QByteArray::number(quintptr(this), 16);
}

int wm_FootnoteEditor::drop_index(QPointF point) const
{
    if (storage()->length() == 0)
        return 0;
    const QPointF content = point + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const int at = document()->documentLayout()->hitTest(content, Qt::FuzzyHit);
    // A hit test may answer -1 for no hit, which becomes 0; a place past the end becomes the
    // text's length.
    return std::clamp(at, 0, int(storage()->length()));
}

void wm_FootnoteEditor::dropEvent(QDropEvent *event)
{
    const QMimeData *mime = event->mimeData();
    const QPointF at_point = event->position();
    // Files are exempt from the position test below, so they can be dropped on the inset as well.
    const bool files = mime && !wm_Editor::local_files(mime).isEmpty();
    if (!files) {
        // Text lands in the text: over the left inset it goes to the
        // line's start, above the first line or outside the view nowhere.
        const QPointF p(at_point.x() - kInset + 2, at_point.y() - kInset);
        // Written out for the pointer itself, the first two tests refuse x below -2 and y below
        // kInset.
        if (p.x() < -kInset || p.y() < 0 || p.x() > width() || p.y() > height()) {
            event->ignore();
            return;
        }
    }
    const QPointF clamped(std::clamp(at_point.x(), 0.0, double(width())), std::clamp(at_point.y(), 0.0, double(height())));
    const int at = drop_index(clamped);
    const bool inside = drag_began_here(event);
    const wm_Range dragged = inside ? (m_dragging_range.is_found() ? m_dragging_range : selected_range()) : wm_Range::none();
    // Forgotten right after reading, so a later drop cannot move a range left from this drag.
    m_dragging_range = wm_Range::none();
    event->setDropAction(inside ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
    if (dragged.is_found()) {
        // A drop inside the dragged range or at either edge would change nothing: for a range from
        // 5 to 8, the places 5, 6, 7 and 8 are ignored.
        if (dragged.length == 0 || (at >= dragged.location && at <= dragged.end()))
            return;
        // Moved inside the footnote: one step of two edits, one Undo.
        const wm_AttributedString moved = storage()->attributed_substring(dragged);
        break_undo_coalescing();
        undo_manager()->begin_whole_step();
        replace(wm_Range(at, 0), moved, QStringLiteral("UNDO_DRAG"));
        // The copy goes in first, which shifts the original if the target lies before it. Three
        // characters at 10 dropped at 4 are then found at 13; dropped at 20, they are still at 10.
        const wm_Range old = at < dragged.location ? wm_Range(dragged.location + moved.length(), dragged.length)
                                                   : dragged;
        replace(old, wm_AttributedString(QString(), typing_attributes()), QStringLiteral("UNDO_DRAG"));
        undo_manager()->end_undo_grouping();
        break_undo_coalescing();
        return;
    }
    // The paste methods replace the selection, so an empty one at the drop point makes them insert
    // there.
    set_selected_range_safely(wm_Range(at, 0));
    // HTML on its own goes straight to the converter. Data that also offers addresses, a picture
    // or the editor's own form is left to the order of choice in paste_mime_as().
    if (mime && mime->hasHtml() && !mime->hasUrls() && !mime->hasImage() && !mime->hasFormat(wm_Editor::kOriginalMime))
        insert_html(mime->html(), false); // untrimmed, as dropped
    else
        paste_mime_as(mime, false);
    setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------- drawing

void wm_FootnoteEditor::paintEvent(QPaintEvent *event)
{
    auto *colors = wm_Colors::shared_color();
    auto *layout = storage()->layout_manager();
    const double L = wm_MarkdownRenderer::shared_renderer()->normal_line_full_height();
    const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    QPainter p(viewport());
    p.translate(-offset);
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        const QRectF br = layout->blockBoundingRect(b);
        // Blocks wholly above or below the visible part are skipped, so the cost of painting them
        // is not paid.
        if (br.bottom() < offset.y() || br.top() > offset.y() + viewport()->height())
            continue;
        QTextLayout *tl = b.layout();
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            // A fragment is a run of one character format, so one look at its type decides the
            // colour for all of it. The marker characters have types of their own and share the
            // band of the text they enclose.
            const QTextFragment f = it.fragment();
            const QString kind = wm_TextStorage::attributes_for(f.charFormat()).value(WM_ATTR_TYPE).toString();
            QColor color;
            if (kind == QLatin1String("code") || kind == QLatin1String("codeflag"))
                color = colors->editor_code_background();
            else if (kind == QLatin1String("marked") || kind == QLatin1String("markedflag"))
                color = colors->editor_marked_background();
            if (!color.isValid())
                continue;
            // One band per line the run covers, a line's height at its foot.
            const int from = f.position() - b.position(), to = from + f.length();
            for (int i = 0; i < tl->lineCount(); ++i) {
                const QTextLine line = tl->lineAt(i);
                const int ls = line.textStart(), le = ls + line.textLength();
                if (le <= from || ls >= to)
                    continue;
                const double x0 = line.cursorToX(std::max(from, ls)), x1 = line.cursorToX(std::min(to, le));
                const QRectF frag = layout->line_fragment_rect(b, i);
                p.fillRect(QRectF(br.left() + x0, frag.bottom() - L, x1 - x0, L), color);
            }
        }
    }
    // The viewport can have only one active painter, and the base class opens its own next.
    p.end();
    wm_SmallEditor::paintEvent(event);
    // Drawn after the text so that it lies on top, and only in the visible phase of the blinking.
    if (!hasFocus() || !m_caret_on)
        return;
    const QRectF caret = caret_rect();
    if (caret.isEmpty())
        return;
    QPainter over(viewport());
    over.translate(-offset);
    // A caret narrower than one unit is widened to 1, so a fractional width does not fade it.
    over.fillRect(QRectF(caret.x(), caret.y(), std::max(1.0, caret.width()), caret.height()), colors->editor_headings());
}
