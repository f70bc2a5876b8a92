// Commands on inline objects in the editor: new tables at the caret,
// clicks that select an object where it is drawn, image sizes, image files
// inserted and saved.
#include "editor_fixture.h"

#include "ai/wm_ai.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_markdown_utils.h"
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
    // Stored pictures: a key the library does not hold shows as its flag's
    // text, not as a picture.
    const QString img = image_flag(stored_picture(), "small");
    const QString big = image_flag(stored_picture(Qt::red), "large");
    const struct
    {
        const char *name;
        QString before, after;
        wm_Range select; // displayed positions, when the text has objects
    } cases[] = {
        {"middle of a paragraph", "ab|cd", "ab\n" + T + "\ncd", wm_Range::none()},
        {"empty sheet", "|", T + "\n", wm_Range::none()},
        {"start of a paragraph", "ab\n|cd", "ab\n" + T + "\ncd", wm_Range::none()},
        {"caret before an image", "a" + img + "b", "a\n" + T + "\n" + img + "b", {1, 0}},
        // A selected (clicked) picture stays, whole, after the table.
        {"selected image in text", "a" + img + "b", "a\n" + T + "\n" + img + "b", {1, 1}},
        {"selected image ending the text", "Photo " + img, "Photo \n" + T + "\n" + img, {6, 1}},
        {"selected image on its own line", "p\n" + img + "\nq", "p\n" + T + "\n" + img + "\nq", {2, 1}},
        {"selected large image", "p\n" + big, "p\n" + T + "\n" + big, {2, 1}},
        {"inside a table: on a new line before it", "p\n" + T + "\nq", "p\n" + T + "\n" + T + "\nq", {2, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bind(c.before);
        if (c.select.is_found())
            editor->set_selected_range(c.select);
        const QString original = markdown();
        editor->update_table("new_table", wm_Range::none(), one_cell_table());
        lumra_test::drain_events();
        EXPECT_EQ(markdown().toStdString(), c.after.toStdString());
        EXPECT_EQ(editor->undo_manager()->undo_action_name(), "UNDO_ADDING_TABLE");
        editor->undo();
        EXPECT_EQ(markdown().toStdString(), original.toStdString());
    }
}

// A cell's range, a selection from a table's first cell into its last, and
// whether a range touches a table; "h i / a b c" between "p" and "q".
TEST_F(Objects, TableQueries)
{
    bind("p\n![tbl:" + sample_table_text() + "]\nq");
    const QString shown = editor->storage()->string();
    const qsizetype h = shown.indexOf('h'), i = shown.indexOf('i'), a = shown.indexOf("a b"),
                    c = shown.indexOf('c'), q = shown.indexOf('q');
    ASSERT_TRUE(h > 0 && i > h && a > i && c > a && q > c) << shown.toStdString();
    const wm_Range cell = editor->get_table_cell_full_range(a + 1);
    EXPECT_EQ("a b", shown.mid(cell.location, cell.length).remove(QChar(0x200B)).trimmed().toStdString());
    EXPECT_FALSE(editor->get_table_cell_full_range(0).is_found());
    EXPECT_FALSE(editor->get_table_cell_full_range(q).is_found());
    const struct
    {
        wm_Range range;
        bool full_table, contains;
    } cases[] = {
        {{h, c + 1 - h}, true, true},      // first cell to last
        {{0, q}, false, true},             // from before the table
        {{h, a + 1 - h}, false, true},     // first cell to a middle one
        {{i, c + 1 - i}, false, true},     // not from the first cell
        {{h, 0}, false, true},             // a caret in a cell
        {{0, 1}, false, false},            // the first line
        {{q, 1}, false, false},            // the last line
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.range.location * 1000 + t.range.length);
        EXPECT_EQ(t.full_table, editor->is_selected_full_table(t.range));
        EXPECT_EQ(t.contains, editor->contains_table(t.range));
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

// Which object a selection is, and where its popovers point: only a
// selection of exactly its one character selects it.
TEST_F(Objects, TheSelectedObjectAndItsFrames)
{
    // Square: the small size shows it as tall as the square it always was.
    const QString key = stored_picture(QColor(40, 120, 200), QSize(100, 100));
    const QString link = QStringLiteral("![lnk:%1?%2?]").arg(wm_StringUtils::base64_encode("site"),
                                                             wm_StringUtils::base64_encode("https://a.example"));
    // Shown: "a" 0, image 1, " " 2, link 3, " " 4, footnote 5, " " 6, answer 7.
    bind("a" + image_flag(key, "small") + " " + link + " " + wm_MarkdownUtils::footnote_flag_with_text("n") +
         " ![aic:k9?ctx]\nend");
    const struct
    {
        const char *name;
        wm_Range selection;
        const char *type; // "" when nothing is selected
    } cases[] = {
        {"the image", {1, 1}, "img"},
        {"the link", {3, 1}, "lnk"},
        {"the footnote", {5, 1}, "fnt"},
        {"the answer placeholder", {7, 1}, "aic"},
        {"the image and a letter", {0, 2}, ""},
        {"one letter", {0, 1}, ""},
        {"a caret after the image", {2, 0}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        editor->set_selected_range(c.selection);
        const QString type = QString::fromLatin1(c.type);
        QString got_key, got_type;
        QRectF frame, line;
        EXPECT_EQ(!type.isEmpty(), editor->selected_attachment(c.selection, &got_key, &frame, &line, &got_type));
        EXPECT_EQ(type, got_type);
        EXPECT_EQ(!type.isEmpty(), bool(editor->selected_attachment(c.selection)));
        EXPECT_EQ(type == "img", bool(editor->selected_image()));
        EXPECT_EQ(type == "lnk", bool(editor->selected_link()));
        EXPECT_EQ(type == "fnt", bool(editor->selected_footnote()));
        EXPECT_EQ(type == "aic", editor->selected_ai());
        EXPECT_EQ(type == "aic", bool(editor->selected_ai_confirm()));
        if (type.isEmpty())
            continue;
        // The frame stands where the object is drawn, on its line.
        const QRectF drawn = editor->attachment_drawn_rect(c.selection.location);
        EXPECT_NEAR(drawn.left(), frame.left(), 1.0);
        EXPECT_NEAR(drawn.top(), frame.top(), 2.0) << "frame top " << frame.top() << ", drawn " << drawn.top();
        EXPECT_TRUE(line.contains(QPointF(frame.center().x(), line.center().y())));
        EXPECT_LE(line.top(), drawn.top());
        EXPECT_GE(line.bottom(), drawn.bottom());
        if (type == "img")
            EXPECT_EQ(key, got_key);
    }
    // The link's popover frame, without the line's lower spacing.
    editor->set_selected_range({3, 1});
    QRectF anchor;
    ASSERT_TRUE(editor->selected_link(&anchor));
    QString k, t;
    QRectF frame;
    ASSERT_TRUE(editor->selected_attachment(&k, &frame, &t));
    const double half = wm_MarkdownRenderer::shared_renderer()->half_line_spacing();
    EXPECT_EQ(frame.top(), anchor.top());
    EXPECT_DOUBLE_EQ(frame.height() - half + 2, anchor.height());
    EXPECT_EQ(nullptr, editor->external_sheet()) << "a sheet of the library";
}

TEST_F(Objects, TheSelectionsPlaceInAPendingAnswer)
{
    bind("p\nanswer\n![aic:k1?ctx]\nq");
    // The object the renderer made for the flag.
    auto att = wm_TextAttachmentAI::cached("k1", true, "ctx", false);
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
