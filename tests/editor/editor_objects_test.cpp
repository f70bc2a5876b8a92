// Commands on inline objects in the editor: new tables at the caret,
// clicks that select an object where it is drawn, image sizes, image files
// inserted and saved.
#include "editor_fixture.h"

#include "ai/wm_ai.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_text_attachment.h"
#include "library/wm_attachments.h"
#include "library/wm_attachments_text_factory.h"
#include "store/wm_options.h"
#include "ui/themes/wm_colors.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

QString one_cell_table()
{
    wm_Table t;
    t.set_has_row_header(true);
    t.set_size(1, 1);
    t.set_cell(0, 0, "h");
    return t.get_table_text();
}

QString image_flag(const QString &key, const QString &size, const QString &dims = "120x80")
{
    return QStringLiteral("![img:%1?pic.png?%2?%3]").arg(key, dims, size);
}

class Objects : public EditorWithLibraryObjects
{
protected:
    // A stored picture (120 x 80 unless said); its key.
    QString stored_picture(QColor colour = QColor(40, 120, 200), QSize size = QSize(120, 80))
    {
        QImage img(size, QImage::Format_RGB32);
        img.fill(colour);
        const QString path = dir.path() + "/pic.png";
        img.save(path);
        qint64 w = 0, h = 0;
        return wm_Attachments::shared_attachments()->add_image(path, nullptr, true, &w, &h, nullptr);
    }
    // The centre of the object at pos, in viewport coordinates.
    QPoint centre_of(qsizetype pos) const
    {
        return editor->content_to_viewport(editor->attachment_drawn_rect(pos).center()).toPoint();
    }
    QTemporaryDir dir;
};

TEST_F(Objects, ANewTableGoesOnALineOfItsOwnAndKeepsWhatIsSelected)
{
    const QString T = "![tbl:" + one_cell_table() + "]";
    const QString img = image_flag("k1", "small");
    const struct
    {
        const char *name;
        QString before, after;
    } cases[] = {
        {"middle of a paragraph", "ab|cd", "ab\n" + T + "\ncd"},
        {"empty sheet", "|", T + "\n"},
        {"start of a paragraph", "ab\n|cd", "ab\n" + T + "\ncd"},
        {"caret before an image", "a" + img + "b", "a\n" + T + "\n" + img + "b"},
        {"inside a table: on a new line before it", "p\n" + T + "\nq", "p\n" + T + "\n" + T + "\nq"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bind(c.before);
        // Displayed positions: the image is character 1, the table starts at 2.
        if (QString(c.name).startsWith("inside"))
            editor->set_selected_range({2, 0});
        if (QString(c.name).startsWith("caret before"))
            editor->set_selected_range({1, 0});
        const QString original = markdown();
        editor->update_table("new_table", wm_Range::none(), one_cell_table());
        lumra_test::drain_events();
        EXPECT_EQ(markdown().toStdString(), c.after.toStdString());
        EXPECT_EQ(editor->undo_manager()->undo_action_name(), "UNDO_ADDING_TABLE");
        editor->undo();
        EXPECT_EQ(markdown().toStdString(), original.toStdString());
    }
}

TEST_F(Objects, DeletingATableIsOneStep)
{
    bind("p\n![tbl:" + one_cell_table() + "]\nq");
    editor->delete_table(2);
    lumra_test::drain_events();
    EXPECT_EQ(markdown(), "p\nq");
    EXPECT_EQ(editor->undo_manager()->undo_action_name(), "UNDO_DELETE_TABLE");
    editor->undo();
    EXPECT_EQ(markdown(), "p\n![tbl:" + one_cell_table() + "]\nq");
}

TEST_F(Objects, AClickSelectsAnObjectOnlyWhereItIsDrawn)
{
    const QString key = stored_picture();
    bind("see " + image_flag(key, "small") + " here");
    const QRectF drawn = editor->attachment_drawn_rect(4);
    ASSERT_FALSE(drawn.isEmpty());
    // Beside the picture, level with its top: the nearest character is the
    // picture, but the press is not on it.
    const QPoint beside = editor->content_to_viewport(QPointF(drawn.right() + 30, drawn.top() + 2)).toPoint();
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, beside);
    EXPECT_NE(editor->selected_range(), wm_Range(4, 1));

    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, centre_of(4));
    EXPECT_EQ(editor->selected_range(), wm_Range(4, 1));
    EXPECT_TRUE(editor->selected_image());
    EXPECT_FALSE(editor->focused_attachment_frame().isEmpty());

    // A press on the first word drops the focus again.
    const QRectF line = editor->rect_for_range({0, 1});
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {},
                      editor->content_to_viewport(QPointF(line.left() + 3, line.center().y())).toPoint());
    EXPECT_TRUE(editor->focused_attachment_frame().isEmpty());
}

TEST_F(Objects, ADoubleClickOnALinkOpensItsPopover)
{
    bind("see " +
         QStringLiteral("![lnk:%1?%2?]").arg(wm_StringUtils::base64_encode("site"),
                                             wm_StringUtils::base64_encode("https://a.example")) +
         " here");
    QTest::mouseDClick(editor->viewport(), Qt::LeftButton, {}, centre_of(4));
    lumra_test::drain_events();
    EXPECT_EQ(editor->selected_range(), wm_Range(4, 1));
    ASSERT_TRUE(editor->edit_attachment_popover());
    editor->close_edit_attachment_popover();
}

TEST_F(Objects, ResizingAnImageWritesItsTagOnceAndKeepsItSelected)
{
    const QString key = stored_picture();
    wm_Options::shared_options()->set_show_image_size("small");
    bind("a" + image_flag(key, "") + "b");
    editor->set_selected_range({1, 1});
    const qsizetype steps = editor->undo_manager()->undo_count();
    editor->show_img_small(); // the setting's size: nothing to do
    EXPECT_EQ(editor->undo_manager()->undo_count(), steps);
    for (const char *tag : {"medium", "medium+", "large"}) {
        editor->resize_image(tag);
        lumra_test::drain_events();
        EXPECT_EQ(markdown(), "a" + image_flag(key, tag) + "b");
        EXPECT_EQ(editor->selected_range(), wm_Range(1, 1));
        EXPECT_EQ(editor->undo_manager()->undo_action_name(), "UNDO_RESIZEIMG");
    }
    editor->undo();
    EXPECT_EQ(markdown(), "a" + image_flag(key, "medium+") + "b");
}

TEST_F(Objects, ImageFilesAreStoredAndOthersPassedOver)
{
    const QString picture = dir.path() + "/photo.png";
    QImage img(60, 40, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(picture));
    const QString fifo = dir.path() + "/pipe.png";
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QFile text_file(dir.path() + "/notes.png");
    ASSERT_TRUE(text_file.open(QIODevice::WriteOnly));
    text_file.write("not a picture");
    text_file.close();

    bind("x|");
    editor->insert_files({fifo, "/dev/zero", text_file.fileName(), dir.path() + "/missing.png", picture});
    lumra_test::drain_events();
    const QString md = markdown();
    EXPECT_EQ(md.count("![img:"), 1) << md.toStdString();
    EXPECT_TRUE(md.contains("?photo.png?60x40?")) << md.toStdString();
}

TEST_F(Objects, SavingAnImageWritesAWholeCopyOrSaysWhyNot)
{
    const QString key = stored_picture(Qt::green);
    const QString target = dir.path() + "/saved.png";
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents");
    old.close();
    QString error;
    ASSERT_TRUE(wm_Editor::save_image_file(key, target, &error)) << error.toStdString();
    EXPECT_EQ(QImage(target).pixelColor(5, 5), QColor(Qt::green));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(".saved").size(), 0)
        << "no temporary file left";

    EXPECT_FALSE(wm_Editor::save_image_file(key, dir.path() + "/no/such/folder/x.png", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(wm_Editor::save_image_file("unknownkey", dir.path() + "/y.png", &error));
    EXPECT_FALSE(QFile::exists(dir.path() + "/y.png"));
}

TEST_F(Objects, ImagesRenderAtFourSizesFocusedAndBroken)
{
    // Wide enough that no size shows it at its own width.
    const QString key = stored_picture(QColor(40, 120, 200), QSize(1600, 900));
    const QString folder = qEnvironmentVariableIsSet("LUMRA_EDITOR_SHOTS") ? qEnvironmentVariable("LUMRA_EDITOR_SHOTS")
                                                                           : dir.path();
    for (const QString theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        use_theme(editor.get(), theme);
        bind("small " + image_flag(key, "small", "1600x900") + "\nmedium " + image_flag(key, "medium", "1600x900") +
             "\nmedium+ " + image_flag(key, "medium+", "1600x900") + "\nlarge " +
             image_flag(key, "large", "1600x900") + "\nbroken " + image_flag("nosuchkey", "small"));
        lumra_test::drain_events();
        const qsizetype focused = editor->storage()->string().indexOf(QChar(0xFFFC));
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, centre_of(focused));
        EXPECT_EQ(editor->selected_range(), wm_Range(focused, 1));
        // Each size is drawn wider than the one before.
        double last = 0;
        qsizetype p = -1;
        for (int i = 0; i < 4; ++i) {
            p = editor->storage()->string().indexOf(QChar(0xFFFC), p + 1);
            const double w = editor->attachment_drawn_rect(p).width();
            EXPECT_GT(w, last) << i;
            last = w;
        }
        EXPECT_TRUE(lumra_test::save_render(editor.get(), folder, "images_" + theme + ".png"));
    }
    use_theme(nullptr, "light");
}

TEST_F(Objects, TheSelectionsPlaceInAPendingAnswer)
{
    bind("p\nanswer\n![aic:k1?ctx]\nq");
    auto att = wm_AI::shared_ai()->get_text_attachment_for_ai_confirm("k1", "ctx", false);
    static_cast<wm_TextAttachmentAI *>(att.data())->cur_msg = "answer";
    editor->refresh_editor();
    ASSERT_EQ(editor->ai_confirms().size(), 1u);
    const wm_Range msg = editor->ai_confirms().begin()->second->cur_msg_range;
    const struct
    {
        wm_Range selection;
        bool touches;
        bool in_answer;
    } cases[] = {
        {{3, 2}, true, true},   // inside the answer
        {{0, 3}, true, false},  // ends inside it
        {{0, 1}, false, false}, // before it
        {{0, 12}, false, false}, // over all of it and beyond on both sides
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.selection.location * 100 + c.selection.length);
        editor->set_selected_range(c.selection);
        EXPECT_EQ(editor->is_full_or_part_in_ai_confirm(), c.touches);
        EXPECT_EQ(editor->msg_range_in_ai_confirm(c.selection),
                  c.in_answer ? msg : wm_Range(wm_Range::not_found, 0));
    }
}

} // namespace
