#include "app/wm_app_delegate.h"
#include "app/wm_app_wiring.h"
#include "app/wm_launch_args.h"
#include "app/wm_quit_signals.h"
#include "app/wm_single_instance.h"
#include "platform/wm_allocator.h"
#include "platform/wm_gl_share_context.h"
#include "platform/wm_url_schemes.h"
#include "platform/wm_web_engine_log_filter.h"
#include "store/wm_db_core.h"

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>

#include <cstdio>

namespace {

void print(FILE *to, const QString &text)
{
    if (text.isEmpty())
        return;
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    if (!text.endsWith(QLatin1Char('\n')))
        std::fputc('\n', to);
}

} // namespace

int main(int argc, char *argv[])
{
    wm_configure_allocator(); // before anything allocates much
    // A quit signal that comes while Lumra starts waits for the event loop.
    wm_QuitSignals::install_handlers();

    // Our own arguments are read before any application object exists: on
    // X11 QApplication would take --title, --name and --display for itself.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const wm_LaunchArgs request = wm_LaunchArgs::parse(args, QDir::currentPath());
    if (request.kind == wm_LaunchArgs::Kind::help) {
        print(stdout, wm_LaunchArgs::usage());
        return 0;
    }
    if (request.kind == wm_LaunchArgs::Kind::error) {
        print(stderr, QStringLiteral("lumra: %1").arg(request.error));
        print(stderr, wm_LaunchArgs::usage());
        return 2;
    }

    // One Lumra per library: a later start hands its request over.
    wm_SingleInstance channel(wm_DBCore::data_folder());
    if (!channel.lock()) {
        print(stderr, QStringLiteral("lumra: another start of Lumra holds the start-up lock"));
        return 1;
    }
    if (const std::optional<QJsonObject> reply = channel.hand_over(request)) {
        channel.unlock();
        QString out, err;
        const int code = wm_SingleInstance::exit_code_for(*reply, &out, &err);
        print(stdout, out);
        print(stderr, err.isEmpty() ? err : QStringLiteral("lumra: ") + err);
        return code;
    }
    // Nobody answered: this start runs the library, unless a running Lumra
    // that cannot be reached holds it.
    if (!channel.hold_library()) {
        channel.unlock();
        print(stderr, QStringLiteral("lumra: another Lumra has the library %1 open and does not answer")
                          .arg(wm_DBCore::data_folder()));
        return 1;
    }

    // Before any thread starts: the terminal stays free of the web engine's
    // reports of the stand-in's certificate, which the sign-in pages accept
    // after verifying it (only with LUMRA_SERVER_CA set).
    wm_WebEngineLogFilter::install();
    // The web engine's start-up summary (GL, flags) is for debugging it;
    // QT_LOGGING_RULES still turns it on.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));

    // Web views (table editor, sign-in pages, exports): the settings the
    // engine reads as it starts. The engine itself is in a module opened at
    // the first page (platform/wm_web.h), not loaded with the program.
    wm_prepare_web_engine();
    // Their shared GL context is made after the window's first frame, not
    // while the QApplication is made (see wm_gl_share_context.h).
    wm_defer_gl_share_context();
    // The library's key is derived while the application is made (after the
    // last change to the environment above).
    wm_DBCore::open_ahead();
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumra"));
    QApplication::setOrganizationName(QStringLiteral("lumra"));
    QGuiApplication::setDesktopFileName(QStringLiteral("lumra"));
    wm_app_wiring::install();
    // The first frame's look while the library's key is still being derived
    // (open_ahead above): the first look at the store waits for that key.
    wm_app_wiring::prepare_first_frame();

    wm_AppDelegate delegate;
    const bool listening = channel.listen([&delegate](const wm_LaunchArgs &args, auto reply) {
        delegate.handle_request(args, std::move(reply));
    });
    channel.unlock();
    if (!listening)
        qWarning("lumra: cannot listen for later starts on %s", qPrintable(channel.server_name()));
    delegate.install_quit_signals();
    delegate.application_did_finish_launching(request);
    const int status = app.exec();
    delegate.wait_for_background_work();
    return status;
}
