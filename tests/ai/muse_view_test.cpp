/*
 * Tests the panel that shows a local web page and turns the page's links into sheets. A link is
 * first sorted by decide_link, which needs no view; a sheet link then reaches the delegate as
 * text, and an AI link goes through the queue, whose key is written into the sheet. The page tests
 * run a real web engine, which starts late, after the first paint, so they wait on conditions
 * instead of fixed times. The clock, the AI queue and the theme are shared by the process and have
 * to be put back after use.
 */
#include "ai/wm_muse_view.h"
#include "lumra_test.h"
#include "platform/wm_web.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_string_utils.h"
#include "sync/wm_user_mgr.h"
#include "ui/controls/wm_spinner.h"
#include "ui/themes/wm_colors.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// Plays the panel's owner: it keeps the sheet texts it is handed and answers the consent question
// with the consent field, which is true unless a test changes it.
struct Host : QObject, wm_MuseViewDelegate
{
    QStringList sheets;
    QStringList checked;
    bool consent = true;
    void museview_show_hide_library(bool) override {}
    void museview_new_sheet_text(const QString &text) override { sheets << text; }
    bool museview_check_ai_privacy(const QVariant &ai_type) override
    {
        checked << ai_type.toString();
        return consent;
    }
};

// The filter handed to decide_link. A type it does not accept makes the whole AI link Ignore,
// which is why gen_article is refused in the cases below.
bool known(const QString &type)
{
    return type == "polish" || type == "brainstorm";
}

} // namespace

TEST(MuseLinks, EachAddressIsHandledOrRefused)
{
    // The test does not create this folder; the addresses are judged by their paths.
    const QString folder = "/tmp/muse-page";
    struct Case
    {
        const char *address;
        wm_MuseLink::Kind kind;
        QString text, prompt, type;
    };
    // Fields left out are empty strings, so an ignored or refused link must also carry no text,
    // prompt or type. new_sheet_with_text makes a heading and turns a line break into a space,
    // while new_sheet_with_input keeps plain text. For files, a bare prefix check is not enough:
    // /tmp/muse-page-other begins with the folder's name, and "../" climbs out of it.
    const Case cases[] = {
        {"lumra://idea/?new_sheet_with_text=Two%20words", wm_MuseLink::NewSheet, "# Two words\n\n"},
        {"lumra://idea/?new_sheet_with_text=a%0Ab", wm_MuseLink::NewSheet, "# a b\n\n"},
        {"lumra://idea/?new_sheet_with_text=", wm_MuseLink::NewSheet, ""},
        {"lumra://idea/?new_sheet_with_input=%E4%BD%A0%E5%A5%BD", wm_MuseLink::NewSheet, QString::fromUtf8("你好\n\n")},
        {"lumra://idea/?new_sheet_with_ai=Rivers&type=polish", wm_MuseLink::NewAISheet, {}, "Rivers", "polish"},
        // Split before decoding: an encoded "&type=" is part of the prompt.
        {"lumra://idea/?new_sheet_with_ai=a%26type%3Dpolish&type=brainstorm", wm_MuseLink::NewAISheet, {},
         "a&type=polish", "brainstorm"},
        {"lumra://idea/?new_sheet_with_ai=&type=polish", wm_MuseLink::Ignore},
        {"lumra://idea/?new_sheet_with_ai=Rivers&type=", wm_MuseLink::Ignore},
        {"lumra://idea/?new_sheet_with_ai=Rivers", wm_MuseLink::Ignore},
        {"lumra://idea/?new_sheet_with_ai=Rivers&type=gen_article", wm_MuseLink::Ignore},
        {"lumra://idea/?new_sheet_with_ai=Rivers&type=drop_tables", wm_MuseLink::Ignore},
        {"lumra://idea/?type=reload", wm_MuseLink::Reload},
        {"lumra://idea/?type=refresh-error", wm_MuseLink::Reload},
        {"lumra://idea/?whatever=1", wm_MuseLink::Ignore},
        {"https://example.com/a", wm_MuseLink::OpenInBrowser},
        {"http://example.com/a", wm_MuseLink::OpenInBrowser},
        {"file:///tmp/muse-page/index.html?theme=light", wm_MuseLink::Allow},
        {"file:///tmp/muse-page/css/x.css", wm_MuseLink::Allow},
        {"file:///tmp/muse-page/../secret.txt", wm_MuseLink::Refuse},
        {"file:///tmp/muse-page-other/index.html", wm_MuseLink::Refuse},
        {"file:///etc/passwd", wm_MuseLink::Refuse},
        {"ftp://example.com/", wm_MuseLink::Refuse},
        {"javascript:alert(1)", wm_MuseLink::Refuse},
    };
    for (const Case &c : cases) {
        const wm_MuseLink link = wm_MuseView::decide_link(QUrl(QString::fromUtf8(c.address)), folder, known);
        EXPECT_EQ(link.kind, c.kind) << c.address;
        EXPECT_EQ(link.text, c.text) << c.address;
        EXPECT_EQ(link.prompt, c.prompt) << c.address;
        EXPECT_EQ(link.ai_type, c.type) << c.address;
    }
}

// Fixture with a temporary library, a signed-in user and a clock that stands still until a test
// moves now, so reload intervals of hours can be tested at once.
class Muse : public ::testing::Test
{
  protected:
    lumra_test::TempLibrary lib;
    Host host;
    void SetUp() override
    {
        lumra_test::sign_in(true);
        wm_NaviMgr::shared_mgr()->set_clock([this] { return now; });
    }
    void TearDown() override
    {
        // The queue is static and may hold a lambda that refers to a finished test's locals, so it
        // is cleared here. The clock's lambda holds this fixture and goes for the same reason.
        wm_MuseView::set_ai_queue({});
        wm_NaviMgr::shared_mgr()->set_clock({});
        lumra_test::sign_in(false);
    }
    double now = 1000;
};

TEST_F(Muse, TheAddressCarriesTheTokenEncoded)
{
    // Each of these characters means something in a query: a raw "&" would start a new parameter,
    // "#" would cut the address off as a fragment, and "+" may be read as a space.
    wm_UserMgr::shared_mgr()->save_token("a+b&c=d#e");
    wm_MuseView view;
    const QUrl url = view.get_url();
    EXPECT_TRUE(url.isLocalFile());
    EXPECT_TRUE(url.toLocalFile().startsWith(view.temp_folder())) << url.toString().toStdString();
    const QUrlQuery q(url);
    EXPECT_EQ(q.queryItemValue("tk", QUrl::FullyDecoded), "a+b&c=d#e");
    EXPECT_FALSE(url.hasFragment());
    EXPECT_EQ(q.queryItemValue("theme"), wm_Colors::shared_color()->get_cur_theme());
    // An exact count, so a token that broke up into extra parameters would show here even if tk
    // itself looked right.
    EXPECT_EQ(q.queryItems().size(), 7);
    // The v parameter differs between two calls, so two addresses built in a row are never equal
    // and must not be compared as a whole.
    EXPECT_NE(QUrlQuery(view.get_url()).queryItemValue("v"), q.queryItemValue("v"));
}

TEST_F(Muse, AnAISheetHoldsTheRequestAfterTheConsentCheck)
{
    wm_MuseView view;
    view.set_action_delegate(&host);
    QStringList queued;
    // Replaces the real queue: it notes what was asked and returns a fixed key, which then has to
    // appear in the sheet's flag.
    wm_MuseView::set_ai_queue([&](const QString &prompt, const QString &type) {
        queued << prompt + "|" + type;
        return QString("0123456789abcdef0123456789abcdef");
    });
    view.new_ai_sheet("Rivers", "polish");
    ASSERT_EQ(host.sheets.size(), 1);
    // The flag carries the conversation so far, here the single user message, packed the same way
    // as the view packs it.
    const QString context = wm_StringUtils::compressed_base64_json_str_from_array(
        {QVariantMap{{"role", "user"}, {"content", "Rivers"}}});
    EXPECT_EQ(host.sheets[0], "![ait:0123456789abcdef0123456789abcdef?" + context + "]\n");
    EXPECT_EQ(queued, QStringList{"Rivers|polish"});

    // No key, no sheet.
    wm_MuseView::set_ai_queue([](const QString &, const QString &) { return QString(); });
    view.new_ai_sheet("More", "polish");
    // The count stays at one: an empty key from the queue means the request was not taken, and a
    // sheet without a key would wait for nothing.
    EXPECT_EQ(host.sheets.size(), 1);
}

// The real page in the web view: it shows, its links make sheets without
// leaving the page, and it cannot read a file outside its folder.
TEST_F(Muse, ThePageLoadsItsOwnFilesAndAsksForSheetsByLinks)
{
    QTemporaryDir outside;
    // A file that exists and can be read, so that a failure to load it cannot be put down to a
    // missing file.
    QFile secret(outside.filePath("secret.html"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("<html><body>secret</body></html>");
    secret.close();

    wm_MuseView view;
    view.set_action_delegate(&host);
    int loads = 0;
    // Counts the requests for the page, not finished loads. The reload checks further down rest on
    // this number.
    QObject::connect(&view, &wm_MuseView::page_requested, [&] { ++loads; });
    view.resize(800, 600);
    view.theme_changed(); // the host's first pass: no web view yet, nothing loads
    EXPECT_EQ(loads, 0);
    // Shown, the panel spins until the page is there; the web engine starts
    // only once the window has painted it, never inside the showing.
    view.show();
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(view.webview(), nullptr);
    EXPECT_TRUE(view.loading_view()->isVisible());
    ASSERT_TRUE(lumra_test::wait_until([&] { return loads == 1; }, 20000));
    ASSERT_TRUE(lumra_test::wait_until([&] { return view.webview()->widget()->isVisible(); }, 20000));
    EXPECT_FALSE(view.loading_view()->isVisible());
    // Kept to show later that neither a sheet link nor a refused address moves the view off its
    // page.
    const QUrl page = view.webview()->url();

    // Scripts answer through a callback, so this runs events until the result is there. After 10
    // seconds it records a failure and returns an invalid value.
    auto eval = [&](const QString &js) {
        QVariant result;
        bool done = false;
        view.webview()->run_script(js, [&](const QVariant &v) {
            result = v;
            done = true;
        });
        EXPECT_TRUE(lumra_test::wait_until([&] { return done; }, 10000)) << js.toStdString();
        return result;
    };
    // The function comes from the page's own scripts, so finding it shows that they were loaded
    // and run, not just the HTML.
    EXPECT_EQ(eval("typeof network_changed").toString(), "function");

    eval("location.href = 'lumra://idea/?new_sheet_with_text=Two%20words'");
    ASSERT_TRUE(lumra_test::wait_until([&] { return !host.sheets.isEmpty(); }, 10000));
    EXPECT_EQ(host.sheets, QStringList{"# Two words\n\n"});
    EXPECT_EQ(view.webview()->url(), page);

    // An image outside the page's folder never loads.
    eval(QString("window.probe = 'waiting'; var i = new Image(); i.onload = function () { window.probe = 'loaded'; };"
                 "i.onerror = function () { window.probe = 'refused'; }; i.src = '%1';")
             .arg(QUrl::fromLocalFile(outside.filePath("secret.html")).toString()));
    ASSERT_TRUE(lumra_test::wait_until([&] { return eval("window.probe").toString() != "waiting"; }, 10000));
    EXPECT_EQ(eval("window.probe").toString(), "refused");

    // Nor does the page navigate to it.
    eval(QString("location.href = '%1'").arg(QUrl::fromLocalFile(outside.filePath("secret.html")).toString()));
    // The condition never holds, so this is a plain pause with events running. A refused
    // navigation gives no sign to wait for, and checking at once would prove nothing.
    lumra_test::wait_until([] { return false; }, 300);
    EXPECT_EQ(view.webview()->url(), page);

    // Reloads: within 3 s only a forced one; the theme forces one.
    view.reload_muse(false);
    // The test's clock has not moved since the first load, however long the real one took, so an
    // unforced reload is dropped.
    EXPECT_EQ(loads, 1);
    now += 4;
    view.reload_muse(false);
    EXPECT_EQ(loads, 2);
    // No time passes between this and the previous reload, so the third load can only come from
    // the theme change being forced.
    view.theme_changed();
    EXPECT_EQ(loads, 3);
    // Shown again: only after three hours.
    view.hide();
    // The last load was at 1004, so the view is shown again 100 seconds later, well inside three
    // hours.
    now += 100;
    view.show();
    EXPECT_EQ(loads, 3);
    view.hide();
    // Three hours are 10800 seconds; one more puts the view past the limit, and showing it loads
    // the page again.
    now += 10801;
    view.show();
    EXPECT_EQ(loads, 4);

    QTemporaryDir dir;
    // Showing the view has just started another load, and the picture is only worth taking once
    // the web view has replaced the spinner.
    ASSERT_TRUE(lumra_test::wait_until([&] { return view.webview()->widget()->isVisible(); }, 20000));
    lumra_test::wait_until([] { return false; }, 500); // the page paints
    EXPECT_TRUE(lumra_test::save_render(&view, dir.path(), "muse_light.png"));

    wm_Colors::shared_color()->set_cur_theme("dark");
    lumra_test::drain_events();
    view.theme_changed();
    // The address changes before the new document is ready, so this wait is followed by one on the
    // document itself, which must be complete and carry the dark class.
    ASSERT_TRUE(lumra_test::wait_until(
        [&] { return QUrlQuery(view.webview()->url()).queryItemValue("theme") == "dark"; }, 20000));
    ASSERT_TRUE(lumra_test::wait_until(
        [&] { return eval("document.readyState + ' ' + document.documentElement.className").toString() == "complete dark"; },
        20000));
    lumra_test::wait_until([] { return false; }, 500);
    EXPECT_TRUE(lumra_test::save_render(&view, dir.path(), "muse_dark.png"));
    // The theme belongs to the whole process, so it is set back for the tests that follow.
    wm_Colors::shared_color()->set_cur_theme("light");
}

// A panel shown and left before the window could paint it never starts the
// web engine; nor does a rename or a new sheet while it never showed.
TEST_F(Muse, APanelLeftAtOnceStartsNoWebEngine)
{
    wm_MuseView view;
    view.set_action_delegate(&host);
    view.resize(400, 300);
    view.show();
    view.hide();
    // Leaves time for a start that was already scheduled by show() to come through; checking
    // straight after hide() would miss it.
    lumra_test::wait_until([] { return false; }, 200);
    EXPECT_EQ(view.webview(), nullptr);
    view.new_sheet_with_text("x");
    // Even a forced reload does not create the web view; only a painted panel does.
    view.reload_muse(true);
    EXPECT_EQ(view.webview(), nullptr);
}

// Sideways swipes over the page: which events scroll the page and what the
// library is told once a gesture ends.
TEST(MuseSwipe, SidewaysGesturesShowOrHideTheLibrary)
{
    struct Case
    {
        const char *name;
        QList<QPointF> deltas; // the updates between begin and end
        bool scrolls_last_update;
        wm_MuseSwipe::Toggle toggle;
    };
    // The horizontal parts of a gesture are added up, and 100 either way is enough: 40 + 60 shows
    // the library, 40 + 59 does nothing. A gesture that starts downwards stays a scroll although
    // it drifts 120 sideways, while one that starts sideways keeps counting: 30 + 90 = 120 despite
    // 300 down. Going 60 out and 60 back sums to 0, and the page scrolls again.
    const QList<Case> cases = {
        {"right 100", {{40, 0}, {60, 0}}, false, wm_MuseSwipe::ShowLibrary},
        {"right 99", {{40, 0}, {59, 0}}, false, wm_MuseSwipe::None},
        {"left 100", {{-50, 2}, {-50, 0}}, false, wm_MuseSwipe::HideLibrary},
        {"vertical with a sideways drift", {{0, 30}, {120, 100}}, true, wm_MuseSwipe::None},
        {"sideways first, then mostly vertical", {{30, 0}, {90, 300}}, false, wm_MuseSwipe::ShowLibrary},
        {"sideways and back", {{60, 0}, {-60, 0}}, true, wm_MuseSwipe::None},
    };
    for (const Case &c : cases) {
        wm_MuseSwipe swipe;
        EXPECT_TRUE(swipe.feed(Qt::ScrollBegin, 0, 0).scroll_page) << c.name;
        // Overwritten by each update, so only the last one is compared with scrolls_last_update.
        wm_MuseSwipe::Step step;
        for (const QPointF &d : c.deltas)
            step = swipe.feed(Qt::ScrollUpdate, d.x(), d.y());
        EXPECT_EQ(step.scroll_page, c.scrolls_last_update) << c.name;
        const wm_MuseSwipe::Step end = swipe.feed(Qt::ScrollEnd, 0, 0);
        EXPECT_TRUE(end.scroll_page) << c.name;
        EXPECT_EQ(end.toggle, c.toggle) << c.name;
        // The sum is cleared at the end of a gesture, or the next one would start with a head
        // start towards 100.
        EXPECT_EQ(swipe.measure(), 0) << c.name;
    }
    // A mouse wheel (no phase) always scrolls and toggles nothing.
    wm_MuseSwipe wheel;
    // 500 is far beyond the 100 that would toggle the library in a gesture, so only the missing
    // phase keeps it from doing so.
    const wm_MuseSwipe::Step step = wheel.feed(Qt::NoScrollPhase, 500, 0);
    EXPECT_TRUE(step.scroll_page);
    EXPECT_EQ(step.toggle, wm_MuseSwipe::None);
}

// The title bar comes down when the pointer reaches the top strip, except in
// its rightmost 40 pixels.
TEST_F(Muse, ThePointerAtTheTopBringsTheTitleBarDown)
{
    wm_MuseView view;
    view.resize(600, 400);
    view.place_controls();
    // At rest the bar lies just above the visible area: 40 high and placed at -40.
    EXPECT_EQ(view.titlebar()->geometry(), QRect(0, -40, 600, 40));
    // The first point is below the 40 pixel strip. The second is inside it but past 600 - 40 =
    // 560, in the part left out on the right.
    for (const QPointF &outside : {QPointF(300, 60), QPointF(570, 10)}) {
        view.mouse_moved(outside);
        EXPECT_EQ(view.titlebar()->y(), -40) << outside.x() << "," << outside.y();
    }
    view.mouse_moved(QPointF(300, 10));
    EXPECT_EQ(view.titlebar()->geometry(), QRect(0, 0, 600, 40));
}
