// The AI privacy consent as a new account meets it: the first AI action
// (here an idea of the muse page, started with AI) opens the consent window;
// agreeing records the consent, and the action then goes through.

#include "journey.h"

#include "ai/wm_ai_privacy_view_controller.h"
#include "ai/wm_muse_view.h"
#include "sync/wm_api_caller.h"
#include "sync/wm_user_mgr.h"
#include "ui/controls/wm_button.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QWebEngineView>

namespace {

wm_AIPrivacyViewController *consent_window()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *c = qobject_cast<wm_AIPrivacyViewController *>(w); c && c->isVisible())
            return c;
    return nullptr;
}

// Binds number to the signed-in account with the code the stand-in server
// leaves in its outbox, and keeps it in the user manager as the window does.
bool bind_phone(const QString &number)
{
    int sent = 0;
    wm_APICaller::shared_caller()->get_phone_code(number, [&](bool ok, qint64) { sent = ok ? 1 : -1; });
    if (!lumra_test::wait_until([&] { return sent != 0; }, 10000) || sent != 1)
        return false;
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
    int bound = 0;
    wm_APICaller::shared_caller()->bind_phone(number, code, [&](bool ok, qint64) { bound = ok ? 1 : -1; });
    if (!lumra_test::wait_until([&] { return bound != 0; }, 10000) || bound != 1)
        return false;
    wm_UserMgr::shared_mgr()->save_mobile(number);
    return true;
}

} // namespace

TEST_F(Journey, TheFirstAIActionAsksForConsentThenGoesThrough)
{
    // The account's phone is bound on the server (the binding window has
    // its own tests); the consent is the new account's next step.
    // After the first profile fetch, which would write the unbound state back.
    ASSERT_TRUE(wait_until([] { return !wm_UserMgr::shared_mgr()->name().isEmpty(); }, 10000));
    ASSERT_TRUE(bind_phone(QStringLiteral("13800138000")));
    ASSERT_FALSE(wm_UserMgr::shared_mgr()->ai_privacy_shown());

    click_group(QStringLiteral("Musing"));
    wm_MuseView *muse = nullptr;
    ASSERT_TRUE(wait_until([&] {
        for (wm_MuseView *m : main_window()->findChildren<wm_MuseView *>())
            if (m->isVisible() && m->webview() && m->webview()->isVisible())
                muse = m;
        return muse != nullptr;
    }, 20000)) << "the muse page did not show";

    // Where the page drew an idea's "Brainstorm with AI".
    auto ai_link = [&] {
        QString rect;
        bool done = false;
        muse->webview()->page()->runJavaScript(
            "(function () { var r = document.querySelector('.idea .ai').getBoundingClientRect();"
            " return JSON.stringify({x: r.x + r.width / 2, y: r.y + r.height / 2}); })()",
            [&](const QVariant &v) {
                rect = v.toString();
                done = true;
            });
        EXPECT_TRUE(wait_until([&] { return done; }, 10000));
        const QJsonObject o = QJsonDocument::fromJson(rect.toUtf8()).object();
        return QPoint(int(o.value("x").toDouble()), int(o.value("y").toDouble()));
    };
    click(muse->webview(), ai_link());

    wm_AIPrivacyViewController *consent = nullptr;
    ASSERT_TRUE(wait_until([&] { return (consent = consent_window()) != nullptr; }, 10000))
        << "no consent window for the first AI action";
    EXPECT_FALSE(consent->agree_button()->is_enabled());
    snapshot(QStringLiteral("ai_consent.png"), consent);
    click(consent->agree_box());
    ASSERT_TRUE(consent->agree_button()->is_enabled());
    QPointer<wm_AIPrivacyViewController> open = consent;
    click(consent->agree_button());
    ASSERT_TRUE(wait_until([&] { return open.isNull(); }, 10000)) << "the consent window stayed";
    EXPECT_TRUE(wm_UserMgr::shared_mgr()->ai_privacy_shown());

    // From now on the action goes through: the idea becomes a sheet that
    // waits for the AI's answer.
    click_group(QStringLiteral("Musing"));
    ASSERT_TRUE(wait_until([&] { return muse->isVisible() && muse->webview()->isVisible(); }, 20000));
    click(muse->webview(), ai_link());
    EXPECT_TRUE(wait_until([&] { return editor_markdown().startsWith(QStringLiteral("![ait:")); }, 10000))
        << editor_markdown().toStdString();
    EXPECT_EQ(nullptr, consent_window());
}
