// The web module is opened on the first page, and a module that cannot be
// found is a clear failure rather than a crash.
#include "lumra_test.h"
#include "platform/wm_web.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <link.h>

#include <cstring>
#include <memory>
#include <optional>

namespace {

// Whether a library whose name holds part is in the process.
bool in_process(const char *part)
{
    struct Look
    {
        const char *part;
        bool found;
    } look{part, false};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto *l = static_cast<Look *>(data);
            if (info->dlpi_name && std::strstr(info->dlpi_name, l->part))
                l->found = true;
            return 0;
        },
        &look);
    return look.found;
}

} // namespace

TEST(WebModule, AMissingModuleSaysWhyAndALaterLookFindsIt)
{
    if (wm_web::loaded())
        GTEST_SKIP() << "an earlier test of this run opened the module";
    EXPECT_FALSE(in_process("libQt6WebEngineCore")) << "the engine was in the process before any page";
    QTemporaryDir empty;
    wm_web::set_module_folders({empty.path()});
    EXPECT_EQ(nullptr, wm_web::engine());
    EXPECT_TRUE(wm_web::load_error().contains(wm_web::module_file_name())) << wm_web::load_error().toStdString();
    EXPECT_TRUE(wm_web::unavailable_message().contains(wm_web::load_error()));
    EXPECT_FALSE(wm_web::loaded());
    EXPECT_FALSE(in_process("libQt6WebEngineCore"));

    wm_web::set_module_folders({});
    wm_WebEngine *engine = wm_web::engine();
    ASSERT_NE(nullptr, engine) << wm_web::load_error().toStdString();
    EXPECT_TRUE(wm_web::loaded());
    EXPECT_TRUE(in_process("libQt6WebEngineCore"));
    EXPECT_TRUE(wm_web::load_error().isEmpty());
}

// A page of the program's own scheme, served from memory by its profile,
// loads as an address with a host: the scheme was registered in time
// although the module came after the application object (an unregistered
// scheme's address has no host in the page).
TEST(WebModule, AProfileServesTheProgramsSchemeAfterALateLoad)
{
    wm_WebEngine *engine = wm_web::engine();
    ASSERT_NE(nullptr, engine) << wm_web::load_error().toStdString();
    wm_WebProfileSpec spec;
    spec.served.push_back({QByteArrayLiteral("lumra"), [](const QUrl &url) {
                               return std::optional(std::pair{QByteArrayLiteral("text/html;charset=utf-8"),
                                                              QByteArray("<p id='p'>") + url.path().toUtf8() + "</p>"});
                           }});
    std::unique_ptr<wm_WebProfile> profile(engine->new_profile(spec, nullptr));
    std::unique_ptr<wm_WebView> view(engine->new_view(profile.get(), {}, nullptr));
    view->widget()->setAttribute(Qt::WA_DontShowOnScreen);
    std::optional<bool> loaded;
    view->when_load_finished(view->widget(), [&](bool ok) { loaded = ok; });
    view->load(QUrl(QStringLiteral("lumra://page/harbour")));
    view->widget()->show();
    ASSERT_TRUE(lumra_test::wait_until([&] { return loaded.has_value(); }, 30000));
    EXPECT_TRUE(*loaded);
    std::optional<QString> text;
    view->run_script(QStringLiteral("location.host + '|' + document.getElementById('p').textContent"),
                     [&](const QVariant &v) { text = v.toString(); });
    ASSERT_TRUE(lumra_test::wait_until([&] { return text.has_value(); }, 10000));
    EXPECT_EQ("page|/harbour", text->toStdString());
    EXPECT_TRUE(wm_web::is_view(view->widget()));
    view.reset(); // before its profile
}
