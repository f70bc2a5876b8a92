#pragma once

#include "export/wm_export.h"
#include "publish/wm_wordpress_categories.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace e2e {
class StandIn;
}

// The blog a suite publishes to: the stand-in's (started once for the suite,
// in its SetUpTestSuite, stopped with it), or a real WordPress when
// scripts/test-wordpress names one through LUMRA_WP_SITE and its fellows.
// Both offer the same three sites and three users.
class BlogSite
{
  public:
    // false when the server did not start.
    static bool start();
    static void stop();
    // The client trusts the blog's certificate authority (or no longer).
    static void trust(bool on);
    // Null for a real WordPress.
    static e2e::StandIn *server();
    static bool real();
    // WordPress at the site's home: "https://127.0.0.1:<port>/blog".
    static QString site();
    // A home whose WordPress lives in a folder of its own, and that folder.
    static QString folder_home();
    static QString folder_site();
    // A site that turned XML-RPC off.
    static QString off_site();
    static QString admin();
    static QString admin_password();
    // A user who may not add categories.
    static QString author();
    static QString author_password();
    // A user who may write drafts only and upload nothing.
    static QString contributor();
    static QString contributor_password();
    // An XML-RPC request of method by user, its parameters after the
    // password's: texts, numbers written "#42".
    static QByteArray request(const char *method, const QString &user, const QString &password,
                              const QStringList &more = {});
    // The same as the administrator.
    static QByteArray admin_request(const char *method, const QStringList &more = {})
    {
        return request(method, admin(), admin_password(), more);
    }
    static QString ca_file();
    // The body of a page of the blog, path after site() ("/?p=3").
    static QString page(const QString &path);
    // One XML-RPC call to the site (its address as an account holds it),
    // answered with the reply's body ("" when none came).
    static QByteArray call(const QString &site, const QByteArray &request);
    // The site's categories as the administrator reads them; the id of the
    // first of a name ("" when none).
    static wm_WordPressCategories categories(const QString &site);
    static QString category_id(const QString &site, const QString &name);
    // A new category (under parent_id when given): its id, "" when refused.
    static QString add_category(const QString &site, const QString &name, const QString &parent_id = {});
    static bool rename_category(const QString &site, const QString &id, const QString &name);
    // The ids of the categories a post is filed under, in order of the text.
    static QStringList post_category_ids(const QString &site, const QString &post_id);
};

// A sheet's table flag: a header row "Tool | Use" over "saw | cut".
QString tool_table_flag();

// A suite over the blog: started for the suite, trusted during each test.
class BlogTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(BlogSite::start()); }
    static void TearDownTestSuite() { BlogSite::stop(); }
    void SetUp() override { BlogSite::trust(true); }
    void TearDown() override { BlogSite::trust(false); }

    // Waits for a completion that runs on another thread: start is given
    // the function to call when it came.
    template <typename F> static void wait_for(F start)
    {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        start([&] {
            std::lock_guard<std::mutex> l(m);
            done = true;
            cv.notify_all();
        });
        std::unique_lock<std::mutex> l(m);
        ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(60), [&] { return done; }));
    }
};

// A writer's one report, waited for.
struct WriterFinished : wm_ExportDelegate
{
    std::mutex m;
    std::condition_variable cv;
    bool done = false, succ = false;
    void export_finished(wm_Export *, bool s) override
    {
        std::lock_guard<std::mutex> l(m);
        done = true;
        succ = s;
        cv.notify_all();
    }
    bool wait()
    {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::seconds(120), [this] { return done; });
    }
};
