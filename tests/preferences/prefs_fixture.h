#pragma once

#include "lumra_test.h"

#include <QString>

#include <gtest/gtest.h>

#include <memory>

class QLineEdit;
class QWidget;
class wm_Options;
class wm_Selector;

namespace prefs_test {

// A fresh library with a signed-in user (the sign-in state follows the user
// manager), the settings at their defaults, the light theme and the sync
// scheduler's flags cleared.
class PrefsTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Renders widget into the test's library folder (and LUMRA_KEEP_RENDERS).
    void shot(QWidget *widget, const QString &name) const;
    // Switches the theme and waits until the interface followed.
    static void use_theme(const QString &key);

    std::unique_ptr<lumra_test::TempLibrary> m_lib;
};

// One pane of the window on its own, at its tab's size, built and themed
// as the window builds it.
template <class Pane, int W, int H>
class PaneTest : public PrefsTest
{
protected:
    void SetUp() override
    {
        PrefsTest::SetUp();
        before_pane();
        pane = std::make_unique<Pane>();
        pane->resize(W, H);
        pane->view_did_load();
        pane->theme_changed();
        pane->show();
        lumra_test::drain_events();
    }
    void TearDown() override
    {
        pane.reset();
        PrefsTest::TearDown();
    }
    // What the library needs before the pane is built.
    virtual void before_pane() {}
    std::unique_ptr<Pane> pane;
};

wm_Options *options();
// The text stored under an info key.
QString info(const char *key);

// Types text into a field as a user does (selecting what is there first)
// and ends the editing with Return, or leaves it open.
void type_into(QLineEdit *field, const QString &text, bool finish = true);
// Picks the item of a selector's menu as a user does.
void pick(wm_Selector *selector, qint64 item);

} // namespace prefs_test
