// The server endpoints of the build configuration. There is one server
// origin; the host roles differ only by path.
#include "store/wm_alpha.h"

#include "store/wm_db_info.h"

#include <QUrl>

namespace {

const QString kDefaultHost = QStringLiteral("127.0.0.1:7443");

QString origin()
{
    return QStringLiteral("https://") + wm_alpha::api_domain();
}

// The API server's port under the name "localhost".
QString local_name()
{
    return QStringLiteral("localhost:%1").arg(QUrl(QStringLiteral("https://") + wm_alpha::api_domain()).port(443));
}

QString setting(const char *name, const QString &def)
{
    QString env = qEnvironmentVariable(name).trimmed();
    while (env.endsWith(QLatin1Char('/')))
        env.chop(1);
    return env.isEmpty() ? def : env;
}

} // namespace

QString wm_alpha::api_domain()
{
    const QString env = qEnvironmentVariable("LUMRA_SERVER").trimmed();
    if (!env.isEmpty())
        return env;
    // Never opens the store: this may run on the GUI thread before it is.
    const auto db = wm_DBInfo::shared_db_if_open();
    const QString stored = db && db->is_open() ? db->load_info(QStringLiteral("server_host")).trimmed() : QString();
    return stored.isEmpty() ? kDefaultHost : stored;
}

QString wm_alpha::getsheet_api_domain()
{
    return origin() + QStringLiteral("/data_v2/");
}

QString wm_alpha::updatesheet_api_domain()
{
    return origin() + QStringLiteral("/sheet");
}

QString wm_alpha::upload_api_domain()
{
    return origin() + QStringLiteral("/file");
}

QString wm_alpha::download_api_domain()
{
    return origin() + QStringLiteral("/file/");
}

QString wm_alpha::weblogin_domain()
{
    return setting("LUMRA_WEBLOGIN", QStringLiteral("https://") + local_name());
}

QString wm_alpha::apple_domain()
{
    return setting("LUMRA_APPLE_HOST", local_name());
}

QString wm_alpha::wechat_domain()
{
    return setting("LUMRA_WECHAT_HOST", local_name());
}

QString wm_alpha::wechat_appid()
{
    return setting("LUMRA_WECHAT_APPID", QStringLiteral("wxlumradesktop"));
}
