// Seeded random user actions on a real editor view (offscreen), bound to a
// sheet of a temporary library, sent as a user sends them: keys to the
// focused editor (typing with Markdown marks, Return, Backspace, Delete,
// Tab, moves and selections, cut, copy, paste, Undo, Redo), input-method
// preedit and commit events, clicks into the text, and the view's commands
// (markup, paragraph kinds, tables as the table editor answers, folding,
// find and replace). After each sequence:
// - the library stores what the editor holds,
// - a sheet read back from the stored Markdown shows what the editor shows,
// - Undo all the way gives the sequence's first text, Redo all the way its
//   last.
//
// A failure names its seed; LUMRA_ACTION_SEED=<n> runs that seed alone and
// prints every action. To shrink a failure, LUMRA_ACTION_ONLY=<s>:<i>,<j>,...
// performs only those actions of sequence s (counted from 0) and stops after
// it; the random choices are drawn all the same, so the kept actions stay
// what they were.
#include "editor_fixture.h"

#include "editor/wm_editor_view.h"
#include "editor/wm_find_bar.h"

#include "format/wm_markdown_renderer.h"
#include "format/wm_markdown_utils.h"
#include "format/wm_table.h"
#include "format/wm_text_properties.h"
#include "format/wm_text_storage.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db_sheets.h"
#include "store/wm_options.h"
#include "store/wm_string_utils.h"

#include "lumra_test.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {

// Builds a random table and returns it as the text that update_table takes. It draws sizes and
// cells from the caller's generator, so one seed gives the same tables each time.
QString table_text(QRandomGenerator &rng)
{
    static const QStringList words = {"h", "i", "a b", "c", "**x**", "", "tab le", "1"};
    wm_Table t;
    // The upper bound of bounded is exclusive: 1 to 3 rows and 1 or 2 columns.
    const int rows = int(rng.bounded(1, 4)), cols = int(rng.bounded(1, 3));
    t.set_size(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            t.set_cell(r, c, words.at(rng.bounded(qsizetype(words.size()))));
    return t.get_table_text();
}

// The sheets a sequence starts from: every paragraph kind, inline runs,
// inline objects, a table, numbered lists out of order.
QStringList start_texts()
{
    // The same footnote goes into two of the texts: after the link in the first one, and in place
    // of %1 in the fourth.
    const QString note = wm_MarkdownUtils::footnote_flag_with_text("a *note*");
    return {
        sheet_of_every_kind().replace(QLatin1String(" link\n"), " link" + note + "\n"),
        QStringLiteral("1. one\n1. two\n\t3. deep\n- a\n- b\n\t- c\n\t\t- d\n``code\n%% comment\n---\nend"),
        QStringLiteral("_plain\nab\nnext"),
        QStringLiteral("a ![img:0123456789abcdef0123456789abcdef.png?a.png?40x20?]\nb %1 c\n"
                       "![img:fedcba9876543210fedcba9876543210.png?b.png?40x20?]\nstay text\n- x *y\n> q")
            .arg(note),
        QString(),
    };
}

// Where two texts part, with a little of each around it (newlines and
// objects made visible).
std::string difference(const QString &a, const QString &b)
{
    // When one text is the beginning of the other, i stops at the length of the shorter: "ab" and
    // "abc" part at 2.
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a.at(i) == b.at(i))
        ++i;
    // The piece starts at most 30 characters before the parting and is at most 70 long: for i =
    // 100 it covers 70 to 139, for i = 10 it starts at 0. A text that ends before the parting
    // window gives a shorter or empty piece.
    auto around = [i](const QString &s) {
        return QString(s.mid(std::max<qsizetype>(0, i - 30), 70))
            .replace(QLatin1Char('\n'), QLatin1String("\\n"))
            .replace(QChar(0xFFFC), QLatin1Char('@'))
            .replace(QChar(0x200B), QLatin1Char('~'));
    };
    // Both pieces go in with a single arg call, so a "%5" that happens to stand in the first text
    // is not taken for a placeholder.
    return QStringLiteral("they part at %1 of %2 and %3:\n    \"%4\"\n    \"%5\"")
        .arg(i)
        .arg(a.size())
        .arg(b.size())
        .arg(around(a), around(b))
        .toStdString();
}

// One seed's run: a single view and a single generator serve all its sequences, each on a new
// sheet. run picks the sheet and calls act for every action; act draws a kind and hands it to the
// helpers, which note it and send it; check_sequence then compares library, view and history.
// Choices are drawn before m_live is looked at, so a skipped action still uses up its random
// numbers.
class RandomActions
{
public:
    RandomActions(quint32 seed, bool verbose) : m_rng(seed), m_verbose(verbose)
    {
        // "2:5,7" sets the sequence to 2 and the actions to 5 and 7. "2" alone leaves the set
        // empty, so sequence 2 performs no action and only its start text is checked.
        const QByteArray only = qgetenv("LUMRA_ACTION_ONLY");
        if (!only.isEmpty()) {
            const QList<QByteArray> parts = only.split(':');
            m_only_sequence = parts.at(0).toInt();
            if (parts.size() > 1)
                for (const QByteArray &i : parts.at(1).split(','))
                    if (!i.isEmpty())
                        m_only_actions.insert(i.toInt());
        }
        // This is the first draw of every seed: completed quotes are on in three of four runs.
        // Adding or removing a draw here shifts all the later ones, and known seeds then stand for
        // other actions.
        wm_Options::shared_options()->set_complete_quotes(m_rng.bounded(4) != 0);
        // "/" would open the command popup, which takes the following keys.
        wm_Options::shared_options()->set_show_insight(false);
        m_view = std::make_unique<wm_EditorView>(QRect(0, 0, 1000, 700), true);
        m_view->place_controls();
        m_view->theme_changed();
        m_view->show();
        m_view->activateWindow();
    }

    // Runs sequences of actions, checking after each; stops at the first
    // failure.
    void run(int sequences, int actions)
    {
        const QStringList texts = start_texts();
        // The sequences before the chosen one still run in full, with their checks, because the
        // generator and the clipboard carry over from them. Choosing 2 runs 0, 1 and 2.
        const int last = m_only_sequence < 0 ? sequences - 1 : m_only_sequence;
        for (int s = 0; s <= last && !::testing::Test::HasFailure(); ++s) {
            const QString guid = wm_DBSheets::shared_db()->new_sheet_with_group(
                "0", false, 0, "", texts.at(m_rng.bounded(qsizetype(texts.size()))), false);
            m_sheet = wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(guid));
            m_view->set_sheets({m_sheet});
            editor()->setFocus();
            // The sheet is rendered to its end before its text is taken as the one that Undo must
            // come back to.
            storage()->finish_rendering();
            const QString first = storage()->full_string();
            m_trail.clear();
            for (int a = 0; a < actions && !::testing::Test::HasFailure(); ++a) {
                // In any sequence but the chosen one every action is live. With no choice made
                // m_only_sequence is -1, which s never equals, so nothing is skipped.
                m_live = s != m_only_sequence || m_only_actions.contains(a);
                m_action = a;
                act();
            }
            m_live = true;
            if (!::testing::Test::HasFailure()) {
                SCOPED_TRACE(QStringLiteral("sequence %1").arg(s).toStdString());
                check_sequence(first);
            }
        }
    }

private:
    wm_Editor *editor() const { return m_view->editor(); }
    wm_TextStorage *storage() const { return editor()->storage(); }

    // Adds a performed action to the trail that a failure prints; skipped ones leave no entry, but
    // the numbers keep their place in the sequence. Callers note an action before sending it, so
    // the verbose text is mostly the state the action met.
    void note(const QString &what)
    {
        if (!m_live)
            return;
        m_trail << QStringLiteral("%1: %2").arg(m_action).arg(what);
        if (m_verbose)
            std::printf("%s\n    %s\n    shown: %s\n", qPrintable(what),
                        qPrintable(storage()->full_string().replace("\n", "\\n").replace(QChar(0xFFFC), "@")),
                        qPrintable(storage()->string().replace("\n", "\\n").replace(QChar(0xFFFC), "@")));
    }

    // The editor has the focus; keys go to the focused widget, as a
    // window sends them.
    QWidget *focused()
    {
        // A click or a command may have left the focus elsewhere. If no widget takes it, as when
        // the window is not active, the keys go to the editor itself.
        if (QApplication::focusWidget() != editor())
            editor()->setFocus();
        return QApplication::focusWidget() ? QApplication::focusWidget() : editor();
    }

    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString &text = QString())
    {
        if (!m_live)
            return;
        // Without a text QTest works out the key's character itself. A character with no key of
        // its own, such as "é", needs events built by hand that carry it as their text.
        if (text.isEmpty()) {
            QTest::keyClick(focused(), Qt::Key(k), mods);
            return;
        }
        QKeyEvent press(QEvent::KeyPress, k, mods, text);
        QApplication::sendEvent(focused(), &press);
        QKeyEvent release(QEvent::KeyRelease, k, mods, text);
        // The focus is asked for again, as the press may have moved it.
        QApplication::sendEvent(focused(), &release);
    }

    void type(const QString &text)
    {
        // QTest::keyClicks below does not pass through key, so the test for a skipped action is
        // needed here too.
        if (!m_live)
            return;
        for (const QChar ch : text) {
            if (ch == u'\n')
                key(Qt::Key_Return);
            else if (ch.unicode() < 128)
                QTest::keyClicks(focused(), QString(ch));
            else
                key(Qt::Key_unknown, Qt::NoModifier, QString(ch));
        }
    }

    // Sends a composition as an input method does: first the preedit, then an event without
    // preedit that carries the commit. With an empty commit the composition ends and puts in
    // nothing.
    void input_method(const QString &preedit, const QString &commit)
    {
        if (!m_live)
            return;
        QInputMethodEvent show(preedit, {});
        QApplication::sendEvent(focused(), &show);
        QInputMethodEvent done;
        done.setCommitString(commit);
        QApplication::sendEvent(focused(), &done);
    }

    QString piece()
    {
        // Single marks, pairs and whole constructs are mixed, so that marks get opened, closed,
        // nested and left half done. type sends them one character at a time, and "\n" becomes a
        // Return.
        static const QStringList pieces = {
            "x",  "word ", " ",   "**",   "*",   "`",  "~~", "::", "++", "(",  ")", "[", "]",  "\"", "'",
            "<",  "- ",    "1. ", "# ",   "> ",  "!",  "ab", "%% ", "_", "\\", "a*b", "[a](b)", "é", "\n", "2. ",
        };
        return pieces.at(m_rng.bounded(qsizetype(pieces.size())));
    }

    void act()
    {
        static const int move_keys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_Home,
                                        Qt::Key_End};
        // The limits below are running totals out of 100: a draw of 30 is past 28 and below 32, so
        // it is an input-method action, which gets 4 in 100. Moving a limit changes the share of
        // two kinds and what every seed does.
        const int kind = int(m_rng.bounded(100));
        if (kind < 28) {
            const QString text = piece();
            note("type \"" + QString(text).replace("\n", "\\n") + "\"");
            type(text);
        } else if (kind < 32) {
            // Besides plain text these are wide brackets and quotes, which reach the editor as a
            // commit and not as a key, and an empty string for a composition given up.
            static const QStringList commits = {"x", QString::fromUtf16(u"\uFF08"), QString::fromUtf16(u"\u300C"),
                                                QString::fromUtf16(u"\u201C"), QString::fromUtf16(u"\u3010"),
                                                QString::fromUtf16(u"\uFF09"), QString::fromUtf16(u"\u4E2D\u6587"),
                                                QString()};
            // The third preedit has a line separator, U+2028, in its middle.
            static const QStringList preedits = {"n", "ni", QString::fromUtf16(u"x\u2028y"), QString()};
            const QString p = preedits.at(m_rng.bounded(qsizetype(preedits.size())));
            const QString c = commits.at(m_rng.bounded(qsizetype(commits.size())));
            note("input method \"" + p + "\" then \"" + c + "\"");
            input_method(p, c);
        } else if (kind < 36) {
            const bool shift = m_rng.bounded(5) == 0;
            note(shift ? "Shift+Return" : "Return");
            key(Qt::Key_Return, shift ? Qt::ShiftModifier : Qt::NoModifier);
        } else if (kind < 42) {
            const bool word = m_rng.bounded(6) == 0;
            note(word ? "Ctrl+Backspace" : "Backspace");
            key(Qt::Key_Backspace, word ? Qt::ControlModifier : Qt::NoModifier);
        } else if (kind < 45) {
            note("Delete");
            key(Qt::Key_Delete);
        } else if (kind < 47) {
            const bool back = m_rng.bounded(2) == 0;
            note(back ? "Shift+Tab" : "Tab");
            // Qt reports Shift+Tab as Key_Backtab with Shift held, so the event is sent in that
            // form.
            key(back ? Qt::Key_Backtab : Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
        } else if (kind < 57) {
            // The bound must match the number of entries in move_keys.
            const int k = move_keys[m_rng.bounded(6)];
            const bool shift = m_rng.bounded(3) == 0;
            const int times = int(m_rng.bounded(1, 4));
            // The key is written in hexadecimal, as in Qt's own key list: Key_Left shows as
            // 1000012.
            note(QStringLiteral("move %1%2 x%3").arg(shift ? "Shift+" : "").arg(k, 0, 16).arg(times));
            for (int i = 0; i < times; ++i)
                key(k, shift ? Qt::ShiftModifier : Qt::NoModifier);
        } else if (kind < 60) {
            click();
        } else if (kind < 61) {
            note("Select All");
            key(Qt::Key_A, Qt::ControlModifier);
        } else if (kind < 66) {
            static const int clip[] = {Qt::Key_X, Qt::Key_C, Qt::Key_V};
            const int k = clip[m_rng.bounded(3)];
            note(k == Qt::Key_X ? "Cut" : k == Qt::Key_C ? "Copy" : "Paste");
            if (m_verbose && m_live && k == Qt::Key_V && QApplication::clipboard()->mimeData())
                for (const QString &format : QApplication::clipboard()->mimeData()->formats())
                    std::printf("    clipboard %s: %s\n", qPrintable(format),
                                QApplication::clipboard()->mimeData()->data(format).replace("\n", "\\n").constData());
            key(k, Qt::ControlModifier);
        } else if (kind < 73) {
            const bool redo = m_rng.bounded(3) == 0;
            // Undo and Redo are reached two ways: the shortcut, sent to the focused widget, and
            // the view's command. key tests m_live itself; the command needs the test here.
            const bool by_key = m_rng.bounded(2) == 0;
            note(QStringLiteral("%1 %2").arg(redo ? "Redo" : "Undo", by_key ? "key" : "command"));
            if (by_key)
                key(Qt::Key_Z, redo ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
            else if (!m_live)
                ;
            else if (redo)
                m_view->redo();
            else
                m_view->undo();
        } else if (kind < 80) {
            command();
        } else if (kind < 84) {
            table();
        } else if (kind < 86) {
            note("fold or unfold");
            if (m_live)
                m_view->fold_list();
        } else if (kind < 90) {
            find_and_replace();
        } else {
            // A second share for typing: with the first branch it makes 38 actions in 100.
            const QString text = piece();
            note("type \"" + QString(text).replace("\n", "\\n") + "\"");
            type(text);
        }
    }

    void click()
    {
        QWidget *vp = editor()->viewport();
        // The point may lie anywhere in the viewport, also below the last line or beside the text.
        const QPoint at(int(m_rng.bounded(vp->width())), int(m_rng.bounded(vp->height())));
        note(QStringLiteral("click at %1,%2").arg(at.x()).arg(at.y()));
        if (m_live)
            QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, at);
    }

    void command()
    {
        using Command = void (wm_EditorView::*)();
        // The names are for the trail; the member pointers let one draw pick among commands that
        // all take nothing and return nothing.
        static const std::pair<const char *, Command> commands[] = {
            {"Bold", &wm_EditorView::strong},
            {"Italic", &wm_EditorView::emphasis},
            {"Code", &wm_EditorView::code},
            {"Comment", &wm_EditorView::comment},
            {"Strike", &wm_EditorView::markup_delete},
            {"Mark", &wm_EditorView::marked},
            {"Clear Markup", &wm_EditorView::clear_markup},
            {"Heading 1", &wm_EditorView::heading1},
            {"Heading 3", &wm_EditorView::heading3},
            {"List", &wm_EditorView::unordered_list},
            {"Numbered List", &wm_EditorView::ordered_list},
            {"Quote", &wm_EditorView::quote},
            {"Code Block", &wm_EditorView::codeblock},
            {"Comment Block", &wm_EditorView::commentblock},
            {"Divider", &wm_EditorView::divider},
            {"Indent", &wm_EditorView::inc_indent},
            {"Outdent", &wm_EditorView::dec_indent},
        };
        const auto &[name, fn] = commands[m_rng.bounded(qsizetype(std::size(commands)))];
        note(name);
        if (m_live)
            (m_view.get()->*fn)();
    }

    void table()
    {
        // A table of the text, found by its paragraph id, as the table
        // editor hands it back; or a new one at the caret.
        QList<QPair<QString, wm_Range>> tables;
        // Neighbouring blocks with the same paragraph id belong to one table, so the id of the
        // block before is kept and each such run is listed once.
        QString last;
        for (QTextBlock b = storage()->document()->begin(); b.isValid(); b = b.next()) {
            const QString id = wm_TextStorage::para_id(b);
            if (id.endsWith(QLatin1String("table")) && id != last)
                tables.append({id, storage()->table_range(id)});
            last = id;
        }
        // The text is drawn before it is known whether it becomes a new table or replaces one.
        const QString text = table_text(m_rng);
        // A sheet without tables always gets a new one; otherwise it is an even chance between a
        // new table and an edit.
        if (tables.isEmpty() || m_rng.bounded(2) == 0) {
            note("new table " + text.left(20));
            if (m_live)
                m_view->update_table(QStringLiteral("new_table"), wm_Range::none(), text);
        } else {
            const auto &[id, range] = tables.at(m_rng.bounded(qsizetype(tables.size())));
            note("edit table " + id);
            if (m_live)
                m_view->update_table(id, range, text);
        }
    }

    void find_and_replace()
    {
        static const QStringList finds = {"i", "a", "e", "t", "*", " ", "b"};
        static const QStringList replacements = {"", "X", "yy", "**"};
        const QString find = finds.at(m_rng.bounded(qsizetype(finds.size())));
        const QString replacement = replacements.at(m_rng.bounded(qsizetype(replacements.size())));
        // 0 finds the next match, 1 replaces one, 2 replaces all. Replacing with an empty string
        // deletes, and "*" replaced by "**" turns single marks into double ones.
        const int what = int(m_rng.bounded(3));
        if (!m_live)
            return;
        m_view->find();
        wm_FindBar *bar = m_view->find_bar();
        bar->set_replace_shown(true);
        bar->set_find_string(find);
        bar->set_replace_string(replacement);
        // Noted only now, since the strings are read back from the bar: the trail shows what the
        // bar holds, not just what was drawn.
        note(QStringLiteral("find \"%1\" %2 \"%3\"")
                 .arg(bar->find_string(), what == 0 ? "next" : what == 1 ? "replace with" : "replace all with",
                      bar->replace_string()));
        if (what == 0)
            bar->find_next();
        else if (what == 1)
            bar->replace();
        else
            bar->replace_all();
        m_view->close_find_bar();
        // The bar had its own input fields; the next keys belong in the text again.
        editor()->setFocus();
    }

    QString trail() const { return m_trail.join(QStringLiteral("\n  ")); }

    // The order matters: the save comes before the library is read, and the stored and shown texts
    // are compared before the history is walked, which changes the text. A failed ASSERT leaves
    // this function only; run sees the failure and stops.
    void check_sequence(const QString &first)
    {
        SCOPED_TRACE("actions:\n  " + trail().toStdString());
        // Nothing closes the sheet between actions: settle what is pending,
        // a long paste still going in first.
        lumra_test::drain_events();
        ASSERT_TRUE(lumra_test::wait_until([this] { return !editor()->markdown_paste_pending(); }))
            << "a paste still goes in";
        m_view->save();
        const QString last = storage()->full_string();
        const QString stored = wm_DBSheets::shared_db()->get_content_of_sheet(m_sheet->guid());
        ASSERT_TRUE(stored == last) << "the library stores what the editor holds; " << difference(stored, last);
        // A storage of its own, with no view or edits behind it, renders the Markdown from
        // nothing. A difference means that rendering step by step while editing gave another
        // result than rendering the whole.
        wm_TextStorage reopened;
        reopened.set_full_string(last);
        reopened.finish_rendering();
        ASSERT_TRUE(reopened.string() == storage()->string())
            << "a sheet read back shows what the editor shows; " << difference(reopened.string(), storage()->string());

        // Steps undone at the end are part of the history: the last text
        // has them.
        for (int i = 0; i < 4000 && editor()->undo_manager()->can_redo(); ++i)
            m_view->redo();
        // This and not last is what the final Redo is compared with. After a sequence that ended
        // in three Undos, last lacks those steps and redone has them.
        const QString redone = storage()->full_string();
        // The limit of 4000 steps keeps a history that never reports its end from hanging the
        // test.
        for (int i = 0; i < 4000 && editor()->undo_manager()->can_undo(); ++i)
            m_view->undo();
        ASSERT_TRUE(storage()->full_string() == first)
            << "Undo all the way gives the first text; " << difference(storage()->full_string(), first);
        for (int i = 0; i < 4000 && editor()->undo_manager()->can_redo(); ++i)
            m_view->redo();
        if (m_verbose && storage()->full_string() != redone)
            std::printf("redone first:\n    %s\nredone again:\n    %s\n", qPrintable(redone),
                        qPrintable(storage()->full_string()));
        ASSERT_TRUE(storage()->full_string() == redone)
            << "Redo all the way gives the last text; " << difference(storage()->full_string(), redone);
    }

    // Shared by all sequences of the seed: what sequence 3 does depends on every draw made in 0 to
    // 2.
    QRandomGenerator m_rng;
    bool m_verbose;
    std::unique_ptr<wm_EditorView> m_view;
    wm_SheetPtr m_sheet;
    QStringList m_trail;
    // False while an action is being skipped: it is drawn, but neither noted nor sent.
    bool m_live = true;
    int m_action = 0;
    // -1 means no sequence was chosen and all are run.
    int m_only_sequence = -1;
    QSet<int> m_only_actions;
};

class EditorViewRandomActions : public ::testing::TestWithParam<quint32>
{
protected:
    // The process's clipboard outlives a test: a long text an earlier test
    // left there was the first Paste of a block, which turned its seeds into
    // others (and one into minutes of undoing thousands of replacements in a
    // paragraph of 60,000 characters).
    void SetUp() override
    {
        wm_NaviMgr::shared_mgr()->reset_for_tests();
        QApplication::clipboard()->clear();
    }
    void TearDown() override { QApplication::clipboard()->clear(); }
    // Made before SetUp and gone after TearDown, so each block has a library of its own, shared by
    // the seeds in it.
    lumra_test::TempLibrary lib;
};

constexpr int kSequences = 6;
// With 6 sequences this makes 480 actions a seed.
constexpr int kActions = 80;

// Each parameter is a block of seeds: blocks run as tests of their own, side
// by side.
TEST_P(EditorViewRandomActions, StoreShowReadBackAndHistoryAgree)
{
    const QByteArray one = qgetenv("LUMRA_ACTION_SEED");
    std::vector<quint32> seeds;
    if (!one.isEmpty()) {
        // Otherwise each of the six blocks would run the one seed again.
        if (GetParam() != 0)
            GTEST_SKIP() << "LUMRA_ACTION_SEED runs in the first block only";
        seeds.push_back(one.toUInt());
    } else {
        // Block 0 takes seeds 1 to 3, block 1 takes 4 to 6 and block 5 takes 16 to 18, so no seed
        // runs twice.
        for (quint32 s = 0; s < 3; ++s)
            seeds.push_back(GetParam() * 3 + s + 1);
    }
    for (const quint32 seed : seeds) {
        SCOPED_TRACE(QStringLiteral("seed %1 (LUMRA_ACTION_SEED=%1 repeats it)").arg(seed).toStdString());
        // The object lives for this statement only, so its view is gone before the next seed makes
        // one. A seed given by hand also turns on the printing.
        RandomActions(seed, !one.isEmpty()).run(kSequences, kActions);
        if (HasFailure())
            return;
    }
}

// The end of the range is exclusive: six blocks, 0 to 5. More blocks add new seeds and leave the
// present ones as they are.
INSTANTIATE_TEST_SUITE_P(Blocks, EditorViewRandomActions, ::testing::Range(quint32(0), quint32(6)));

} // namespace
