// The format dialog on its own: its boxes' first-use states, the stored
// choices, the Format button's enabling and the rules it hands on, its
// place over the main window, and how it looks.

#include "editor/wm_format_view_controller.h"
#include "editor_fixture.h"
#include "store/wm_db_info.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// Keeps the six flags of each call in argument order, which is not the boxes' order: remove spaces
// is the first box but the third argument.
struct Recorder : public wm_SheetFormatViewControllerDelegate
{
    QList<QList<bool>> calls;
    void sheet_format_view_controoler_format(bool remove_empty_lines, bool insert_empty_lines, bool remove_spaces,
                                             bool insert_space_between_words, bool indent,
                                             bool fullwidth_punctuation) override
    {
        calls.append({remove_empty_lines, insert_empty_lines, remove_spaces, insert_space_between_words, indent,
                      fullwidth_punctuation});
    }
};

// Reads the boxes in the order buttons() gives them, so a position in the result is a position on
// the dialog, not in a recorded call.
QList<bool> states(const wm_FormatViewController &dialog)
{
    QList<bool> out;
    for (QCheckBox *box : dialog.buttons())
        out.append(box->isChecked());
    return out;
}

class FormatDialog : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so each has a library of its own; the
    // first-use expectations need one in which no choice was stored before.
    lumra_test::TempLibrary lib;
};

} // namespace

TEST_F(FormatDialog, FirstUseThenTheLastChoicesAreShownAndStored)
{
    auto *first = new wm_FormatViewController;
    // Display order: remove spaces, remove empty lines, insert empty lines,
    // space between words, indent, full width.
    EXPECT_EQ(states(*first), QList<bool>({true, true, false, false, false, true}));
    EXPECT_EQ(first->buttons().at(0)->objectName(), "format_remove_spaces");

    Recorder rec;
    first->set_action_delegate(&rec);
    first->buttons().at(0)->setChecked(false); // remove spaces off
    first->buttons().at(3)->setChecked(true);  // space between words on
    first->show();
    // From the top the boxes now read {0, 1, 0, 1, 0, 1}; with the first three put in argument
    // order, the call must be {1, 0, 0, 1, 0, 1}.
    QTest::keyClick(first, Qt::Key_Return);
    ASSERT_EQ(rec.calls.size(), 1);
    // The call starts with remove empty lines.
    EXPECT_EQ(rec.calls.at(0), QList<bool>({true, false, false, true, false, true}));
    EXPECT_TRUE(lumra_test::wait_until([&] { return !first->isVisible(); }));

    // The keys come in box order too, so the stored strings line up with states() and not with the
    // recorded call.
    const QStringList keys = wm_FormatViewController::setting_keys();
    QStringList stored;
    for (const QString &k : keys)
        stored << wm_DBInfo::shared_db()->load_info(k);
    EXPECT_EQ(stored, QStringList({"0", "1", "0", "1", "0", "1"}));

    // The first and fourth boxes differ from their first-use states, so a dialog that ignored the
    // stored choices would fail here.
    wm_FormatViewController second;
    EXPECT_EQ(states(second), QList<bool>({false, true, false, true, false, true}));
}

TEST_F(FormatDialog, NoBoxTickedDisablesFormatAndReturn)
{
    wm_FormatViewController dialog;
    Recorder rec;
    dialog.set_action_delegate(&rec);
    dialog.show();
    for (QCheckBox *box : dialog.buttons())
        box->setChecked(false);
    EXPECT_FALSE(dialog.format_button()->isEnabled());
    // Return is tried apart from the button: with the button disabled the key must make no call
    // and leave the dialog open.
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_TRUE(rec.calls.isEmpty());
    EXPECT_TRUE(dialog.isVisible());
    // Closing without formatting stores nothing.
    dialog.reject();
    EXPECT_EQ(wm_DBInfo::shared_db()->load_info("format_remove_spaces"), "");
    dialog.buttons().at(4)->setChecked(true);
    EXPECT_TRUE(dialog.format_button()->isEnabled());
}

TEST_F(FormatDialog, PlacedOverTheMainWindowWithinTheScreen)
{
    const QSize d(480, 330);
    const QRect screen(0, 0, 1400, 900);
    // Across, the dialog is centred: 100 + (1000 - 480) / 2 = 360. Down, 0.375 of the spare height
    // goes above it: 50 + (730 - 330) * 0.375 = 200. The result is then held within the screen: x
    // is at most 1400 - 480 = 920, y at most 900 - 330 = 570, and neither is below 0.
    const struct
    {
        const char *name;
        QRect main;
        QPoint at;
    } cases[] = {
        {"centred, 0.375 of the rest down", QRect(100, 50, 1000, 730), QPoint(360, 200)},
        {"main window past the right edge", QRect(1200, 50, 1000, 730), QPoint(920, 200)},
        {"main window above the top", QRect(-300, -600, 800, 700), QPoint(0, 0)},
        {"main window below the bottom", QRect(100, 800, 1000, 730), QPoint(360, 570)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wm_FormatViewController::placement(c.main, d, screen), c.at) << c.name;
}

TEST_F(FormatDialog, Renders)
{
    QTemporaryDir dir;
    for (const char *theme : {"light", "dark"}) {
        use_theme(nullptr, QString::fromLatin1(theme));
        wm_FormatViewController dialog;
        dialog.buttons().at(2)->setChecked(true);
        dialog.show();
        EXPECT_GE(dialog.width(), 480);
        EXPECT_EQ(dialog.height(), 330);
        const QRect btn = dialog.format_button()->geometry();
        // QRect::right() and bottom() give the last pixel inside the rectangle, hence the + 1.
        EXPECT_EQ(btn.right() + 1, dialog.width() - 30);
        EXPECT_EQ(btn.bottom() + 1, dialog.height() - 18);
        // The boxes stand below one another, left-aligned at 50.
        for (int i = 1; i < dialog.buttons().size(); ++i) {
            EXPECT_EQ(dialog.buttons().at(i)->x(), 50);
            EXPECT_GT(dialog.buttons().at(i)->y(), dialog.buttons().at(i - 1)->geometry().bottom());
        }
        EXPECT_LT(dialog.buttons().constLast()->geometry().bottom(), btn.top());
        EXPECT_TRUE(lumra_test::save_render(&dialog, dir.path(), QStringLiteral("format_dialog_%1.png").arg(theme)));
    }
    // The theme is not tied to the dialogs above, so it is put back for the tests that follow.
    use_theme(nullptr, QStringLiteral("light"));
}
