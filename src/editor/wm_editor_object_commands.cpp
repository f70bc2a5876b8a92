// wm_Editor: the commands on one selected inline object: new links and
// footnotes from the selection, their edits written back, the display size
// of an image, saving a copy of an image's file, and deleting an object.
// Every rewrite replaces the one object character with its new flag as one
// undo step.
#include "editor/wm_editor.h"
#include "platform/wm_dispatch.h"

#include "format/wm_markdown_renderer.h"
#include "format/wm_markdown_utils.h"
#include "format/wm_text_storage.h"
#include "library/wm_attachments.h"
#include "store/wm_options.h"
#include "store/wm_string_utils.h"

#include "platform/wm_localized.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryFile>
#include <QThreadPool>

#include <cerrno>
#include <cstdio>
#include <cstring>

// Turns each edit of an object into a new text flag, renders that flag and puts the result where
// the selection was. Inserting narrows the selection, places an object with empty text or link
// fields and calls edit_link or edit_footnote; the apply methods later write the entered values
// back over the selected object. Inserts, updates and resizing share this method, which hands the
// flag to change_object_in_cell when the selection lies in a table. Saving an image stands apart:
// it copies the file on a worker thread and returns to the interface thread only to report a
// failure.
void wm_Editor::replace_selected_attachment(const QString &flag, const QString &undo_name, wm_Range after)
{
    const wm_Range sel = selected_range();
    // A cell's text is its table's: an object in it changes with the table.
    if (is_in_table(sel.location)) {
        change_object_in_cell(flag);
        return;
    }
    const CommandStep step(this);
    wm_AttributedString rendered = render(flag);
    // A trailing newline would split the paragraph around the object, so it is dropped: a rendered
    // length of 2 becomes 1, the length the callers count on for their new selection.
    if (rendered.string().endsWith(u'\n'))
        rendered = rendered.substring(wm_Range(0, rendered.length() - 1));
    change_text(sel, rendered);
    set_undo_action_name(undo_name);
    // The range in after is in positions of the changed text: (location, 1) selects the new
    // object, (location + 1, 0) puts the caret behind it.
    set_selected_range(text_view_will_change_selection(sel, after));
    update_and_check(sel);
}

// Flattens the selection to plain text. U+FFFC marks an object: a link adds its text, other
// objects add nothing, so "ab", a link reading "cd" and an image give "abcd".
QString wm_Editor::get_selected_text() const
{
    const wm_Range sel = selected_range();
    QString out;
    for (qsizetype p = sel.location; p < sel.end(); ++p) {
        const QChar c = char_at(p);
        if (c != QChar(0xFFFC)) {
            out += c;
        } else if (auto *link = dynamic_cast<wm_TextAttachmentLink *>(selected_attachment(wm_Range(p, 1)).data())) {
            out += link->text;
        }
    }
    return out;
}

// Trims a selection that spans paragraphs to its part in the first one. With the selection at 3 to
// 12 and a paragraph of 0 to 8 whose newline is at 7, end goes from 8 to 7 and the range (3, 4) is
// selected.
void wm_Editor::cut_selection_to_first_para()
{
    if (selection_in_single_para())
        return;
    const wm_Range sel = selected_range();
    const wm_Range para = storage()->paragraph_range(sel.location);
    qsizetype end = std::min(sel.end(), para.end());
    // Leaving the newline out keeps the replacement from joining this paragraph to the next. A
    // selection starting on the newline shrinks to a caret.
    if (end > sel.location && char_at(end - 1) == u'\n')
        --end;
    const wm_Range first(sel.location, end - sel.location);
    set_selected_range(text_view_will_change_selection(sel, first));
}

// Leaves the new object selected, so the edit call that follows in insert_link or insert_footnote
// starts with it as the selection.
void wm_Editor::insert_new_object(const QString &flag)
{
    const wm_Range sel = selected_range();
    replace_selected_attachment(flag, QStringLiteral("UNDO_ADDING_LINK"), wm_Range(sel.location, 1));
}

void wm_Editor::insert_link()
{
    if (!m_sheet || !m_editable || !can_insert_at_selection())
        return;
    storage()->finish_rendering();
    cut_selection_to_first_para();
    // Only the first of the three fields is filled; url and title stay empty until
    // apply_link_update. Base64 has no "?" or "]", so the user's text can't be taken for a
    // separator or the flag's end.
    insert_new_object(QStringLiteral("![lnk:%1??]").arg(wm_StringUtils::base64_encode(get_selected_text())));
    edit_link();
}

void wm_Editor::insert_footnote()
{
    if (!m_sheet || !m_editable || !can_insert_at_selection())
        return;
    storage()->finish_rendering();
    cut_selection_to_first_para();
    // The selected words stay: the footnote goes right after them.
    const wm_Range sel = selected_range();
    // An empty range makes the insertion replace nothing: a selection of (4, 3) becomes the caret
    // (7, 0).
    set_selected_range(text_view_will_change_selection(sel, wm_Range(sel.end(), 0)));
    insert_new_object(wm_MarkdownUtils::footnote_flag_with_text(QString()));
    edit_footnote();
}

// Looks the link up again from the current selection and does nothing if none is selected.
// Unchanged values return early, so no empty undo step is left.
void wm_Editor::apply_link_update(const QString &text, const QString &url, const QString &title)
{
    auto object = selected_link();
    auto *link = dynamic_cast<wm_TextAttachmentLink *>(object.data());
    if (!link)
        return;
    if (wm_StringUtils::is_same_string(text, link->text) && wm_StringUtils::is_same_string(url, link->url) &&
        wm_StringUtils::is_same_string(title, link->title))
        return;
    const QString flag = QStringLiteral("![lnk:%1?%2?%3]")
                             .arg(wm_StringUtils::base64_encode(text), wm_StringUtils::base64_encode(url),
                                  wm_StringUtils::base64_encode(title));
    replace_selected_attachment(flag, QStringLiteral("UNDO_APPLY_LINK"), wm_Range(selected_range().location + 1, 0));
}

// Follows the same path as apply_link_update, with the same undo name, and leaves the caret just
// behind the footnote.
void wm_Editor::apply_footnote_update(const QString &text)
{
    auto object = selected_footnote();
    auto *footnote = dynamic_cast<wm_TextAttachmentFootnote *>(object.data());
    if (!footnote || wm_StringUtils::is_same_string(text, footnote->text))
        return;
    replace_selected_attachment(wm_MarkdownUtils::footnote_flag_with_text(text), QStringLiteral("UNDO_APPLY_LINK"),
                                wm_Range(selected_range().location + 1, 0));
}

void wm_Editor::delete_selected_object()
{
    const wm_Range sel = selected_range();
    if (is_in_table(sel.location)) {
        // An empty flag stands for removal here, as the empty string does in user_edit below.
        change_object_in_cell(QString());
        return;
    }
    const CommandStep step(this);
    user_edit(sel, QString());
}

// This and the two methods below check the kind of object first, so a command meant for one kind
// leaves a selection of another kind alone.
void wm_Editor::delete_link()
{
    if (selected_link())
        delete_selected_object();
}

void wm_Editor::delete_footnote()
{
    if (selected_footnote())
        delete_selected_object();
}

void wm_Editor::delete_image()
{
    if (selected_image())
        delete_selected_object();
}

// ---------------------------------------------------------------- images

QString wm_Editor::effective_image_size(const wm_TextAttachmentImage &image)
{
    // An empty size means the image follows the shared option, so its display size changes along
    // with that setting.
    return image.size.isEmpty() ? wm_Options::shared_options()->show_image_size() : image.size;
}

void wm_Editor::resize_image(const QString &tag)
{
    auto object = selected_image();
    auto *image = dynamic_cast<wm_TextAttachmentImage *>(object.data());
    if (!image)
        return;
    const QString current = effective_image_size(*image);
    // Compares with the size in force, not the stored one: an image without its own size, shown as
    // "medium" by the option, keeps following the option when "medium" is chosen.
    if (current == tag)
        return;
    // Key, name and original dimensions are carried over and only the last field changes, as in
    // "![img:k?a.png?800x600?small]".
    const QString flag = QStringLiteral("![img:%1?%2?%3x%4?%5]")
                             .arg(image->key(), image->original_name)
                             .arg(image->original_w)
                             .arg(image->original_h)
                             .arg(tag);
    const wm_Range sel = selected_range();
    // The user is looking at the picture just resized: keeping the
    // selection in sight would scroll a picture grown taller than the view
    // to its bottom, and a shrunken one would leave the view past it.
    const int scrolled = verticalScrollBar()->value();
    // Must be measured before the replacement, which changes the layout.
    const bool top_in_view = visible_rect().top() <= rect_for_range(sel).top();
    replace_selected_attachment(flag, QStringLiteral("UNDO_RESIZEIMG"), sel);
    storage()->finish_rendering();
    const QRectF r = rect_for_range(sel);
    // If the top was visible, the old scroll position is restored. Otherwise the view moves only
    // when it begins below the picture's top: with the view at 700 and the picture at 500 it
    // scrolls to 500.
    if (top_in_view)
        verticalScrollBar()->setValue(scrolled);
    else if (visible_rect().top() > r.top())
        verticalScrollBar()->setValue(int(r.top()));
}

void wm_Editor::show_img_small() { resize_image(QStringLiteral("small")); }
void wm_Editor::show_img_medium() { resize_image(QStringLiteral("medium")); }
void wm_Editor::show_img_medium_plus() { resize_image(QStringLiteral("medium+")); }
void wm_Editor::show_img_large() { resize_image(QStringLiteral("large")); }

// Runs on a worker thread and must not touch editor state. A false result comes with a reason in
// error, which may be null.
bool wm_Editor::save_image_file(const QString &key, const QString &path, QString *error)
{
    const QString source = wm_Attachments::shared_attachments()->get_attachment_file(key, true);
    if (source.isEmpty() || !QFileInfo(source).isFile()) {
        if (error)
            *error = QStringLiteral("the image's file is missing");
        return false;
    }
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = in.errorString();
        return false;
    }
    // The copy is written beside its place and renamed over it once whole, so
    // a failed write never leaves a cut file or destroys the one there.
    const QFileInfo target(path);
    // Using the target's own folder keeps the later rename within one file system. Until
    // auto-removal is switched off, each early return also deletes the temporary file.
    QTemporaryFile out(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                       QStringLiteral(".XXXXXX"));
    if (!out.open()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        // An empty chunk counts as a failure only when the file reports an error. An empty source
        // skips the loop and gives an empty copy.
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            if (error)
                *error = in.errorString();
            return false;
        }
        if (out.write(chunk) != chunk.size()) {
            if (error)
                *error = out.errorString();
            return false;
        }
    }
    // Buffered bytes may fail to reach the disk only now, for example when it is full, so this is
    // checked before the old file is replaced.
    if (!out.flush()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    // QTemporaryFile creates files for the owner alone, and the rename would keep that; these
    // rights amount to 0644.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                       QFileDevice::ReadOther);
    const QString temp = out.fileName();
    // From here the temporary file is this function's to remove, which the failed rename below
    // does by hand.
    out.setAutoRemove(false);
    out.close();
    // QFile::rename refuses an existing target, while POSIX rename replaces it in one step. The
    // errno text is taken before the removal, which could overwrite it.
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(temp);
        return false;
    }
    return true;
}

void wm_Editor::save_image()
{
    auto object = selected_image();
    auto *image = dynamic_cast<wm_TextAttachmentImage *>(object.data());
    if (!image)
        return;
    // The key is copied out so the later steps don't depend on the image object.
    const QString key = image->key();
    auto *dialog = new QFileDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->selectFile(QFileInfo(image->original_name).fileName());
    // The editor may be destroyed while the copy runs; the pointer then turns null and the failure
    // goes unreported.
    QPointer<wm_Editor> self(this);
    connect(dialog, &QFileDialog::fileSelected, this, [self, key](const QString &path) {
        // The copy runs off the interface thread; only its failure comes back.
        wm_Dispatch::work_pool()->start([self, key, path] {
            QString error;
            if (save_image_file(key, path, &error))
                return;
            // Posting to the application object moves the report to the interface thread, the only
            // place where self is dereferenced.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, path, error] {
                    if (self && self->action_delegate())
                        self->action_delegate()->editor_show_notification(
                            wm_localized(QStringLiteral("image_save_failed"))
                                .replace(QStringLiteral("%path"), QFileInfo(path).fileName())
                                .replace(QStringLiteral("%reason"), error));
                },
                Qt::QueuedConnection);
        });
    });
    // Returns at once; the copy starts from fileSelected, and cancelling starts nothing.
    dialog->open();
}

// ---------------------------------------------------------------- AI regions of the selection

bool wm_Editor::is_full_or_part_in_ai_confirm() const
{
    return is_full_or_part_in_ai_confirm(selected_range());
}

wm_Range wm_Editor::msg_range_in_ai_confirm(wm_Range range) const
{
    // An empty key yields not_found with length 0, so callers must test the location before use. A
    // non-empty key has to be present in m_ai_confirms.
    const QString key = key_in_ai_confirm(range);
    return key.isEmpty() ? wm_Range(wm_Range::not_found, 0) : m_ai_confirms.at(key)->cur_msg_range;
}
