#include "ai_journey_support.h"

#include "account/wm_bind_phone_number_view_controller.h"
#include "ai/wm_ai.h"
#include "ai/wm_ai_privacy_view_controller.h"
#include "ai/wm_muse_view.h"
#include "lumra_test.h"
#include "platform/wm_web.h"
#include "sync/wm_api_caller.h"
#include "sync/wm_user_mgr.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QUrlQuery>

#include <memory>
#include <optional>

namespace ai_journey {

QString phone_code(const QString &number)
{
    const QDir outbox(QFileInfo(QString::fromUtf8(qgetenv("LUMRA_SERVER_CA"))).absolutePath() + "/outbox");
    QString code;
    for (const QString &name : outbox.entryList({"*" + number + "*"}, QDir::Files, QDir::Time)) {
        QFile f(outbox.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray &line : f.readAll().split('\n'))
                if (line.startsWith("Code: "))
                    code = QString::fromUtf8(line.mid(6)).trimmed();
        break;
    }
    return code;
}

bool bind_phone(const QString &number)
{
    int step = 0;
    wm_APICaller::shared_caller()->get_phone_code(number, [&](bool ok, qint64) { step = ok ? 1 : -1; });
    if (!lumra_test::wait_until([&] { return step != 0; }, 10000) || step != 1)
        return false;
    const QString code = phone_code(number);
    step = 0;
    wm_APICaller::shared_caller()->bind_phone(number, code, [&](bool ok, qint64) { step = ok ? 1 : -1; });
    if (!lumra_test::wait_until([&] { return step != 0; }, 10000) || step != 1)
        return false;
    wm_UserMgr::shared_mgr()->save_mobile(number);
    return true;
}

wm_BindPhoneNumberViewController *bind_phone_window()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *c = qobject_cast<wm_BindPhoneNumberViewController *>(w); c && c->isVisible())
            return c;
    return nullptr;
}

wm_AIPrivacyViewController *consent_window()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *c = qobject_cast<wm_AIPrivacyViewController *>(w); c && c->isVisible())
            return c;
    return nullptr;
}

bool give_consent()
{
    int step = 0;
    wm_AI::update_ai_privacy_shown([&](bool ok) { step = ok ? 1 : -1; });
    return lumra_test::wait_until([&] { return step != 0; }, 10000) && step == 1;
}

bool ready_for_ai(const QString &number)
{
    return lumra_test::wait_until([] { return !wm_UserMgr::shared_mgr()->name().isEmpty(); }, 10000)
           && bind_phone(number) && give_consent();
}

wm_MuseView *shown_muse(QMainWindow *window)
{
    // The panel may have shown before the sign-in's profile came: the name
    // then arrives a moment later and the page loads again for it. A click
    // on the page being replaced goes nowhere, so wait for the page of the
    // account as it now stands, fully loaded.
    const auto loaded_for_account = [](const wm_WebView *view) {
        const QString shown_for = QUrlQuery(view->url()).queryItemValue(QStringLiteral("user_name"),
                                                                         QUrl::FullyDecoded);
        return !view->is_loading() && shown_for == wm_UserMgr::shared_mgr()->name();
    };
    wm_MuseView *muse = nullptr;
    lumra_test::wait_until([&] {
        muse = nullptr;
        for (wm_MuseView *m : window->findChildren<wm_MuseView *>())
            if (m->isVisible() && m->webview() && m->webview()->widget()->isVisible() && loaded_for_account(m->webview()))
                muse = m;
        return muse != nullptr;
    }, 20000);
    return muse;
}

QPoint first_idea_ai_link(wm_MuseView *muse)
{
    // The page fills its ideas in after it has loaded: a page shown a moment
    // ago may have none yet, so look again until the first one is there.
    QString rect;
    lumra_test::wait_until([&] {
        // A late answer must not write into a look that has given up.
        auto answer = std::make_shared<std::optional<QString>>();
        muse->webview()->run_script(
            "(function () { var e = document.querySelector('.idea .ai'); if (!e) return '';"
            " var r = e.getBoundingClientRect();"
            " return JSON.stringify({x: r.x + r.width / 2, y: r.y + r.height / 2}); })()",
            [answer](const QVariant &v) { *answer = v.toString(); });
        lumra_test::wait_until([&] { return answer->has_value(); }, 10000);
        rect = answer->value_or(QString());
        return !rect.isEmpty();
    }, 10000);
    const QJsonObject o = QJsonDocument::fromJson(rect.toUtf8()).object();
    return QPoint(int(o.value("x").toDouble()), int(o.value("y").toDouble()));
}

} // namespace ai_journey
