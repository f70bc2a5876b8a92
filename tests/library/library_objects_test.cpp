/*
 * Pins down what library objects work out when they are built or given content: the title and guid
 * an external folder takes from its key, a sheet's empty flag, and the thread a sheet lives and
 * dies on.
 */
#include "library/wm_external_folder.h"
#include "library/wm_sheet.h"
#include "lumra_test.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <thread>

TEST(LibraryObjects, ExternalFolderDerivesIdentityFromKey)
{
    struct Case
    {
        QString key;
        QString title;
    };
    // The title is the last path component without the closing slash, so "/home/a/b c/" gives "b
    // c"; "/" has no component and stays as it is.
    const Case cases[] = {{"/home/a/Notes/", "Notes"}, {"/home/a/b c/", "b c"}, {"/", "/"}};
    for (const auto &c : cases) {
        auto f = wm_ExternalFolder::init_with_key(c.key, "ext:/x.md", 2, 7, true, false, true, QByteArray());
        EXPECT_EQ(QStringLiteral("ext:") + c.key, f->guid());
        EXPECT_EQ(c.title, f->title());
        EXPECT_EQ(QStringLiteral("group_ext"), f->icon());
        EXPECT_EQ(QString(), f->parent_guid());
        EXPECT_EQ(false, f->can_delete());
        EXPECT_EQ(false, f->locked());
        EXPECT_EQ(7, f->original_rank());
        EXPECT_EQ(true, f->root());
        EXPECT_EQ(true, f->bookmark_data().isNull());
    }
}

TEST(LibraryObjects, SheetContentSetsEmpty)
{
    auto s = wm_Sheet::init_with_guid("g", "0", "0", 1, 1, 0, {}, {}, 0, 3, false, false, false);
    EXPECT_EQ(true, s->empty());
    EXPECT_EQ(false, s->content_ready());
    // The flag must follow each change of content in both directions, not only the first fill.
    s->set_content("x");
    EXPECT_EQ(false, s->empty());
    s->set_content("");
    EXPECT_EQ(true, s->empty());
}

TEST(LibraryObjects, ObjectsBuiltOffTheGuiThreadLiveOnIt)
{
    wm_SheetPtr sheet;
    std::thread worker(
        [&] { sheet = wm_Sheet::init_with_guid("g", "0", "0", 1, 1, 0, {}, {}, 0, 0, false, false, false); });
    worker.join();
    EXPECT_EQ(QCoreApplication::instance()->thread(), sheet->thread());

    // Released on a worker, the object is still destroyed on the GUI thread.
    QThread *destroyed_on = nullptr;
    // With no receiver object given, the lambda runs directly on the thread that emits destroyed,
    // which is the thread being tested.
    QObject::connect(sheet.get(), &QObject::destroyed, [&] { destroyed_on = QThread::currentThread(); });
    // Moving the pointer leaves the test without a reference, so the reset happens on the worker.
    std::thread releaser([s = std::move(sheet)]() mutable { s.reset(); });
    releaser.join();
    EXPECT_EQ(true, lumra_test::wait_until([&] { return destroyed_on != nullptr; }));
    EXPECT_EQ(QCoreApplication::instance()->thread(), destroyed_on);
}
