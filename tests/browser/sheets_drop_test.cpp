// Drag and drop on the sheets list: what a dragged card carries and under
// which name it is written for other programs, and which drops the list
// takes (one table) and what it does with them.

#include "browser/wm_file_promise_provider.h"
#include "lists_fixture.h"
#include "platform/wm_localized.h"
#include "store/wm_file_path_utils.h"

#include <QDir>
#include <QFile>
#include <QMimeData>

using namespace browser_test;

namespace {

class SheetsDrop : public Sheets
{
protected:
    QMimeData *files(const QStringList &names)
    {
        auto *mime = new QMimeData;
        QList<QUrl> urls;
        for (const QString &n : names) {
            const QString path = disk.filePath(n);
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("text");
            urls.append(QUrl::fromLocalFile(path));
        }
        mime->setUrls(urls);
        return mime;
    }
    static QMimeData *library(const QString &lines)
    {
        auto *mime = new QMimeData;
        mime->setData(wm_FilePromiseProvider::kGroupSheetType, lines.toUtf8());
        return mime;
    }
    QTemporaryDir disk;
};

} // namespace

TEST_F(SheetsDrop, WhichDropsTheListTakes)
{
    const QString sorted = add_group(QStringLiteral("Sorted"), {}, 504);
    add_sheet(sorted, QStringLiteral("one"));
    db()->query_sql(QStringLiteral("UPDATE groups SET sort_type = 2 WHERE guid = ?"), {sorted});
    reload();
    open({work});
    const QString a = shown()[0], b = shown()[2];
    struct Case
    {
        const char *what;
        std::function<QMimeData *()> mime;
        QString group; // shown group ("" = Work)
        bool on_row;
        Qt::DropAction offered;
    };
    const QList<Case> cases = {
        {"sheets between cards of a manual group", [&] { return library("sheet:" + b); }, {}, false, Qt::MoveAction},
        {"onto a card", [&] { return library("sheet:" + b); }, {}, true, Qt::IgnoreAction},
        {"a group", [&] { return library("group:" + personal); }, {}, false, Qt::IgnoreAction},
        {"sheets and a group", [&] { return library("sheet:" + b + "\ngroup:" + personal); }, {}, false,
         Qt::IgnoreAction},
        {"a Markdown file and an image", [&] { return files({"a.md", "b.png"}); }, {}, false, Qt::CopyAction},
        {"only a DOCX file", [&] { return files({"c.docx"}); }, {}, false, Qt::IgnoreAction},
        {"sheets in a list sorted by time", [&] { return library("sheet:" + b); }, sorted, false, Qt::IgnoreAction},
        {"sheets in all", [&] { return library("sheet:" + b); }, QStringLiteral("all"), false, Qt::IgnoreAction},
        {"files onto search results", [&] { return files({"d.md"}); }, QStringLiteral("search"), false,
         Qt::IgnoreAction},
    };
    for (const Case &c : cases) {
        if (!c.group.isEmpty())
            open({c.group});
        std::unique_ptr<QMimeData> mime(c.mime());
        EXPECT_EQ(c.offered, view->validate_drop(mime.get(), 0, c.on_row)) << c.what;
        if (!c.group.isEmpty())
            open({work});
    }

    // Accepting: files go to the owner with the drop row; without an owner
    // nothing is imported and the drop says no.
    std::unique_ptr<QMimeData> md(files({"e.md", "f.png"}));
    EXPECT_TRUE(view->accept_drop(md.get(), 2, false));
    EXPECT_EQ(QStringList({QStringLiteral("import:2")}), owner.calls);
    EXPECT_EQ(2, owner.imported.size());
    view->set_action_delegate(nullptr);
    EXPECT_FALSE(view->accept_drop(md.get(), 2, false));
    view->set_action_delegate(&owner);

    // A card dropped above the first row moves there and asks for a sync.
    const quint64 syncs = group_syncs();
    std::unique_ptr<QMimeData> move(library("sheet:" + b));
    wait_refresh([&] { EXPECT_TRUE(view->accept_drop(move.get(), 0, false)); });
    EXPECT_EQ(b, shown()[0]);
    EXPECT_EQ(a, shown()[1]);
    EXPECT_EQ(syncs + 1, group_syncs());
}

TEST_F(SheetsDrop, DraggedCardsCarryTheirGuidsAndAreWrittenUnderTheirTitles)
{
    const QString trip = add_sheet(work, QStringLiteral("# Trip.plan\nday one"));
    const QString slashes = add_sheet(work, QStringLiteral("a/b:c*d"));
    const QString dots = add_sheet(work, QStringLiteral(".."));
    const QString blank = add_sheet(work, QString());
    open({work});
    struct Case
    {
        QString guid, name;
    };
    const QString untitled = wm_FilePathUtils::get_valid_filename(wm_localized(QStringLiteral("no_title")));
    for (const Case &c : QList<Case>{{trip, "Trip.lumra"},
                                     {slashes, "abcd.lumra"},
                                     {dots, untitled + ".lumra"},
                                     {blank, untitled + ".lumra"}})
        EXPECT_EQ(c.name, wm_SheetsView::promised_file_name(c.guid)) << c.guid.toStdString();

    // Written inside the folder; a second sheet of the same title is numbered.
    QTemporaryDir out;
    const QString first = wm_SheetsView::write_promised_file(trip, out.path());
    const QString second = wm_SheetsView::write_promised_file(trip, out.path());
    EXPECT_EQ(QDir(out.path()).filePath(QStringLiteral("Trip.lumra")), first);
    EXPECT_EQ(QDir(out.path()).filePath(QStringLiteral("Trip 2.lumra")), second);
    // A folder that cannot be written: no file, the title reported.
    QString error;
    EXPECT_TRUE(wm_SheetsView::write_promised_file(trip, out.path() + QStringLiteral("/missing/deeper"), &error).isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("[Trip.plan]"))) << error.toStdString();

    // The drag data: "sheet:<guid>" per row; a guide card cannot be dragged.
    std::unique_ptr<QMimeData> mime(view->pasteboard_writer({view->model()->row_of(trip)}));
    ASSERT_TRUE(mime);
    EXPECT_EQ(QStringLiteral("sheet:") + trip,
              QString::fromUtf8(mime->data(wm_FilePromiseProvider::kGroupSheetType)));
    db()->query_sql(QStringLiteral("UPDATE sheets SET guid = 'e23acc04-7456-429e-800f-923e4a82ee88' WHERE guid = ?"),
                    {blank});
    open({work});
    EXPECT_EQ(nullptr, view->pasteboard_writer({view->model()->row_of(QStringLiteral("e23acc04-7456-429e-800f-923e4a82ee88"))}));
}
