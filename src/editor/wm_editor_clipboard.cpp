// wm_Editor: copy, cut, select all and paste. A copy carries the selection
// three ways: HTML for other programs, plain text, and the sheet Markdown
// under Lumra's own type, which a paste into any of Lumra's text views
// prefers, so objects, lists and markup come back as they were.
#include "editor/wm_editor.h"
#include "editor/wm_selection_mime_data.h"

#include "export/wm_export_html.h"
#include "format/wm_table.h"
#include "format/wm_text_storage.h"
#include "library/wm_attachments.h"
#include "store/wm_string_utils.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QMimeData>
#include <QRegularExpression>

const QString wm_Editor::kOriginalMime = QStringLiteral("org.lumra.original");

QStringList wm_Editor::local_files(const QMimeData *source)
{
    QStringList files;
    if (source->hasUrls())
        for (const QUrl &url : source->urls())
            if (url.isLocalFile())
                files.append(url.toLocalFile());
    return files;
}

QString wm_Editor::original_from_mime(const QMimeData *source)
{
    QString markdown = QString::fromUtf8(source->data(kOriginalMime));
    // A pending AI request or answer belongs to the sheet it was made in:
    // its flag never travels.
    static const QRegularExpression ai_flag(QStringLiteral("!\\[ai[tc]:[^\\]\\n]*\\]"));
    markdown.remove(ai_flag);
    return markdown;
}

QMimeData *wm_Editor::object_mime_data(const wm_TextAttachmentPtr &object)
{
    if (!object)
        return nullptr;
    auto mime = std::make_unique<QMimeData>();
    const QString type = object->get_type();
    if (type == QLatin1String("img")) {
        const QString file = wm_Attachments::shared_attachments()->get_attachment_file(object->key(), true);
        const QImage image = file.isEmpty() || !QFileInfo(file).isFile() ? QImage() : QImage(file);
        if (!image.isNull())
            mime->setImageData(image);
        mime->setData(kOriginalMime, object->get_text().toUtf8());
    } else if (auto *link = dynamic_cast<wm_TextAttachmentLink *>(object.data())) {
        mime->setHtml(wm_ExportHTML::link_fragment(link->text, link->url, link->title));
        mime->setText(link->text.isNull() ? QStringLiteral("") : link->text);
        mime->setData(kOriginalMime, object->get_text().toUtf8());
    } else if (auto *footnote = dynamic_cast<wm_TextAttachmentFootnote *>(object.data())) {
        mime->setHtml(QStringLiteral("<sup><a href=\"#fn1\" id=\"fn1\" class=\"footnote\">[1]</a></sup><footer><ol>"
                                     "<li id=\"fn1\">%1<a href=\"#ref1\">&#8617;</a></li></ol></footer>")
                          .arg(wm_ExportHTML::html_escape(footnote->text)));
        mime->setText(footnote->text.isNull() ? QStringLiteral("") : footnote->text);
        mime->setData(kOriginalMime, object->get_text().toUtf8());
    } else {
        return nullptr; // an AI placeholder stays where it is
    }
    return mime.release();
}

QMimeData *wm_Editor::markdown_mime_data(QString markdown, bool in_codeblock, bool in_code)
{
    static const QString code_prefix = QStringLiteral("`` ");
    if (in_codeblock) {
        if (!markdown.startsWith(code_prefix))
            markdown.prepend(code_prefix);
    } else if (in_code && !markdown.startsWith(u'`')) {
        markdown.prepend(u'`');
    }
    return new wm_SelectionMimeData(kOriginalMime, markdown);
}

QMimeData *wm_Editor::selection_mime_data()
{
    const wm_Range sel = selected_range();
    if (sel.length == 0)
        return nullptr;

    // One selected object is copied as that object.
    if (const wm_TextAttachmentPtr object = selected_attachment(sel))
        return object_mime_data(object);

    // Inside one table: the cells' text only.
    wm_TextTablePtr first_table, last_table;
    qint64 r1 = -1, c1 = -1, r2 = -1, c2 = -1;
    if (get_table_by_char_pos(sel.location, &first_table, &r1, &c1) &&
        get_table_by_char_pos(sel.end() - 1, &last_table, &r2, &c2) && first_table == last_table) {
        QString text = storage()->attributed_substring(sel).string();
        if (text.endsWith(u'\n'))
            text.chop(1);
        if (text.isEmpty())
            return nullptr;
        auto *mime = new QMimeData;
        mime->setText(text);
        return mime;
    }

    // A copy that starts inside a code block or inline code keeps it. The
    // bound sheet keeps its paragraphs' Markdown: a long copy joins it.
    const bool bound = m_sheet && m_sheet->text_storage().get() == storage();
    return markdown_mime_data(bound ? m_sheet->markdown(sel) : storage()->full_string(sel),
                              get_current_para_id(sel.location).endsWith(QLatin1String("codeblock")),
                              get_current_para_type(sel.location) == QLatin1String("code"));
}

void wm_Editor::copy_selection()
{
    if (selected_range().length == 0)
        return;
    storage()->settle_for_input();
    // The whole visible text of a list item or heading is copied with its
    // hidden marker, so that it pastes back as the same kind of paragraph.
    _check_selected_full_unorder_list_para(false, true);
    // The clipboard keeps what it had unless something is written.
    if (QMimeData *mime = selection_mime_data())
        QApplication::clipboard()->setMimeData(mime);
}

void wm_Editor::cut_selection()
{
    const wm_Range sel = selected_range();
    if (sel.length == 0 || !m_editable)
        return;
    wm_TextStorage::LocalInput input(storage());
    store_for_input(false);
    // The copy may widen the selection over a hidden marker; what goes is
    // the selection the user made, by the editor's own delete rules. It is
    // put back as it stood: passed through the selection rules again, a
    // Select All would lose the first heading's hidden marker and leave an
    // empty heading behind.
    copy_selection();
    m_force_selecting = true;
    set_selected_range(sel);
    m_force_selecting = false;
    delete_backward();
}

void wm_Editor::edit_select_all()
{
    storage()->finish_rendering();
    // Inside a pending AI answer, the answer alone.
    const wm_Range answer = msg_range_in_ai_confirm(selected_range());
    if (answer.is_found() && answer.length > 0) {
        set_selected_range(text_view_will_change_selection(selected_range(), answer));
        return;
    }
    selectAll();
    _check_selected_full_unorder_list_para(true, true);
}

void wm_Editor::edit_paste()
{
    paste_mime(QApplication::clipboard()->mimeData());
}

bool wm_Editor::edit_can_paste() const
{
    // While a pasted Markdown text is read, a paste waits to follow it.
    if (m_markdown_paste) {
        const QMimeData *mime = QApplication::clipboard()->mimeData();
        return mime && !mime->formats().isEmpty();
    }
    // As Cut: not over text inside a table, which the paste could not replace.
    return m_sheet && m_editable && !m_html_paste && canInsertFromMimeData(QApplication::clipboard()->mimeData()) &&
           check_can_change_for_table(selected_range());
}

void wm_Editor::insertFromMimeData(const QMimeData *source)
{
    paste_mime(source);
}

bool wm_Editor::canInsertFromMimeData(const QMimeData *source) const
{
    return m_editable && source &&
           (source->hasText() || source->hasUrls() || source->hasHtml() || source->hasFormat(kOriginalMime) ||
            source->hasFormat(QStringLiteral("image/png")) || source->hasFormat(QStringLiteral("image/tiff")) ||
            source->hasImage());
}

void wm_Editor::paste_mime(const QMimeData *source)
{
    if (wait_for_markdown_paste(source, false))
        return;
    if (!canInsertFromMimeData(source) || !m_sheet || m_html_paste)
        return;
    wm_TextStorage::LocalInput input(storage());
    store_for_input(false);
    _check_selected_full_unorder_list_para(false, false);
    // The first kind the clipboard holds wins: files, Lumra's own Markdown,
    // Markdown-looking text, a web page, an image, text.
    const QStringList files = local_files(source);
    if (!files.isEmpty()) {
        insert_files(files);
        return;
    }
    if (source->hasFormat(kOriginalMime)) {
        const QString markdown = original_from_mime(source);
        if (!markdown.isEmpty())
            __insert_text(markdown, false, false, false);
        return;
    }
    QString text = source->text();
    if (paste_long_text(source, text))
        return;
    const bool looked = !text.isEmpty();
    if (looked && editor_text_looks_like_markdown(text)) {
        insert_markdown_text(text);
        return;
    }
    if (source->hasHtml() && !is_full_or_part_in_ai_confirm()) {
        insert_html(source->html(), false);
        return;
    }
    // A picture wins over text that is not Markdown: a program that puts
    // both puts the text beside the picture (its name, a caption).
    const QImage image = pasteboard_image(source);
    if (!image.isNull()) {
        __insert_image(image);
        return;
    }
    if (text.isEmpty() && source->hasUrls()) {
        QStringList lines;
        for (const QUrl &u : source->urls())
            lines << u.toString();
        text = lines.join(QLatin1Char('\n'));
    }
    paste_plain_text(text, looked);
}

void wm_Editor::paste_plain_text(const QString &text, bool looked_plain)
{
    if (text.isEmpty())
        return;
    const QString cleaned = wm_StringUtils::remove_zero_width_char(text);
    if ((!looked_plain || cleaned != text) && editor_text_looks_like_markdown(cleaned))
        insert_markdown_text(cleaned);
    else
        __insert_text(cleaned, false, false, true);
}

void wm_Editor::paste_text()
{
    if (wait_for_markdown_paste(QApplication::clipboard()->mimeData(), true))
        return;
    if (!m_sheet || !can_paste_text() || m_html_paste)
        return;
    paste_text_from(QApplication::clipboard()->mimeData());
}

void wm_Editor::paste_text_from(const QMimeData *source)
{
    if (!source || !m_sheet || m_html_paste || !m_editable)
        return;
    wm_TextStorage::LocalInput input(storage());
    store_for_input(false);
    _check_selected_full_unorder_list_para(false, false);
    if (source->hasHtml()) {
        insert_html(source->html(), true);
        return;
    }
    QString text = wm_StringUtils::remove_zero_width_char(source->text());
    // An AI answer stays one line.
    if (text.contains(u'\n') && is_full_or_part_in_ai_confirm())
        text.replace(u'\n', u' ');
    if (!text.isEmpty())
        __insert_text(text, false, true, true);
}
