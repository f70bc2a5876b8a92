#pragma once

#include "editor/wm_editor.h"
#include "format/wm_text_storage.h"
#include "library/wm_sheet.h"
#include "store/wm_db.h"
#include "store/wm_options.h"

#include "lumra_test.h"

#include <gtest/gtest.h>

#include <QTest>

#include <memory>

// A bound editor as a user meets it: a sheet of a fresh library in a
// temporary data folder, the editor 900 x 800, shown (offscreen) and
// focused. Texts in the tests mark the caret with "|" and a selection with
// "«" and "»" (positions in the Markdown, which equal displayed positions
// for texts without inline objects).
class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        editor = std::make_unique<wm_Editor>();
        editor->resize(900, 800);
        editor->set_should_width(900);
        editor->show();
        editor->activateWindow();
        editor->setFocus();
    }
    void TearDown() override
    {
        editor.reset();
        sheet.reset();
    }

    // Makes a sheet of marked (marks removed), binds it and sets the caret.
    void bind(const QString &marked)
    {
        QString md = marked;
        const qsizetype caret = md.indexOf(QLatin1Char('|'));
        const qsizetype sel_start = md.indexOf(QChar(u'\u00AB'));
        md.remove(QLatin1Char('|'));
        qsizetype sel_end = -1;
        if (sel_start >= 0) {
            md.remove(sel_start, 1);
            sel_end = md.indexOf(QChar(u'\u00BB'));
            md.remove(sel_end, 1);
        }
        const QString guid = wm_DB::shared_db()->new_sheet_with_group("0", false, 0, "", md, false);
        sheet = wm_Sheet::init_with_record(wm_DB::shared_db()->get_single_sheet(guid));
        editor->set_sheet(sheet);
        editor->storage()->finish_rendering();
        if (sel_start >= 0)
            editor->set_selected_range(wm_Range(sel_start, sel_end - sel_start));
        else if (caret >= 0)
            editor->set_selected_range(wm_Range(caret, 0));
    }

    QString markdown() const { return editor->storage()->full_string(); }

    // The Markdown with the caret (or selection) marked.
    QString marked() const
    {
        QString md = markdown();
        const wm_Range sel = editor->selected_range();
        if (sel.length == 0) {
            md.insert(sel.location, QLatin1Char('|'));
        } else {
            md.insert(sel.end(), QChar(u'\u00BB'));
            md.insert(sel.location, QChar(u'\u00AB'));
        }
        return md;
    }

    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(editor.get(), Qt::Key(k), mods);
    }
    void type(const QString &text) { QTest::keyClicks(editor.get(), text); }

    lumra_test::TempLibrary lib;
    std::unique_ptr<wm_Editor> editor;
    wm_SheetPtr sheet;
};
