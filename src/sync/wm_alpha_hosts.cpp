// The server endpoints of the build configuration. There is one server
// origin; the host roles differ only by path.
#include "app/wm_alpha.h"

#include "store/wm_db.h"

namespace {

const QString kDefaultHost = QStringLiteral("127.0.0.1:7443");

QString origin()
{
    return QStringLiteral("https://") + wm_alpha::api_domain();
}

} // namespace

QString wm_alpha::api_domain()
{
    const QString env = qEnvironmentVariable("LUMRA_SERVER").trimmed();
    if (!env.isEmpty())
        return env;
    // Never opens the store: this may run on the GUI thread before it is.
    const auto db = wm_DB::shared_db_if_open();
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
    QString env = qEnvironmentVariable("LUMRA_WEBLOGIN").trimmed();
    while (env.endsWith(QLatin1Char('/')))
        env.chop(1);
    return env.isEmpty() ? origin() : env;
}
