// The bar that says where an export went on a desktop with no file manager:
// it leaves the keyboard where the writer is typing, gives it back after a
// click on its path, goes by itself unless the pointer rests on it, gives
// way to a newer one and keeps to the bottom of its window.
#include "lumra_test.h"
#include "platform/wm_localized.h"
#include "platform/wm_reveal.h"
#include "ui/controls/wm_export_notice.h"

#include <QDir>
#include <QEnterEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace lumra_test;

namespace {

class ExportNotice : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        wm_Reveal::set_answering_handler([this](const QString &kind, const QString &path) {
            asked << kind + ':' + path;
            return with_file_manager;
        });
        window.resize(700, 400);
        window.setCentralWidget(text);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(wait_until([&] { return window.isActiveWindow(); }));
        text->setFocus();
    }
    void TearDown() override { wm_Reveal::set_answering_handler({}); }

    // Whether the bar is deleted: a dismissed bar goes with deleteLater,
    // which a bare processEvents never runs.
    static bool gone(const QPointer<wm_ExportNotice> &bar)
    {
        return wait_until([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return bar.isNull();
        });
    }

    QStringList asked;
    bool with_file_manager = false;
    QMainWindow window;
    QTextEdit *text = new QTextEdit;
};

// The note was a dialog that took the keyboard as it appeared: what the
// writer typed as the export ended went into it.
TEST_F(ExportNotice, TheKeysTypedAsItAppearsStayInTheText)
{
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ab"));
    wm_ExportNotice *bar = wm_ExportNotice::reveal(text, QStringLiteral("/tmp/out/Tide.md"), true);
    ASSERT_NE(nullptr, bar);
    EXPECT_TRUE(bar->isVisible());
    drain_events();
    EXPECT_EQ(text, QApplication::focusWidget());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("cd"));
    // A click on the path to select it takes the keyboard; hiding the bar
    // gives it back.
    QLabel *path = nullptr;
    for (QLabel *label : bar->findChildren<QLabel *>())
        if (label->text() == bar->path_text())
            path = label;
    ASSERT_NE(nullptr, path);
    QTest::mouseClick(path, Qt::LeftButton);
    EXPECT_EQ(path, QApplication::focusWidget());
    QTest::mouseClick(bar->close_button(), Qt::LeftButton);
    EXPECT_TRUE(gone(bar));
    EXPECT_EQ(text, QApplication::focusWidget());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("e"));
    EXPECT_EQ(QStringLiteral("abcde"), text->toPlainText());
}

TEST_F(ExportNotice, SaysTheFolderAndThePathOnlyWhereNoFileManagerShowedThem)
{
    const struct
    {
        const char *name;
        QString path;
        bool item;
        bool file_manager;
        QString asked;
        QString folder; // the folder named, empty when no bar shows
    } cases[] = {
        {"a file", QStringLiteral("/tmp/out/Tide.md"), true, false, QStringLiteral("item:/tmp/out/Tide.md"),
         QStringLiteral("out")},
        {"a folder of files", QStringLiteral("/tmp/out/Plans"), false, false,
         QStringLiteral("folder:/tmp/out/Plans"), QStringLiteral("Plans")},
        {"a file at the root", QStringLiteral("/Tide.md"), true, false, QStringLiteral("item:/Tide.md"),
         QStringLiteral("/")},
        {"a file manager showed it", QStringLiteral("/tmp/out/Tide.md"), true, true,
         QStringLiteral("item:/tmp/out/Tide.md"), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        with_file_manager = c.file_manager;
        wm_ExportNotice *bar = wm_ExportNotice::reveal(text, c.path, c.item);
        EXPECT_EQ(QStringList{c.asked}, asked);
        if (c.folder.isEmpty()) {
            EXPECT_EQ(nullptr, bar);
            continue;
        }
        ASSERT_NE(nullptr, bar);
        EXPECT_EQ(wm_localized(QStringLiteral("export_saved_in")).replace(QStringLiteral("%@"), c.folder),
                  bar->message());
        EXPECT_EQ(QDir::toNativeSeparators(c.path), bar->path_text());
        EXPECT_EQ(wm_localized(QStringLiteral("export_open_folder")), bar->open_button()->text());
        bar->dismiss();
        EXPECT_TRUE(gone(bar));
    }
}

// The bar goes by itself, but not while the pointer rests on it; a newer
// export's bar takes the older one's place.
TEST_F(ExportNotice, GoesAfterAWhileUnlessThePointerRestsOnIt)
{
    QPointer<wm_ExportNotice> first = wm_ExportNotice::reveal(text, QStringLiteral("/tmp/a/One.md"), true);
    ASSERT_TRUE(first);
    QPointer<wm_ExportNotice> second = wm_ExportNotice::reveal(text, QStringLiteral("/tmp/b/Two.md"), true);
    ASSERT_TRUE(second);
    EXPECT_TRUE(gone(first));
    EXPECT_EQ(1, window.findChildren<wm_ExportNotice *>().size());
    EXPECT_EQ(wm_ExportNotice::k_linger_ms, second->linger_timer()->interval());
    EXPECT_TRUE(second->linger_timer()->isActive());
    const QPointF inside(second->rect().center());
    QEnterEvent enter(inside, second->mapToGlobal(inside), second->mapToGlobal(inside));
    QApplication::sendEvent(second, &enter);
    EXPECT_FALSE(second->linger_timer()->isActive());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(second, &leave);
    ASSERT_TRUE(second->linger_timer()->isActive());
    second->linger_timer()->start(0);
    EXPECT_TRUE(gone(second));
}

// Over the lower edge of its window, inside it, however the window is sized.
TEST_F(ExportNotice, KeepsToTheBottomOfItsWindow)
{
    wm_ExportNotice *bar =
        wm_ExportNotice::reveal(text, QStringLiteral("/tmp/out/") + QString(200, 'x') + ".md", true);
    ASSERT_NE(nullptr, bar);
    for (const QSize size : {QSize(700, 400), QSize(1200, 800), QSize(320, 300)}) {
        SCOPED_TRACE(size.width());
        window.resize(size);
        ASSERT_TRUE(wait_until([&] { return window.size() == size; }));
        const QRect r = bar->geometry();
        EXPECT_TRUE(window.rect().contains(r))
            << r.x() << ',' << r.y() << ' ' << r.width() << 'x' << r.height();
        EXPECT_GT(r.bottom(), window.height() - 40);
        EXPECT_LE(std::abs(r.left() - (window.width() - r.right() - 1)), 1) << "not centred";
    }
}

} // namespace
