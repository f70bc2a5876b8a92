// A long sheet opens with only its first screens stored; the sheet's own
// reads and edits of its storage still see the whole text.
#include "format/wm_text_storage.h"
#include "library/wm_sheet.h"
#include "store/wm_db_sheets.h"

#include "lumra_test.h"

#include <gtest/gtest.h>

namespace {

QString long_content(int lines, const QString &word)
{
    QString md;
    for (int i = 0; i < lines; ++i)
        md += QStringLiteral("%1 line %2 with **bold** text\n- a list item\n").arg(word).arg(i);
    return md;
}

} // namespace

TEST(SheetProgressive, OpensInSlicesAndEditsTheWholeText)
{
    lumra_test::TempLibrary lib;
    const QString content = long_content(3000, "first");
    const QString guid = wm_DBSheets::shared_db()->new_sheet_with_group("0", false, 0, "", content, false);
    auto sheet = wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(guid));
    sheet->generate_content();
    ASSERT_NE(sheet->text_storage(), nullptr);
    EXPECT_EQ(sheet->text_storage()->is_rendering(), true);

    // A newer text replaces the one still being stored (a synced change).
    const QString newer = long_content(3000, "second");
    sheet->set_content(newer);
    sheet->generate_content();
    EXPECT_EQ(sheet->text_storage()->is_rendering(), true);

    // Typing at the end (as the editor does) reaches the true end.
    sheet->text_storage()->replace_characters({sheet->text_storage()->length(), 0}, "the end");
    sheet->real_edited();
    EXPECT_EQ(sheet->text_storage()->is_rendering(), false);
    EXPECT_EQ(sheet->content(), newer + "the end");
    sheet->save_content();
    EXPECT_EQ(wm_DBSheets::shared_db()->get_content_of_sheet(guid), newer + "the end");
}
