/*
 * Lets the user edit one mind map node as a single line of Markdown and hands the result to a
 * delegate. The text lives in a text storage as rendered Markdown; a change to it is turned back
 * into plain Markdown, rendered again and, if the characters agree, restyled in place. Pasted
 * content is first reduced to Markdown, then to one line, then rendered into the storage. Return
 * travels from the field through its callback to the surrounding view, which passes on the text
 * with the paragraph id and range it was given.
 */
#include "mindmap/wm_edit_node_input_view.h"

#include "format/wm_html_to_markdown.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_table_copy_writers.h"
#include "format/wm_text_storage.h"
#include "platform/wm_localized.h"
#include "store/wm_string_utils.h"
#include "ui/themes/wm_colors.h"

#include <gumbo.h>

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>

#include <vector>

namespace {

// Holds the selection's Markdown as UTF-8, written on copy and looked for first on paste, so both
// sides must use the same name.
const QString kOriginalMime = QStringLiteral("org.lumra.original");

// The text of a pasted page with its marks, walked as every pasted page is
// walked (nesting bounded before the parse, parse errors unrecorded, scripts
// and the like skipped). Parsed and walked here on its own, a page of
// 200,000 nested marks took all the memory there was (each parse error kept
// a copy of the open elements) until the system killed the program.
class MarksOf : public wm_HtmlVisitor
{
public:
    QString out;

    // An element without a mark pushes an empty string too, so that close() can pop one entry per
    // element without looking at the tag. Bold text holding an italic word gives "**a *b***": the
    // inner mark is closed before the outer one.
    bool open(const QString &, const GumboInternalNode *node) override
    {
        m_marks.push_back(mark_of(node->v.element.tag));
        out += m_marks.back();
        return true;
    }
    void text(const QString &raw, const QString &) override
    {
        // Entities are decoded by the parser.
        out += wm_StringUtils::remove_zero_width_char(raw);
    }
    void close(const QString &) override
    {
        out += m_marks.back();
        m_marks.pop_back();
    }

private:
    static QString mark_of(GumboTag tag)
    {
        switch (tag) {
        case GUMBO_TAG_STRONG:
        case GUMBO_TAG_B:
            return QStringLiteral("**");
        case GUMBO_TAG_EM:
        case GUMBO_TAG_I:
            return QStringLiteral("*");
        case GUMBO_TAG_S:
        case GUMBO_TAG_STRIKE:
            return QStringLiteral("~~");
        case GUMBO_TAG_CODE:
            return QStringLiteral("`");
        default:
            return QString();
        }
    }

    std::vector<QString> m_marks; // of the open elements, innermost last
};

} // namespace

// ---------------------------------------------------------------- the field

wm_MindMapNodeEditor::wm_MindMapNodeEditor(double font_size, QWidget *parent)
    : wm_TextView(parent), m_storage(new wm_TextStorage(this)), m_fontsize(font_size)
{
    set_text_storage(m_storage);
    setFrameShape(QFrame::NoFrame);
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("background: transparent;"));
    // Typing restyles the node's markup at once, unless the rendering
    // would change the characters (a flag turning into an object).
    connect(m_storage, &wm_TextStorage::did_process_editing, this, [this] {
        // Restyling edits the storage from inside its own signal; the flag keeps a signal raised
        // by that from starting another round. Being static, it is shared by all editors.
        static bool busy = false;
        if (busy)
            return;
        busy = true;
        const wm_AttributedString now = m_storage->attributed_string();
        const wm_AttributedString rendered = wm_MarkdownRenderer::shared_renderer()->generate_single_para_content(
            wm_TextStorage::full_string(now), m_fontsize, QString());
        // Equal strings mean equal offsets, so the new attributes fit the old characters one to
        // one and no text has to be replaced under the cursor.
        if (rendered.string() == now.string())
            m_storage->set_attributes_of(wm_Range(0, now.length()), rendered);
        busy = false;
    });
}

wm_MindMapNodeEditor::~wm_MindMapNodeEditor()
{
    // The storage is a child object, deleted only by the QObject destructor, after the text view
    // part has been destroyed. It is detached here while both still exist.
    set_text_storage(nullptr);
}

void wm_MindMapNodeEditor::set_markdown(const QString &markdown, const QString &para_id)
{
    m_storage->set_attributed_string(
        wm_MarkdownRenderer::shared_renderer()->generate_single_para_content(one_line(markdown), m_fontsize, para_id));
}

QString wm_MindMapNodeEditor::one_line(QString text)
{
    // Breaks are dropped, not turned into spaces: "a", CR, LF, "b" becomes "ab".
    for (const QChar c : {QChar(u'\r'), QChar(u'\n'), QChar(0x0085), QChar(0x2028), QChar(0x2029)})
        text.remove(c);
    return text;
}

QString wm_MindMapNodeEditor::get_text() const
{
    return wm_StringUtils::remove_zero_width_char(one_line(m_storage->full_string()));
}

void wm_MindMapNodeEditor::scroll_to_end()
{
    setFocus(Qt::OtherFocusReason);
    QTextCursor c = textCursor();
    c.movePosition(QTextCursor::End);
    const QString text = get_text();
    // A new node's default title is selected, so typing replaces it.
    if (text == wm_localized(QStringLiteral("main_topic")) || text == wm_localized(QStringLiteral("subtopic")))
        c.movePosition(QTextCursor::Start, QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void wm_MindMapNodeEditor::keyPressEvent(QKeyEvent *event)
{
    // The modifiers are not looked at, so Shift+Return ends the edit as well. The key is swallowed
    // even when no callback is set.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (on_return)
            on_return();
        return;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as this key of its own.
    case Qt::Key_Backtab:
        return;
    default:
        wm_TextView::keyPressEvent(event);
    }
}

QString wm_MindMapNodeEditor::html_to_marks(const QString &html)
{
    MarksOf marks;
    wm_HtmlToMarkdown::walk_body(html, marks);
    return marks.out;
}

void wm_MindMapNodeEditor::insertFromMimeData(const QMimeData *source)
{
    if (!source)
        return;
    wm_MarkdownRenderer *r = wm_MarkdownRenderer::shared_renderer();
    QString markdown;
    // The order matters: a copy made by this field also carries HTML and plain text, and only its
    // own format holds the Markdown as it was.
    if (source->hasFormat(kOriginalMime))
        markdown = QString::fromUtf8(source->data(kOriginalMime));
    else if (source->hasHtml())
        markdown = html_to_marks(source->html());
    else
        markdown = wm_StringUtils::remove_zero_width_char(source->text());
    // All three sources pass through one_line here, which is what keeps a paste from breaking the
    // line.
    const wm_AttributedString rendered = r->generate_single_para_content(one_line(markdown), m_fontsize, QString());
    QTextCursor c = textCursor();
    // A selection made backwards has its position before its anchor: anchor 7 and position 3 give
    // start 3 and length 4. Without a selection the length is 0 and the paste is a plain
    // insertion.
    const qsizetype at = std::min(c.position(), c.anchor());
    const qsizetype len = std::abs(c.position() - c.anchor());
    m_storage->replace_characters(wm_Range(at, len), rendered);
    // Counted in rendered characters, which may differ in number from the Markdown's.
    c.setPosition(int(at + rendered.length()));
    setTextCursor(c);
}

QMimeData *wm_MindMapNodeEditor::createMimeDataFromSelection() const
{
    const QTextCursor c = textCursor();
    const qsizetype at = std::min(c.position(), c.anchor());
    const qsizetype len = std::abs(c.position() - c.anchor());
    auto *mime = new QMimeData;
    // Read through the storage, so the selection comes back as Markdown and not as the characters
    // on display.
    const QString markdown = m_storage->full_string(wm_Range(at, len));
    const wm_TableCopyWriters &writers = wm_TableCopyWriters::installed();
    // The HTML writer may not be installed; the Markdown is then escaped, so that its characters
    // show as text.
    mime->setHtml(writers.html_cell ? writers.html_cell(markdown) : markdown.toHtmlEscaped());
    mime->setText(c.selection().toPlainText());
    mime->setData(kOriginalMime, markdown.toUtf8());
    return mime;
}

// ---------------------------------------------------------------- the content view

wm_EditNodeInputView::wm_EditNodeInputView(const QRect &frame, double font_size, QWidget *parent)
    : QWidget(parent), m_fontsize(font_size)
{
    // The field does not exist yet. Qt holds back the resize event of a hidden widget until it is
    // shown, so place_controls() runs after the field has been made.
    setGeometry(frame);
    wm_Colors *c = wm_Colors::shared_color();
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, c->editor_background());
    pal.setColor(QPalette::Text, c->group_button_text());
    setPalette(pal);
    m_textfield = new wm_MindMapNodeEditor(font_size, this);
    m_textfield->on_return = [this] { text_action(); };
}

void wm_EditNodeInputView::set_text(const QString &text, double font_size, const QString &para_id,
                                    wm_Range para_range)
{
    // The id and range are not interpreted here, only kept to be handed back when the edit ends.
    m_para_id = para_id;
    m_para_range = para_range;
    m_fontsize = font_size;
    m_textfield->set_markdown(text, para_id);
}

void wm_EditNodeInputView::set_inset(const QMargins &inset)
{
    m_inset = inset;
    place_controls();
}

void wm_EditNodeInputView::place_controls()
{
    // With the default inset, a view of 200 by 50 gets a field of 180 by 30 at (10, 10).
    m_textfield->setGeometry(rect().marginsRemoved(m_inset));
}

void wm_EditNodeInputView::resizeEvent(QResizeEvent *)
{
    place_controls();
}

void wm_EditNodeInputView::text_action()
{
    // Without a delegate the edit ends with no effect; the view itself neither stores the text nor
    // closes.
    if (auto *d = m_delegate.get())
        d->edit_node_input_view_close_with_text(this, get_text(), m_para_id, m_para_range);
}
