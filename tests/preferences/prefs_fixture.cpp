/*
 * Brings the shared singletons (options, colours, user manager, scheduler) to a known state before
 * each test and back afterwards, and drives widgets with simulated keys and clicks. That state
 * outlives a test object, so whatever a test changes has to be undone in TearDown. The temporary
 * library is created first and released last, after the closing option writes.
 */
#include "prefs_fixture.h"

#include "platform/wm_notification_center.h"
#include "services/wm_navi_mgr.h"
#include "services/wm_sign_in_state.h"
#include "store/wm_db_info.h"
#include "store/wm_options.h"
#include "sync/wm_api_scheduler.h"
#include "sync/wm_user_mgr.h"
#include "ui/controls/wm_selector.h"
#include "ui/themes/wm_colors.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

namespace prefs_test {

void PrefsTest::SetUp()
{
    m_lib = std::make_unique<lumra_test::TempLibrary>();
    // The window asks the sign-in state, which follows the user manager as
    // in the application.
    wm_SignInState::set_source([] { return wm_UserMgr::shared_mgr()->signed_in(); });
    lumra_test::sign_in(true);
    wm_Options *o = wm_Options::shared_options();
    o->reset();
    o->set_theme_mode(1);
    use_theme(QStringLiteral("light"));
    wm_APIScheduler::shared_scheduler()->reset();
}

void PrefsTest::TearDown()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            w->close();
    // Windows with WA_DeleteOnClose are deleted through the event loop, so the queue runs before
    // the singletons are reset.
    lumra_test::drain_events();
    wm_NaviMgr::shared_mgr()->reset_for_tests();
    wm_Options::shared_options()->set_theme_light(QStringLiteral("light"));
    wm_Options::shared_options()->set_theme_dark(QStringLiteral("dark"));
    use_theme(QStringLiteral("light"));
    lumra_test::sign_in(false);
    wm_SignInState::set_source({});
    m_lib.reset();
}

void PrefsTest::shot(QWidget *widget, const QString &name) const
{
    EXPECT_TRUE(lumra_test::save_render(widget, m_lib->data_home(), name + QStringLiteral(".png"))) << name.toStdString();
}

void PrefsTest::use_theme(const QString &key)
{
    wm_Colors::shared_color()->set_cur_theme(key);
    lumra_test::drain_events();
    lumra_test::drain_events();
}

wm_Options *options()
{
    return wm_Options::shared_options();
}

QString info(const char *key)
{
    return wm_DBInfo::shared_db()->load_info(QString::fromLatin1(key));
}

void type_into(QLineEdit *field, const QString &text, bool finish)
{
    field->setFocus();
    field->selectAll();
    // Typing an empty text sends no keys and would leave the selection in place, so the field is
    // emptied first.
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    if (finish)
        QTest::keyClick(field, Qt::Key_Return);
}

// Matches the action's data, not its position in the menu. A failed ASSERT returns from this
// helper alone; the calling test runs on.
void pick(wm_Selector *selector, qint64 item)
{
    QTest::mouseClick(selector, Qt::LeftButton);
    QMenu *menu = selector->menu();
    ASSERT_TRUE(lumra_test::wait_until([menu] { return menu->isVisible(); }));
    QAction *chosen = nullptr;
    for (QAction *a : menu->actions())
        if (a->data().toLongLong() == item)
            chosen = a;
    ASSERT_NE(nullptr, chosen);
    menu->hide();
    chosen->trigger();
}

} // namespace prefs_test
