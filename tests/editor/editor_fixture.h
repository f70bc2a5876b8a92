#pragma once

#include "editor/wm_editor.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_table.h"
#include "format/wm_text_storage.h"
#include "library/wm_attachments_text_factory.h"
#include "library/wm_sheet.h"
#include "store/wm_db_sheets.h"
#include "store/wm_options.h"
#include "store/wm_string_utils.h"
#include "ui/themes/wm_colors.h"

#include "lumra_test.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>

#include <memory>

// The text of a 2 x 2 table: "h", "i" over "a b", "c".
inline QString sample_table_text()
{
    wm_Table t;
    t.set_size(2, 2);
    t.set_cell(0, 0, "h");
    t.set_cell(0, 1, "i");
    t.set_cell(1, 0, "a b");
    t.set_cell(1, 1, "c");
    return t.get_table_text();
}

// A sheet with a heading, nested list items, a quote, inline runs, a link, a
// table and a numbered list.
// Sections of a heading, a paragraph and a nested list, n times: a narrow
// window wraps each paragraph over more lines than the layout estimates
// before it lays it out.
inline QString wrapping_sections(int n)
{
    QString text;
    for (int i = 0; i < n; ++i)
        text += QStringLiteral("## Section %1\n\nSome **bold** words in paragraph %1 about rivers, mountains and "
                               "small towns that a narrow window wraps over many lines.\n\n- an item of %1 with "
                               "a few words more\n    - a nested item\n\n")
                    .arg(i);
    return text;
}

inline QString sheet_of_every_kind()
{
    return QStringLiteral("# Head **bold** text\n- item one\n\t- item `code` two\n> quote ::mark::\n"
                          "see ![lnk:%1?%2?] link\n![tbl:%3]\n1. first\n2. second\nplain *it* end")
        .arg(wm_StringUtils::base64_encode("site"), wm_StringUtils::base64_encode("https://x.example"),
             sample_table_text());
}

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
        const QString guid = wm_DBSheets::shared_db()->new_sheet_with_group("0", false, 0, "", md, false);
        sheet = wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(guid));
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
    // Drops mime (taken) at text position at, as a drag arrives: it enters,
    // moves over the text, and is dropped.
    void drop(QMimeData *mime, qsizetype at)
    {
        QTextCursor c(editor->document());
        c.setPosition(int(at));
        const QRect r = editor->cursorRect(c);
        const QPointF p(r.left() + 1, r.center().y());
        QDragEnterEvent enter(p.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor->viewport(), &enter);
        QDragMoveEvent move(p.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor->viewport(), &move);
        QDropEvent event(p, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor->viewport(), &event);
        delete mime;
    }

    // The numbers the sheet's footnotes show, in text order.
    QList<qint64> footnote_numbers() const
    {
        QList<qint64> out;
        const QString text = editor->storage()->string();
        for (qsizetype i = 0; i < text.size(); ++i) {
            const auto att = editor->storage()->attribute(WM_ATTR_ATTACHMENT, i).value<wm_TextAttachmentPtr>();
            if (auto *f = dynamic_cast<wm_TextAttachmentFootnote *>(att.data()))
                out.append(f->number());
        }
        return out;
    }

    lumra_test::TempLibrary lib;
    std::unique_ptr<wm_Editor> editor;
    wm_SheetPtr sheet;
};

// The editor with the library's inline objects, as in the program, so that
// images show.
class EditorWithLibraryObjects : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        old_factory = wm_MarkdownRenderer::shared_renderer()->attachment_factory();
        wm_AttachmentsTextFactory::install();
    }
    void TearDown() override
    {
        EditorFixture::TearDown();
        wm_MarkdownRenderer::shared_renderer()->set_attachment_factory(old_factory);
    }
    wm_TextAttachmentFactory *old_factory = nullptr;
};

// Switches the theme and lets the editor take it (renders are made in
// both themes; "light" is the one tests leave behind).
inline void use_theme(wm_Editor *editor, const QString &theme)
{
    wm_Colors::shared_color()->set_cur_theme(theme);
    lumra_test::drain_events();
    wm_MarkdownRenderer::shared_renderer()->reset();
    if (editor)
        editor->theme_changed();
}
