// wm_Editor: the selected inline object's small editors. A link's text and
// address, or a footnote's text, are edited in a popover below the object;
// closing it (other than with Escape) writes the object back as its new
// flag through the edit funnel. An image opens in the desktop's viewer.
#include "editor/wm_editor.h"

#include "format/wm_text_storage.h"
#include "library/wm_attachments.h"
#include "platform/wm_localized.h"
#include "ui/controls/wm_popover.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QUrl>

namespace {

// What the popover holds while it is open: the object's place and fields.
struct AttachmentForm : QWidget
{
    qsizetype pos = 0;
    bool footnote = false;
    QLineEdit *text = nullptr, *url = nullptr, *title = nullptr;
    QPlainTextEdit *note = nullptr;
};

} // namespace

// Applies the popover on every close but Escape.
class wm_Editor::PopoverCloser : public wm_PopoverDelegate
{
public:
    explicit PopoverCloser(wm_Editor *editor) : m_editor(editor) {}
    void popover_will_close(wm_Popover *popover) override
    {
        if (!popover->cancelled() && !m_editor->m_closing_edit_attachment_popover)
            m_editor->apply_edit_attachment_popover_update();
    }

private:
    wm_Editor *m_editor;
};

void wm_Editor::open_attachment_popover(QWidget *form)
{
    close_edit_attachment_popover();
    if (!m_popover_closer)
        m_popover_closer = std::make_shared<PopoverCloser>(this);
    auto *popover = new wm_Popover(this);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->set_content_view(form);
    popover->set_action_delegate(m_popover_closer.get());
    m_edit_attachment_popover = popover;
    const QRectF caret = caret_rect_for(platform_caret_rect());
    const QRect at = QRectF(content_to_viewport(caret.topLeft()), QSizeF(1, caret.height())).toAlignedRect();
    popover->show_relative_to(at, viewport());
}

void wm_Editor::edit_link()
{
    const wm_Range sel = selected_range();
    auto *link = dynamic_cast<wm_TextAttachmentLink *>(selected_attachment(sel).data());
    if (!link)
        return;
    auto *form = new AttachmentForm;
    form->pos = sel.location;
    auto *layout = new QFormLayout(form);
    form->text = new QLineEdit(link->text, form);
    form->url = new QLineEdit(link->url, form);
    form->title = new QLineEdit(link->title, form);
    layout->addRow(wm_localized(QStringLiteral("link_text")), form->text);
    layout->addRow(wm_localized(QStringLiteral("link_url")), form->url);
    layout->addRow(wm_localized(QStringLiteral("link_title")), form->title);
    form->setMinimumWidth(320);
    open_attachment_popover(form);
}

void wm_Editor::edit_footnote()
{
    const wm_Range sel = selected_range();
    auto *footnote = dynamic_cast<wm_TextAttachmentFootnote *>(selected_attachment(sel).data());
    if (!footnote)
        return;
    auto *form = new AttachmentForm;
    form->pos = sel.location;
    form->footnote = true;
    auto *layout = new QFormLayout(form);
    form->note = new QPlainTextEdit(footnote->text, form);
    layout->addRow(form->note);
    form->setMinimumSize(320, 120);
    open_attachment_popover(form);
}

void wm_Editor::apply_edit_attachment_popover_update()
{
    auto *popover = qobject_cast<wm_Popover *>(m_edit_attachment_popover.data());
    auto *form = popover ? static_cast<AttachmentForm *>(popover->content_view()) : nullptr;
    if (!form || popover->cancelled())
        return;
    const wm_Range at(form->pos, 1);
    const auto object = selected_attachment(at);
    QString flag;
    if (auto *link = dynamic_cast<wm_TextAttachmentLink *>(object.data()); link && !form->footnote) {
        if (form->text->text() == link->text && form->url->text() == link->url && form->title->text() == link->title)
            return;
        wm_TextAttachmentLink edited(*link);
        edited.text = form->text->text();
        edited.url = form->url->text();
        edited.title = form->title->text();
        flag = edited.get_text();
    } else if (auto *footnote = dynamic_cast<wm_TextAttachmentFootnote *>(object.data()); footnote && form->footnote) {
        if (form->note->toPlainText() == footnote->text)
            return;
        wm_TextAttachmentFootnote edited(*footnote);
        edited.text = form->note->toPlainText();
        flag = edited.get_text();
    } else {
        return; // the object is gone (the text changed meanwhile)
    }
    if (change_text(at, render(flag))) {
        set_undo_action_name(QStringLiteral("UNDO_APPLY_LINK"));
        update_and_check(storage()->paragraph_range(at.location));
    }
}

void wm_Editor::open_image()
{
    const auto image = selected_image();
    if (!image)
        return;
    const QString path = wm_Attachments::shared_attachments()->get_temp_file(image->key());
    if (!path.isEmpty() && QFileInfo::exists(path))
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
