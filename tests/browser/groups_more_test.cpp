// The rest of the groups tree: the icon grid, the overview's figures, the
// export panel's options, new groups, the search row with the selection it
// remembers, the external-folder warning, and the hover menu of the cards.

#include "browser/wm_external_folder_warn_view_controller.h"
#include "browser/wm_external_root_folder_view.h"
#include "browser/wm_group_icons_view.h"
#include "browser/wm_groups_outline.h"
#include "browser/wm_groups_tree_model.h"
#include "browser/wm_sheet_action_menu_view.h"
#include "lists_fixture.h"
#include "format/wm_statistics.h"
#include "platform/wm_app_state.h"
#include "store/wm_db.h"
#include "store/wm_file_path_utils.h"
#include "ui/controls/wm_button.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

using namespace browser_test;

namespace {

// Adds nothing to Tree. The empty class only gives these tests a suite name of their own, with
// Tree's library and groups set up and torn down around each. Tests of a lone widget further down
// use plain TEST, since they need no store.
class GroupsMore : public Tree
{
};

// Keeps the key of each click in order, repeats included, so a test can tell that a click arrived
// at all and which key came last.
class IconRecorder : public wm_GroupIconsViewDelegate
{
public:
    QStringList keys;
    void group_icons_view_icon_name(wm_GroupIconsView *, const QString &key) override { keys.append(key); }
};

// A temporary folder with a home folder inside it, set as HOME ("~")
// until the end of the scope.
struct TemporaryHome
{
    // The order of the three members matters, as they are initialised in the order they are
    // declared: home is built from out's path, and old_home reads HOME before the constructor body
    // replaces it.
    QTemporaryDir out;
    QString home = out.path() + QStringLiteral("/home");
    QByteArray old_home = qgetenv("HOME");
    TemporaryHome()
    {
        QDir().mkpath(home);
        qputenv("HOME", home.toUtf8());
    }
    // The destructor body runs before the members are destroyed, so HOME is set back while the
    // temporary folder still exists, and only then does out remove it.
    ~TemporaryHome() { qputenv("HOME", old_home); }
};

} // namespace

// The overview sums counts the store keeps for each sheet's text: after
// edits, moves, the trash and a downloaded text the sums equal a recount of
// the stored texts, each counted alone, and equal what counting the folder's
// texts joined (as the overview used to) gives for these texts.
TEST_F(GroupsMore, TheOverviewSumsKeptCountsThatEqualARecount)
{
    // Each text uses different Markdown, as markup is where counting could differ. The steps below
    // address these sheets by index: 0 is edited, 1 moved out and back, 2 put in the trash, 3
    // overwritten twice.
    const QStringList mine = {
        add_sheet(notes, QStringLiteral("# Heading\nA paragraph with *emphasis* and a [link](https://example.com).")),
        add_sheet(notes, QStringLiteral("- one item\n- two items\n\n```\ncode block here\n```\n")),
        add_sheet(notes, QStringLiteral("| a | b |\n|---|---|\n| cell one | cell two |\n")),
        add_sheet(notes, QStringLiteral("> quoted words\n\nplain end")),
    };
    reload();
    struct Counts
    {
        quint64 sheets = 0, chars = 0, words = 0;
    };
    // Counts straight from the stored texts, past anything kept. Every text is counted alone and
    // summed; with joined set, the two sums are then replaced by one count over the whole string.
    // Each text is preceded by a newline, so the last word of one sheet and the first of the next
    // stay apart. The order by rank matters only for the joined string, and rows with a negative
    // need_sync are left out.
    auto recount = [&](bool joined) {
        const wm_Rows rows = db()->query_sql(
            QStringLiteral("SELECT content FROM sheets WHERE folder = ? AND need_sync >= 0 ORDER BY rank"), {notes});
        Counts out;
        out.sheets = quint64(rows.size());
        QString text;
        for (const auto &row : rows) {
            quint64 c = 0, w = 0;
            wm_Statistics::statistics(row.value(0), 0, 0, c, w);
            out.chars += c;
            out.words += w;
            text += QLatin1Char('\n') + row.value(0);
        }
        if (joined)
            wm_Statistics::statistics(text, 0, 0, out.chars, out.words);
        return out;
    };
    // Counts the kept rows of sheets that are in the folder now. The join goes by the sheet's
    // present folder, so the row of a sheet that was moved away or put in the trash drops out of
    // the figure without having to be deleted.
    auto kept = [&] {
        return db()->query_sql(QStringLiteral("SELECT count(*) FROM sheet_counts c JOIN sheets s ON s.guid = c.guid "
                                              "WHERE s.folder = ?"),
                               {notes})
            .value(0)
            .value(0);
    };
    const auto store = wm_DB::shared_db();
    struct Step
    {
        const char *what;
        // A failed ASSERT inside a change returns from that lambda alone. The loop still goes on
        // to compare the sums, so a later failure may only be the echo of an earlier step.
        std::function<void()> change;
    };
    // The steps build on each other, so their order is part of the test. The notes group starts
    // empty, which gives these sheet counts after each step: 4, 4, 4, then 3 for the move out, 4
    // for the move back, 3 for the trash, and 3 for the last two. The first two steps change
    // nothing on purpose: one meets a store without kept counts, the other reads what the first
    // left.
    const QList<Step> steps = {
        {"nothing kept yet", [] {}},
        {"every count kept", [] {}},
        {"an edit",
         [&] {
             ASSERT_TRUE(store->save_sheet_content(mine[0], QStringLiteral("# Heading\nOnly three words"),
                                                   QDateTime::currentDateTime())
                             .has_value());
         }},
        {"a move out", [&] { ASSERT_TRUE(store->update_sheets({mine[1]}, personal)); }},
        {"a move back", [&] { ASSERT_TRUE(store->update_sheets({mine[1]}, notes)); }},
        {"the trash", [&] { ASSERT_TRUE(store->update_sheet(mine[2], QStringLiteral("1"), notes, 5)); }},
        {"a downloaded text",
         [&] {
             // uploaded before, nothing unsent: the server's text is taken
             db()->query_sql(QStringLiteral("UPDATE sheets SET need_sync = 0, need_sync_content = 0 WHERE guid = ?"),
                             {mine[3]});
             ASSERT_TRUE(store->sync_sheet({{QStringLiteral("local_id"), mine[3]},
                                            {QStringLiteral("content_usn"), 7},
                                            {QStringLiteral("content"), QStringLiteral("four downloaded words here")}}));
             // Without this check the step could pass for nothing: had the store turned the
             // download down, the recount would read the old text and still agree with the
             // overview.
             ASSERT_EQ(QStringLiteral("four downloaded words here"), store->get_content_of_sheet(mine[3]));
         }},
        {"a text written with the same modification time",
         [&] {
             // Written past the store's own methods, so update_time stays as it was. The text goes
             // from four words to two; a kept count matched by its time alone would still answer
             // four here.
             db()->query_sql(QStringLiteral("UPDATE sheets SET content = ? WHERE guid = ?"),
                             {QStringLiteral("just two"), mine[3]});
         }},
    };
    for (const Step &step : steps) {
        step.change();
        // The overview is asked before kept() is checked, because this call is what has to fill in
        // missing counts. Turning the two round would make the first step find no rows.
        const auto counts = wm_GroupsView::group_overview_counts({tree()->get_group_by_guid(notes)});
        const Counts want = recount(false);
        EXPECT_EQ(want.sheets, counts.sheets) << step.what;
        EXPECT_EQ(want.words, counts.words) << step.what;
        EXPECT_EQ(want.chars, counts.chars) << step.what;
        // The second recount guards the totals users were shown before: counting the joined
        // Markdown must give the same words and characters as the sum over single sheets.
        const Counts joined = recount(true);
        EXPECT_EQ(joined.words, counts.words) << step.what;
        EXPECT_EQ(joined.chars, counts.chars) << step.what;
        EXPECT_EQ(QString::number(want.sheets), kept()) << step.what;
    }
}

// Where a sheet ends inside an open code fence, the Markdown of the folder's
// texts joined (as the overview once counted them) runs on into the next
// sheet; the kept per-sheet counts still give the same sums to the word.
TEST_F(GroupsMore, AnOpenCodeFenceAtASheetsEndCountsAsWhenTheTextsWereJoined)
{
    // The first text opens a backtick fence and nothing after it closes that fence; under
    // CommonMark a tilde line does not. In the joined string the heading, link and list of the
    // later sheets therefore stand inside a code block, while counted alone they are ordinary
    // Markdown. That is the largest difference joining can make to these texts.
    const QStringList texts = {
        QStringLiteral("Words before the fence\n```\nunclosed code line"),
        QStringLiteral("# Next sheet\nA *plain* paragraph of words with `code` and a [link](https://example.com)."),
        QStringLiteral("~~~\nanother open fence"),
        QStringLiteral("- a list item\n- and another one"),
    };
    for (const QString &t : texts)
        add_sheet(notes, t);
    reload();
    quint64 chars = 0, words = 0;
    for (const QString &t : texts) {
        quint64 c = 0, w = 0;
        wm_Statistics::statistics(t, 0, 0, c, w);
        chars += c;
        words += w;
    }
    quint64 joined_chars = 0, joined_words = 0;
    // The newline in front of the first text is needed to build the same string as the joined
    // recount of the test above, which puts one before every text.
    wm_Statistics::statistics(QLatin1Char('\n') + texts.join(QLatin1Char('\n')), 0, 0, joined_chars, joined_words);
    EXPECT_EQ(joined_words, words);
    EXPECT_EQ(joined_chars, chars);
    // Before the counts are kept and after: the same sums.
    for (const char *when : {"counted now", "kept counts"}) {
        // The first round has to count the texts, the second can use the rows the first one kept.
        // Equal figures in both rounds show that storing and reading the counts loses nothing.
        const auto counts = wm_GroupsView::group_overview_counts({tree()->get_group_by_guid(notes)});
        EXPECT_EQ(quint64(texts.size()), counts.sheets) << when;
        EXPECT_EQ(words, counts.words) << when;
        EXPECT_EQ(chars, counts.chars) << when;
    }
}

// A folder of more sheets than one statement reads or writes, with texts
// enough for the counting to be shared between threads: the sums equal each
// text counted alone, every count is kept, and a count made of a text that
// was saved over since is not kept.
TEST_F(GroupsMore, ALargeFolderNeverCountedIsCountedAndKeptSheetBySheet)
{
    // Every piece ends with a line break, so whichever piece follows starts on a fresh line and
    // keeps its Markdown meaning. QString::arg replaces each %1 in a piece, so the second piece
    // carries the number twice.
    const QStringList pieces = {
        QStringLiteral("# Heading %1\n"),
        QStringLiteral("A paragraph of *some* words, number %1, with a [link](https://example.com/%1).\n"),
        QStringLiteral("- item %1\n- another item with `code`\n"),
        QStringLiteral("```\nunclosed fence %1\n"),
        QStringLiteral("> quoted %1 words **bold**\n\n"),
        QStringLiteral("| a | b |\n|---|---|\n| cell %1 | two |\n"),
    };
    QStringList guids;
    quint64 chars = 0, words = 0;
    qsizetype size = 0;
    for (int i = 0; i < 1000; ++i) {
        QString text;
        // Picks eight of the six pieces with a stride from 1 to 5 that depends on the sheet. Sheet
        // 0 has stride 1 and takes 0, 1, 2, 3, 4, 5, 0, 1; sheet 1 has stride 2 and takes 1, 3, 5,
        // 1, 3, 5, 1, 3, so its fence piece opens a block, closes it and opens another. The texts
        // thus vary, yet are the same in every run.
        for (int k = 0; k < 8; ++k)
            text += pieces[(i + k * (i % 5 + 1)) % pieces.size()].arg(i);
        quint64 c = 0, w = 0;
        wm_Statistics::statistics(text, 0, 0, c, w);
        chars += c;
        words += w;
        size += text.size();
        guids.append(add_sheet(notes, text));
    }
    // Guards the test's own data. The limit is 262,144 UTF-16 units over 1000 sheets, so the texts
    // must average more than 262 units. Shortening the pieces or making fewer sheets trips this
    // instead of quietly leaving the shared counting untried.
    ASSERT_GT(size, 256 * 1024) << "texts too small to share the counting";
    reload();
    const auto counts = wm_GroupsView::group_overview_counts({tree()->get_group_by_guid(notes)});
    EXPECT_EQ(quint64(guids.size()), counts.sheets);
    EXPECT_EQ(words, counts.words);
    EXPECT_EQ(chars, counts.chars);
    // Stricter than a plain row count: a kept row is included only if its update_time equals that
    // of its sheet, so a row left from an older text is not taken for a current one.
    auto kept = [&](const QString &where, const QVariantList &bind) {
        return db()->query_sql(QStringLiteral("SELECT count(*) FROM sheet_counts c JOIN sheets s ON s.guid = c.guid "
                                              "AND c.update_time = s.update_time WHERE ") +
                                   where,
                               bind)
            .value(0)
            .value(0);
    };
    EXPECT_EQ(QString::number(guids.size()), kept(QStringLiteral("s.folder = ?"), {notes}));

    // Counted, then saved over before the count was kept.
    const auto sheets = wm_DBSheets::shared_db();
    // The order of the next four statements makes the case. The counts are taken first; then the
    // table is emptied, so whatever is in it afterwards was written by keep_sheet_counts; then one
    // sheet's time moves on, as a save in between would do; and only then are the now partly
    // outdated counts handed over.
    const QList<wm_DBSheets::SheetCount> before = sheets->sheet_counts_of_group(notes);
    ASSERT_EQ(guids.size(), before.size());
    db()->query_sql(QStringLiteral("DELETE FROM sheet_counts"));
    db()->query_sql(QStringLiteral("UPDATE sheets SET update_time = update_time + 1 WHERE guid = ?"), {guids[500]});
    sheets->keep_sheet_counts(before);
    // Looks for the row itself, without comparing times. The kept() check below would also leave
    // out a row stored with the old time, so it alone could not show that nothing was written for
    // this sheet.
    EXPECT_EQ(QStringLiteral("0"),
              db()->query_sql(QStringLiteral("SELECT count(*) FROM sheet_counts WHERE guid = ?"), {guids[500]})
                  .value(0)
                  .value(0));
    // One outdated entry must not cost the others theirs: 999 of the 1000 counts are kept.
    EXPECT_EQ(QString::number(guids.size() - 1), kept(QStringLiteral("s.folder = ?"), {notes}));
}

TEST(GroupIcons, TheGridsOrderPlacesAndKeys)
{
    wm_GroupIconsView icons;
    icons.show();
    IconRecorder rec;
    icons.set_action_delegate(&rec);
    const QList<wm_Button *> &b = icons.buttons();
    ASSERT_EQ(wm_GroupIconsView::kIconCount, b.size());
    // Ten to a row on a 25-point pitch; 17 rows, the last holding five.
    EXPECT_EQ(QRect(5, 5, 20, 20), b[0]->geometry());
    // Button n sits at x = 5 + 25 * (n % 10) and y = 5 + 25 * (n / 10). Number 9 ends the first
    // row at x 230, number 10 starts the second at y 30, and the last, number 164, is in column 4
    // of row 16, at 105 and 405. Sixteen full rows and five more make 165 buttons.
    EXPECT_EQ(QRect(5 + 9 * 25, 5, 20, 20), b[9]->geometry());
    EXPECT_EQ(QRect(5, 30, 20, 20), b[10]->geometry());
    EXPECT_EQ(QRect(5 + 4 * 25, 5 + 16 * 25, 20, 20), b.last()->geometry());
    struct Case
    {
        int position;
        QString key;
    };
    // The numbers in the keys do not follow the positions: place 20 gives 91 and place 65 gives
    // 55. A key can't be worked out from its place, so fixed pairs from the start, middle and end
    // of the grid stand for its order.
    for (const Case &c : QList<Case>{{0, "icon-01"}, {20, "icon-91"}, {65, "icon-55"}, {76, "iocn-Introduce"},
                                     {77, "icon-81"}, {164, "icon-179"}}) {
        QTest::mouseClick(b[c.position], Qt::LeftButton);
        // Stops the test if the click reported nothing, because last() must not be called on an
        // empty list.
        ASSERT_FALSE(rec.keys.isEmpty());
        EXPECT_EQ(c.key, rec.keys.last()) << c.position;
        // Every button shows its icon, also after a theme change.
        EXPECT_FALSE(b[c.position]->image().isNull()) << c.position;
    }
    icons.theme_changed();
    EXPECT_FALSE(b[76]->image().isNull());
}

TEST_F(GroupsMore, TheOverviewCountsOwnSheetsAndSubGroupsButNothingLocked)
{
    const QString locked_sub = add_group(QStringLiteral("Private"), work, 502);
    add_sheet(notes, QStringLiteral("two words"));
    add_sheet(locked_sub, QStringLiteral("secret secret secret"));
    // The lock is written to the store directly, so the tree knows of it only after the reload
    // that follows.
    db()->query_sql(QStringLiteral("UPDATE groups SET locked = 1 WHERE guid = ?"), {locked_sub});
    reload();
    auto g = [&](const QString &id) { return tree()->get_group_by_guid(id); };
    struct Case
    {
        const char *what;
        QStringList targets;
        // The first figure is for sheets lying directly in the targets, the second adds those of
        // their sub-groups.
        quint64 sheets, all_sheets;
        bool with_sub;
    };
    // Work holds three sheets of its own, Notes one, and the locked Private one. Work alone gives
    // 3 and 3 + 1 = 4; Private's sheet is in neither figure. With Notes chosen as well, its sheet
    // moves into the first figure, 3 + 1 = 4, and the second stays 4, since a sub-group that is
    // also a target is counted once.
    const QList<Case> cases = {
        {"a group without sub-groups", {personal}, 1, 1, false},
        {"a group with an open and a locked sub-group", {work}, 3, 4, true},
        {"a group and its own sub-group", {work, notes}, 4, 4, true},
        {"a sub-group alone", {notes}, 1, 1, false},
    };
    for (const Case &c : cases) {
        wm_GroupList groups;
        for (const QString &id : c.targets)
            groups.append(g(id));
        const auto counts = wm_GroupsView::group_overview_counts(groups);
        EXPECT_EQ(c.sheets, counts.sheets) << c.what;
        EXPECT_EQ(c.all_sheets, counts.all_sheets) << c.what;
        EXPECT_EQ(c.with_sub, counts.with_sub) << c.what;
    }
    // Texts are joined with a line break: the words of two sheets never merge.
    const auto two = wm_GroupsView::group_overview_counts({g(notes)});
    EXPECT_EQ(2u, two.words);
    // A real-locked target counts nothing, nor anything below it.
    db()->query_sql(QStringLiteral("UPDATE groups SET locked = 1 WHERE guid = ?"), {work});
    reload();
    // Notes has no lock of its own here and still adds nothing: the lock of the target above it
    // covers it.
    const auto none = wm_GroupsView::group_overview_counts({g(work)});
    EXPECT_EQ(0u, none.sheets);
    EXPECT_EQ(0u, none.all_sheets);

    // The alert: three rows, six with sub-groups, counts grouped.
    wm_GroupsView::OverviewCounts big;
    // The alert takes any figures handed to it, so none need to be in the store. The value has to
    // be over 999 for the grouping of digits to show.
    big.words = 12345;
    QMessageBox *box = gv->show_statistics(big);
    auto *figures = box->findChild<QWidget *>(QStringLiteral("overview_accessory"));
    ASSERT_TRUE(figures);
    EXPECT_EQ(80, figures->height());
    EXPECT_EQ(QStringLiteral("12,345"),
              figures->findChild<QLabel *>(QStringLiteral("statistics_words_value"))->text());
    close_alerts(true);
    // Only this flag differs between the two alerts, so the larger height comes from it and not
    // from the figures.
    big.with_sub = true;
    box = gv->show_statistics(big);
    EXPECT_EQ(200, box->findChild<QWidget *>(QStringLiteral("overview_accessory"))->height());
    close_alerts(true);
}

TEST_F(GroupsMore, TheExportPanelOffersTheRowsTheExportHas)
{
    auto g = [&](const QString &id) { return tree()->get_group_by_guid(id); };
    struct Case
    {
        // The height is compared only where an accessory is expected and check_y only where the
        // merge box is; the zeros in the other cases are not looked at.
        QString group, format;
        bool accessory, scope, merge;
        int height, check_y;
    };
    // The scope row lies above the merge row and takes 39 points: the height grows from 74 to 113
    // and the merge box moves down from 25 to 64. The order of the cases matters too. The second
    // expects no merge box right after a panel that had one, so a pointer left from the earlier
    // panel would show up.
    const QList<Case> cases = {
        {personal, "pdf", true, false, true, 74, 25},   // no sub-groups: the merge row alone
        {personal, "lumra", false, false, false, 0, 0}, // archives without sub-groups: nothing
        {work, "lumra", true, true, false, 74, 0},      // archives with sub-groups: the scope row
        {work, "md", true, true, true, 113, 64},        // both rows
    };
    for (const Case &c : cases) {
        gv->export_groups({g(c.group)}, c.format);
        wm_GroupExportPanel *panel = gv->export_panel();
        ASSERT_TRUE(panel);
        EXPECT_EQ(c.accessory, panel->accessory_view() != nullptr) << c.format.toStdString();
        EXPECT_EQ(c.scope, gv->scope_popup() != nullptr);
        EXPECT_EQ(c.merge, gv->export_group_to_single_btn() != nullptr);
        if (c.accessory)
            EXPECT_EQ(c.height, panel->accessory_view()->height());
        if (c.merge)
            EXPECT_EQ(c.check_y, gv->export_group_to_single_btn()->y());
        panel->close();
    }

    // The merge box is stored at once; the scope and folder on export only.
    QTemporaryDir out;
    // Sets a known scope, so that the 1 read after the export can only come from the choice made
    // in this panel.
    wm_Options::shared_options()->set_export_group_scope(0);
    gv->export_groups({g(work)}, QStringLiteral("md"));
    gv->export_group_to_single_btn()->setChecked(false);
    // Read before Export is clicked, which is what shows that the merge box does not wait for it.
    EXPECT_FALSE(wm_Options::shared_options()->export_multiple_to_single());
    // Entry 1 is the choice that takes the sub-groups along, as include_sub shows below.
    gv->scope_popup()->setCurrentIndex(1);
    gv->export_panel()->set_directory(out.path());
    gv->export_panel()->export_button()->click();
    ASSERT_EQ(1, owner.exports.size());
    EXPECT_TRUE(owner.exports.first().include_sub);
    EXPECT_EQ(QStringList({work}), owner.exports.first().groups);
    EXPECT_EQ(1, wm_Options::shared_options()->export_group_scope());
    EXPECT_EQ(QDir::cleanPath(out.path()), wm_Options::shared_options()->export_group_target());
    // The options are shared by the whole process, so the merge setting changed above is put back
    // rather than left switched off.
    wm_Options::shared_options()->set_export_multiple_to_single(true);

    // The next panel opens there; without a scope row the stored scope stays
    // and sub-groups never come along.
    gv->export_groups({g(personal)}, QStringLiteral("pdf"));
    EXPECT_EQ(QDir::cleanPath(out.path()), gv->export_panel()->directory());
    gv->export_panel()->export_button()->click();
    // The stored scope is still 1 from the export before. A panel without the scope row must not
    // apply it, and must not overwrite it either, as the next check shows.
    EXPECT_FALSE(owner.exports.last().include_sub);
    EXPECT_EQ(1, wm_Options::shared_options()->export_group_scope());
    // A folder gone since: Documents. The image export opens no panel.
    wm_Options::shared_options()->set_export_group_target(out.path() + QStringLiteral("/gone"));
    gv->export_groups({g(personal)}, QStringLiteral("pdf"));
    EXPECT_EQ(QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)),
              gv->export_panel()->directory());
    gv->export_panel()->close();
    gv->export_groups({g(personal)}, QStringLiteral("jpeg"));
    EXPECT_EQ(1, owner.image_exports);
    // Real-locked groups never reach an export.
    db()->query_sql(QStringLiteral("UPDATE groups SET locked = 1 WHERE guid = ?"), {personal});
    reload();
    gv->select_guids({personal});
    // Goes through the selection, as a menu command does, instead of handing the groups over
    // directly like the calls above. With the locked group as the only one selected nothing
    // remains to export, so neither a panel nor an export may appear.
    const int before = owner.exports.size();
    gv->export_groups_to_format(QStringLiteral("pdf"));
    EXPECT_FALSE(gv->export_panel());
    EXPECT_EQ(before, owner.exports.size());
}

// Regression: the path field ignored typing and Export did nothing, without
// a word, when the folder (a missing Documents) was not there.
TEST_F(GroupsMore, TheExportPanelTakesATypedFolderAndMakesOrRefusesIt)
{
    // "~" is the home folder: a temporary one here.
    const TemporaryHome temporary;
    const QTemporaryDir &out = temporary.out;
    const QString &home = temporary.home;
    // An ordinary file in the way serves two refusals: typed itself it is not a folder, and typed
    // as a parent it makes creating the folder below it fail.
    const QString file = out.path() + QStringLiteral("/notes.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    struct Case
    {
        // Exactly one of the last two is filled in each case: made is the full path expected on
        // disk, refusal the key of the message shown. An empty refusal is what marks a case as a
        // success.
        QString typed, made, refusal;
    };
    const QList<Case> cases = {
        {out.path() + QStringLiteral("/new/deeper"), out.path() + QStringLiteral("/new/deeper"), {}},
        {QStringLiteral(" ~/Exports "), home + QStringLiteral("/Exports"), {}},
        {QStringLiteral("Exports"), {}, QStringLiteral("export_folder_not_full_path")},
        {file, {}, QStringLiteral("export_folder_is_file")},
        {file + QStringLiteral("/inside"), {}, QStringLiteral("export_folder_not_made")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        gv->export_groups({tree()->get_group_by_guid(personal)}, QStringLiteral("pdf"));
        // A guarded pointer, since a successful export closes the panel and may delete it while
        // events are drained. Each later use therefore checks it first.
        QPointer<wm_GroupExportPanel> panel = gv->export_panel();
        ASSERT_TRUE(panel);
        // The field already holds a folder, and typing replaces only what is selected. Real key
        // events are sent because setting the text from code would work even with a field that
        // takes no typing.
        panel->path_field()->selectAll();
        QTest::keyClicks(panel->path_field(), c.typed);
        const qsizetype before = owner.exports.size();
        QTest::keyClick(panel->path_field(), Qt::Key_Return);
        lumra_test::drain_events();
        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(QFileInfo(c.made).isDir());
            ASSERT_EQ(before + 1, owner.exports.size());
            EXPECT_EQ(c.made, owner.exports.last().directory);
            // The expanded path is stored, not what was typed: for the second case that is the
            // Exports folder below the temporary home, without the tilde and the spaces around it.
            EXPECT_EQ(c.made, wm_Options::shared_options()->export_group_target());
            EXPECT_TRUE(!panel || !panel->isVisible());
            EXPECT_EQ(0, open_alerts());
            continue;
        }
        EXPECT_EQ(before, owner.exports.size());
        EXPECT_TRUE(panel && panel->isVisible()) << "the panel stays for another folder";
        QString shown;
        // The panel does not hand out its message box, so the visible one is looked for among the
        // application's windows. If there is none, shown stays empty and the comparison with the
        // message fails.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
                shown = box->text();
        }
        EXPECT_EQ(wm_localized(c.refusal).replace(QStringLiteral("%@"), c.typed.trimmed()), shown);
        EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral("/inside")));
        close_alerts(true);
        if (panel)
            panel->close();
    }
}

// Regression: "..." opened the folder chooser in the directory Lumra was
// started from whenever the field named a folder not made yet (a Documents
// folder the desktop never created is the panel's first start).
TEST_F(GroupsMore, TheFolderChooserStartsInTheNearestFolderThatExists)
{
    const TemporaryHome temporary;
    const QTemporaryDir &out = temporary.out;
    const QString &home = temporary.home;
    // Each pair holds the folder in the field and the one the chooser should start in. The home
    // folder is new and empty, so in the fourth case neither Exports nor 2026 exists and the
    // search upwards ends at home itself.
    const QList<std::pair<QString, QString>> cases = {
        {out.path(), out.path()},                                         // there: itself
        {out.path() + QStringLiteral("/Documents"), out.path()},          // missing: the folder above
        {out.path() + QStringLiteral("/not/made/yet"), out.path()},       // several levels missing
        {QStringLiteral("~/Exports/2026"), home},                         // "~" is the home folder
        {QStringLiteral("Exports"), home},                                // relative: nowhere to start but home
    };
    for (const auto &[typed, start] : cases) {
        SCOPED_TRACE(typed.toStdString());
        gv->export_groups({tree()->get_group_by_guid(personal)}, QStringLiteral("pdf"));
        QPointer<wm_GroupExportPanel> panel = gv->export_panel();
        ASSERT_TRUE(panel);
        panel->set_directory(typed);
        panel->choose_button()->click();
        // Reaching this statement already requires that the chooser was opened without a nested
        // event loop; a blocking one would keep click() from returning. It is found by its object
        // name among the panel's children.
        auto *chooser = panel->findChild<QFileDialog *>(QStringLiteral("export_folder_chooser"));
        ASSERT_TRUE(chooser);
        EXPECT_EQ(QDir::cleanPath(start).toStdString(), QDir::cleanPath(chooser->directory().absolutePath()).toStdString());
        chooser->reject();
        panel->close();
        lumra_test::drain_events();
    }
}

TEST_F(GroupsMore, NewGroupsGoWhereTheirParentAllowsAndOnDiskInExternalFolders)
{
    // Runs one command and returns the parent of the group it made. The new group is the guid that
    // was not in the table before. The wait asks for the name popover as well, because it may open
    // later than the row is stored. The popover is then closed and the events drained, so that
    // nothing of this command reaches into the next.
    auto parent_of_new = [&](const std::function<void()> &command) {
        const QStringList before = db()->query_sql(QStringLiteral("SELECT guid FROM groups")).isEmpty()
                                       ? QStringList()
                                       : [&] {
                                             QStringList l;
                                             for (const auto &r : db()->query_sql(QStringLiteral("SELECT guid FROM groups")))
                                                 l.append(r.value(0));
                                             return l;
                                         }();
        // The name opens for editing only while the application is active.
        gv->activateWindow();
        // The result is not checked here. If the window never becomes active, the wait below fails
        // and its message prints the active state with the rest.
        lumra_test::wait_until([] { return wm_AppState::is_active(); }, 1000);
        command();
        // As after a menu: the mark goes once the command ran.
        gv->set_clicked_row(-1);
        QString made;
        EXPECT_TRUE(lumra_test::wait_until([&] {
            for (const auto &r : db()->query_sql(QStringLiteral("SELECT guid FROM groups")))
                if (!before.contains(r.value(0)))
                    made = r.value(0);
            return !made.isEmpty() && gv->new_group_popover();
        })) << "made " << made.toStdString() << " popover " << bool(gv->new_group_popover()) << " active "
            << wm_AppState::is_active();
        gv->close_popovers();
        lumra_test::drain_events();
        // The top level is stored as an empty parent, so a command that made nothing returns a
        // word of its own. An empty string would pass for a group at the top level.
        return made.isEmpty() ? QStringLiteral("<none>") : col(made, "parent_folder");
    };
    menu_on(notes);
    EXPECT_EQ(QString(), parent_of_new([&] { gv->new_group_from_context_menu(); })) << "always the top level";
    // Personal lies at the top level itself, so a group beside it has no parent either.
    menu_on(personal);
    EXPECT_EQ(QString(), parent_of_new([&] { gv->new_sibliiing_group_from_context_menu(); }));
    menu_on(inbox);
    EXPECT_EQ(QString(), parent_of_new([&] { gv->new_subgroup_from_context_menu(); })) << "not in the inbox";
    menu_on(work);
    EXPECT_EQ(work, parent_of_new([&] { gv->new_subgroup_from_context_menu(); }));
    menu_on(QString());

    // Two menu-bar commands in quick succession make one group.
    const qsizetype groups = db()->query_sql(QStringLiteral("SELECT guid FROM groups")).size();
    gv->select_guids({personal});
    // No events are handled between the two calls, so the second comes while the first is still
    // under way.
    gv->new_group();
    gv->new_group();
    ASSERT_TRUE(lumra_test::wait_until([&] { return gv->new_group_popover(); }));
    EXPECT_EQ(groups + 1, db()->query_sql(QStringLiteral("SELECT guid FROM groups")).size());
    gv->close_popovers();
    // Closing the popover does not have to clear newing_group() at once. The test waits for it,
    // since the steps below make another group and must not run into this one.
    ASSERT_TRUE(lumra_test::wait_until([&] { return !gv->newing_group(); }, 2000));

    // Inside an external folder: a folder on disk, numbered when taken.
    QTemporaryDir disk;
    const QString root = wm_FilePathUtils::add_path_char(disk.path());
    // The plain name is taken beforehand, so the command has to number the folder it makes.
    QDir().mkpath(root + QStringLiteral("New Group"));
    bool settled = false;
    QObject o;
    // The observers are in place before the folder is added, so an early notification is not
    // missed. Either notification may come first, which is why the wait below also asks that no
    // update of external folders is running.
    for (const QString &n : {WM_GROUPS_REFRESHED_NOTIFICATION, WM_EXTERNAL_FOLDERS_REFRESHED_NOTIFICATION})
        wm_NotificationCenter::shared_center()->add_observer(&o, n, [&](const wm_Notification &) { settled = true; });
    ASSERT_TRUE(tree()->add_external_folder(root));
    ASSERT_TRUE(lumra_test::wait_until([&] { return settled && !tree()->external_folders_updating(); }));
    menu_on(QStringLiteral("ext:") + root);
    gv->new_subgroup_from_context_menu();
    menu_on(QString());
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("New Group 2")).isDir());
    ASSERT_TRUE(lumra_test::wait_until([&] { return gv->new_group_popover(); }));
    // The guid of a folder on disk is "ext:" with its full path and a closing slash. The new
    // folder must also be the one selection, ready for its name.
    EXPECT_EQ(QStringList({QStringLiteral("ext:") + root + QStringLiteral("New Group 2/")}), gv->selected_guids());
}

TEST_F(GroupsMore, TheSearchRowRemembersTheSelectionBeforeIt)
{
    gv->select_guids({work, personal});
    gv->show_search();
    // The remembered groups are a set without order, while the selection brought back below is
    // compared as a list, with work before personal.
    EXPECT_EQ(QSet<QString>({work, personal}), gv->prior_selected_groups());
    EXPECT_TRUE(gv->searching());
    // Cancelling brings the groups back and hides the field.
    gv->close_search();
    EXPECT_EQ(QStringList({work, personal}), gv->selected_guids());
    EXPECT_FALSE(gv->searching());
    // "search" among other groups shows no field; while frozen none either.
    gv->select_guids({QStringLiteral("search"), work});
    EXPECT_FALSE(gv->searching());
    gv->freeze(true);
    gv->select_guids({QStringLiteral("search")});
    // Asks for the list again while frozen, so the check covers this way to the search field as
    // well as the selection itself.
    gv->refresh_sheet_list(false);
    EXPECT_FALSE(gv->searching());
    gv->freeze(false);
}

// Regression: a modifier pressed in the search box travelled on to the tree,
// which took it for a selection change and remembered "search" alone; Escape
// then brought back no group at all.
TEST_F(GroupsMore, KeysInTheSearchBoxLeaveTheRememberedGroupsForEscape)
{
    gv->select_guids({work, personal});
    gv->show_search();
    ASSERT_TRUE(gv->searching());
    QLineEdit *field = gv->search_view()->search_field();
    // Modifiers alone, the arrows and Return are keys a tree reacts to. Both the selection and the
    // remembered groups are checked after each key, so a failure names the key that caused it.
    for (const Qt::Key key : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_Meta, Qt::Key_Down, Qt::Key_Up,
                              Qt::Key_Return}) {
        QTest::keyClick(field, key);
        EXPECT_EQ(QStringList({QStringLiteral("search")}), gv->selected_guids()) << key;
        EXPECT_EQ(QSet<QString>({work, personal}), gv->prior_selected_groups()) << key;
    }
    // The tree itself remembers only keys that change its selection.
    QTest::keyClick(gv->outline(), Qt::Key_Shift);
    EXPECT_EQ(QSet<QString>({work, personal}), gv->prior_selected_groups());

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(gv->searching());
    EXPECT_EQ(QStringList({work, personal}), gv->selected_guids());
}

TEST_F(GroupsMore, TheWarningComesBeforeTheFirstExternalFolderAndContinuesOnlyWhenTicked)
{
    gv->add_external_folder();
    // The order counts: the panel is closed before the warning is asked for, and no folder chooser
    // is opened in between.
    EXPECT_EQ(QStringList({QStringLiteral("close_panel"), QStringLiteral("warn")}), owner.calls);

    class Continue : public QObject, public wm_ExternalFolderWarnViewControllerDelegate
    {
    public:
        int asked = 0;
        void external_folder_warn_viewcontroller_agree_and_continue() override { ++asked; }
    } next;
    // Made with new and held by a guarded pointer, because the window deletes itself after
    // closing; the last wait of this test relies on the pointer turning null.
    QPointer<wm_ExternalFolderWarnViewController> warn = new wm_ExternalFolderWarnViewController;
    warn->set_action_delegate(&next);
    warn->show();
    EXPECT_EQ(wm_ExternalFolderWarnViewController::kWidth, warn->width());
    // QRect::bottom() is one less than the real lower edge, hence the + 1. The remaining 30 is the
    // space below the button.
    EXPECT_EQ(warn->btn_agree()->geometry().bottom() + 1 + 30, warn->height());
    EXPECT_FALSE(warn->btn_agree()->is_enabled());
    warn->cb_agree()->setChecked(true);
    EXPECT_TRUE(warn->btn_agree()->is_enabled());
    warn->cb_agree()->setChecked(false);
    EXPECT_FALSE(warn->btn_agree()->is_enabled());
    warn->cb_agree()->setChecked(true);
    warn->agree_button_click();
    // The window closes first; the chooser's turn comes after.
    EXPECT_EQ(0, next.asked);
    ASSERT_TRUE(lumra_test::wait_until([&] { return next.asked == 1 && !warn; }));
}

TEST(ExternalRootFolderCell, IconByThemeAndSelectionAndThePathOnOneCutLine)
{
    struct Case
    {
        const char *theme;
        bool dark, selected;
        const char *icon;
    };
    // Among these cases a selected row shows the plain icon in nord and both ayu themes, and the
    // one ending in _w in dark and light. An unselected row goes by the dark flag: nord gets _w,
    // the two light themes the plain icon.
    const Case cases[] = {{"nord", true, true, "group_ext"},        {"nord", true, false, "group_ext_w"},
                          {"ayu_dark", true, true, "group_ext"},    {"dark", true, true, "group_ext_w"},
                          {"ayu_light", false, true, "group_ext"},  {"ayu_light", false, false, "group_ext"},
                          {"light", false, true, "group_ext_w"},    {"light", false, false, "group_ext"}};
    for (const Case &c : cases) {
        EXPECT_EQ(QString::fromLatin1(c.icon),
                  wm_ExternalRootFolderView::icon_name(QString::fromLatin1(c.theme), c.dark, c.selected))
            << c.theme << " selected " << c.selected;
    }

    const QString path = QStringLiteral("/home/someone/Documents/a folder with a rather long name/and another "
                                        "one below it/the sheets");
    wm_ExternalRootFolderView cell(path, QRect(0, 0, 240, 40));
    EXPECT_EQ(path, cell.path());
    const QString shown = cell.label()->text();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // With the ellipsis taken off, the rest must be the beginning of the path, so the text is cut
    // at its end and not in the middle.
    EXPECT_TRUE(path.startsWith(shown.chopped(1)));
    EXPECT_LE(cell.label()->fontMetrics().horizontalAdvance(shown), cell.label()->width());
    EXPECT_EQ(cell.image_view()->geometry().right() + 1 + 5, cell.label()->x());
    // Plain when unselected and _w once selected is what the table above gives for light only, so
    // this part depends on the theme the tests run with.
    EXPECT_EQ(QStringLiteral("group_ext"), cell.image_view()->property("image_name").toString());
    cell.set_selected(true);
    EXPECT_EQ(wm_Colors::shared_color()->sheet_card_selected_focused_text(),
              cell.label()->palette().color(QPalette::WindowText));
    EXPECT_EQ(QStringLiteral("group_ext_w"), cell.image_view()->property("image_name").toString());
    // A short path stays whole.
    wm_ExternalRootFolderView short_cell(QStringLiteral("/srv/notes"), QRect(0, 0, 240, 40));
    EXPECT_EQ(QStringLiteral("/srv/notes"), short_cell.label()->text());
}

TEST(HoverMenu, ButtonsPlacesAndColoursByState)
{
    wm_SheetActionMenuView menu;
    menu.resize(243, 122);
    menu.show();
    // Fresh: the information button alone.
    EXPECT_TRUE(menu.fav_btn()->isHidden());
    EXPECT_TRUE(menu.pinned_btn()->isHidden());
    EXPECT_FALSE(menu.info_btn()->isHidden());
    // In a menu of 243 by 122 the 22-point button keeps 4 points to the right and below: 243 - 22
    // - 4 = 217 and 122 - 22 - 4 = 96.
    EXPECT_EQ(QRect(217, 96, 22, 22), menu.info_btn()->geometry());
    menu.set_show_pin(true);
    menu.set_show_fav(true);
    menu.update_states();
    EXPECT_EQ(QRect(217, 4, 22, 22), menu.pinned_btn()->geometry());
    // One button and a gap of 4 further left than the pin button: 217 - 22 - 4 = 191.
    EXPECT_EQ(QRect(191, 4, 22, 22), menu.fav_btn()->geometry());
    // Without the pin button the favourite takes its corner; toggling the
    // favourite alone moves nothing.
    menu.set_show_pin(false);
    EXPECT_EQ(QRect(217, 4, 22, 22), menu.fav_btn()->geometry());
    menu.set_show_fav(false);
    EXPECT_EQ(QRect(217, 4, 22, 22), menu.fav_btn()->geometry());
    auto *c = wm_Colors::shared_color();
    menu.set_selected(true);
    menu.set_emphasized(false);
    EXPECT_EQ(c->sheet_action_btn_select_background(), menu.info_btn()->normal_color());
    menu.set_emphasized(true);
    EXPECT_EQ(c->sheet_action_btn_select_focused_background(), menu.info_btn()->normal_color());
    menu.set_selected(false);
    // Emphasis is still on from the step before, so this also shows that it has an effect only
    // together with the selection.
    EXPECT_EQ(c->sheet_action_btn_background(), menu.info_btn()->normal_color());
}

TEST_F(GroupsMore, RowFillsAndTheLockBadge)
{
    auto *c = wm_Colors::shared_color();
    // The search entry stays transparent even with every flag set. For the other rows the first
    // flag wins over the second, and either of the last two is enough for the highlight.
    EXPECT_EQ(QColor(Qt::transparent), wm_GroupsOutline::row_fill(QStringLiteral("search"), true, true, true));
    EXPECT_EQ(c->group_button_mousedown_background(), wm_GroupsOutline::row_fill(work, true, true, false));
    EXPECT_EQ(c->group_button_highlight_background(), wm_GroupsOutline::row_fill(work, false, true, false));
    EXPECT_EQ(c->group_button_highlight_background(), wm_GroupsOutline::row_fill(work, false, false, true));
    EXPECT_EQ(QColor(Qt::transparent), wm_GroupsOutline::row_fill(work, false, false, false));
    // A real-locked group shows the badge left of its icon; unlocked, none.
    db()->query_sql(QStringLiteral("UPDATE groups SET locked = 1 WHERE guid = ?"), {personal});
    reload();
    gv->refresh_groups(false);
    // Walks the rows as the outline shows them, so a group inside a collapsed parent is not found
    // and gives an invalid index. Both groups asked for here are at the top level.
    auto index_of = [&](const QString &guid) {
        for (QModelIndex i = gv->model()->index(0, 0); i.isValid(); i = gv->outline()->indexBelow(i))
            if (gv->model()->group_ptr(i) && gv->model()->group_ptr(i)->guid() == guid)
                return i;
        return QModelIndex();
    };
    const QRectF badge = gv->outline()->lock_badge_rect(index_of(personal));
    EXPECT_FALSE(badge.isNull());
    EXPECT_TRUE(gv->outline()->lock_badge_rect(index_of(work)).isNull());
    // Unlocks in the running program while the stored lock stays. The badge goes by that state at
    // once, without another reload.
    tree()->unlock_group(personal);
    EXPECT_TRUE(gv->outline()->lock_badge_rect(index_of(personal)).isNull());
}
