// What a sheet leaves the process holding once a long text is saved.
#include "format/wm_text_storage.h"
#include "library/wm_sheet.h"
#include "platform/wm_allocator.h"
#include "store/wm_db_sheets.h"

#include "held_store.h"
#include "lumra_test.h"

#include <gtest/gtest.h>

// A paste of 16 MB and its save left some 100 MB of freed memory with the
// allocator for good (it keeps what is freed for reuse): once a long text is
// written, the free memory goes back to the system; a short one's save,
// which follows every pause in typing, walks no heaps.
TEST(SheetMemoryTest, TheSaveOfALongTextGivesTheFreedMemoryBack)
{
    lumra_test::TempLibrary lib;
    const struct
    {
        const char *name;
        qsizetype chars;
        bool released;
    } cases[] = {
        {"a long paste", wm_Sheet::kReleaseAfterChars, true},
        {"a word", 5, false},
    };
    for (const auto &c : cases) {
        const QString guid = wm_DBSheets::shared_db()->new_sheet_with_group("0", false, 0, "", "Head\n", false);
        auto sheet = wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(guid));
        sheet->generate_content();
        lumra_test::drain_events();
        const long long before = wm_free_memory_releases();
        sheet->text_storage()->replace_characters({5, 0}, QString(c.chars, u'w'));
        sheet->real_edited();
        ASSERT_TRUE(lumra_test::wait_until([&] { return !sheet->save_pending(); }, 30000)) << c.name;
        EXPECT_EQ(c.chars + 5, wm_DBSheets::shared_db()->get_content_of_sheet(guid).size()) << c.name;
        EXPECT_EQ(c.released, wm_free_memory_releases() > before) << c.name;
    }
}
