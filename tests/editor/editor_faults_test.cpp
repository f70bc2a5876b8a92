// Faults found by using the editor as a user does (keys to the focused
// editor, its commands) and by random editing, each pinned with the
// smallest text that showed it.
#include "editor_fixture.h"
#include "store/wm_db_sheets.h"

#include "format/wm_markdown_utils.h"
#include "format/wm_text_attachment.h"
#include "format/wm_text_properties.h"
#include "format/wm_text_view.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QScrollBar>
#include <QTextBlock>

#include <functional>

namespace {

QString table_flag()
{
    return QStringLiteral("![tbl:%1]").arg(sample_table_text());
}

// What a sheet read back from its Markdown shows.
QString reopened(const QString &markdown)
{
    wm_TextStorage s;
    s.set_full_string(markdown);
    s.finish_rendering();
    return s.string();
}

class EditorFaults : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        wm_Options::shared_options()->set_complete_quotes(true);
    }
    void undo_key() { key(Qt::Key_Z, Qt::ControlModifier); }
    void redo_key() { key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }
};

// ---------------------------------------------------------------- completion and typing over

TEST_F(EditorFaults, CompletedClosersAreTypedOverNotLeftBehind)
{
    struct Case
    {
        const char *typed, *expected;
    } cases[] = {
        {"[the site](https://example.com).", "[the site](https://example.com).|"},
        {"- [ ] task", "- [ ] task|"},
        {"budget(days):", "budget(days):|"},
        {"say \"hi\" now", "say \"hi\" now|"},
        {"[[a]] b", "[[a]] b|"},
        {"{x", "{x|}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        bind("|");
        type(QString::fromUtf8(c.typed));
        EXPECT_EQ(marked().toStdString(), c.expected);
    }
}

TEST_F(EditorFaults, ACompletedCloserLeftBehindByMovingAwayIsTypedAgain)
{
    bind("|");
    type("(a");
    key(Qt::Key_Right); // past the ")" without typing it
    type(")");
    EXPECT_EQ(marked().toStdString(), "(a))|");
}

TEST_F(EditorFaults, AProvisionalClosingFlagIsTypedOverAndSettled)
{
    struct Case
    {
        const char *typed, *expected;
    } cases[] = {{"*it* x", "*it* x|"}, {"**bold** x", "**bold** x|"}, {"~~gone~~.", "~~gone~~.|"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        bind("|");
        type(QString::fromUtf8(c.typed));
        EXPECT_EQ(marked().toStdString(), c.expected);
        EXPECT_FALSE(editor->check_not_determined_text(0).is_found());
    }
}

TEST_F(EditorFaults, TypingOverIsPartOfTheTypingStep)
{
    bind("|");
    type("(a)");
    ASSERT_EQ(marked().toStdString(), "(a)|");
    undo_key();
    EXPECT_EQ(marked().toStdString(), "(|)");
    undo_key();
    EXPECT_EQ(marked().toStdString(), "(|");
}

TEST_F(EditorFaults, BackspaceBetweenACompletedPairStillRemovesBoth)
{
    bind("x|");
    type("(");
    ASSERT_EQ(marked().toStdString(), "x(|)");
    key(Qt::Key_Backspace);
    EXPECT_EQ(marked().toStdString(), "x|");
}

// ---------------------------------------------------------------- undo

TEST_F(EditorFaults, UndoKeyAfterTypingAndBackspaceEnds)
{
    bind("|");
    type("a");
    key(Qt::Key_Backspace);
    undo_key(); // used to loop for ever
    EXPECT_EQ(markdown(), "a");
    undo_key();
    EXPECT_EQ(markdown(), "");
    redo_key();
    redo_key();
    EXPECT_EQ(markdown(), "");
}

TEST_F(EditorFaults, UndoOfAnEditInANumberedListGivesTheListBackAsItWas)
{
    for (const char *text : {"1. a\n1. b|", "1. a\n\t3. b\n2. c|"}) {
        SCOPED_TRACE(text);
        bind(text);
        const QString first = markdown();
        key(Qt::Key_Backspace);
        const QString edited = markdown();
        ASSERT_NE(edited, first);
        undo_key();
        EXPECT_EQ(markdown(), first) << "one Undo gives the text back";
        ASSERT_TRUE(editor->undo_manager()->can_redo());
        redo_key();
        EXPECT_EQ(markdown(), edited);
    }
}

TEST_F(EditorFaults, UndoOfACutRestoresNoClosingFlagNobodyTyped)
{
    bind("_plain|");
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_X, Qt::ControlModifier);
    ASSERT_EQ(markdown(), "");
    undo_key();
    EXPECT_EQ(markdown(), "_plain");
    ASSERT_TRUE(editor->undo_manager()->can_redo());
    redo_key();
    EXPECT_EQ(markdown(), "");
}

// ---------------------------------------------------------------- tables

TEST_F(EditorFaults, BoldAfterANewTableIsTypedAfterTheTableAndSaved)
{
    bind("ab\n|next");
    editor->update_table(QStringLiteral("new_table"), wm_Range::none(), table_flag().mid(6).chopped(1));
    ASSERT_EQ(markdown().toStdString(), ("ab\n" + table_flag() + "\nnext").toStdString());
    editor->strong();
    type("z");
    EXPECT_EQ(markdown().toStdString(), ("ab\n" + table_flag() + "\n**z**next").toStdString());
    editor->save();
    EXPECT_EQ(wm_DBSheets::shared_db()->get_content_of_sheet(sheet->guid()).toStdString(),
              markdown().toStdString());
}

// ---------------------------------------------------------------- what is shown is what is read back

TEST_F(EditorFaults, JoiningLinesIntoAFlagShowsWhatAReopenedSheetReads)
{
    bind("x ![fnt:\n|see [y]");
    key(Qt::Key_Backspace);
    EXPECT_EQ(editor->storage()->string().toStdString(), reopened(markdown()).toStdString());
    undo_key();
    EXPECT_EQ(markdown(), "x ![fnt:\nsee [y]");
}

// ---------------------------------------------------------------- input methods

TEST_F(EditorFaults, DownAfterAPreeditWithALineSeparatorDoesNotCrash)
{
    bind("ab\ncd|");
    key(Qt::Key_A, Qt::ControlModifier);
    QInputMethodEvent preedit(QString::fromUtf16(u"x\u2028y"), {});
    QApplication::sendEvent(editor.get(), &preedit);
    key(Qt::Key_Down);
    key(Qt::Key_Up);
    EXPECT_EQ(editor->storage()->string(), reopened(markdown()));
}

// ---------------------------------------------------------------- typing while a long sheet is being stored

// A long sheet shows its first screens at once and stores the rest from the
// event loop; keys typed before it is all stored go where the caret stands
// and are saved with the whole sheet around them.
TEST_F(EditorFaults, TypingWhileALongSheetIsStillBeingStoredSavesWhatWasTyped)
{
    QString content;
    for (int i = 0; i < 3000; ++i)
        content += QStringLiteral("line %1 with **bold** text\n- a list item\n").arg(i);
    const struct
    {
        const char *name;
        std::function<void()> place;
        QString expected;
    } cases[] = {
        {"at the start", [] {}, "Hi " + content},
        {"at the end", [this] { key(Qt::Key_End, Qt::ControlModifier); }, content + "Hi "},
        {"after a new line at the start", [this] { key(Qt::Key_Return); }, "\nHi " + content},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString guid = wm_DBSheets::shared_db()->new_sheet_with_group("0", false, 0, "", content, false);
        sheet = wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(guid));
        editor->set_sheet(sheet);
        ASSERT_EQ(editor->storage()->is_rendering(), true);
        c.place();
        type("Hi ");
        editor->save();
        EXPECT_EQ(editor->storage()->is_rendering(), false);
        EXPECT_EQ(wm_DBSheets::shared_db()->get_content_of_sheet(guid).toStdString(), c.expected.toStdString());
    }
}

// Ctrl+End while a long sheet is still being stored stored all the rest at
// once (26 seconds with the window frozen in a sheet of 5 M empty
// paragraphs). It now stores nothing: the caret goes to the end of the part
// stored so far and stays at the end, in view, as the slices store the rest,
// unless the view is scrolled away meanwhile.
TEST_F(EditorFaults, CtrlEndWhileALongSheetIsStoredLeavesTheRestToTheSlicesAndFollowsTheEnd)
{
    QString content;
    for (int i = 0; i < 20000; ++i)
        content += QStringLiteral("line %1\n").arg(i);
    content += QStringLiteral("the last line");
    const int paragraphs = 20001;
    const struct
    {
        const char *name;
        Qt::KeyboardModifiers mods;
        bool scrolled_away, mouse_passes;
    } cases[] = {
        {"Ctrl+End", Qt::ControlModifier, false, false},
        {"Ctrl+Shift+End", Qt::ControlModifier | Qt::ShiftModifier, false, false},
        {"Ctrl+End, then the mouse passes over the text", Qt::ControlModifier, false, true},
        {"Ctrl+End, then the view scrolled to the top", Qt::ControlModifier, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString guid = wm_DBSheets::shared_db()->new_sheet_with_group("0", false, 0, "", content, false);
        sheet = wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(guid));
        editor->set_sheet(sheet);
        editor->viewport()->repaint();
        ASSERT_EQ(editor->storage()->is_rendering(), true);
        key(Qt::Key_End, c.mods);
        EXPECT_EQ(editor->storage()->is_rendering(), true);
        EXPECT_LT(editor->document()->blockCount(), paragraphs / 2);
        EXPECT_EQ(editor->textCursor().position(), editor->document()->characterCount() - 1);
        if (c.mouse_passes) {
            const QPointF at(editor->viewport()->width() / 2, editor->viewport()->height() / 2);
            QMouseEvent move(QEvent::MouseMove, at, editor->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QApplication::sendEvent(editor->viewport(), &move);
            EXPECT_EQ(editor->storage()->is_rendering(), true);
        }
        if (c.scrolled_away)
            editor->verticalScrollBar()->setValue(0);
        ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->storage()->is_rendering(); }));
        QApplication::processEvents();
        EXPECT_EQ(editor->document()->blockCount(), paragraphs);
        if (c.scrolled_away) {
            EXPECT_EQ(editor->verticalScrollBar()->value(), 0);
            continue;
        }
        const int end = editor->document()->characterCount() - 1;
        EXPECT_EQ(editor->textCursor().position(), end);
        EXPECT_EQ(editor->textCursor().anchor(), c.mods & Qt::ShiftModifier ? 0 : end);
        EXPECT_EQ("", lumra_test::caret_out_of_view(editor.get()));
    }
}

// The document as it is shown, block by block and run by run: characters,
// formats and each footnote's number. Left out are the ids and identities
// every render makes anew; values of the program's own types stand in by
// type (the objects by kind, text and number).
QString shown_document(const QTextDocument *doc)
{
    const auto described = [](const QTextFormat &f) {
        QStringList out;
        const auto props = f.properties();
        for (auto p = props.constBegin(); p != props.constEnd(); ++p) {
            if (p.key() >= wm_block_property::para_id && p.key() <= wm_block_property::table_id)
                continue;
            if (p.key() >= wm_block_property::attachment_identity)
                continue;
            QString value;
            if (const auto object = p.value().value<wm_TextAttachmentPtr>()) {
                value = object->get_text();
                if (auto *note = dynamic_cast<wm_TextAttachmentFootnote *>(object.data()))
                    value += QStringLiteral(" number %1").arg(note->number());
            } else if (p.value().metaType().id() >= QMetaType::User) {
                value = QString::fromLatin1(p.value().metaType().name());
            } else {
                value = p.value().toString();
                if (value.isEmpty())
                    value = QString::fromLatin1(p.value().metaType().name());
            }
            out << QStringLiteral("%1=%2").arg(p.key()).arg(value);
        }
        return out.join(QLatin1Char(' '));
    };
    // Each of the document's formats is described once: a long sheet has
    // thousands of runs in a few dozen formats, and describing every run
    // again was most of the time of the tests that compare long sheets (a
    // test of several minutes on a busy machine).
    QHash<int, QString> block_looks, char_looks;
    const auto looks = [&described](QHash<int, QString> &known, int index, const QTextFormat &f) -> const QString & {
        auto it = known.find(index);
        if (it == known.end())
            it = known.insert(index, described(f));
        return *it;
    };
    QString out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        out += u'[' + looks(block_looks, b.blockFormatIndex(), b.blockFormat()) + u']';
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            out += u'{' + f.text() + u'|' + looks(char_looks, f.charFormatIndex(), f.charFormat()) + u'}';
        }
        out += QLatin1Char('\n');
    }
    return out;
}

// Where two long texts first differ, with a little of each around it; ""
// when they are the same.
std::string first_difference(const QString &a, const QString &b)
{
    if (a == b)
        return {};
    qsizetype at = 0;
    while (at < a.size() && at < b.size() && a.at(at) == b.at(at))
        ++at;
    const qsizetype from = std::max<qsizetype>(0, at - 60);
    return QStringLiteral("at %1 of %2/%3: \"%4\" against \"%5\"")
        .arg(at)
        .arg(a.size())
        .arg(b.size())
        .arg(a.mid(from, 160), b.mid(from, 160))
        .toStdString();
}

// The first key typed into a long sheet still being stored stored all the
// rest at once (a quarter of a second at 1 MB, the window frozen). Keys that
// edit at the caret now store only the paragraphs their edit reads, and the
// slices go on after them. Each input is made twice: while the sheet is still
// being stored and once it is whole; both must save the same Markdown, and
// the edited sheet must show what opening that Markdown afresh shows
// (footnote numbers of the slices after an edit included).
TEST_F(EditorFaults, KeysTypedWhileALongSheetIsStoredStoreOnlyTheParagraphsTheyEdit)
{
    const QString note = wm_MarkdownUtils::footnote_flag_with_text(QStringLiteral("a note"));
    QString content;
    for (int i = 0; i < 3000; ++i)
        content += QStringLiteral("line %1 with **bold** text%2\n- a list item\n").arg(i).arg(i % 3 ? "" : note);
    const auto paste = [this](const QString &text) {
        QApplication::clipboard()->setText(text);
        key(Qt::Key_V, Qt::ControlModifier);
    };
    const auto right = [this](int n) {
        for (int i = 0; i < n; ++i)
            key(Qt::Key_Right);
    };
    const struct
    {
        const char *name;
        std::function<void()> input;
    } cases[] = {
        {"typing at the start", [this] { type("Hi "); }},
        {"Return and typing", [this] { key(Qt::Key_Return); type("Hi"); }},
        {"Backspace and Delete", [&] { right(5); key(Qt::Key_Backspace); key(Qt::Key_Delete); }},
        {"a list item begun", [this] { type("- "); }},
        {"a paste", [&] { paste("pasted **text**\n- more\n\nend"); }},
        {"a paste of a footnote", [&] { paste("see" + note + " "); }},
        {"typing undone", [this] { type("Hi"); undo_key(); }},
        {"Return undone and redone", [this] { key(Qt::Key_Return); undo_key(); redo_key(); }},
        {"a line joined", [&] { key(Qt::Key_Down); key(Qt::Key_Home); key(Qt::Key_Backspace); }},
        {"a click in the first line and typing", [this] {
             QTextCursor at(editor->document());
             at.setPosition(8);
             QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, editor->cursorRect(at).center());
             type("Hi");
         }},
    };
    // Where the caret stands first: at the start, or at the very end of the
    // part stored when the sheet opened (its last newline still held back).
    const struct
    {
        const char *name;
        bool at_stored_end;
    } places[] = {{"at the start", false}, {"at the end of the stored part", true}};
    const auto run = [&](const std::function<void()> &input, bool whole, qsizetype *caret) {
        const QString guid = wm_DBSheets::shared_db()->new_sheet_with_group("0", false, 0, "", content, false);
        sheet = wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(guid));
        editor->set_sheet(sheet);
        EXPECT_EQ(editor->storage()->is_rendering(), true);
        if (*caret < 0)
            *caret = editor->document()->characterCount() - 1;
        if (whole)
            editor->storage()->finish_rendering();
        editor->set_selected_range(wm_Range(*caret, 0));
        input();
        const bool storing = editor->storage()->is_rendering();
        EXPECT_TRUE(lumra_test::wait_until([&] { return !editor->storage()->is_rendering(); }));
        editor->save();
        return std::make_pair(storing, wm_DBSheets::shared_db()->get_content_of_sheet(guid));
    };
    for (const auto &place : places) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(place.name) + ", " + c.name);
            qsizetype caret = place.at_stored_end ? -1 : 0;
            const auto [storing, saved] = run(c.input, false, &caret);
            EXPECT_EQ(storing, true); // the input left the rest to the slices
            const QString shown = shown_document(editor->document());
            const QString expected = run(c.input, true, &caret).second;
            EXPECT_EQ(first_difference(saved, expected), "");
            wm_TextStorage fresh;
            fresh.set_full_string(saved);
            fresh.finish_rendering();
            EXPECT_EQ(first_difference(shown, shown_document(fresh.document())), "");
        }
    }
}

// What the menus offer at the caret was worked out as the sheet opened, by
// reading the text: that stored a long sheet whole before its first paint.
// It now waits for the sheet to be whole.
TEST_F(EditorFaults, OpeningALongSheetStoresItInSlicesAndItsMenusFollowOnceWhole)
{
    QString content;
    for (int i = 0; i < 3000; ++i)
        content += QStringLiteral("- item %1 with **bold** text\n").arg(i);
    const QString guid = wm_DBSheets::shared_db()->new_sheet_with_group("0", false, 0, "", content, false);
    sheet = wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(guid));
    editor->set_sheet(sheet);
    EXPECT_EQ(editor->storage()->is_rendering(), true);
    EXPECT_EQ(editor->touchbar_should_show_mindmap_button(), false);
    ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->storage()->is_rendering(); }));
    // The caret stands in a list item: the mind map is offered.
    EXPECT_TRUE(lumra_test::wait_until([&] { return editor->touchbar_should_show_mindmap_button(); }));
}

} // namespace

// The editor draws its own caret; every sheet bound brings a document layout
// of its own, which Qt asks for its caret's width: Qt drew a thin black caret
// of its own beside the editor's once a sheet was bound.
TEST_F(EditorFaults, OnlyTheEditorsOwnCaretIsDrawnWhicheverSheetIsBound)
{
    for (const char *md : {"first sheet|", "second\n- sheet|"}) {
        bind(md);
        // (Unset, the layout draws Qt's caret one pixel wide.)
        const QVariant width = editor->document()->documentLayout()->property("cursorWidth");
        EXPECT_TRUE(width.isValid() && width.toInt() == 0) << md;
    }
}

// ---------------------------------------------------------------- the caret in view

// Ctrl+End in a sheet whose paragraphs wrap over more lines than estimated
// shows the end with the caret in view once painted: the paragraphs above
// the view's top, which the marks and buttons beside the text are placed
// for after every scroll, were laid out only then and pushed the end below
// the window (by most of a screen in a narrow one).
TEST_F(EditorFaults, CtrlEndInANarrowWindowEndsWithTheCaretInView)
{
    editor->resize(320, 600);
    editor->set_should_width(320);
    bind("|" + wrapping_sections(80) + "the end");
    editor->viewport()->repaint();
    key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ("", lumra_test::caret_out_of_view(editor.get()));
}
