#include "format/wm_text_storage.h"
#include "library/wm_sheet.h"
#include "store/wm_db_sheets.h"
#include "store/wm_db_sync.h"

#include "lumra_test.h"

#include <gtest/gtest.h>

namespace {

QString column(const QString &guid, const QString &col)
{
    const auto rows = wm_DBCore::shared_db()->query_sql(
        QStringLiteral("SELECT %1 FROM sheets WHERE guid = ?").arg(col), {guid});
    return rows.isEmpty() ? QString("<none>") : rows.first().value(0);
}

int sheet_rows()
{
    return wm_DBCore::shared_db()
        ->query_sql(QStringLiteral("SELECT count(*) FROM sheets"))
        .first()
        .value(0)
        .toInt();
}

} // namespace

// A save that meets newer server content makes a conflict copy; the open
// object must follow its edit into the copy, so later saves neither write
// over the server's text nor make further copies.
TEST(SheetConflict, OpenSheetFollowsItsEditIntoTheConflictCopy)
{
    const struct
    {
        const char *name;
        bool whole_text_replaced; // the first edit replaced the whole text
        bool server_text_arrives; // the server's text is downloaded between the saves
    } cases[] = {
        {"typed, server text still waiting", false, false},
        {"typed, server text arrived", false, true},
        {"whole text replaced, server text arrived", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        lumra_test::TempLibrary lib;
        auto db = wm_DBSheets::shared_db();
        const QString guid = db->new_sheet_with_group("0", false, 0, "", "Shared text", false);
        // Uploaded earlier: the server knows version 3 of it.
        db->execute_sql(QStringLiteral("UPDATE sheets SET need_sync = 0, version = 3, version_content = 3, "
                                       "need_sync_content = 0 WHERE guid = '%1'")
                            .arg(guid));
        const wm_SheetPtr sheet = wm_Sheet::init_with_record(db->get_single_sheet(guid));
        ASSERT_TRUE(sheet);
        ASSERT_EQ(3, sheet->version());
        sheet->generate_content();
        const int rows_before = sheet_rows();

        // Another device changed the sheet: its newer content waits on the server.
        EXPECT_EQ(true,
                  db->family<wm_DBSync>().sync_sheets(
                      {QVariantMap{
                          {"local_id", guid}, {"directory_local_id", "0"}, {"usn", 3}, {"content_usn", 4}}},
                      {}));
        ASSERT_EQ(QString("2"), column(guid, "need_sync_content"));

        if (c.whole_text_replaced) {
            sheet->text_storage()->replace_characters({0, sheet->text_storage()->length()}, "Local text");
            sheet->real_edited_full();
        } else {
            sheet->text_storage()->replace_characters({11, 0}, " and more");
            sheet->real_edited();
            sheet->save_for_close();
        }
        const QString local = c.whole_text_replaced ? QString("Local text") : QString("Shared text and more");
        EXPECT_EQ(rows_before + 1, sheet_rows());
        const QString copy = sheet->guid();
        EXPECT_NE(guid, copy);
        EXPECT_EQ(false, sheet->modified());
        EXPECT_EQ(0, sheet->version());
        // The copy holds the edit under a line that says where it came from;
        // the object holds the same text, its storage shows it.
        const QString copy_text = column(copy, "content");
        EXPECT_EQ(true, copy_text.startsWith("%% ")) << copy_text.toStdString();
        EXPECT_EQ(true, copy_text.endsWith(local)) << copy_text.toStdString();
        EXPECT_EQ(copy_text, sheet->content());
        EXPECT_EQ(copy_text, sheet->text_storage()->full_string());
        // The sheet's own guid waits, empty, for the server's text.
        EXPECT_EQ(QString(""), column(guid, "content"));
        EXPECT_EQ(QString("2"), column(guid, "need_sync_content"));

        if (c.server_text_arrives)
            db->execute_sql(QStringLiteral("UPDATE sheets SET content = 'Server text', need_sync_content = 0, "
                                           "version_content = 4 WHERE guid = '%1'")
                                .arg(guid));

        const qsizetype end = sheet->text_storage()->length();
        sheet->text_storage()->replace_characters({end, 0}, "!");
        sheet->real_edited();
        sheet->save_for_close();
        EXPECT_EQ(copy, sheet->guid());
        EXPECT_EQ(rows_before + 1, sheet_rows()); // no second copy
        EXPECT_EQ(copy_text + "!", column(copy, "content"));
        EXPECT_EQ(c.server_text_arrives ? QString("Server text") : QString(""), column(guid, "content"));
        EXPECT_EQ(false, sheet->modified());
        lumra_test::drain_events(); // the saves' count notifications belong to this case
    }
}
