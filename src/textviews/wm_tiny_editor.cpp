/*
 * Runs a small input box that renders its Markdown as it changes. The constructor measures the
 * font, prepares a storage that renders through this class and installs it; after that, line
 * breaks and pastes change the text by replace, while set_text and theme_changed write the whole
 * storage anew. Pasted plain text goes in at once, pasted HTML after a conversion on another
 * thread, with m_html_pending counting those under way. Return without Shift, Ctrl or Meta leaves
 * the text alone and emits text_done.
 */
#include "textviews/wm_tiny_editor.h"

#include "format/wm_markdown_renderer.h"
#include "format/wm_text_storage.h"
#include "format/wm_undo_manager.h"
#include "platform/wm_paragraph_style.h"
#include "store/wm_string_utils.h"
#include "textviews/wm_small_html_to_markdown.h"
#include "ui/controls/wm_base_view.h"
#include "ui/themes/wm_colors.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>

#include <cmath>

namespace {
constexpr double kInset = 5;
constexpr double kFontSize = 14;

// The first family of these the machine has, else the system font.
QFont editor_font()
{
    const QStringList families = QFontDatabase::families();
    for (const char *name : {"PingFang SC", "SF UI Display", "San Francisco Display"})
        if (families.contains(QString::fromLatin1(name)))
            return QFont(QString::fromLatin1(name), int(kFontSize));
    return wm_system_font(kFontSize);
}
} // namespace

void wm_TinyEditor::LineHeights::should_set_line_fragment(const QTextBlock &, const QTextLine &, LineFragment &f)
{
    const double H = m_editor->m_line_full_height;
    if (std::isnan(H))
        return;
    // Room beyond the used height is kept: with height 20, used height 16 and H 24 the fragment
    // grows to 28. A line taller than H keeps its height, but its baseline moves down all the
    // same.
    f.height = std::max(f.height, f.height - f.used_height + H);
    f.used_height = std::max(f.used_height, H);
    f.baseline_offset += m_editor->m_half_line_spacing;
}

wm_TinyEditor::wm_TinyEditor(QWidget *parent) : wm_SmallEditor(parent)
{
    setObjectName(QStringLiteral("tiny_editor"));
    m_font = editor_font();
    const QFontMetricsF fm(m_font);
    const double g = fm.ascent() + fm.descent();
    // With ascent and descent adding up to 20 and no leading, a line is 24 high and its text moves
    // down by 2.
    m_line_full_height = 1.2 * (fm.leading() + g);
    m_half_line_spacing = (m_line_full_height - (fm.leading() + g)) * 0.5;
    // The storage is set up completely before install_storage, which has to come before any text.
    auto storage = std::make_unique<wm_TextStorage>();
    storage->set_render([this](const QString &markdown) { return render(markdown); });
    wm_LayoutManager *layout = storage->layout_manager();
    layout->set_text_container_inset(QSizeF(kInset, kInset));
    layout->set_extra_line_height(m_line_full_height);
    layout->set_line_height_delegate(&m_line_heights);
    install_storage(std::move(storage));
    setFont(m_font);
    // A nested list's tabs stay narrow in a box this small.
    setTabStopDistance(QFontMetricsF(m_font).horizontalAdvance(QLatin1Char(' ')) * 4);
    // Comes last, because it asks the storage for its length.
    theme_changed();
}

// Used by the storage's own rendering as well as by set_text, theme_changed and the pastes, so
// text looks the same whichever way it came in.
wm_AttributedString wm_TinyEditor::render(const QString &markdown) const
{
    wm_ParagraphStyle style;
    return wm_MarkdownRenderer::shared_renderer()->generate_content(markdown, m_font, style, QString(), true, false,
                                                                    false);
}

wm_Attributes wm_TinyEditor::typing_attributes() const
{
    wm_Attributes attrs;
    attrs.set(WM_ATTR_FONT, m_font);
    attrs.set(WM_ATTR_FOREGROUND, wm_Colors::shared_color()->editor_text());
    return attrs;
}

void wm_TinyEditor::set_text(const QString &text)
{
    storage()->set_attributed_string(render(text));
    // The text was written past replace, so the registered steps belong to a text that is gone.
    undo_manager()->remove_all_actions();
    set_selected_range_safely(wm_Range(storage()->length(), 0));
}

void wm_TinyEditor::theme_changed()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Text, wm_Colors::shared_color()->editor_text());
    setPalette(pal);
    if (storage()->length() == 0) {
        viewport()->update();
        return;
    }
    // The colours are part of the rendered text, so it is rendered again from its own Markdown.
    // The selection is saved first and put back after the storage is rewritten; the undo steps
    // stay.
    const wm_Range sel = selected_range();
    storage()->set_attributed_string(render(text()));
    set_selected_range_safely(sel);
}

bool wm_TinyEditor::special_key(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier)) {
        // Broken before and after, so the new line joins neither the typing before it nor the
        // typing after it.
        break_undo_coalescing();
        replace(selected_range(), wm_AttributedString(QStringLiteral("\n"), typing_attributes()),
                QStringLiteral("UNDO_NEWLINE"));
        break_undo_coalescing();
    } else {
        Q_EMIT text_done();
    }
    return true;
}

QString wm_TinyEditor::normalise_list_indentation(const QString &text)
{
    QStringList out;
    qsizetype previous = -1, level = -1, unit = -1;
    QString normalised = text;
    // The pairs go first, or each "\r\n" would become two line breaks.
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    for (const QString &line : normalised.split(u'\n')) {
        qsizetype n = 0;
        while (n < line.size() && (line[n] == u' ' || line[n] == u'\t'))
            ++n;
        const QString t = line.mid(n);
        const bool bullet = t.startsWith(QLatin1String("- ")) || t.startsWith(QLatin1String("+ ")) ||
                            t.startsWith(QLatin1String("* ")) || t.startsWith(QStringLiteral("\u2022 "));
        if (!bullet) {
            out << line;
            // A line without a bullet, an empty one too, ends the list, and the next bullet starts
            // at level 0 whatever its indentation. unit is kept for the rest of the text.
            previous = level = -1;
            continue;
        }
        if (n > previous) {
            // The first step inwards sets the unit. Bullets indented by 0, 4, 8 and 0 get unit 4
            // and levels 0, 1, 2 and 0, the last by going back 8 / 4 levels at once.
            if (level >= 0 && unit == -1)
                unit = n - previous;
            ++level;
        } else if (n < previous) {
            level -= std::max<qsizetype>(1, unit > 0 ? (previous - n) / unit : 1);
        }
        previous = n;
        // A list that starts indented and then moves left would fall below 0 here.
        level = std::max<qsizetype>(level, 0);
        out << QString(level, u'\t') + t;
    }
    return out.join(u'\n');
}

void wm_TinyEditor::insert_text(const QString &text)
{
    replace(selected_range(), render(normalise_list_indentation(text)), QStringLiteral("UNDO_PASTE"));
    break_undo_coalescing();
    ensureCursorVisible();
}

void wm_TinyEditor::insert_html(const QString &html)
{
    // A count and not a flag, as several pastes may be under way. The selection is read when the
    // result arrives, so the text goes where the caret is by then.
    ++m_html_pending;
    QPointer<wm_TinyEditor> self(this);
    wm_SmallHtmlToMarkdown::convert_async(html, wm_SmallHtmlToMarkdown::Tiny, false, this,
                                          [self](const wm_SmallHtmlResult &result) {
                                              if (!self)
                                                  return;
                                              // Lowered before replace, so whoever hears
                                              // text_changed no longer finds this paste pending.
                                              --self->m_html_pending;
                                              self->replace(self->selected_range(), self->render(result.markdown),
                                                            QStringLiteral("UNDO_PASTE"));
                                              self->break_undo_coalescing();
                                          });
}

void wm_TinyEditor::paste_mime(const QMimeData *mime)
{
    if (!mime)
        return;
    // HTML wins when both are offered; paste_text is the way to the plain text.
    if (mime->hasHtml())
        insert_html(mime->html().trimmed());
    else if (mime->hasText())
        insert_text(wm_StringUtils::remove_zero_width_char(mime->text()).trimmed());
}

void wm_TinyEditor::paste_text()
{
    if (const QMimeData *clip = QApplication::clipboard()->mimeData())
        if (clip->hasText())
            insert_text(wm_StringUtils::remove_zero_width_char(clip->text()).trimmed());
}
