// Drag and drop of the groups tree: what may be dragged, one table of drops
// (targets, top-level indexes with and without the guide, files by
// extension, own group, descendants, trash), the drops carried out, and
// dragged groups written as folders for other programs.

#include "browser/wm_file_promise_provider.h"
#include "browser/wm_groups_tree_model.h"
#include "browser/wm_groups_view.h"
#include "browser_fixture.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QUrl>

using namespace browser_test;

namespace {

// Stands in for the owner of the groups view and records the last import it was asked for, so a
// test can compare the files, the group and the position.
class Importer : public QObject, public wm_GroupsViewDelegate
{
public:
    QList<QUrl> urls;
    QString group;
    // Starts at 0, so the -1 expected after a drop onto a group shows that the value was really
    // passed on.
    qint64 at = 0;
    void groups_view_import_sheets(const QList<QUrl> &u, const wm_GroupPtr &g, qint64 a) override
    {
        urls = u;
        // A missing group is recorded as an empty guid.
        group = g ? g->guid() : QString();
        at = a;
    }
};

// Fixture for the drops: the groups tree with a recording delegate, two files on disk and helpers
// that build the dragged data.
class Drop : public TreeLibrary
{
protected:
    void SetUp() override
    {
        TreeLibrary::SetUp();
        gv->set_action_delegate(&importer);
        // The upper case extension is deliberate test data: the table below expects this file to
        // be accepted, so the extension must match in any case.
        md = file(QStringLiteral("a.MD"));
        pdf = file(QStringLiteral("b.pdf"));
    }
    // Writes a real file, because a drop of a path that does not exist is refused.
    QString file(const QString &name)
    {
        const QString path = files.path() + "/" + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("# text\n");
        return path;
    }
    // Builds the program's own drag data: one "group:" or "sheet:" line for each item, joined by
    // line breaks, as UTF-8. The caller owns the result and the view only borrows it.
    static std::unique_ptr<QMimeData> items(const QStringList &lines)
    {
        auto mime = std::make_unique<QMimeData>();
        mime->setData(wm_FilePromiseProvider::kGroupSheetType, lines.join('\n').toUtf8());
        return mime;
    }
    // Builds a drag of files, carried as local file URLs.
    static std::unique_ptr<QMimeData> urls(const QStringList &paths)
    {
        auto mime = std::make_unique<QMimeData>();
        QList<QUrl> u;
        for (const QString &p : paths)
            u.append(QUrl::fromLocalFile(p));
        mime->setUrls(u);
        return mime;
    }
    // An empty guid gives null, which stands for the top level as a drop target.
    wm_GroupPtr g(const QString &guid) { return guid.isEmpty() ? nullptr : tree()->get_group_by_guid(guid); }

    Importer importer;
    QTemporaryDir files;
    QString md, pdf;
};

TEST_F(Drop, OnlyUserGroupsThatAreNotLockedCanBeDragged)
{
    const QString locked = add_group(QStringLiteral("Secret"), {}, 503);
    db()->query_sql(QStringLiteral("UPDATE groups SET locked = 1 WHERE guid = ?"), {locked});
    // The lock was written straight to the database, so the tree has to be reloaded before it
    // knows of it.
    reload();
    for (const QString id : {QStringLiteral("search"), QStringLiteral("all"), QStringLiteral("fav"), QStringLiteral("0"),
                             QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("musing"), locked})
        EXPECT_FALSE(wm_GroupsView::can_drag(g(id))) << id.toStdString();
    EXPECT_TRUE(wm_GroupsView::can_drag(g(work)));
    // With nothing left that may be dragged the answer is null, not empty drag data.
    EXPECT_EQ(nullptr, gv->pasteboard_writer({g(QStringLiteral("0"))}));
    // The writer hands over a raw pointer that the caller must delete. Groups that cannot be
    // dragged are left out, the others keep their order.
    std::unique_ptr<QMimeData> mime(gv->pasteboard_writer({g(work), g(QStringLiteral("all")), g(personal)}));
    ASSERT_NE(nullptr, mime);
    EXPECT_EQ(QStringLiteral("group:%1\ngroup:%2").arg(work, personal),
              QString::fromUtf8(mime->data(wm_FilePromiseProvider::kGroupSheetType)));
}

// Each row names the dragged data, the target, the index and the expected answer. Index -1 means
// onto the target, 0 or more means between its rows, and an empty target is the top level.
// Accepted groups and sheets answer with a move, accepted files with a copy.
TEST_F(Drop, ValidationTable)
{
    const QString locked = add_group(QStringLiteral("Secret"), {}, 503);
    db()->query_sql(QStringLiteral("UPDATE groups SET locked = 1 WHERE guid = ?"), {locked});
    // Puts this group below the trash, to serve as the trashed target in the table.
    tree()->update_parent(g(personal), QStringLiteral("1"), 600, true);
    const QString stay = add_group(QStringLiteral("Stays"), {}, 504);
    reload();
    // The index behind the last top-level group. It is counted after the reload, when the groups
    // added above are included.
    const int end = int(tree()->get_groups().size());
    const QString group_of_work = "group:" + work;
    const QString sheet_line = "sheet:" + work_sheets[0];
    struct Case
    {
        const char *what;
        // A function and not the data itself: unique_ptr cannot be copied into the list, and each
        // row gets fresh data.
        std::function<std::unique_ptr<QMimeData>()> mime;
        QString target;
        int index;
        Qt::DropAction expect;
    };
    // The line is captured by value, as the returned function runs after this call has ended and
    // its parameter is gone.
    auto grp = [&](const QString &line) { return [line] { return items({line}); }; };
    const QList<Case> cases = {
        {"group onto another group", grp(group_of_work), stay, -1, Qt::MoveAction},
        {"group onto itself", grp(group_of_work), work, -1, Qt::IgnoreAction},
        {"group into its subgroup", grp(group_of_work), notes, -1, Qt::IgnoreAction},
        {"group into the inbox", grp(group_of_work), QStringLiteral("0"), -1, Qt::IgnoreAction},
        {"group into the guide", grp(group_of_work), QStringLiteral("2"), -1, Qt::IgnoreAction},
        {"group onto all", grp(group_of_work), QStringLiteral("all"), -1, Qt::IgnoreAction},
        {"group onto fav", grp(group_of_work), QStringLiteral("fav"), -1, Qt::IgnoreAction},
        {"group onto musing", grp(group_of_work), QStringLiteral("musing"), -1, Qt::IgnoreAction},
        {"group onto search", grp(group_of_work), QStringLiteral("search"), -1, Qt::IgnoreAction},
        {"group onto a separator", grp(group_of_work), QStringLiteral("-"), -1, Qt::IgnoreAction},
        {"group onto a locked group", grp(group_of_work), locked, -1, Qt::IgnoreAction},
        {"group onto the trash", grp(group_of_work), QStringLiteral("1"), -1, Qt::MoveAction},
        {"group onto a trashed group", grp(group_of_work), personal, -1, Qt::MoveAction},
        {"top level index 5 with the guide", grp(group_of_work), {}, 5, Qt::IgnoreAction},
        {"top level index 6 with the guide", grp(group_of_work), {}, 6, Qt::MoveAction},
        {"onto the root", grp(group_of_work), {}, -1, Qt::IgnoreAction},
        {"top level at the very end", grp(group_of_work), {}, end, Qt::MoveAction},
        {"sheets onto a group", grp(sheet_line), stay, -1, Qt::MoveAction},
        {"sheets between rows", grp(sheet_line), stay, 0, Qt::IgnoreAction},
        {"sheets into the inbox", grp(sheet_line), QStringLiteral("0"), -1, Qt::MoveAction},
        {"external sheets", grp(QStringLiteral("sheet:ext:/x/a.lumra")), stay, -1, Qt::IgnoreAction},
        {"another prefix", grp(QStringLiteral("note:abc")), stay, -1, Qt::IgnoreAction},
        {"a Markdown file onto a group", [&] { return urls({md}); }, stay, -1, Qt::CopyAction},
        {"a Markdown file between rows", [&] { return urls({md}); }, stay, 0, Qt::IgnoreAction},
        {"a PDF file", [&] { return urls({pdf}); }, stay, -1, Qt::IgnoreAction},
        {"a missing file", [&] { return urls({files.path() + "/gone.md"}); }, stay, -1, Qt::IgnoreAction},
    };
    // The temporary drag data lives until the end of the whole expression, so the borrowed pointer
    // is valid during the call.
    for (const Case &c : cases)
        EXPECT_EQ(c.expect, gv->validate_drop(c.mime().get(), g(c.target), c.index)) << c.what;

    // Without the guide the top level opens one index earlier.
    wm_Options::shared_options()->set_show_introduction(false);
    // The option changes the top level only when the tree is built again. With the guide the first
    // open index is 6, without it 5.
    reload();
    EXPECT_EQ(Qt::IgnoreAction, gv->validate_drop(items({group_of_work}).get(), nullptr, 4));
    EXPECT_EQ(Qt::MoveAction, gv->validate_drop(items({group_of_work}).get(), nullptr, 5));
}

TEST_F(Drop, ATopLevelDropInFrontOfAnExternalRootIsRefused)
{
    QTemporaryDir disk;
    ASSERT_TRUE(tree()->add_external_folder(disk.path()));
    // The folder's group turns up some time after the call, so the test waits for it.
    ASSERT_TRUE(lumra_test::wait_until([&] { return tree()->has_external_groups(); }));
    const wm_GroupList top = tree()->get_groups();
    int ext = -1;
    // The place of the external root depends on the groups before it, so it is searched by its
    // "ext:" prefix.
    for (int i = 0; i < top.size(); ++i) {
        if (top[i]->guid().startsWith("ext:"))
            ext = i;
    }
    // This also stops the test when no external root was found, before -1 is used as an index
    // below.
    ASSERT_GT(ext, 0);
    // Refused both in front of the external root and onto it.
    EXPECT_EQ(Qt::IgnoreAction, gv->validate_drop(items({"group:" + work}).get(), nullptr, ext));
    EXPECT_EQ(Qt::IgnoreAction, gv->validate_drop(items({"group:" + work}).get(), top[ext], -1));
}

TEST_F(Drop, FilesAreImportedIntoTheGroupTheyAreDroppedOn)
{
    // A mixed drop is accepted for the files that can be imported; the PDF is left out and does
    // not spoil the rest.
    auto mime = urls({md, pdf});
    EXPECT_TRUE(gv->accept_drop(mime.get(), g(personal), -1));
    EXPECT_EQ(QList<QUrl>{QUrl::fromLocalFile(md)}, importer.urls);
    EXPECT_EQ(personal, importer.group);
    EXPECT_EQ(-1, importer.at);
}

TEST_F(Drop, GroupsAndSheetsMoveAndOwnGroupDropsAnswerNo)
{
    // Noted before the drop, so that the later wait sees only a sync that this move caused.
    const quint64 before = group_syncs();
    EXPECT_TRUE(gv->accept_drop(items({"group:" + personal}).get(), g(work), -1));
    // The new parent is in place as soon as the drop returns, without waiting.
    EXPECT_EQ(work, col(personal, "parent_folder"));
    // The tree shows the move at once, not only after the library's rebuild.
    const QModelIndex moved = gv->model()->index_of_guid(personal);
    ASSERT_TRUE(moved.isValid());
    EXPECT_EQ(gv->model()->index_of_guid(work), moved.parent());
    // Building the index again from its row and parent must give the same one, otherwise the
    // model's parent and child answers disagree after the move.
    EXPECT_EQ(moved, gv->model()->index(moved.row(), 0, moved.parent()));
    ASSERT_TRUE(lumra_test::wait_until(
        [&] { return group_syncs() > before; }));

    // The sheets are loaded first, and the test waits until all three are in the list, before one
    // of them is dragged.
    sheets()->open_groups({work}, false);
    ASSERT_TRUE(lumra_test::wait_until([&] { return sheets()->get_sheet_list().size() == 3; }));
    // The sheet already lies in this group, so the drop answers false.
    EXPECT_FALSE(gv->accept_drop(items({"sheet:" + work_sheets[0]}).get(), g(work), -1));
    EXPECT_TRUE(gv->accept_drop(items({"sheet:" + work_sheets[0]}).get(), g(notes), -1));
    // The sheet's move reaches the database later, so the row is polled. An empty result is tested
    // first, as first() needs at least one row.
    ASSERT_TRUE(lumra_test::wait_until([&] {
        const auto rows = db()->query_sql("SELECT folder FROM sheets WHERE guid = ?", {work_sheets[0]});
        return !rows.isEmpty() && rows.first().value(0) == notes;
    }));
}

TEST_F(Drop, ADraggedGroupIsWrittenAsAFolderOfArchives)
{
    QTemporaryDir out;
    QString error;
    // The folder takes the group's title and the returned path ends in a slash. It holds one
    // archive for each of the group's three sheets.
    const QString folder = wm_GroupsView::write_promised_folder(work, out.path(), &error);
    EXPECT_EQ(out.path() + "/Work/", folder);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(3, QDir(folder).entryList({"*.lumra"}, QDir::Files).size());

    // A title that cleans to nothing is never written as "", "." or "..".
    db()->query_sql("UPDATE groups SET title = '..' WHERE guid = ?", {personal});
    reload();
    EXPECT_EQ(wm_localized("no_title"), wm_GroupsView::promised_folder_name(personal));
    // An unknown group gives an empty name, not the replacement used for a title that cleans to
    // nothing.
    EXPECT_EQ(QString(), wm_GroupsView::promised_folder_name(QStringLiteral("gone")));

    // A folder that cannot be written is reported, not answered as success.
    QFile blocker(out.path() + "/blocked");
    blocker.open(QIODevice::WriteOnly);
    blocker.close();
    error.clear();
    EXPECT_EQ(QString(), wm_GroupsView::write_promised_folder(work, out.path() + "/blocked", &error));
    EXPECT_FALSE(error.isEmpty());

    // The URLs are written when another program asks, and failures reported.
    QStringList reported;
    wm_FilePromiseProvider::set_failure_reporter([&](const QStringList &f) { reported = f; });
    // Each item is a kind and a guid. The second names a group that does not exist, to force one
    // failure beside one success.
    wm_FilePromiseProvider provider({{"group", work}, {"group", "gone"}});
    // Asking for the URLs is what writes the folders. The failed item gets no URL and is reported
    // by its guid, while the other is still delivered.
    const QList<QUrl> written = provider.urls();
    ASSERT_EQ(1, written.size());
    EXPECT_TRUE(QDir(written.first().toLocalFile()).exists());
    EXPECT_EQ(QStringList{"gone"}, reported);
    wm_GroupsView::install_promise_writer();
}

} // namespace
