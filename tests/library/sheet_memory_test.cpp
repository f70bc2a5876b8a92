// What a sheet leaves the process holding once a long text is saved.
#include "format/wm_text_storage.h"
#include "library/wm_sheet.h"
#include "library/wm_sheet_counter.h"
#include "platform/wm_allocator.h"
#include "store/wm_db_sheets.h"

#include "held_store.h"
#include "lumra_test.h"

#include "../../bench/process_memory.h"
#include "child_limits.h"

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
        // The count of the case before, which gives its parse back, is done.
        wm_SheetCounter::shared_counter()->wait();
        const long long before = wm_free_memory_releases();
        sheet->text_storage()->replace_characters({5, 0}, QString(c.chars, u'w'));
        sheet->real_edited();
        ASSERT_TRUE(lumra_test::wait_until([&] { return !sheet->save_pending(); }, 30000)) << c.name;
        EXPECT_EQ(c.chars + 5, wm_DBSheets::shared_db()->get_content_of_sheet(guid).size()) << c.name;
        EXPECT_EQ(c.released, wm_free_memory_releases() > before) << c.name;
    }
}

// The count of a saved text parses a long line whole, and the parse of one
// line of 1 MB of emphasis and code markers took some 140 MB, which the
// counter's worker kept for reuse once freed: a pasted line of markers left
// the window over 100 MB larger for good. Once a count has parsed a long
// text, what stays resident is about what it was before; the count of a
// text kept in pieces already counted parses nothing and walks no heaps.
TEST(SheetMemoryTest, TheCountOfALongHostileLineGivesItsParseBack)
{
    QString line;
    line.reserve(999000);
    while (line.size() < 999000)
        line += QStringLiteral("*_`");
    const QString text = QStringLiteral("# Markers\n\n") + line + QStringLiteral("\n\nafter them\n");
    in_child("a line of markers", 4096, 300, [&]() -> std::string {
        wm_SheetCounter *counter = wm_SheetCounter::shared_counter();
        // The worker and the parser's tables are there before the count.
        counter->count_saved(QStringLiteral("warm"), QStringLiteral("*a* `b`"), 1);
        counter->wait();
        const double before = process_memory::status_mb("VmRSS:");
        process_memory::reset_peak();
        counter->count_saved(QStringLiteral("line"), text, 2);
        counter->wait();
        const double peak = process_memory::status_mb("VmHWM:") - before;
        const double kept = process_memory::status_mb("VmRSS:") - before;
        if (peak < 40)
            return "the count parsed too little to tell: its peak rose by " + std::to_string(peak) + " MB";
        if (kept > 16)
            return "the count left " + std::to_string(kept) + " MB resident (its peak " + std::to_string(peak) + " MB)";
        const long long releases = wm_free_memory_releases();
        counter->count_saved(QStringLiteral("again"), text, 3);
        counter->wait();
        if (wm_free_memory_releases() != releases)
            return "the count of a text already counted walked the heaps";
        return {};
    });
}
