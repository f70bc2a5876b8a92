/*
 * Turns a rich-text widget into a plain prompt field of one wrapping paragraph. Text enters
 * through set_text, paste, key presses and input methods, and each of these paths keeps separators
 * out with strip_separators. A text change first picks the font for the empty or filled state and
 * then tells the delegate; Return runs the stored action, and other special keys go to the
 * delegate. get_text cleans the content once more when the prompt is read.
 */
#include "ai/wm_ai_view_input_editor.h"

#include "export/wm_export_html.h"
#include "export/wm_export_txt.h"
#include "store/wm_options.h"
#include "store/wm_string_utils.h"
#include "ui/controls/wm_base_view.h"
#include "ui/themes/wm_colors.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QWheelEvent>

const QString wm_AIViewInputEditor::kOriginalMime = QStringLiteral("org.lumra.original");

wm_AIViewInputEditor::wm_AIViewInputEditor(QWidget *parent) : QTextEdit(parent)
{
    setObjectName(QStringLiteral("ai_input_editor"));
    setAcceptRichText(false);
    setFrameStyle(QFrame::NoFrame);
    // Hidden bars still hold the scroll position; wheelEvent moves the vertical one.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Lets Tab arrive in keyPressEvent instead of moving the focus.
    setTabChangesFocus(false);
    document()->setDocumentMargin(0);
    setFont(wm_system_font(15));
    document()->setDefaultFont(wm_system_font(15));
    viewport()->setAutoFillBackground(false);
    // The font is settled before the delegate hears of the change, so a height measured in its
    // handler matches what is shown.
    connect(this, &QTextEdit::textChanged, this, [this] {
        follow_emptiness();
        if (auto *d = m_delegate.get())
            d->aiview_input_editor_text_changed(this);
    });
    theme_changed();
    follow_emptiness();
}

QFont wm_AIViewInputEditor::empty_line_font()
{
    QFont f(wm_Options::shared_options()->font_name());
    f.setPointSizeF(15);
    f.setWeight(QFont::Normal);
    f.setItalic(false);
    return f;
}

// With ascent 14, descent 4 and leading 1, the line is 19 high.
double wm_AIViewInputEditor::empty_line_height()
{
    const QFontMetricsF fm(empty_line_font());
    return std::abs(fm.descent() + fm.ascent()) + fm.leading();
}

void wm_AIViewInputEditor::follow_emptiness()
{
    // The document's default font gives the empty line its height and every
    // typed character its face (the field never sets a font of its own on
    // text): the editor's font while empty, the fixed style once typed into.
    // A default font is no edit, so undo sees nothing of it.
    const QFont want = document()->isEmpty() ? empty_line_font() : wm_system_font(15);
    // The comparison spares a new layout on edits that do not cross between empty and filled.
    if (document()->defaultFont() != want)
        document()->setDefaultFont(want);
}

// Works on UTF-16 units, which is sound because no separator is half of a surrogate pair. Tabs and
// spaces pass through.
QString wm_AIViewInputEditor::strip_separators(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\n':
        case u'\r':
        case u'\v':
        case u'\f':
        case 0x0085:
        case 0x2028:
        case 0x2029:
            continue;
        default:
            out.append(c);
        }
    }
    return out;
}

QString wm_AIViewInputEditor::get_text() const
{
    // toPlainText turns the document's own paragraph breaks into "\n" and
    // keeps U+2028: both go.
    return wm_StringUtils::remove_zero_width_char(strip_separators(toPlainText()));
}

// setPlainText also clears the undo history and emits textChanged, so the delegate hears of text
// set by code too.
void wm_AIViewInputEditor::set_text(const QString &text)
{
    setPlainText(strip_separators(text));
    moveCursor(QTextCursor::End);
}

void wm_AIViewInputEditor::select_all()
{
    selectAll();
}

// The widget owns the effect and deletes the former one when another is set, so repeated calls do
// not pile up. Read-only also stops pastes, through the check in insertFromMimeData.
void wm_AIViewInputEditor::disable_edit()
{
    setReadOnly(true);
    m_alpha = 0.5;
    auto *effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(m_alpha);
    setGraphicsEffect(effect);
}

void wm_AIViewInputEditor::enable_edit()
{
    setReadOnly(false);
    m_alpha = 1.0;
    setGraphicsEffect(nullptr);
}

void wm_AIViewInputEditor::set_placeholder(const QString &text, const QColor &color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::PlaceholderText, color);
    setPalette(pal);
    setPlaceholderText(text);
}

void wm_AIViewInputEditor::theme_changed()
{
    wm_Colors *colors = wm_Colors::shared_color();
    QPalette pal = palette();
    pal.setColor(QPalette::Text, colors->editor_text());
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; border: none; color: %1; }")
                      .arg(colors->editor_text().name()));
}

void wm_AIViewInputEditor::edit_done()
{
    if (m_action)
        m_action();
}

// Qt calls this for copy, cut and drag, and takes over the returned object. The three formats come
// from the same stripped string.
QMimeData *wm_AIViewInputEditor::createMimeDataFromSelection() const
{
    const QString selected = strip_separators(textCursor().selection().toPlainText());
    if (selected.isEmpty())
        return nullptr;
    // The field holds plain text in one style: its Markdown is the text.
    auto *mime = new QMimeData;
    mime->setHtml(wm_ExportHTMLCopy().export_to_copy(selected));
    mime->setText(wm_ExportTXTCopy().export_to_copy(selected));
    mime->setData(kOriginalMime, selected.toUtf8());
    return mime;
}

// HTML alone is enough because insertFromMimeData can reduce it to text; an image alone is
// refused.
bool wm_AIViewInputEditor::canInsertFromMimeData(const QMimeData *source) const
{
    return source && (source->hasText() || source->hasHtml());
}

void wm_AIViewInputEditor::insertFromMimeData(const QMimeData *source)
{
    // This override replaces the base class's own read-only check, so it must be made here.
    if (!source || isReadOnly())
        return;
    // Only the text of what is offered: rich text loses its images and
    // styles, and every separator goes so the prompt stays one line.
    QString text;
    if (source->hasText())
        text = source->text();
    else if (source->hasHtml())
        text = QTextDocumentFragment::fromHtml(source->html()).toPlainText();
    // An image in converted HTML leaves this placeholder character behind in the plain text.
    text.remove(QChar::ObjectReplacementCharacter);
    text = strip_separators(wm_StringUtils::remove_zero_width_char(text));
    // Leaving here keeps the selection: inserting an empty string would still delete it.
    if (text.isEmpty())
        return;
    QTextCursor c = textCursor();
    // Replaces any selection. The fresh format keeps the new text from taking on that of its
    // surroundings.
    c.insertText(text, QTextCharFormat());
    setTextCursor(c);
}

void wm_AIViewInputEditor::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Shift-Return would break the line: nothing. Plain Return commits.
        if (!(mods & Qt::ShiftModifier))
            edit_done();
        event->accept();
        return;
    // Accepted even without a delegate, so the key does not travel on to the parent widget.
    case Qt::Key_Escape:
        if (auto *d = m_delegate.get())
            d->aiview_input_editor_cancel(this);
        event->accept();
        return;
    case Qt::Key_Tab:
        if (auto *d = m_delegate.get())
            d->aiview_input_editor_pressed_tab(this);
        event->accept();
        return;
    // Swallowed so that Shift-Tab does not move the focus out of the field.
    case Qt::Key_Backtab:
        event->accept();
        return;
    case Qt::Key_Alt:
        if (auto *d = m_delegate.get())
            d->aiview_input_editor_pressed_option(this);
        // Alt is only reported; the base class still handles it.
        QTextEdit::keyPressEvent(event);
        return;
    default:
        break;
    }
    // Typed text never carries a separator (a key that types U+2028, say).
    const QString typed = event->text();
    // The whole key press is dropped rather than trimmed, unlike a paste or an input method
    // commit.
    if (!typed.isEmpty() && strip_separators(typed) != typed) {
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

// Relies on the object names of Qt's standard menu and on its order: a submenu before "edit-paste"
// stays, one after it is hidden. Actions are hidden, not removed, so the menu keeps them.
void wm_AIViewInputEditor::trim_menu(QMenu *menu)
{
    bool after_paste = false;
    for (QAction *a : menu->actions()) {
        const QString name = a->objectName();
        if ((a->menu() && after_paste) || name.contains(QLatin1String("spelling"), Qt::CaseInsensitive) ||
            name.contains(QLatin1String("dictionary"), Qt::CaseInsensitive))
            a->setVisible(false);
        if (name == QLatin1String("edit-paste"))
            after_paste = true;
    }
}

void wm_AIViewInputEditor::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu(event->pos());
    if (!menu)
        return;
    trim_menu(menu);
    // popup() returns at once, so the menu must delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void wm_AIViewInputEditor::wheelEvent(QWheelEvent *event)
{
    // Pixel deltas come from touchpads, angle deltas from ordinary wheels. Only the sign counts:
    // 120 and 240 both move up one line.
    const int dy = event->pixelDelta().isNull() ? event->angleDelta().y() : event->pixelDelta().y();
    QScrollBar *bar = verticalScrollBar();
    // Set at each event because follow_emptiness may have changed the font since the last one.
    bar->setSingleStep(qMax(1, qRound(QFontMetricsF(document()->defaultFont()).lineSpacing())));
    bar->triggerAction(dy > 0 ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd);
    // Accepted at either end of the text too, so the scroll never passes to a parent.
    event->accept();
}

void wm_AIViewInputEditor::inputMethodEvent(QInputMethodEvent *event)
{
    const QString commit = event->commitString();
    const QString clean = strip_separators(commit);
    if (clean == commit) {
        QTextEdit::inputMethodEvent(event);
        return;
    }
    // The event is rebuilt with its preedit text, attributes and replacement range, so only the
    // committed text changes: "a\nb" becomes "ab".
    QInputMethodEvent stripped(event->preeditString(), event->attributes());
    stripped.setCommitString(clean, event->replacementStart(), event->replacementLength());
    QTextEdit::inputMethodEvent(&stripped);
}
