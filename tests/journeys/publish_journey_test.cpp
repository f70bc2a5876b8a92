// Sheets leaving Lumra as a user sends them: File > Export > Image… writes
// JPEG images drawn by the export page, and File > Share… publishes a sheet
// to the stand-in blog after the blog was added as an account in the
// preferences' publishing pane, to the blog chosen in the publish window,
// with a featured image.

#include "journey.h"

#include "editor/wm_editor.h"
#include "platform/wm_reveal.h"
#include "platform/wm_web.h"
#include "publish/wm_export_image_web_view_controller.h"
#include "publish/wm_publish_account_view.h"
#include "publish/wm_publish_account_view_controller.h"
#include "ui/themes/wm_colors.h"
#include "publish/wm_publishing_accounts.h"
#include "publish/wm_settings_publish_view_controller.h"
#include "publish/wm_share_menu_view_controller.h"
#include "publish/wm_share_wordpress_view_controller.h"
#include "publish/wm_wordpress_api_caller.h"
#include "ui/controls/wm_check_table_view.h"
#include "ui/controls/wm_simple_table_scroll_view.h"
#include "ui/controls/wm_simple_table_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QRegularExpression>
#include <QDir>
#include <QFile>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

namespace {

QStringList category_names(wm_ShareWordPressViewController *post)
{
    QStringList names;
    for (const auto &item : post->category_table()->items())
        names << item->text;
    return names;
}

template <typename T> T *open_window(const char *name = nullptr)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible() && (!name || t->objectName() == QLatin1String(name)))
            return t;
    }
    return nullptr;
}

// The blog the journeys publish to: the stand-in's, or a real WordPress that
// scripts/test-wordpress names (LUMRA_WP_SITE and its fellows).
struct Blog
{
    QString site, folder_home, folder_site, off_site, admin, admin_password, author, author_password;
    bool real = false;
    static Blog here()
    {
        if (!qEnvironmentVariableIsEmpty("LUMRA_WP_SITE"))
            return {qEnvironmentVariable("LUMRA_WP_SITE"),           qEnvironmentVariable("LUMRA_WP_FOLDER_HOME"),
                    qEnvironmentVariable("LUMRA_WP_FOLDER_SITE"),    qEnvironmentVariable("LUMRA_WP_OFF_SITE"),
                    qEnvironmentVariable("LUMRA_WP_ADMIN"),          qEnvironmentVariable("LUMRA_WP_ADMIN_PASSWORD"),
                    qEnvironmentVariable("LUMRA_WP_AUTHOR"),         qEnvironmentVariable("LUMRA_WP_AUTHOR_PASSWORD"),
                    true};
        const QString host = QStringLiteral("https://%1").arg(qEnvironmentVariable("LUMRA_SERVER"));
        return {host + "/blog", host + "/blog-site", host + "/blog-site/wp", host + "/blog-off", "writer",
                "lumra-blog",   "author",            "author-blog",          false};
    }
};

} // namespace

class PublishJourney : public Journey
{
protected:
    void SetUp() override
    {
        Journey::SetUp();
        wm_Reveal::set_handler([this](const QString &, const QString &path) { revealed << path; });
        // Now that the stand-in runs and is named.
        blog = Blog::here();
        // A real WordPress's authority is trusted beside the stand-in's.
        if (blog.real) {
            // Beside, not among, the files the journeys write and count.
            QFile trust(trust_dir.filePath("trust.pem"));
            ASSERT_TRUE(trust.open(QIODevice::WriteOnly));
            for (const QString &ca : {qEnvironmentVariable("LUMRA_SERVER_CA"), qEnvironmentVariable("LUMRA_WP_CA")}) {
                QFile f(ca);
                ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << ca.toStdString();
                trust.write(f.readAll() + "\n");
            }
            trust.close();
            qputenv("LUMRA_SERVER_CA", trust.fileName().toUtf8());
        }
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
    // One XML-RPC call as the site's administrator; the answer's body. A
    // struct, when given, is the last parameter.
    QByteArray xmlrpc(const QString &site, const char *method, const QStringList &more = {},
                      const QList<wm_WordPressPost> &data = {})
    {
        auto doc = wm_WordPressAPICaller::get_doc(QString::fromLatin1(method));
        wm_WordPressAPICaller::set_xml_param(wm_WordPressAPICaller::Int, QString(), doc.get());
        wm_WordPressAPICaller::set_xml_param(wm_WordPressAPICaller::String, blog.admin, doc.get());
        wm_WordPressAPICaller::set_xml_param(wm_WordPressAPICaller::String, blog.admin_password, doc.get());
        for (const QString &m : more)
            wm_WordPressAPICaller::set_xml_param(m.startsWith('#') ? wm_WordPressAPICaller::Int
                                                                   : wm_WordPressAPICaller::String,
                                                 m.startsWith('#') ? m.mid(1) : m, doc.get());
        wm_WordPressAPICaller::set_xml_struct(data, doc.get());
        return send_to_site(site, wm_WordPressAPICaller::serialize(doc.get()));
    }
    QByteArray send_to_site(const QString &site, const QByteArray &request)
    {
        auto body = std::make_shared<QByteArray>();
        auto done = std::make_shared<std::atomic<bool>>(false);
        wm_WordPressAPICaller::send(site, request, [body, done](int, const QString &, const QByteArray &b) {
            *body = b;
            *done = true;
        });
        EXPECT_TRUE(wait_until([&] { return done->load(); }, 30000));
        return *body;
    }
    // A category made on the site by its administrator (under parent when
    // given): its id.
    QString new_category(const QString &name, const QString &parent = {})
    {
        QList<wm_WordPressPost> data = {{"name", wm_WordPressAPICaller::String, name, {}},
                                        {"taxonomy", wm_WordPressAPICaller::String, "category", {}}};
        if (!parent.isEmpty())
            data.append({"parent", wm_WordPressAPICaller::Int, parent, {}});
        QString id;
        wm_WordPressAPICaller::read_post(xmlrpc(blog.site, "wp.newTerm", {}, data),
                                         [&](bool s, const QString &, const QString &i) { id = s ? i : QString(); });
        EXPECT_FALSE(id.isEmpty()) << name.toStdString();
        return id;
    }
    // The ids of the categories the site filed a post under.
    QStringList filed_under(const QString &post_id)
    {
        const QString reply = QString::fromUtf8(xmlrpc(blog.site, "wp.getPost", {"#" + post_id}));
        static const QRegularExpression term(QStringLiteral("<struct>(.*?)</struct>"),
                                             QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression id(
            QStringLiteral("<name>term_id</name>\\s*<value>\\s*(?:<string>|<int>)?(\\d+)"));
        QStringList ids;
        for (auto it = term.globalMatch(reply.section(QStringLiteral("<name>terms</name>"), 1)); it.hasNext();) {
            const QString t = it.next().captured(1);
            if (t.contains(QLatin1String("<string>category</string>")))
                ids << id.match(t).captured(1);
        }
        return ids;
    }
    // Ticks a category's box as a user does, scrolled into its list's box
    // first: the row of that id, else the first of that name.
    bool tick(wm_ShareWordPressViewController *post, const QString &id_or_name)
    {
        const auto &items = post->category_table()->items();
        for (int pass = 0; pass < 2; ++pass) {
            for (size_t i = 0; i < items.size(); ++i) {
                if ((pass == 0 ? items.at(i)->id : items.at(i)->text) != id_or_name)
                    continue;
                wm_CheckItemView *view = post->category_table()->item_view(int(i));
                if (!view)
                    return false;
                post->category_scroll()->ensureWidgetVisible(view, 0, 0);
                click(view->check_button());
                return true;
            }
        }
        return false;
    }
    // The category list stays in its box: above Refresh, and the picture's
    // box below both.
    void expect_list_in_its_box(wm_ShareWordPressViewController *post, const char *when)
    {
        const QRect list(post->category_scroll()->mapTo(post, QPoint()), post->category_scroll()->size());
        const QRect refresh = post->findChild<QPushButton *>("btn_refresh_cateroy")->geometry();
        const QRect picture = post->findChild<QWidget *>("image_view")->geometry();
        EXPECT_LT(list.bottom(), refresh.top()) << when;
        EXPECT_LT(refresh.bottom(), picture.top()) << when;
        // No row shows outside the box, however many there are.
        for (int i = 0; i < int(post->category_table()->items().size()); ++i) {
            QWidget *row = post->category_table()->row_view(i);
            const QRect shown = row->visibleRegion().boundingRect();
            if (!shown.isEmpty())
                EXPECT_TRUE(list.contains(QRect(row->mapTo(post, shown.topLeft()), shown.size())))
                    << when << ": row " << i;
        }
    }
    // A member of the post as the site has it now (its content, status, …).
    QString post_field(const QString &id, const QString &name)
    {
        const QRegularExpression field(QStringLiteral("<name>%1</name>\\s*<value>\\s*<[^>]+>([^<]*)<").arg(name));
        const QString text = field.match(QString::fromUtf8(xmlrpc(blog.site, "wp.getPost", {"#" + id}))).captured(1);
        QString read = text;
        read.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&amp;", "&");
        return read;
    }
    // How many answers the stand-in holds back for a client still waiting.
    int held_replies()
    {
        const QRegularExpression count("<int>(\\d+)</int>");
        return count.match(QString::fromUtf8(xmlrpc(blog.site, "lumra.heldReplies"))).captured(1).toInt();
    }
    // The site's posts titled title (drafts included, the trash not).
    int posts_titled(const QString &title)
    {
        const QString list = QString::fromUtf8(xmlrpc(blog.site, "wp.getPosts"));
        return list.count(QStringLiteral("<name>post_title</name><value><string>%1</string>").arg(title.toHtmlEscaped()));
    }
    // The blog's administrator as the one account, added as the
    // preferences add it once the site answered.
    bool add_blog_account()
    {
        return wm_PublishingAccounts::shared_publishing_accounts()->add_wp_account(
            blog.site, "Harbour Blog", blog.admin, blog.admin_password, true, blog.site);
    }
    // A new sheet of text (and the journey's picture after it), stored,
    // published through File > Share; the post's id.
    QString publish_new_sheet(const QString &text, bool picture, QString *guid)
    {
        if (picture && choose_picture_in_panel().isEmpty())
            return {};
        *guid = new_sheet();
        type(text);
        if (picture)
            choose({QStringLiteral("Edit"), QStringLiteral("Insert"), QStringLiteral("Image")});
        if (!wait_until([&] { return stored_text(*guid).startsWith(text) && (!picture || stored_text(*guid).contains("![img:")); }))
            return {};
        QString opened;
        wm_ShareWordPressViewController *post = share_and_open_post_sheet(&opened);
        if (!post || !publish_with(post, "btn_publish") || !wait_until([&] { return alert() != nullptr; }))
            return {};
        click_alert_button("OK");
        return opened.section('=', 1);
    }
    // Shares the shown sheet and presses button, with the question about
    // the post on the site that it raises.
    QMessageBox *question_after(wm_ShareWordPressViewController *post, const char *button)
    {
        click(post->findChild<QPushButton *>(button));
        if (!wait_until([&] { return alert() && alert()->objectName() == "post_question"; }, 30000))
            return nullptr;
        return alert();
    }
    // The preferences' publishing pane, opened by File > Share without accounts
    // or by the publish window's link.
    wm_SettingsPublishViewController *publishing_pane()
    {
        wm_SettingsPublishViewController *pane = nullptr;
        wait_until([&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *p = w->findChild<wm_SettingsPublishViewController *>(); p && p->isVisible())
                    pane = p;
            return pane != nullptr;
        });
        return pane;
    }
    // Add… > WordPress… in the pane, the three values typed, Return: the
    // dialog, still open when the site refused.
    QPointer<wm_PublishAccountViewController> add_account(wm_SettingsPublishViewController *pane, const QString &site,
                                                          const QString &user, const QString &password)
    {
        click(pane->findChild<QPushButton *>("add_btn"));
        EXPECT_TRUE(wait_until([&] { return pane->add_menu() && pane->add_menu()->isVisible(); }));
        choose_in_popup({"WordPress"});
        wm_PublishAccountViewController *dialog = nullptr;
        EXPECT_TRUE(wait_until([&] { return (dialog = pane->account_dialog()) && dialog->isVisible(); }));
        if (!dialog)
            return nullptr;
        QPointer<wm_PublishAccountViewController> alive(dialog);
        for (auto [field, text] : {std::pair{"url_field", site}, std::pair{"username_field", user},
                                   std::pair{"password_field", password}}) {
            click(dialog->findChild<QLineEdit *>(field));
            type(text);
        }
        key(Qt::Key_Return);
        EXPECT_TRUE(wait_until([&] { return !alive || !alive->isVisible() || alert() != nullptr; }, 30000));
        return alive;
    }
    // File > Share, then Publish… in the publish window: the post sheet once
    // its categories came from the site.
    wm_ShareWordPressViewController *share_and_open_post_sheet(QString *opened)
    {
        choose({"File", "Share"});
        wm_ShareMenuViewController *share = nullptr;
        if (!wait_until([&] { return (share = open_window<wm_ShareMenuViewController>()) != nullptr; }))
            return nullptr;
        click(share->findChild<QPushButton *>("btn_publish"));
        wm_ShareWordPressViewController *post = nullptr;
        if (!wait_until([&] { return (post = open_window<wm_ShareWordPressViewController>()) != nullptr; }))
            return nullptr;
        post->set_open_url([opened](const QUrl &url) { *opened = url.toString(); });
        EXPECT_TRUE(wait_until([&] { return !post->fetching_categories() && post->category_table()->items().size() >= 3u; },
                               30000))
            << "the blog's categories";
        return post;
    }
    // Clicks a button of the post sheet and waits for it to close.
    bool publish_with(wm_ShareWordPressViewController *post, const char *button)
    {
        QPointer<wm_ShareWordPressViewController> alive(post);
        click(post->findChild<QPushButton *>(button));
        return wait_until([&] { return !alive || !alive->isVisible(); }, 60000);
    }
    QStringList revealed;
    QTemporaryDir out;
    QTemporaryDir trust_dir;
    Blog blog;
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
    EXPECT_TRUE(screen->webview()->widget()->isVisible());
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
              screen->webview()->sans_serif_font());
    QString faces;
    screen->webview()->run_script(
        "['export', 'font', 'bar'].map(function (id) {"
        "  return getComputedStyle(document.getElementById(id)).fontFamily; }).join('|')",
        [&](const QVariant &v) { faces = v.toString(); });
    ASSERT_TRUE(wait_until([&] { return !faces.isEmpty(); }));
    EXPECT_EQ("sans-serif|sans-serif|sans-serif", faces);

    // The page's Export button asks for a file.
    screen->webview()->run_script("document.getElementById('export').click()");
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
    screen->webview()->run_script("document.getElementById('export').click()");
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
    // The folder is shown once the burst is written, after the window went:
    // left unwaited, it came after this test, to the desktop's handler, whose
    // notice then stood over the next test's windows.
    ASSERT_TRUE(wait_until([&] { return !revealed.isEmpty(); }, 10000));
    EXPECT_EQ(out.filePath("Long walk.jpeg"), revealed.value(0));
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
    // The three captions alike (only "Password:" had its colon).
    QStringList captions;
    for (const char *name : {"url_label", "user_name_label", "password_label"})
        captions << dialog->findChild<QLabel *>(name)->text();
    EXPECT_EQ("Address: | User name: | Password:", captions.join(" | ").toStdString());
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
    EXPECT_EQ("Lumra Test Blog & Notes \u00b7 writer", share->selector()->shown_title());
    snapshot("publish_window.png", share);
    QString opened;
    wm_ShareWordPressViewController *post = open_post_sheet(share, &opened);
    ASSERT_NE(nullptr, post);
    EXPECT_EQ("Harbour notes", post->title_field()->text());
    ASSERT_TRUE(tick(post, "Travel"));
    EXPECT_EQ(QStringList{"Travel"}, post->chosen_table()->items());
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
    EXPECT_EQ("Old diary \u00b7 me", share->selector()->shown_title());
    click(share->selector());
    QMenu *menu = share->selector()->menu();
    ASSERT_TRUE(wait_until([&] { return menu->isVisible(); }));
    QAction *blog = menu->actions().value(1);
    ASSERT_NE(nullptr, blog);
    EXPECT_TRUE(blog->text().startsWith("Lumra Test Blog && Notes (")) << blog->text().toStdString();
    click(menu, menu->actionGeometry(blog).center());
    ASSERT_TRUE(wait_until([&] { return share->selector()->shown_title() == "Lumra Test Blog & Notes \u00b7 writer"; }));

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

// A site whose WordPress lives in a folder of its own: the account is added
// with the folder's address (the home alone has no service, and says so),
// posts go there and their links to the home. Sharing the sheet again offers
// to update that post (the same post, changed) or to publish it as a new one;
// the account is edited under its own title.
TEST_F(PublishJourney, ASiteInItsOwnFolderGetsThePostAndItsUpdate)
{
    const QString guid = new_sheet();
    type("Harbour notes\nBoats at dawn.");
    ASSERT_TRUE(wait_stored("Harbour notes\nBoats at dawn."));
    choose({"File", "Share"});
    wm_SettingsPublishViewController *pane = publishing_pane();
    ASSERT_NE(nullptr, pane);
    QPointer<wm_PublishAccountViewController> dialog = add_account(pane, blog.folder_home, blog.author, blog.author_password);
    ASSERT_TRUE(alert()) << "the home has no XML-RPC service";
    EXPECT_TRUE(alert()->text().contains("No XML-RPC service answers at this address.")) << alert()->text().toStdString();
    click_alert_button("OK");
    ASSERT_TRUE(dialog);
    click(dialog->findChild<QLineEdit *>("url_field"));
    key(QKeySequence(QStringLiteral("Ctrl+A")));
    type(blog.folder_site);
    key(Qt::Key_Return);
    ASSERT_TRUE(wait_until([&] { return !dialog || !dialog->isVisible(); }, 30000)) << "verified and stored";
    wm_PublishingAccounts *accounts = wm_PublishingAccounts::shared_publishing_accounts();
    ASSERT_EQ(1, accounts->count());
    const wm_PublishingAccountPtr account = accounts->accounts().at(0);
    EXPECT_EQ(blog.folder_site, account->url()) << "calls go where the site answered";
    EXPECT_EQ(blog.folder_home, account->home_url());
    QListWidget *table = pane->table_view();
    ASSERT_EQ(1, table->count());
    EXPECT_EQ(QStringLiteral("%1 (%2) \u00b7 %3").arg(account->title(), blog.folder_home, blog.author),
              table->item(0)->data(Qt::AccessibleTextRole).toString());

    // Editing says so.
    click(table->viewport(), table->visualItemRect(table->item(0)).center());
    double_click(table->viewport(), table->visualItemRect(table->item(0)).center());
    wm_PublishAccountViewController *edit = nullptr;
    ASSERT_TRUE(wait_until([&] { return (edit = pane->account_dialog()) && edit->isVisible(); }));
    EXPECT_EQ("Edit a Publishing Account", edit->windowTitle());
    EXPECT_EQ("Save", edit->findChild<QPushButton *>("btn_confirm")->text());
    EXPECT_EQ(blog.folder_site, edit->findChild<QLineEdit *>("url_field")->text());
    snapshot("publish_account_edit.png", edit);
    click(edit->findChild<QPushButton *>("btn_cancel"));
    pane->window()->close();

    click_sheet(guid);
    QString opened;
    wm_ShareWordPressViewController *post = share_and_open_post_sheet(&opened);
    ASSERT_NE(nullptr, post);
    EXPECT_FALSE(post->published_view()->isVisible());
    EXPECT_EQ("Publish", post->publish_button()->text());
    ASSERT_TRUE(publish_with(post, "btn_publish"));
    ASSERT_TRUE(opened.startsWith(blog.folder_home + "/?p=")) << opened.toStdString();
    const QString first = opened;
    ASSERT_TRUE(wait_until([&] { return alert() != nullptr; }));
    click_alert_button("OK");

    // Again: the window tells when it went out and offers Update.
    click_sheet(guid);
    editor()->setFocus();
    key(QKeySequence(QStringLiteral("Ctrl+End")));
    type(" Boats at dusk.");
    ASSERT_TRUE(wait_stored("Harbour notes\nBoats at dawn. Boats at dusk."));
    opened.clear();
    post = share_and_open_post_sheet(&opened);
    ASSERT_NE(nullptr, post);
    EXPECT_TRUE(post->published_view()->isVisible());
    EXPECT_TRUE(post->published_view()->text().startsWith("Published on ")) << post->published_view()->text().toStdString();
    EXPECT_EQ("Update", post->publish_button()->text());
    EXPECT_TRUE(post->publish_new_button()->isVisible());
    snapshot("publish_post_sheet_update.png", post);
    ASSERT_TRUE(publish_with(post, "btn_publish"));
    EXPECT_EQ(first, opened) << "the same post";
    ASSERT_TRUE(wait_until([&] { return alert() != nullptr; }));
    EXPECT_TRUE(alert()->text().endsWith("was updated.")) << alert()->text().toStdString();
    click_alert_button("OK");
    const QString id = first.section('=', 1);
    const QByteArray stored = xmlrpc(blog.folder_site, "wp.getPost", {"#" + id});
    EXPECT_TRUE(stored.contains("Boats at dusk.")) << stored.toStdString();

    // Publish as New makes a second post.
    opened.clear();
    post = share_and_open_post_sheet(&opened);
    ASSERT_NE(nullptr, post);
    ASSERT_TRUE(publish_with(post, "btn_publish_new"));
    EXPECT_TRUE(opened.startsWith(blog.folder_home + "/?p=") && opened != first) << opened.toStdString();
    ASSERT_TRUE(wait_until([&] { return alert() != nullptr; }));
    click_alert_button("OK");
}

// Two accounts of one blog with an "&" in its title: the publish window's
// menu shows the "&" (it was taken as an access key) and tells the accounts
// apart by their user. A site that turned XML-RPC off says so when an account
// is added. A category deleted on the site after the post sheet opened is
// named when the author publishes, before any picture went up.
TEST_F(PublishJourney, TheSitesOwnWordsReachTheUser)
{
    const QString guid = new_sheet();
    type("Market day\nFresh bread.");
    ASSERT_TRUE(wait_stored("Market day\nFresh bread."));
    choose({"File", "Share"});
    wm_SettingsPublishViewController *pane = publishing_pane();
    ASSERT_NE(nullptr, pane);
    QPointer<wm_PublishAccountViewController> dialog = add_account(pane, blog.off_site, blog.admin, blog.admin_password);
    ASSERT_TRUE(alert());
    EXPECT_TRUE(alert()->text().contains("XML-RPC services are disabled on this site.")) << alert()->text().toStdString();
    snapshot("publish_account_xmlrpc_off.png", alert());
    click_alert_button("OK");
    ASSERT_TRUE(dialog);
    click(dialog->findChild<QPushButton *>("btn_cancel"));
    for (auto [user, password] : {std::pair{blog.admin, blog.admin_password}, std::pair{blog.author, blog.author_password}}) {
        add_account(pane, blog.site, user, password);
        ASSERT_EQ(nullptr, alert());
    }
    wm_PublishingAccounts *accounts = wm_PublishingAccounts::shared_publishing_accounts();
    ASSERT_EQ(2, accounts->count());
    const QString title = accounts->accounts().at(0)->title();
    ASSERT_TRUE(title.contains('&')) << title.toStdString();
    pane->window()->close();

    // A category that will be gone by the time the author publishes.
    const QString doomed = QStringLiteral("Short-lived %1").arg(QDateTime::currentMSecsSinceEpoch());
    const QString term = new_category(doomed);
    ASSERT_FALSE(term.isEmpty());

    click_sheet(guid);
    choose({"File", "Share"});
    wm_ShareMenuViewController *share = nullptr;
    ASSERT_TRUE(wait_until([&] { return (share = open_window<wm_ShareMenuViewController>()) != nullptr; }));
    EXPECT_EQ(title + QStringLiteral(" \u00b7 ") + blog.admin, share->selector()->shown_title());
    click(share->selector());
    QMenu *menu = share->selector()->menu();
    ASSERT_TRUE(wait_until([&] { return menu->isVisible(); }));
    ASSERT_EQ(2, menu->actions().size());
    QString doubled = title;
    doubled.replace("&", "&&");
    EXPECT_EQ(QStringLiteral("%1 (%2) \u00b7 %3").arg(doubled, blog.site, blog.admin), menu->actions().at(0)->text());
    EXPECT_EQ(QStringLiteral("%1 (%2) \u00b7 %3").arg(doubled, blog.site, blog.author), menu->actions().at(1)->text());
    snapshot("publish_account_menu.png", menu);
    click(menu, menu->actionGeometry(menu->actions().at(1)).center());
    ASSERT_TRUE(wait_until([&] { return !menu->isVisible(); }));
    click(share->findChild<QPushButton *>("btn_publish"));
    wm_ShareWordPressViewController *post = nullptr;
    ASSERT_TRUE(wait_until([&] { return (post = open_window<wm_ShareWordPressViewController>()) != nullptr; }));
    EXPECT_EQ(blog.author, post->account()->username());
    ASSERT_TRUE(wait_until([&] { return !post->fetching_categories() && category_names(post).contains(doomed); },
                           30000));
    ASSERT_TRUE(tick(post, term));
    ASSERT_TRUE(tick(post, "Travel"));

    // The category goes on the site while the window is open.
    const QByteArray deleted = xmlrpc(blog.site, "wp.deleteTerm", {"category", "#" + term});
    ASSERT_TRUE(deleted.contains("<boolean>1</boolean>")) << deleted.toStdString();
    const QByteArray media_before = xmlrpc(blog.site, "wp.getMediaLibrary");

    click(post->findChild<QPushButton *>("btn_publish"));
    ASSERT_TRUE(wait_until([&] { return alert() != nullptr; }, 30000)) << "the gone category is named";
    EXPECT_TRUE(alert()->text().contains(doomed)) << alert()->text().toStdString();
    snapshot("publish_category_gone.png", alert()->window());
    click_alert_button("OK");
    EXPECT_FALSE(category_names(post).contains(doomed)) << "no longer offered";
    EXPECT_EQ(QStringList{"Travel"}, post->category_table()->checked_items()) << "the other tick stays";
    EXPECT_EQ(media_before, xmlrpc(blog.site, "wp.getMediaLibrary")) << "nothing went up";
    click(post->findChild<QPushButton *>("btn_cancel"));
}

// The category list as the site's tree, in a box of its own at any count:
// the list ran under Refresh from the seventh category and over the
// picture's box from the eleventh, showed no parents, and two "2024" (under
// "Reisen" and under "Rezepte") were two identical rows that ticked
// together and filed the post under the first. Now each is indented under
// its parent, the one ticked alone files the post, the tick follows a
// rename on the site and is remembered by id; the list scrolls in its box
// with 3, 12 and 60 categories.
TEST_F(PublishJourney, CategoriesShowAsTheSitesTreeAndTheTickedOneFilesThePost)
{
    const QString guid = new_sheet();
    type("Bread diary\nSourdough at dawn.");
    ASSERT_TRUE(wait_stored("Bread diary\nSourdough at dawn."));
    ASSERT_TRUE(wm_PublishingAccounts::shared_publishing_accounts()->add_wp_account(
        blog.site, "Lumra Test Blog & Notes", blog.admin, blog.admin_password, true));
    QString opened;
    wm_ShareWordPressViewController *post = share_and_open_post_sheet(&opened);
    ASSERT_NE(nullptr, post);
    expect_list_in_its_box(post, "3 categories");
    snapshot("publish_categories_3.png", post);
    click(post->findChild<QPushButton *>("btn_cancel"));

    // A real site keeps what earlier runs made: new parents each time.
    const QString run = blog.real ? QStringLiteral(" %1").arg(QDateTime::currentMSecsSinceEpoch()) : QString();
    const QString reisen = new_category("Reisen" + run);
    const QString staedte = new_category(QStringLiteral("St\u00e4dte"), reisen);
    const QString reisen_2024 = new_category("2024", reisen);
    const QString rezepte = new_category("Rezepte" + run);
    const QString rezepte_2024 = new_category("2024", rezepte);
    for (int i = 1; i <= 4; ++i)
        new_category(QStringLiteral("Notizen %1%2").arg(i).arg(run));
    ASSERT_FALSE(rezepte_2024.isEmpty());

    click_sheet(guid);
    post = share_and_open_post_sheet(&opened);
    ASSERT_NE(nullptr, post);
    ASSERT_TRUE(wait_until([&] {
        for (const auto &item : post->category_table()->items())
            if (item->id == rezepte_2024)
                return true;
        return false;
    }));
    // Each child follows its parent, one level in.
    const auto &items = post->category_table()->items();
    auto row_of = [&](const QString &id) {
        for (size_t i = 0; i < items.size(); ++i)
            if (items.at(i)->id == id)
                return int(i);
        return -1;
    };
    for (const auto &[parent, children] : {std::pair{reisen, QStringList{staedte, reisen_2024}},
                                           std::pair{rezepte, QStringList{rezepte_2024}}}) {
        const int p = row_of(parent);
        ASSERT_GE(p, 0);
        EXPECT_EQ(0, items.at(p)->level);
        for (const QString &child : children) {
            const int c = row_of(child);
            EXPECT_GT(c, p);
            EXPECT_LE(c, p + int(children.size()));
            EXPECT_EQ(1, items.at(c)->level);
            EXPECT_GT(post->category_table()->item_view(c)->check_button()->x(),
                      post->category_table()->item_view(p)->check_button()->x())
                << "indented under its parent";
        }
    }
    expect_list_in_its_box(post, "12 categories");
    EXPECT_GT(post->category_scroll()->verticalScrollBar()->maximum(), 0) << "the list scrolls in its box";
    snapshot("publish_categories_12.png", post);

    // The second "2024" alone.
    ASSERT_TRUE(tick(post, rezepte_2024));
    EXPECT_TRUE(items.at(row_of(rezepte_2024))->checked);
    EXPECT_FALSE(items.at(row_of(reisen_2024))->checked) << "the other 2024 stays as it was";
    EXPECT_EQ(QStringList{"Rezepte" + run + QStringLiteral(" \u203a 2024")}, post->chosen_table()->items());
    snapshot("publish_categories_ticked.png", post);
    // A click on the chosen one shows it in the list, scrolled there.
    post->category_scroll()->verticalScrollBar()->setValue(0);
    click(post->chosen_table()->row_view(0));
    ASSERT_TRUE(wait_until([&] {
        QWidget *row = post->category_table()->row_view(row_of(rezepte_2024));
        return post->category_table()->selected_row() == row_of(rezepte_2024) &&
               post->category_scroll()->viewport()->rect().contains(
                   QRect(row->mapTo(post->category_scroll()->viewport(), QPoint()), row->size()));
    })) << "the chosen category shown in the list";

    // Renamed on the site while the window is open: Refresh keeps the tick.
    const QByteArray renamed = xmlrpc(blog.site, "wp.editTerm", {"#" + rezepte_2024},
                                      {{"name", wm_WordPressAPICaller::String, "2024 Brot", {}},
                                       {"taxonomy", wm_WordPressAPICaller::String, "category", {}}});
    ASSERT_TRUE(renamed.contains("<boolean>1</boolean>")) << renamed.toStdString();
    click(post->findChild<QPushButton *>("btn_refresh_cateroy"));
    ASSERT_TRUE(wait_until([&] {
        const int r = row_of(rezepte_2024);
        return !post->fetching_categories() && r >= 0 && post->category_table()->items().at(r)->text == "2024 Brot";
    }, 30000));
    EXPECT_TRUE(post->category_table()->items().at(row_of(rezepte_2024))->checked) << "still ticked, by its id";
    EXPECT_EQ(QStringList{"Rezepte" + run + QStringLiteral(" \u203a 2024 Brot")}, post->chosen_table()->items());

    const int listed = int(items.size());
    ASSERT_TRUE(publish_with(post, "btn_publish"));
    ASSERT_TRUE(opened.startsWith(blog.site + "/?p=")) << opened.toStdString();
    ASSERT_TRUE(wait_until([&] { return alert() != nullptr; }));
    click_alert_button("OK");
    EXPECT_EQ(QStringList{rezepte_2024}, filed_under(opened.section('=', 1))) << "filed under the one ticked";

    // Sixty: the list still scrolls in its box, the tick remembered by id.
    const int more = 60 - listed;
    for (int i = 1; i <= more; ++i)
        new_category(QStringLiteral("Thema %1%2").arg(i, 2, 10, QLatin1Char('0')).arg(run));
    click_sheet(guid);
    post = share_and_open_post_sheet(&opened);
    ASSERT_NE(nullptr, post);
    ASSERT_TRUE(wait_until([&] { return post->category_table()->items().size() >= 60u; }, 30000));
    expect_list_in_its_box(post, "60 categories");
    EXPECT_EQ(QStringList{"Rezepte" + run + QStringLiteral(" \u203a 2024 Brot")}, post->chosen_table()->items());
    snapshot("publish_categories_60.png", post);
    QScrollBar *bar = post->category_scroll()->verticalScrollBar();
    bar->setValue(bar->maximum());
    QWidget *last_row_view = post->category_table()->row_view(int(post->category_table()->items().size()) - 1);
    const QRect last_row(last_row_view->mapTo(post->category_scroll()->viewport(), QPoint()), last_row_view->size());
    EXPECT_TRUE(post->category_scroll()->viewport()->rect().contains(last_row)) << "the last row can be reached";
    snapshot("publish_categories_60_end.png", post);
    click(post->findChild<QPushButton *>("btn_cancel"));
}

// An Update after the post was changed on the site: nothing is replaced
// before the user chooses (Cancel leaves the site's paragraph; Update
// Anyway replaces it), and what goes out is the sheet as it is when Update
// is pressed, words typed while the window was open included (the text was
// taken when the window opened, and the older one reported as updated).
TEST_F(PublishJourney, AnUpdateAsksBeforeReplacingWhatTheSiteChanged)
{
    ASSERT_TRUE(add_blog_account());
    QString guid;
    const QString id = publish_new_sheet("Harbour notes\nBoats at dawn.", false, &guid);
    ASSERT_FALSE(id.isEmpty());

    // Someone adds a paragraph on the site, a second or more later.
    const QString sent = post_field(id, "post_modified_gmt");
    ASSERT_TRUE(wait_until([&] {
        return QDateTime::currentSecsSinceEpoch() > wm_WordPressAPICaller::site_time(sent).toSecsSinceEpoch();
    }, 5000));
    const QString with_paragraph =
        post_field(id, "post_content") + "\n\n<!-- wp:paragraph -->\n<p>Added on the site.</p>\n<!-- /wp:paragraph -->";
    ASSERT_TRUE(send_to_site(blog.site, wm_WordPressAPICaller::edit_post_request(blog.admin, blog.admin_password, id,
                                                                                 "Harbour notes", with_paragraph, {},
                                                                                 false, true, {}, {}))
                    .contains("<boolean>1</boolean>"));

    click_sheet(guid);
    QString opened;
    wm_ShareWordPressViewController *post = share_and_open_post_sheet(&opened);
    ASSERT_NE(nullptr, post);
    EXPECT_EQ("Update", post->publish_button()->text());
    // Typed in the main window while the post sheet is open, not yet saved.
    activate(main_window());
    editor()->setFocus();
    key(QKeySequence(QStringLiteral("Ctrl+End")));
    type(" Boats at dusk.");
    QMessageBox *question = question_after(post, "btn_publish");
    ASSERT_NE(nullptr, question) << "asked before the site's change is replaced";
    EXPECT_TRUE(question->text().startsWith("The post was changed on the site on ")) << question->text().toStdString();
    ASSERT_NE(nullptr, question->defaultButton());
    EXPECT_EQ("cancel", question->defaultButton()->objectName()) << "Return keeps what the site has";
    snapshot("publish_post_changed_on_site.png", post);
    click_alert_button("Cancel");
    ASSERT_TRUE(wait_until([&] { return alert() == nullptr; }));
    EXPECT_FALSE(post->publishing());
    EXPECT_TRUE(post->isVisible());
    EXPECT_TRUE(post_field(id, "post_content").contains("Added on the site.")) << "left as the site has it";

    question = question_after(post, "btn_publish");
    ASSERT_NE(nullptr, question);
    QPointer<wm_ShareWordPressViewController> alive(post);
    click_alert_button("Update Anyway");
    ASSERT_TRUE(wait_until([&] { return !alive || !alive->isVisible(); }, 60000)) << "updated";
    ASSERT_TRUE(wait_until([&] { return alert() != nullptr; }));
    EXPECT_TRUE(alert()->text().endsWith("was updated.")) << alert()->text().toStdString();
    click_alert_button("OK");
    const QString content = post_field(id, "post_content");
    EXPECT_TRUE(content.contains("Boats at dawn. Boats at dusk.")) << "the text when Update was pressed: "
                                                                   << content.toStdString();
    EXPECT_FALSE(content.contains("Added on the site.")) << "the user chose to replace it";
}

// A post the site moved to its trash is not brought back by an Update, and
// one deleted for good is not reported as updated: each is said for what it
// is, and Publish as New makes a new post. A picture deleted from the
// site's media library goes up again with the Update, so the post shows it.
TEST_F(PublishJourney, APostTrashedOrDeletedOnTheSiteIsNotRevived)
{
    ASSERT_TRUE(add_blog_account());
    QString guid;
    const QString id = publish_new_sheet("Lighthouse\nAt night. ", true, &guid);
    ASSERT_FALSE(id.isEmpty());

    // The picture goes from the media library; the Update puts it back.
    const QRegularExpression image("wp-image-(\\d+)");
    const QString picture = image.match(post_field(id, "post_content")).captured(1);
    ASSERT_FALSE(picture.isEmpty()) << post_field(id, "post_content").toStdString();
    ASSERT_TRUE(xmlrpc(blog.site, "wp.deletePost", {"#" + picture}).contains("<boolean>1</boolean>"));
    click_sheet(guid);
    QString opened;
    wm_ShareWordPressViewController *post = share_and_open_post_sheet(&opened);
    ASSERT_NE(nullptr, post);
    ASSERT_TRUE(publish_with(post, "btn_publish"));
    ASSERT_TRUE(wait_until([&] { return alert() != nullptr; }));
    EXPECT_TRUE(alert()->text().endsWith("was updated.")) << alert()->text().toStdString();
    click_alert_button("OK");
    const QString again = image.match(post_field(id, "post_content")).captured(1);
    EXPECT_FALSE(again.isEmpty());
    EXPECT_NE(picture, again) << "uploaded anew";
    EXPECT_TRUE(xmlrpc(blog.site, "wp.getMediaItem", {"#" + again}).contains("attachment_id")) << "in the library";

    const struct
    {
        const char *what;
        QString says;
        QString status;
    } steps[] = {
        {"in the trash", "The post is in the site's trash.", "trash"},
        {"deleted for good", "The post is no longer on the site.", ""},
    };
    for (const auto &step : steps) {
        ASSERT_TRUE(xmlrpc(blog.site, "wp.deletePost", {"#" + id}).contains("<boolean>1</boolean>")) << step.what;
        click_sheet(guid);
        post = share_and_open_post_sheet(&opened);
        ASSERT_NE(nullptr, post) << step.what;
        QMessageBox *question = question_after(post, "btn_publish");
        ASSERT_NE(nullptr, question) << step.what;
        EXPECT_TRUE(question->text().startsWith(step.says)) << question->text().toStdString();
        EXPECT_EQ(nullptr, question->findChild<QPushButton *>("wp_update_anyway")) << "no Update offered";
        snapshot(QStringLiteral("publish_post_%1.png").arg(step.status.isEmpty() ? "gone" : step.status), post);
        if (!step.status.isEmpty()) {
            click_alert_button("Cancel");
            ASSERT_TRUE(wait_until([&] { return alert() == nullptr; }));
            EXPECT_EQ(step.status, post_field(id, "post_status")) << "not brought back";
            post->close();
            continue;
        }
        opened.clear();
        QPointer<wm_ShareWordPressViewController> alive(post);
        click_alert_button("Publish as New");
        ASSERT_TRUE(wait_until([&] { return !alive || !alive->isVisible(); }, 60000));
        ASSERT_TRUE(wait_until([&] { return alert() != nullptr; }));
        EXPECT_TRUE(alert()->text().startsWith("The sheet was published on")) << alert()->text().toStdString();
        click_alert_button("OK");
        EXPECT_TRUE(opened.startsWith(blog.site + "/?p=") && opened.section('=', 1) != id) << opened.toStdString();
    }
}

// A site slower than the client's limit: Cancel during an upload the site
// holds gives control back at once and says the site may still finish;
// publishing again makes one post. The window's close button during a post
// the site holds closes it at once; the site made that post all the same,
// and publishing again finds it and updates it instead of making another.
TEST_F(PublishJourney, ASlowSiteCanBeCancelledWithoutASecondPost)
{
    if (blog.real)
        GTEST_SKIP() << "only the stand-in holds its answers back on request";
    ASSERT_TRUE(add_blog_account());
    ASSERT_FALSE(choose_picture_in_panel().isEmpty());
    const QString guid = new_sheet();
    type("Slow harbour\nFog. ");
    choose({QStringLiteral("Edit"), QStringLiteral("Insert"), QStringLiteral("Image")});
    ASSERT_TRUE(wait_until([&] { return stored_text(guid).contains("![img:"); }));
    auto media_count = [&] { return QString::fromUtf8(xmlrpc(blog.site, "wp.getMediaLibrary")).count("attachment_id"); };

    const int before = media_count();
    xmlrpc(blog.site, "lumra.holdReply", {"wp.uploadFile", "#600"});
    QString opened;
    wm_ShareWordPressViewController *post = share_and_open_post_sheet(&opened);
    ASSERT_NE(nullptr, post);
    click(post->findChild<QPushButton *>("btn_publish"));
    ASSERT_TRUE(wait_until([&] { return media_count() > before; }, 30000)) << "the site stored the picture";
    EXPECT_TRUE(post->publishing()) << "its answer is held";
    click(post->findChild<QPushButton *>("btn_cancel"));
    EXPECT_FALSE(post->publishing()) << "control back at once";
    EXPECT_TRUE(wait_until([&] { return held_replies() == 0; })) << "the upload given up, not left to go on";
    EXPECT_TRUE(post->publish_button()->isEnabled());
    EXPECT_TRUE(post->notice()->isVisible());
    EXPECT_EQ("Publishing was cancelled before the post was sent. The site may still store the picture it was "
              "receiving.",
              post->notice()->text());
    snapshot("publish_cancelled.png", post);
    ASSERT_TRUE(publish_with(post, "btn_publish"));
    ASSERT_TRUE(wait_until([&] { return alert() != nullptr; }));
    click_alert_button("OK");
    EXPECT_EQ(1, posts_titled("Slow harbour"));
    const QString first = opened.section('=', 1);

    // Publish as New, held by the site after it made the post; the window closed.
    xmlrpc(blog.site, "lumra.holdReply", {"wp.newPost", "#600"});
    click_sheet(guid);
    post = share_and_open_post_sheet(&opened);
    ASSERT_NE(nullptr, post);
    click(post->findChild<QPushButton *>("btn_publish_new"));
    ASSERT_TRUE(wait_until([&] { return posts_titled("Slow harbour") == 2; }, 30000)) << "the site made it";
    QPointer<wm_ShareWordPressViewController> alive(post);
    post->close();
    EXPECT_TRUE(!alive || !alive->isVisible()) << "closed at once";
    EXPECT_TRUE(wait_until([&] { return held_replies() == 0; })) << "the post given up, not left to go on";
    ASSERT_TRUE(wait_until([&] { return alert() != nullptr; }));
    EXPECT_EQ("publish_cancelled_alert", alert()->objectName());
    EXPECT_TRUE(alert()->text().contains("The site may still make the post it was sent")) << alert()->text().toStdString();
    snapshot("publish_cancelled_alert.png", alert()->window());
    click_alert_button("OK");

    click_sheet(guid);
    opened.clear();
    post = share_and_open_post_sheet(&opened);
    ASSERT_NE(nullptr, post);
    QMessageBox *question = question_after(post, "btn_publish");
    ASSERT_NE(nullptr, question) << "the post the site made is looked for and found";
    EXPECT_TRUE(question->text().startsWith("The site made the post after all")) << question->text().toStdString();
    snapshot("publish_post_found.png", post);
    alive = post;
    click_alert_button("Update");
    ASSERT_TRUE(wait_until([&] { return !alive || !alive->isVisible(); }, 60000));
    ASSERT_TRUE(wait_until([&] { return alert() != nullptr; }));
    EXPECT_TRUE(alert()->text().endsWith("was updated.")) << alert()->text().toStdString();
    click_alert_button("OK");
    EXPECT_EQ(2, posts_titled("Slow harbour")) << "no third post";
    EXPECT_TRUE(opened.startsWith(blog.site + "/?p=") && opened.section('=', 1) != first) << opened.toStdString();
}
