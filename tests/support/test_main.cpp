// Shared main of every test program: a QApplication (offscreen under CTest)
// so widget, font and event-loop code can run.
#include "app/wm_app_wiring.h"
#include "platform/wm_dispatch.h"
#include "mindmap/wm_mindmap.h"
#include "platform/wm_allocator.h"
#include "platform/wm_url_schemes.h"
#include "no_server.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <ctime>
#include <optional>
#include <gtest/gtest.h>

// A fontconfig configuration that shows Qt only the fonts of the font
// packages the project installs (scripts/packages.txt): the system's rules
// and aliases stay, every other installed font is left out. Tests compare
// rendered output and ask which family is fixed-width; with whatever fonts a
// desktop machine has beside them (many desktops bring more monospace
// families) the answers would change from machine to machine. Answers the
// configuration's path, empty when the packages' fonts were not found (the
// machine's own fonts are kept then rather than none).
static QString write_font_config(const QString &folder)
{
    QFile packages(QStringLiteral(LUMRA_PACKAGES_FILE));
    if (!packages.open(QIODevice::ReadOnly))
        return QString();
    QStringList fonts;
    for (const QByteArray &raw : packages.readAll().split('\n')) {
        const QString package = QString::fromUtf8(raw).section(u'#', 0, 0).trimmed();
        if (!package.startsWith(QLatin1String("fonts-")))
            continue;
        QFile files(QStringLiteral("/var/lib/dpkg/info/%1.list").arg(package));
        if (!files.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : files.readAll().split('\n')) {
            const QString path = QString::fromUtf8(line).trimmed();
            if (path.endsWith(QLatin1String(".ttf")) || path.endsWith(QLatin1String(".otf")) ||
                path.endsWith(QLatin1String(".ttc")))
                fonts.append(path.toHtmlEscaped());
        }
    }
    if (fonts.isEmpty())
        return QString();
    QString conf = QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                                  "<fontconfig>\n<include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
                                  "<selectfont>\n<acceptfont>\n");
    for (const QString &f : fonts)
        conf += QStringLiteral("<glob>%1</glob>\n").arg(f);
    // Rejected by the files' endings: a glob that matched every path would
    // reject the folders too, which are then never read.
    conf += QStringLiteral("</acceptfont>\n<rejectfont>\n");
    for (const char *ending : {"ttf", "otf", "ttc", "otc", "pfa", "pfb", "t1", "pcf*", "bdf*", "otb", "woff*"})
        conf += QStringLiteral("<glob>*.%1</glob>\n").arg(QLatin1String(ending));
    conf += QStringLiteral("</rejectfont>\n</selectfont>\n</fontconfig>\n");
    const QString path = folder + QStringLiteral("/fonts.conf");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(conf.toUtf8()) < 0)
        return QString();
    return path;
}

int main(int argc, char **argv)
{
    // Tests run with the allocator set up as the app runs.
    wm_configure_allocator();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Tests may run without the user namespaces the sandbox needs, root or not.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Times read and written in local time are pinned to one zone.
    if (qEnvironmentVariableIsEmpty("TZ")) {
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }
    // Whatever a test leaves unset must never reach the real user's data and
    // settings (the database under the data folder, the options): a developer
    // who writes with Lumra on the same machine would have the tests read,
    // and write, their own library. Each test program gets empty folders of
    // its own; fixtures that want a fresh one per test still set theirs.
    // A test program started by another one (a second start on the same
    // library) keeps the folders its parent handed it.
    std::optional<QTemporaryDir> home_folders;
    if (!qEnvironmentVariableIsSet("LUMRA_TEST_FOLDERS")) {
        home_folders.emplace();
        if (!home_folders->isValid())
            qFatal("no temporary folder for the test program's data and settings");
        qputenv("XDG_DATA_HOME", (home_folders->path() + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (home_folders->path() + QStringLiteral("/config")).toUtf8());
        qputenv("LUMRA_TEST_FOLDERS", "1");
        // Read by fontconfig when Qt first asks for fonts, so before the
        // application starts; programs the tests start inherit it.
        const QString font_config = write_font_config(home_folders->path());
        if (!font_config.isEmpty())
            qputenv("FONTCONFIG_FILE", QFile::encodeName(font_config));
    }
    // Signed-in tests start sync: it must never reach a server the test did
    // not start, such as a stand-in running on the default port.
    lumra_test::use_no_server();
    wm_prepare_web_engine(); // as the program does
    QApplication app(argc, argv);
    // The layers are connected as the program connects them.
    wm_app_wiring::install();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Work a test left on the shared threads (maps measured ahead of the
    // first one, a store write) ends while the application still exists, as
    // the program's own quit waits for it: ended after, it would reach the
    // font database the application has torn down, and abort.
    wm_Dispatch::wait_for_pools();
    wm_MindMap::end_measuring_threads();
    return result;
}
