// A sheet shown by two editors at once (the main editor and its own window)
// shares one storage and so one layout: the layout must always read the folds
// and draw the inline objects of an editor that is alive.
#include "editor_fixture.h"

#include "format/wm_layout_manager.h"

// Regression: closing the sheet window left the layout pointing into its
// destroyed editor, and the main editor's next layout pass read freed memory.
TEST_F(EditorFixture, TheSharedLayoutGoesBackWhenTheSecondEditorLetsGo)
{
    bind("# Title\n\n- item\n\t- deeper|");
    wm_LayoutManager *layout = editor->storage()->layout_manager();
    const auto host = [&] { return layout->attachment_host(); };
    EXPECT_EQ(host(), static_cast<wm_AttachmentHost *>(editor.get()));

    for (const bool destroy : {true, false}) {
        auto second = std::make_unique<wm_Editor>();
        wm_SheetPtr copy = wm_Sheet::init_with_sheet(*sheet, true);
        copy->take_over_text_storage(sheet->text_storage());
        second->set_sheet(copy);
        ASSERT_EQ(second->storage(), editor->storage());
        EXPECT_EQ(host(), static_cast<wm_AttachmentHost *>(second.get()));
        if (destroy)
            second.reset();
        else
            second->set_sheet(nullptr);
        EXPECT_EQ(host(), static_cast<wm_AttachmentHost *>(editor.get())) << (destroy ? "destroyed" : "unbound");
        EXPECT_NE(layout->glyph_generator()->folded_paras(), nullptr);
        sheet->take_over_text_storage(sheet->text_storage());
    }
    // The main editor still edits and lays out its text.
    type("!");
    EXPECT_EQ(marked(), "# Title\n\n- item\n\t- deeper!|");
}
