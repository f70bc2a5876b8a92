// A sheet's write-through setters and how one object of a document takes
// over another's state.

#include "format/wm_text_storage.h"
#include "library/wm_sheet.h"
#include "lumra_test.h"
#include "store/wm_db_sheets.h"

#include <gtest/gtest.h>

namespace {

QString column(const QString &guid, const QString &col)
{
    const auto rows = wm_DBCore::shared_db()->query_sql(
        QStringLiteral("SELECT %1 FROM sheets WHERE guid = ?").arg(col), {guid});
    return rows.isEmpty() ? QString("<none>") : rows.first().value(0);
}

wm_SheetPtr loose_sheet(const QString &content, bool ready, qint64 version, qint64 updated)
{
    auto s = wm_Sheet::init_with_guid("g", "0", "0", 0, 0, 0, QDateTime::fromSecsSinceEpoch(updated), {}, 0,
                                      version, false, false, false);
    s->set_content_ready(ready);
    s->set_content(content);
    return s;
}

} // namespace

TEST(SheetState, SettersWriteThroughToTheRow)
{
    lumra_test::TempLibrary lib;
    const auto db = wm_DBSheets::shared_db();
    const QString guid = db->new_sheet_with_group("0", false, 0, "", "Text", false);
    const wm_SheetPtr sheet = wm_Sheet::init_with_record(db->get_single_sheet(guid));
    ASSERT_TRUE(sheet);
    sheet->set_fav(true);
    sheet->set_pin(true);
    sheet->set_used_ai();
    sheet->set_used_ai(); // already set: nothing more
    sheet->save_pos(7, 12.0); // the column keeps whole points
    const wm_SheetPtr stored = wm_Sheet::init_with_record(db->get_single_sheet(guid));
    EXPECT_EQ(true, stored->fav());
    EXPECT_EQ(true, stored->pin());
    EXPECT_EQ(true, stored->used_ai());
    EXPECT_EQ(qint64(7), stored->pos());
    EXPECT_EQ(12.0, stored->scroll_pos());
    sheet->set_fav(false);
    sheet->set_pin(false);
    EXPECT_EQ(QString("0"), column(guid, "fav"));
    EXPECT_EQ(QString("0"), column(guid, "pin"));
}

// The newer object of a document takes the open text and everything with it
// only from an object whose text is ready and open (also when the text was
// emptied: the editor's undo history lives with that storage); otherwise only
// the modified mark, and only when the other object's text is ready or this
// one's is not.
TEST(SheetState, TakingOverEditingState)
{
    lumra_test::TempLibrary lib;
    struct Case
    {
        const char *name;
        bool other_ready, other_open, this_ready;
        QString other_text;
        bool takes_all, takes_modified;
    };
    const Case cases[] = {
        {"open and ready", true, true, true, "x", true, true},
        {"other not open", true, false, true, "x", false, true},
        {"other open and emptied", true, true, true, "", true, true},
        {"other not ready", false, true, true, "x", false, false},
        {"neither ready", false, false, false, "x", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The other object holds an unsaved edit, then is brought into the
        // case's state.
        const auto other = loose_sheet("Edited", true, 5, 200);
        other->generate_content();
        other->text_storage()->replace_characters({0, 0}, ">");
        other->real_edited();
        if (c.other_text.isEmpty()) {
            other->text_storage()->replace_characters({0, other->text_storage()->length()}, "");
            other->real_edited();
        }
        other->set_update_time(QDateTime::fromSecsSinceEpoch(200));
        if (!c.other_open)
            other->set_text_storage(nullptr);
        other->set_content_ready(c.other_ready);
        ASSERT_EQ(true, other->modified());
        const auto fresh = loose_sheet("Stored", c.this_ready, 3, 300);
        fresh->copy_editing_content_from(*other);
        if (c.takes_all) {
            EXPECT_EQ(other->text_storage(), fresh->text_storage());
            EXPECT_EQ(c.other_text.isEmpty() ? QString() : QString(">Edited"), fresh->content());
            EXPECT_EQ(qint64(5), fresh->version());
            EXPECT_EQ(QDateTime::fromSecsSinceEpoch(300), fresh->update_time()); // the later one stays
            EXPECT_EQ(true, fresh->modified());
        } else {
            EXPECT_EQ(nullptr, fresh->text_storage().get());
            EXPECT_EQ(QString("Stored"), fresh->content());
            EXPECT_EQ(qint64(3), fresh->version());
            EXPECT_EQ(c.takes_modified, fresh->modified());
        }
        other->set_text_storage(nullptr);
    }
}

TEST(SheetState, UpdateContentFromTakesTextTimeAndMark)
{
    lumra_test::TempLibrary lib;
    const auto source = loose_sheet("New text", true, 1, 500);
    const auto target = loose_sheet("Old", true, 1, 100);
    ASSERT_EQ(true, target->abstract().has_value());
    target->update_content_from(*source);
    EXPECT_EQ(QString("New text"), target->content());
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(500), target->update_time());
    EXPECT_EQ(false, target->modified());
    EXPECT_EQ(false, target->cached_abstract().has_value()); // dropped with the old text
    EXPECT_EQ(false, target->empty());
}
