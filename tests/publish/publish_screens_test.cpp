// The publishing screens as a user works them, offscreen: the preferences
// pane's account rows (selection painted by the row, text colour by the
// cell), the publish window's account chooser, and the post sheet's featured
// image chosen through its panel, then published to the stand-in blog or
// removed again. Renders are kept for a look.
#include "publish/wm_publish_account_view.h"
#include "publish/wm_publishing_accounts.h"
#include "publish/wm_settings_publish_view_controller.h"
#include "publish/wm_share_menu_view_controller.h"
#include "publish/wm_share_wordpress_view_controller.h"

#include "blog_site.h"
#include "lumra_test.h"
#include "store/wm_db_sheets.h"
#include "ui/controls/wm_drag_image_view.h"
#include "ui/themes/wm_colors.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

namespace {

class PublishScreens : public ::testing::Test
{
  protected:
    lumra_test::TempLibrary lib;
    QTemporaryDir renders;
    wm_PublishingAccounts *accounts = wm_PublishingAccounts::shared_publishing_accounts();
    void SetUp() override
    {
        lumra_test::sign_in(true);
        accounts->reload_now();
    }
    void TearDown() override
    {
        lumra_test::sign_in(false);
        const QString keep = qEnvironmentVariable("LUMRA_KEEP_RENDERS");
        if (!keep.isEmpty())
            for (const QString &f : QDir(renders.path()).entryList({"*.png"}))
                QFile::copy(renders.filePath(f), keep + "/" + f);
    }
    static void click(QWidget *w, QPoint at = {})
    {
        ASSERT_NE(nullptr, w);
        QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
    }
};

} // namespace

TEST_F(PublishScreens, ThePaneRowsPaintTheirSelectionAndDeleteTheChosenAccount)
{
    ASSERT_TRUE(accounts->add_wp_account("https://a.example/blog", "Harbour notes", "ann", "pw", true));
    ASSERT_TRUE(accounts->add_wp_account("https://b.example",
                                         "A travel diary with a title much too long for its row "
                                         "so that it is cut at the end",
                                         "bob", "pw", false));
    wm_SettingsPublishViewController pane;
    pane.resize(600, 400);
    pane.view_did_load();
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    QListWidget *table = pane.table_view();
    ASSERT_EQ(2, table->count());
    auto row_at = [&](int i) {
        return qobject_cast<wm_PublishAccountRow *>(table->itemWidget(table->item(i)));
    };
    ASSERT_TRUE(row_at(0) && row_at(1));
    EXPECT_EQ("Harbour notes (https://a.example/blog) \u00b7 ann", row_at(0)->account_view()->label()->text());
    EXPECT_TRUE(row_at(1)->account_view()->label()->text().endsWith(QChar(0x2026)))
        << "a long row is cut at its end";
    auto *remove = pane.findChild<QPushButton *>("delete_btn");
    EXPECT_FALSE(remove->isEnabled()) << "nothing chosen yet";

    // The user clicks the second row: it paints the selection, its text
    // takes the selected colour, the first keeps the plain one.
    click(table->viewport(), table->visualItemRect(table->item(1)).center());
    ASSERT_TRUE(row_at(1)->selected());
    EXPECT_FALSE(row_at(0)->selected());
    wm_Colors *c = wm_Colors::shared_color();
    const QImage chosen = row_at(1)->grab().toImage(), other = row_at(0)->grab().toImage();
    EXPECT_EQ(c->sheet_card_selected_focused_background().rgb(), chosen.pixelColor(2, 2).rgb())
        << "the row paints it";
    EXPECT_TRUE(lumra_test::has_pixel_near(chosen, c->sheet_card_selected_focused_text()));
    EXPECT_FALSE(lumra_test::has_pixel_near(other, c->sheet_card_selected_focused_background()))
        << "the other row paints no selection";
    EXPECT_TRUE(lumra_test::has_pixel_near(other, QColor(0x33, 0x33, 0x33), 40))
        << "its text in the plain card colour";
    EXPECT_TRUE(remove->isEnabled());
    lumra_test::save_render(&pane, renders.path(), "publish_pane_rows.png");

    click(remove);
    ASSERT_EQ(1, accounts->count());
    EXPECT_EQ("Harbour notes", accounts->accounts().at(0)->title()) << "the chosen account went";
    EXPECT_EQ(1, table->count());
    EXPECT_TRUE(pane.need_sync_settings());
}

TEST_F(PublishScreens, TheChooserOffersEveryAccountAndTheClickedOneIsUsed)
{
    ASSERT_TRUE(accounts->add_wp_account("https://a.example", "First blog", "ann", "pw", true));
    ASSERT_TRUE(accounts->add_wp_account("https://b.example", "Second blog", "bob", "pw", false));
    auto *window = new wm_ShareMenuViewController;
    window->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<wm_ShareMenuViewController> alive(window);
    window->set_share_guids({"x"});
    window->show_window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // With its user, as the menu shows it: accounts of one blog looked alike.
    EXPECT_EQ("First blog \u00b7 ann", window->selector()->shown_title()) << "the first account at opening";

    click(window->selector());
    QMenu *menu = window->selector()->menu();
    ASSERT_TRUE(lumra_test::wait_until([&] { return menu->isVisible(); }));
    QStringList items;
    QAction *second = nullptr;
    for (QAction *a : menu->actions()) {
        items << a->text();
        if (a->text().startsWith("Second blog"))
            second = a;
    }
    EXPECT_EQ(QStringList({"First blog (https://a.example) \u00b7 ann", "Second blog (https://b.example) \u00b7 bob"}),
              items);
    ASSERT_NE(nullptr, second);
    lumra_test::save_render(menu, renders.path(), "publish_chooser_menu.png");
    click(menu, menu->actionGeometry(second).center());
    ASSERT_TRUE(lumra_test::wait_until([&] { return !menu->isVisible(); }));
    EXPECT_EQ("Second blog \u00b7 bob", window->selector()->shown_title());
    ASSERT_TRUE(window->select_account());
    EXPECT_EQ("bob", window->select_account()->username()) << "Publish goes to the clicked account";
    lumra_test::save_render(window, renders.path(), "publish_window_chooser.png");
    window->close();
    EXPECT_TRUE(lumra_test::wait_until([&] { return !alive; }));
}

// ---- the post sheet against the stand-in blog --------------------------------------------

namespace {

class PostSheet : public PublishScreens
{
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(BlogSite::start()); }
    static void TearDownTestSuite() { BlogSite::stop(); }
    void SetUp() override
    {
        PublishScreens::SetUp();
        BlogSite::trust(true);
    }
    void TearDown() override
    {
        BlogSite::trust(false);
        PublishScreens::TearDown();
    }
    static QString site() { return BlogSite::site(); }

    // Opens the post sheet for one sheet, lets `work` act on it, publishes
    // with the Publish button and answers the post's page.
    QString publish(const std::function<void(wm_ShareWordPressViewController *)> &work)
    {
        const QString sheet = wm_DBSheets::shared_db()->new_sheet_with_group(
            "0", 1, "Harbour notes\nBoats at dawn.", false, 1700000000, 1700000000);
        auto *post = new wm_ShareWordPressViewController;
        post->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<wm_ShareWordPressViewController> alive(post);
        post->set_account(accounts->accounts().value(0));
        post->set_share_guids({sheet});
        QString opened;
        post->set_open_url([&](const QUrl &url) { opened = url.toString(); });
        post->show_window();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(post));
        work(post);
        if (!alive)
            return {};
        // Publish waits for the account's first categories.
        EXPECT_TRUE(lumra_test::wait_until([&] { return !post->fetching_categories(); }, 30000));
        click(post->findChild<QPushButton *>("btn_publish"));
        EXPECT_TRUE(lumra_test::wait_until([&] { return !alive; }, 60000)) << "published and closed";
        EXPECT_TRUE(opened.startsWith(site() + "/?p=")) << opened.toStdString();
        return BlogSite::page(opened.mid(site().size()));
    }
    // The featured image chosen as a user does: the add button, then the
    // file in the panel and its Open button.
    static void pick_in_panel(wm_ShareWordPressViewController *post, const QString &path)
    {
        click(post->findChild<QPushButton *>("btn_add_image"));
        QFileDialog *panel = nullptr;
        ASSERT_TRUE(lumra_test::wait_until([&] {
            return (panel = post->findChild<QFileDialog *>("featured_image_panel")) && panel->isVisible();
        }));
        QPointer<QFileDialog> open(panel);
        panel->setDirectory(QFileInfo(path).path());
        auto *name = panel->findChild<QLineEdit *>("fileNameEdit");
        ASSERT_NE(nullptr, name);
        name->setFocus();
        QTest::keyClicks(name, QFileInfo(path).fileName());
        click(panel->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Open));
        ASSERT_TRUE(lumra_test::wait_until([&] { return !open || !open->isVisible(); }))
            << "the panel closes";
    }
    static void choose_image(wm_ShareWordPressViewController *post, const QString &path)
    {
        pick_in_panel(post, path);
        ASSERT_TRUE(lumra_test::wait_until([&] { return post->featured_image_path() == path; }));
    }
};

} // namespace

TEST_F(PostSheet, AChosenFeaturedImageHeadsThePostAndARemovedOneIsNotSent)
{
    ASSERT_TRUE(accounts->add_wp_account(site(), "Lumra Test Blog", "writer", "lumra-blog", true));
    QTemporaryDir dir;
    QImage shell(120, 80, QImage::Format_RGB32);
    shell.fill(QColor("#3a7bd5"));
    ASSERT_TRUE(shell.save(dir.filePath("shell.png")));
    QFile text(dir.filePath("notes.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an image");
    text.close();

    const QString with = publish([&](wm_ShareWordPressViewController *post) {
        choose_image(post, dir.filePath("shell.png"));
        EXPECT_FALSE(post->findChild<wm_DragImageView *>("image_view")->image().isNull())
            << "the image is shown";
        lumra_test::save_render(post, renders.path(), "post_sheet_featured_image.png");
    });
    EXPECT_EQ(1, with.count("class=\"featured\"")) << with.toStdString();
    EXPECT_TRUE(with.contains("Boats at dawn."));

    const QString without = publish([&](wm_ShareWordPressViewController *post) {
        choose_image(post, dir.filePath("shell.png"));
        // A file that is no image leaves the choice as it was.
        pick_in_panel(post, dir.filePath("notes.png"));
        EXPECT_EQ(dir.filePath("shell.png"), post->featured_image_path());
        click(post->findChild<QPushButton *>("btn_delete_image"));
        EXPECT_EQ("", post->featured_image_path());
        EXPECT_TRUE(post->findChild<wm_DragImageView *>("image_view")->image().isNull());
    });
    EXPECT_EQ(0, without.count("class=\"featured\"")) << without.toStdString();
    EXPECT_TRUE(without.contains("Boats at dawn."));
}

// A site's title is what it calls itself: shown as text wherever it stands
// (a label took it as markup), however it is written.
TEST_F(PublishScreens, ASitesTitleIsShownAsText)
{
    const QString title = QStringLiteral("<b>B</b> &amp; <i>x</i>");
    ASSERT_TRUE(accounts->add_wp_account("https://a.example", title, "ann", "pw", true));
    auto *window = new wm_ShareMenuViewController;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->set_share_guids({"x"});
    window->show_window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto *chosen = window->selector()->findChild<QLabel *>("title_view");
    ASSERT_NE(nullptr, chosen);
    EXPECT_EQ(Qt::PlainText, chosen->textFormat());
    EXPECT_EQ(title + " \u00b7 ann", window->selector()->shown_title());
    window->close();

    // (Gone before its first load would ask the site.)
    auto post = std::make_unique<wm_ShareWordPressViewController>();
    post->set_account(accounts->accounts().value(0));
    post->view_did_load();
    auto *blog = post->findChild<QLabel *>("blog_title_view");
    ASSERT_NE(nullptr, blog);
    EXPECT_EQ(Qt::PlainText, blog->textFormat());
    EXPECT_EQ(title, blog->text());
}

// On a first visit the list is empty until the site answers: Publish was
// enabled then, and a post sent went without its categories. It waits, and
// the list says why it is empty.
TEST_F(PostSheet, PublishWaitsForAnAccountsFirstCategories)
{
    ASSERT_TRUE(accounts->add_wp_account(site(), "Lumra Test Blog", "writer", "lumra-blog", true));
    auto *post = new wm_ShareWordPressViewController;
    post->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<wm_ShareWordPressViewController> alive(post);
    post->set_account(accounts->accounts().value(0));
    post->set_share_guids({});
    post->view_did_load();
    // The window's first load, run now: its answer cannot come before the
    // events are processed.
    post->load_data();
    ASSERT_TRUE(post->fetching_categories());
    EXPECT_FALSE(post->publish_button()->isEnabled());
    EXPECT_TRUE(post->category_status()->isVisibleTo(post));
    EXPECT_EQ("Loading the site's categories\u2026", post->category_status()->text());
    post->publish_click(false);
    EXPECT_FALSE(post->publishing()) << "nothing sent while the categories load";
    post->resize(800, 620);
    lumra_test::save_render(post, renders.path(), "post_sheet_categories_loading.png");

    post->show();
    ASSERT_TRUE(lumra_test::wait_until(
        [&] { return !post->fetching_categories() && post->category_table()->items().size() >= 3u; }, 30000));
    EXPECT_TRUE(post->publish_button()->isEnabled());
    EXPECT_FALSE(post->category_status()->isVisibleTo(post));
    post->close();
    EXPECT_TRUE(lumra_test::wait_until([&] { return !alive; }));
}
