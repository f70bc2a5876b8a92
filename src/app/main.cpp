#include "app/wm_app_delegate.h"
#include "platform/wm_allocator.h"
#include "platform/wm_url_schemes.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    wm_configure_allocator(); // before anything allocates much
    wm_register_url_schemes();
    // Web views (table editor, exports) share GL contexts with the widgets.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumra"));
    QApplication::setOrganizationName(QStringLiteral("lumra"));

    wm_AppDelegate delegate;
    delegate.application_did_finish_launching();
    return app.exec();
}
