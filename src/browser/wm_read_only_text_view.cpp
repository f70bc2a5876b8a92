/*
 * Shows Markdown in a text view that can be selected and copied but not edited. Each new text gets
 * a fresh storage, which this class owns and the base view only points to, so the view must be
 * moved off a storage before that storage is destroyed.
 */
#include "browser/wm_read_only_text_view.h"

#include "format/wm_layout_manager.h"
#include "format/wm_markdown_renderer.h"
#include "ui/themes/wm_colors.h"

#include <QTextCursor>

wm_ReadOnlyTextView::wm_ReadOnlyTextView(QWidget *parent)
    : wm_TextView(parent)
{
    setObjectName(QStringLiteral("read_only_editor"));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAcceptDrops(false);
    set_content(QString());
    refresh_for_options_changed();
}

wm_ReadOnlyTextView::~wm_ReadOnlyTextView()
{
    // The view lets go of the document before the storage that owns it goes.
    set_text_storage(nullptr);
}

void wm_ReadOnlyTextView::set_content(const QString &markdown)
{
    m_markdown = markdown;
    auto storage = std::make_unique<wm_TextStorage>();
    storage->layout_manager()->set_text_container_inset(QSizeF(20, 20));
    storage->set_full_string(markdown);
    set_text_storage(storage.get());
    // This assignment destroys the previous storage, so it has to follow set_text_storage, which
    // has already switched the view to the new one.
    m_storage = std::move(storage);
    QTextCursor c(document());
    c.movePosition(QTextCursor::Start);
    setTextCursor(c);
    refresh_editor();
}

QString wm_ReadOnlyTextView::content() const
{
    return m_markdown;
}

void wm_ReadOnlyTextView::refresh_editor()
{
    viewport()->update();
}

void wm_ReadOnlyTextView::refresh_for_options_changed()
{
    auto *c = wm_Colors::shared_color();
    QPalette pal = palette();
    pal.setColor(QPalette::Base, c->editor_background());
    pal.setColor(QPalette::Text, c->editor_text());
    setPalette(pal);
    viewport()->setAutoFillBackground(true);
    setFont(wm_MarkdownRenderer::shared_renderer()->normal_font());
    // Rebuilding the storage renders the text again under the current options; it also returns the
    // caret to the start and drops the selection.
    set_content(m_markdown);
}
