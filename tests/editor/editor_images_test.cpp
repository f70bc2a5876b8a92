// Images pasted as image data: stored as JPEG attachments (PNG when they
// have transparent parts) (in the store, or
// in an external sheet's media folder), their flags inserted at the caret as
// one "UNDO_PASTE" step; refused inside a pending AI answer.
#include "editor_fixture.h"
#include "external_sheets.h"

#include "ai/wm_ai.h"
#include "editor/wm_editor_delegate.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_text_attachment.h"
#include "library/wm_attachments.h"
#include "library/wm_attachments_text_factory.h"
#include "library/wm_external_sheet.h"
#include "library/wm_lumra_file.h"
#include "library/wm_sheets.h"
#include "platform/wm_localized.h"
#include "services/wm_navi_mgr.h"
#include "ui/themes/wm_colors.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// A 120 x 80 picture whose left half is transparent (or white).
QImage picture(bool transparent = true)
{
    QImage img(120, 80, QImage::Format_ARGB32);
    img.fill(transparent ? QColor(Qt::transparent) : QColor(Qt::white));
    QPainter p(&img);
    p.fillRect(60, 0, 60, 80, QColor(40, 120, 200));
    p.end();
    return img;
}

QByteArray encoded(const QImage &img, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, format);
    return bytes;
}

// Puts the picture as PNG (or TIFF) data, and text when given, on the
// clipboard and pastes it.
void paste_png(wm_Editor *editor, const QString &text = QString(), bool tiff = false, bool transparent = true)
{
    auto *mime = new QMimeData;
    if (tiff)
        mime->setData(QStringLiteral("image/tiff"), encoded(picture(transparent), "TIFF"));
    else
        mime->setData(QStringLiteral("image/png"), encoded(picture(transparent), "PNG"));
    if (!text.isEmpty())
        mime->setText(text);
    QApplication::clipboard()->setMimeData(mime);
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    lumra_test::drain_events();
}

// The flag of an image the editor inserted: key, name, size and size tag.
const QRegularExpression kImageFlag(QStringLiteral(
    R"(!\[img:([0-9a-f]{32}\.(jpg|png))\?([0-9a-f-]{36}\.\2)\?120x80\?(small|medium|medium\+|large)\])"));

struct Notices : wm_EditorDelegate
{
    QStringList notices;
    void editor_show_notification(const QString &text) override { notices << text; }
};

using PasteImage = EditorWithLibraryObjects;

TEST_F(PasteImage, StoredAsAnAttachmentAndUndoneInOneStep)
{
    const struct
    {
        bool tiff, transparent;
        const char *stored_as;
    } cases[] = {{false, false, "jpg"}, {true, false, "jpg"}, {false, true, "png"}, {true, true, "png"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.tiff ? "TIFF" : "PNG") + (c.transparent ? " with transparency" : ""));
        bind("before |after");
        const qsizetype added_before =
            wm_NaviMgr::shared_mgr()->get_cur_sheet_newly_added_attachment().size();
        paste_png(editor.get(), QString(), c.tiff, c.transparent);

        const QString md = markdown();
        const QRegularExpressionMatch m = kImageFlag.match(md);
        ASSERT_TRUE(m.hasMatch()) << md.toStdString();
        EXPECT_EQ(md, "before " + m.captured(0) + "after");
        EXPECT_EQ(sheet->content(), md) << "the sheet's Markdown holds the flag";
        const QString key = m.captured(1);
        EXPECT_TRUE(wm_NaviMgr::shared_mgr()->get_cur_sheet_newly_added_attachment().contains(key));
        EXPECT_EQ(wm_NaviMgr::shared_mgr()->get_cur_sheet_newly_added_attachment().size(), added_before + 1);
        // The image shows as one object, the caret right after it.
        EXPECT_EQ(editor->storage()->length(), qsizetype(QString("before after").size() + 1));
        EXPECT_EQ(editor->selected_range(), wm_Range(8, 0));
        ASSERT_TRUE(editor->selected_attachment(wm_Range(7, 1)));
        EXPECT_EQ(editor->selected_attachment(wm_Range(7, 1))->get_type(), "img");

        // The store holds the picture at its size: an opaque one as a JPEG,
        // one with transparent parts as a PNG that keeps them.
        EXPECT_EQ(m.captured(2), c.stored_as);
        const QString file = wm_Attachments::shared_attachments()->get_attachment_file(key, false);
        const QImage stored(file);
        ASSERT_FALSE(stored.isNull()) << file.toStdString();
        EXPECT_EQ(stored.size(), QSize(120, 80));
        if (c.transparent)
            EXPECT_EQ(qAlpha(stored.pixel(10, 40)), 0);
        else
            EXPECT_GT(qGray(stored.pixel(10, 40)), 240);
        EXPECT_LT(qRed(stored.pixel(100, 40)), 90);

        EXPECT_EQ(editor->undo_manager()->undo_action_name(), "UNDO_PASTE");
        if (qEnvironmentVariableIsSet("LUMRA_EDITOR_SHOTS"))
            lumra_test::save_render(editor.get(), qEnvironmentVariable("LUMRA_EDITOR_SHOTS"),
                                    "editor_pasted_image.png");
        editor->undo();
        EXPECT_EQ(marked(), "before |after");
        editor->redo();
        EXPECT_EQ(markdown(), md);
    }
}

// A picture with plain text beside it (its name, a caption) goes in as the
// picture; text that looks like Markdown still goes in as text.
TEST_F(PasteImage, APictureWinsOverPlainTextButNotOverMarkdown)
{
    bind("a|");
    paste_png(editor.get(), "words");
    EXPECT_TRUE(kImageFlag.match(markdown()).hasMatch()) << markdown().toStdString();
    EXPECT_FALSE(markdown().contains("words"));
    bind("a|");
    paste_png(editor.get(), "# Heading\n- item\n- item\n");
    EXPECT_FALSE(kImageFlag.match(markdown()).hasMatch()) << markdown().toStdString();
    EXPECT_TRUE(markdown().contains("- item")) << markdown().toStdString();
}

TEST_F(PasteImage, RefusedInsideAPendingAnswer)
{
    bind("p\nanswer\n![aic:k1?ctx]\nq");
    auto att = wm_TextAttachmentAI::cached("k1", true, "ctx", false); // the renderer's object
    static_cast<wm_TextAttachmentAI *>(att.data())->cur_msg = "answer";
    editor->refresh_editor();
    ASSERT_EQ(editor->ai_confirms().size(), 1u);
    Notices host;
    editor->set_action_delegate(&host);
    const QString before = markdown();
    editor->set_selected_range({4, 0});
    paste_png(editor.get());
    EXPECT_EQ(markdown(), before);
    EXPECT_EQ(host.notices, QStringList{wm_localized("ai_no_image")});
    editor->set_action_delegate(nullptr);
}

TEST_F(PasteImage, AnExternalSheetKeepsTheImageInItsMediaFolder)
{
    QTemporaryDir tmp;
    const QString folder = lumra_test::make_external_folder(tmp.path());
    ASSERT_TRUE(wm_LumraFile::create_sheet_file("x", folder + "a.lumra"));
    const wm_SheetList list = lumra_test::list_external_folder(folder);
    ASSERT_EQ(list.size(), 1);
    auto external = std::dynamic_pointer_cast<wm_ExternalSheet>(list.first());
    ASSERT_TRUE(external);
    editor->set_sheet(external);
    EXPECT_EQ(external.get(), editor->external_sheet());
    ASSERT_TRUE(lumra_test::wait_until([&] { return editor->is_editable(); })) << "unpacked on a worker";
    editor->storage()->finish_rendering();
    editor->set_selected_range({1, 0});
    paste_png(editor.get());

    const QRegularExpressionMatch m = kImageFlag.match(markdown());
    ASSERT_TRUE(m.hasMatch()) << markdown().toStdString();
    const QString key = m.captured(1);
    EXPECT_EQ(QImage(external->media_dir() + key).size(), QSize(120, 80));
    EXPECT_TRUE(external->attachments().contains(external->media_dir() + key));
    EXPECT_TRUE(wm_Attachments::shared_attachments()->get_attachment_file(key, false).isEmpty())
        << "not in the library's store";
    editor->set_sheet(nullptr);
}

} // namespace
