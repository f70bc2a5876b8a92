// Sheets leaving Lumra as a user sends them: File > Export > Image… writes
// JPEG images drawn by the export page, and File > Share… publishes a sheet
// to the stand-in blog after the blog was added as an account in the
// preferences' publishing pane, to the blog chosen in the publish window,
// with a featured image.

#include "journey.h"

#include "platform/wm_reveal.h"
#include "publish/wm_export_image_web_view_controller.h"
#include "publish/wm_publish_account_view.h"
#include "publish/wm_publish_account_view_controller.h"
#include "ui/themes/wm_colors.h"
#include "publish/wm_publishing_accounts.h"
#include "publish/wm_settings_publish_view_controller.h"
#include "publish/wm_share_menu_view_controller.h"
#include "publish/wm_share_wordpress_view_controller.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

template <typename T> T *open_window(const char *name = nullptr)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible() && (!name || t->objectName() == QLatin1String(name)))
            return t;
    }
    return nullptr;
}

} // namespace

class PublishJourney : public Journey
{
protected:
    void SetUp() override
    {
        Journey::SetUp();
        wm_Reveal::set_handler([this](const QString &, const QString &path) { revealed << path; });
    }
    void TearDown() override
    {
        wm_Reveal::set_handler({});
        Journey::TearDown();
    }
    // Publish… in the publish window: the post sheet that opens, once the
    // blog's three categories are in, its opened address going to *opened.
    wm_ShareWordPressViewController *open_post_sheet(wm_ShareMenuViewController *share, QString *opened)
    {
        click(share->findChild<QPushButton *>("btn_publish"));
        wm_ShareWordPressViewController *post = nullptr;
        if (!wait_until([&] { return (post = open_window<wm_ShareWordPressViewController>()) != nullptr; }))
            return nullptr;
        post->set_open_url([opened](const QUrl &url) { *opened = url.toString(); });
        EXPECT_TRUE(wait_until([&] { return post->category_table()->items().size() == 3u; }, 30000))
            << "the blog's categories";
        return post;
    }
    QStringList revealed;
    QTemporaryDir out;
};

TEST_F(PublishJourney, FileExportImageWritesAJpegOfTheSheetAndAsksBeforeReplacingIt)
{
    new_sheet();
    type("Trip to the sea\nWe walked along the shore and found **shells**.");
    ASSERT_TRUE(wait_stored("Trip to the sea\nWe walked along the shore and found **shells**."));
    choose({"File", "Export", "Image"});
    wm_ExportImageWebViewController *screen = nullptr;
    ASSERT_TRUE(wait_until([&] { return (screen = open_window<wm_ExportImageWebViewController>()) != nullptr; }));
    QPointer<wm_ExportImageWebViewController> alive(screen);
    // The view is shown with the window, while its page loads: a view shown
    // only once its page had loaded could stay the window's grey until the
    // window was resized (the engine's first picture lost on a busy machine).
    EXPECT_TRUE(screen->webview()->isVisible());
    ASSERT_TRUE(wait_until([&] { return alive && alive->page_ready(); }, 90000)) << "the page is shown";
    // The window shows the page, not only its own grey: its Export button's blue.
    EXPECT_TRUE(wait_until([&] {
        QImage shot(screen->size(), QImage::Format_RGB32);
        screen->render(&shot);
        return lumra_test::has_pixel_near(shot, QColor(0x2f, 0x7c, 0xf6), 16);
    }, 20000)) << "the page is drawn in the window";
    snapshot("export_image_screen.png", screen);
    // The bar's controls are written in the application's face (the Export
    // button once came in the engine's serif default).
    EXPECT_EQ(QFontInfo(QGuiApplication::font()).family(),
              screen->webview()->page()->settings()->fontFamily(QWebEngineSettings::SansSerifFont));
    QString faces;
    screen->webview()->page()->runJavaScript(
        "['export', 'font', 'bar'].map(function (id) {"
        "  return getComputedStyle(document.getElementById(id)).fontFamily; }).join('|')",
        [&](const QVariant &v) { faces = v.toString(); });
    ASSERT_TRUE(wait_until([&] { return !faces.isEmpty(); }));
    EXPECT_EQ("sans-serif|sans-serif|sans-serif", faces);

    // The page's Export button asks for a file.
    screen->webview()->page()->runJavaScript("document.getElementById('export').click()");
    QFileDialog *panel = nullptr;
    ASSERT_TRUE(wait_until([&] { return (panel = screen->findChild<QFileDialog *>("export_image_save_panel")) != nullptr; }));
    EXPECT_EQ("jpeg", panel->defaultSuffix());
    EXPECT_TRUE(panel->selectedFiles().value(0).endsWith("Trip to the sea.jpeg")) << panel->selectedFiles().value(0).toStdString();
    // The user goes to the folder and types a name ending in ".png". An
    // unrelated "trip.jpeg" lies there: the images are written as JPEG, so
    // that is the file the question names (it once asked about nothing and
    // replaced it).
    panel->setDirectory(out.path());
    const QByteArray unrelated = "an unrelated picture";
    {
        QFile f(out.filePath("trip.jpeg"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(unrelated);
    }
    auto *name = panel->findChild<QLineEdit *>("fileNameEdit");
    ASSERT_NE(nullptr, name);
    click(name);
    key(QKeySequence(QStringLiteral("Ctrl+A")));
    type("trip.png");
    click(panel->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save));
    ASSERT_TRUE(wait_until([&] { return alert() != nullptr; })) << "asked before replacing trip.jpeg";
    EXPECT_TRUE(alert()->text().contains("trip.jpeg")) << alert()->text().toStdString();
    click_alert_button("Cancel");
    EXPECT_TRUE(panel->isVisible()) << "the name can be changed";
    EXPECT_EQ("trip.jpeg", name->text());
    QFile kept(out.filePath("trip.jpeg"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(unrelated, kept.readAll());
    kept.close();
    click(panel->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save));
    click_alert_button("Replace");

    ASSERT_TRUE(wait_until([&] { return !alive; }, 120000)) << "the window closes when the export is done";
    const QString written = out.filePath("trip.jpeg");
    QImage image(written);
    ASSERT_FALSE(image.isNull()) << "written with the jpeg extension: "
                                 << QDir(out.path()).entryList(QDir::Files).join(", ").toStdString();
    EXPECT_EQ(1500, image.width());
    ASSERT_TRUE(wait_until([&] { return !revealed.isEmpty(); }, 5000));
    EXPECT_EQ(written, revealed.value(0));
    QFile::copy(written, renders_folder() + "/export_image_trip.jpeg");
    const QString keep = qEnvironmentVariable("LUMRA_KEEP_RENDERS");
    if (!keep.isEmpty())
        QFile::copy(written, keep + "/export_image_trip.jpeg");
}

// A sheet too long for one image is written as "Long walk.jpeg", "Long
// walk_2.jpeg" and so on, but only the first name was asked about: an
// unrelated "Long walk_2.jpeg" lying in the folder was replaced without a word. The later
// images now take a free name.
TEST_F(PublishJourney, ALongSheetsLaterImagesLeaveOtherFilesAlone)
{
    QString text = QStringLiteral("Long walk");
    for (int i = 1; i <= 250; ++i)
        text += QStringLiteral("\nParagraph %1 of a long walk along the river, with words enough for a line.").arg(i);
    new_sheet();
    ASSERT_TRUE(paste_and_wait_stored(text, 20000));
    const QByteArray unrelated = "an unrelated picture";
    {
        QFile f(out.filePath("Long walk_2.jpeg"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(unrelated);
    }
    choose({"File", "Export", "Image"});
    wm_ExportImageWebViewController *screen = nullptr;
    ASSERT_TRUE(wait_until([&] { return (screen = open_window<wm_ExportImageWebViewController>()) != nullptr; }));
    QPointer<wm_ExportImageWebViewController> alive(screen);
    ASSERT_TRUE(wait_until([&] { return alive && alive->page_ready(); }, 90000)) << "the page is shown";
    screen->webview()->page()->runJavaScript("document.getElementById('export').click()");
    QFileDialog *panel = nullptr;
    ASSERT_TRUE(wait_until([&] { return (panel = screen->findChild<QFileDialog *>("export_image_save_panel")) != nullptr; }));
    // The proposed name, "Long walk.jpeg", is kept.
    panel->setDirectory(out.path());
    QPointer<QFileDialog> open_panel(panel);
    click(panel->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save));
    ASSERT_TRUE(wait_until([&] { return !open_panel || !open_panel->isVisible(); })) << "saved as Long walk.jpeg";

    ASSERT_TRUE(wait_until([&] { return !alive; }, 120000))
        << "the window closes when the export is done: "
        << QDir(out.path()).entryList(QDir::Files).join(", ").toStdString();
    QFile kept(out.filePath("Long walk_2.jpeg"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(unrelated, kept.readAll());
    const QStringList files = QDir(out.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_TRUE(files.contains("Long walk.jpeg") && files.contains("Long walk_2 2.jpeg") && files.size() >= 3)
        << files.join(", ").toStdString();
    for (const QString &f : files) {
        if (f != "Long walk_2.jpeg")
            EXPECT_EQ(1500, QImage(out.filePath(f)).width()) << f.toStdString();
    }
}

TEST_F(PublishJourney, AddTheBlogThenPublishASheetThroughTheShareWindow)
{
    const QString guid = new_sheet();
    type("Harbour notes\nBoats at dawn.");
    ASSERT_TRUE(wait_stored("Harbour notes\nBoats at dawn."));

    // No account yet: Share opens the preferences on the publishing pane.
    choose({"File", "Share"});
    wm_SettingsPublishViewController *pane = nullptr;
    ASSERT_TRUE(wait_until([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = w->findChild<wm_SettingsPublishViewController *>(); p && p->isVisible())
                pane = p;
        return pane != nullptr;
    }));
    click(pane->findChild<QPushButton *>("add_btn"));
    ASSERT_TRUE(wait_until([&] { return pane->add_menu() && pane->add_menu()->isVisible(); }));
    choose_in_popup({"WordPress"});
    wm_PublishAccountViewController *dialog = nullptr;
    ASSERT_TRUE(wait_until([&] { return (dialog = pane->account_dialog()) && dialog->isVisible(); }));
    QPointer<wm_PublishAccountViewController> dialog_alive(dialog);
    const QString site = QStringLiteral("https://%1/blog").arg(qEnvironmentVariable("LUMRA_SERVER"));
    // First an address where nothing answers: the alert says only that the
    // site could not be reached (it blamed the account as well).
    click(dialog->findChild<QLineEdit *>("url_field"));
    type("https://127.0.0.1:9/blog");
    click(dialog->findChild<QLineEdit *>("username_field"));
    type("writer");
    click(dialog->findChild<QLineEdit *>("password_field"));
    type("lumra-blog");
    key(Qt::Key_Return);
    ASSERT_TRUE(wait_until([&] { return alert() != nullptr; }, 30000)) << "no alert for the dead address";
    EXPECT_EQ("The site could not be reached.", alert()->text());
    snapshot("publish_account_unreachable.png", alert());
    click_alert_button("OK");
    click(dialog->findChild<QLineEdit *>("url_field"));
    key(QKeySequence(QStringLiteral("Ctrl+A")));
    type(site);
    snapshot("publish_account_dialog.png", dialog);
    key(Qt::Key_Return);
    ASSERT_TRUE(wait_until([&] { return !dialog_alive || !dialog_alive->isVisible(); }, 30000)) << "verified and stored";
    ASSERT_EQ(1, wm_PublishingAccounts::shared_publishing_accounts()->count());
    EXPECT_EQ("Lumra Test Blog & Notes", wm_PublishingAccounts::shared_publishing_accounts()->accounts().at(0)->title());
    EXPECT_TRUE(pane->need_sync_settings());
    snapshot("publish_pane.png", pane->window());
    pane->window()->close();

    click_sheet(guid);
    choose({"File", "Share"});
    wm_ShareMenuViewController *share = nullptr;
    ASSERT_TRUE(wait_until([&] { return (share = open_window<wm_ShareMenuViewController>()) != nullptr; }));
    EXPECT_EQ("Lumra Test Blog & Notes", share->selector()->shown_title());
    snapshot("publish_window.png", share);
    QString opened;
    wm_ShareWordPressViewController *post = open_post_sheet(share, &opened);
    ASSERT_NE(nullptr, post);
    EXPECT_EQ("Harbour notes", post->title_field()->text());
    post->category_table()->update_items({"Notes", "Travel", "Food & Drink"}, {"Travel"});
    snapshot("publish_post_sheet.png", post);
    QPointer<wm_ShareWordPressViewController> post_alive(post);
    click(post->findChild<QPushButton *>("btn_publish"));
    ASSERT_TRUE(wait_until([&] { return !post_alive || !post_alive->isVisible(); }, 60000)) << "published";
    EXPECT_TRUE(opened.startsWith(site + "/?p=")) << opened.toStdString();
    // Nothing said it had worked: the window the sheet came from says so.
    ASSERT_TRUE(wait_until([&] { return alert() != nullptr; })) << "no word that it was published";
    EXPECT_EQ("publish_done_alert", alert()->objectName());
    EXPECT_EQ("The sheet was published on Lumra Test Blog & Notes.", alert()->text());
    EXPECT_EQ(QMessageBox::Information, alert()->icon());
    snapshot("publish_done_alert.png", alert()->window());
    click_alert_button("OK");
    EXPECT_TRUE(wait_until([&] { return alert() == nullptr; }));
}

// With two blogs stored, the publish window's chooser sends the post to the
// clicked one, the post sheet's Add… puts a featured image on it, and the
// publishing pane's Delete removes the chosen blog.
TEST_F(PublishJourney, ChooseTheBlogAndAFeaturedImageThenDeleteABlog)
{
    const QString site = QStringLiteral("https://%1/blog").arg(qEnvironmentVariable("LUMRA_SERVER"));
    wm_PublishingAccounts *accounts = wm_PublishingAccounts::shared_publishing_accounts();
    ASSERT_TRUE(accounts->add_wp_account("https://old.example", "Old diary", "me", "pw", true));
    ASSERT_TRUE(accounts->add_wp_account(site, "Lumra Test Blog & Notes", "writer", "lumra-blog", true));
    QImage shell(120, 80, QImage::Format_RGB32);
    shell.fill(QColor("#3a7bd5"));
    ASSERT_TRUE(shell.save(out.filePath("shell.png")));
    new_sheet();
    type("Harbour notes\nBoats at dawn.");
    ASSERT_TRUE(wait_stored("Harbour notes\nBoats at dawn."));

    choose({"File", "Share"});
    wm_ShareMenuViewController *share = nullptr;
    ASSERT_TRUE(wait_until([&] { return (share = open_window<wm_ShareMenuViewController>()) != nullptr; }));
    EXPECT_EQ("Old diary", share->selector()->shown_title());
    click(share->selector());
    QMenu *menu = share->selector()->menu();
    ASSERT_TRUE(wait_until([&] { return menu->isVisible(); }));
    QAction *blog = menu->actions().value(1);
    ASSERT_NE(nullptr, blog);
    EXPECT_TRUE(blog->text().startsWith("Lumra Test Blog & Notes (")) << blog->text().toStdString();
    click(menu, menu->actionGeometry(blog).center());
    ASSERT_TRUE(wait_until([&] { return share->selector()->shown_title() == "Lumra Test Blog & Notes"; }));

    QString opened;
    wm_ShareWordPressViewController *post = open_post_sheet(share, &opened);
    ASSERT_NE(nullptr, post);
    click(post->findChild<QPushButton *>("btn_add_image"));
    QFileDialog *panel = nullptr;
    ASSERT_TRUE(wait_until([&] { return (panel = post->findChild<QFileDialog *>("featured_image_panel")) && panel->isVisible(); }));
    panel->setDirectory(out.path());
    click(panel->findChild<QLineEdit *>("fileNameEdit"));
    type("shell.png");
    // Return opens the typed file (a click on Open would first close the
    // completion list that typing opened).
    key(Qt::Key_Return);
    ASSERT_TRUE(wait_until([&] { return post->featured_image_path() == out.filePath("shell.png"); }));
    snapshot("publish_post_sheet_featured.png", post);
    QPointer<wm_ShareWordPressViewController> post_alive(post);
    click(post->findChild<QPushButton *>("btn_publish"));
    ASSERT_TRUE(wait_until([&] { return !post_alive || !post_alive->isVisible(); }, 60000)) << "published";
    ASSERT_TRUE(opened.startsWith(site + "/?p=")) << opened.toStdString();
    ASSERT_TRUE(wait_until([&] { return alert() != nullptr; })) << "no word that it was published";
    click_alert_button("OK");
    QNetworkAccessManager nam;
    QNetworkRequest request{QUrl(opened)};
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setCaCertificates(QSslCertificate::fromPath(qEnvironmentVariable("LUMRA_SERVER_CA")));
    request.setSslConfiguration(ssl);
    QNetworkReply *reply = nam.get(request);
    ASSERT_TRUE(wait_until([&] { return reply->isFinished(); }, 20000));
    const QString page = QString::fromUtf8(reply->readAll());
    EXPECT_TRUE(page.contains("class=\"featured\"") && page.contains("Boats at dawn.")) << page.toStdString();
    reply->deleteLater();

    // Add Account… opens the publishing pane; the old blog is chosen and deleted.
    choose({"File", "Share"});
    ASSERT_TRUE(wait_until([&] { return (share = open_window<wm_ShareMenuViewController>()) != nullptr; }));
    click(share->findChild<QPushButton *>("btn_add_account"));
    wm_SettingsPublishViewController *pane = nullptr;
    ASSERT_TRUE(wait_until([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = w->findChild<wm_SettingsPublishViewController *>(); p && p->isVisible())
                pane = p;
        return pane != nullptr;
    }));
    QListWidget *table = pane->table_view();
    ASSERT_EQ(2, table->count());
    click(table->viewport(), table->visualItemRect(table->item(0)).center());
    snapshot("publish_pane_chosen_row.png", pane->window());
    auto *chosen = qobject_cast<wm_PublishAccountRow *>(table->itemWidget(table->item(0)));
    ASSERT_NE(nullptr, chosen);
    EXPECT_TRUE(chosen->selected());
    EXPECT_TRUE(lumra_test::has_pixel_near(chosen->grab().toImage(),
                                           wm_Colors::shared_color()->sheet_card_selected_focused_text()))
        << "the chosen row's text takes the selected colour";
    click(pane->findChild<QPushButton *>("delete_btn"));
    ASSERT_EQ(1, accounts->count());
    EXPECT_EQ("Lumra Test Blog & Notes", accounts->accounts().at(0)->title());
    EXPECT_EQ(1, table->count());
}
