#include "format/wm_undo_manager.h"
#include "lumra_test.h"

#include <gtest/gtest.h>

namespace {

// A tiny document whose edits register their inverse, as a text view does.
struct Doc
{
    wm_UndoManager mgr;
    QString text;

    void set_text(const QString &t)
    {
        QString old = text;
        text = t;
        mgr.register_undo([this, old] { set_text(old); });
    }
    // One named step, closed at once (as the editor's commands do).
    void step(const QString &t, const QString &name)
    {
        mgr.begin_undo_grouping();
        set_text(t);
        mgr.set_action_name(name);
        mgr.end_undo_grouping();
    }
};

struct Recorder : wm_UndoManagerDelegate
{
    QStringList calls;
    void undo_manager_before_undo_with_action_name(const QString &n) override { calls << "bu:" + n; }
    void undo_manager_after_undo_with_action_name(const QString &n) override { calls << "au:" + n; }
    void undo_manager_before_redo_with_action_name(const QString &n) override { calls << "br:" + n; }
    void undo_manager_after_redo_with_action_name(const QString &n) override { calls << "ar:" + n; }
};

QString backspace(double t) { return QStringLiteral("UNDO_DELETEBACKWARD_%1").arg(t, 0, 'f', 6); }
QString del_forward(double t) { return QStringLiteral("UNDO_DELETEFORWARD_%1").arg(t, 0, 'f', 6); }

} // namespace

TEST(UndoManager, MergesDeletionRunsWithinTwoSeconds)
{
    struct Case
    {
        std::vector<double> stamps;
        int undos_to_empty;
    };
    // 0.5 s apart: one command; a 2.5 s gap splits; exactly 2.0 s still merges.
    const Case cases[] = {{{100, 100.5, 101, 101.5, 102}, 1}, {{100, 100.5, 103, 103.5, 104}, 2}, {{100, 102}, 1}};
    for (const auto &c : cases) {
        Doc d;
        d.step("abcdef", "UNDO_PASTE");
        QString t = d.text;
        for (double s : c.stamps) {
            t.chop(1);
            d.step(t, backspace(s));
        }
        int undos = 0;
        while (d.text != "abcdef" && undos < 10) {
            d.mgr.undo();
            ++undos;
        }
        EXPECT_EQ(undos, c.undos_to_empty) << c.stamps.size();
        int redos = 0;
        while (d.text != t && redos < 10) {
            d.mgr.redo();
            ++redos;
        }
        EXPECT_EQ(redos, c.undos_to_empty);
    }
}

TEST(UndoManager, BackwardAndForwardDeletionsNeverMerge)
{
    Doc d;
    d.step("abcdef", "UNDO_PASTE");
    d.step("abcde", backspace(10));
    d.step("abcd", backspace(10.5));
    d.step("bcd", del_forward(11));
    d.step("cd", del_forward(11.5));
    d.mgr.undo();
    EXPECT_EQ(d.text, "abcd");
    d.mgr.undo();
    EXPECT_EQ(d.text, "abcdef");
}

TEST(UndoManager, PairsAreUndoneAndRedoneTogether)
{
    Doc d;
    Recorder r;
    d.mgr.set_action_delegate(&r);
    d.step("a", "UNDO_PASTE");
    d.step("a[x]", "UNDO_ADDING_LINK");
    d.step("[a](x)", "UNDO_APPLY_LINK");
    d.mgr.undo();
    EXPECT_EQ(d.text, "a");
    EXPECT_EQ(r.calls, QStringList({"bu:UNDO_APPLY_LINK", "au:UNDO_APPLY_LINK"})); // the partner gets no calls
    d.mgr.redo();
    EXPECT_EQ(d.text, "[a](x)");

    // Applying a link without the adding step undoes alone.
    Doc e;
    e.step("a", "UNDO_PASTE");
    e.step("[a](x)", "UNDO_APPLY_LINK");
    e.mgr.undo();
    EXPECT_EQ(e.text, "a");

    // An AI answer goes with the step before it, whatever that is named.
    Doc f;
    f.step("q", "UNDO_PASTE");
    f.step("q?", "UNDO_TYPING_SOMETHING");
    f.step("q? answer", "UNDO_AI_GOTRESULT");
    f.mgr.undo();
    EXPECT_EQ(f.text, "q");
    f.mgr.redo();
    EXPECT_EQ(f.text, "q? answer");
}

TEST(UndoManager, UnnamedStepsGoWithTheNextNamedOneAndTypingIsStamped)
{
    Doc d;
    d.step("a", "UNDO_PASTE");
    EXPECT_FALSE(d.mgr.last_typing().isValid()); // program names do not stamp
    d.step("ab", "");
    EXPECT_FALSE(d.mgr.last_typing().isValid()); // nor empty names
    d.step("abc", "Typing");
    EXPECT_TRUE(d.mgr.last_typing().isValid());
    d.step("abcd", ""); // unnamed on top
    d.mgr.undo();
    EXPECT_EQ(d.text, "ab"); // the unnamed step and "Typing"
    EXPECT_EQ(wm_UndoManager::undo_menu_title_for_undo_action_name("UNDO_PASTE"), "Undo");
    EXPECT_EQ(wm_UndoManager::redo_menu_title_for_undo_action_name("x"), "Redo");
}

TEST(UndoManager, KeepsAtMost1024LevelsAndNewStepsClearRedo)
{
    Doc d;
    d.mgr.set_levels_of_undo(1024);
    for (int i = 0; i < 1100; ++i)
        d.step(QString::number(i), "UNDO_PASTE");
    EXPECT_EQ(d.mgr.undo_count(), 1024);
    d.mgr.undo();
    EXPECT_EQ(d.mgr.redo_count(), 1);
    d.step("new", "UNDO_PASTE");
    EXPECT_EQ(d.mgr.redo_count(), 0);
}

TEST(UndoStack, RegistrationsOutsideAGroupFormOneStepPerEventLoopTurn)
{
    Doc d;
    d.set_text("a");
    d.set_text("ab");
    EXPECT_TRUE(d.mgr.can_undo());
    lumra_test::drain_events();
    d.set_text("abc");
    lumra_test::drain_events();
    EXPECT_EQ(d.mgr.undo_count(), 2);
    d.mgr.wm_UndoStack::undo(); // the plain stack: one step at a time
    EXPECT_EQ(d.text, "ab");
    d.mgr.wm_UndoStack::undo();
    EXPECT_EQ(d.text, "");
}

// A step whose replay goes on from the event loop (a long text written back
// a part at a time) holds the step: its later actions wait, nothing else
// is undone or redone meanwhile, and once resumed the step ends whole, its
// inverse holding what every action registered, before and after the hold.
TEST(UndoManager, AHeldStepRunsItsLaterActionsWhenResumed)
{
    wm_UndoManager mgr;
    QStringList ran;
    bool hold = false;
    // Each action registers its own inverse, as the editor's do.
    std::function<void(const QString &)> act = [&](const QString &what) {
        ran << what;
        if (what == QLatin1String("b") && hold)
            mgr.hold_step();
        mgr.register_undo([&act, what] { act(what); });
    };
    mgr.begin_undo_grouping();
    for (const char *what : {"a", "b", "c"}) {
        const QString w = QString::fromLatin1(what);
        mgr.register_undo([&act, w] { act(w); });
    }
    mgr.set_action_name(QStringLiteral("UNDO_INSERTTEXT"));
    mgr.end_undo_grouping();
    const struct
    {
        const char *name;
        std::function<void()> replay;
        QStringList held, whole;
    } cases[] = {
        {"undo", [&] { mgr.undo(); }, {"c", "b"}, {"c", "b", "a"}},
        {"redo", [&] { mgr.redo(); }, {"a", "b"}, {"a", "b", "c"}},
    };
    hold = true;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ran.clear();
        c.replay();
        EXPECT_EQ(c.held, ran);
        EXPECT_TRUE(mgr.is_step_held());
        EXPECT_FALSE(mgr.can_undo());
        EXPECT_FALSE(mgr.can_redo());
        mgr.undo();
        mgr.redo();
        EXPECT_EQ(c.held, ran) << "nothing else runs while the step is held";
        mgr.resume_step();
        EXPECT_FALSE(mgr.is_step_held());
        EXPECT_EQ(c.whole, ran);
    }
    // The step made again by the redo is whole: its undo runs all three.
    hold = false;
    ran.clear();
    mgr.undo();
    EXPECT_EQ((QStringList{"c", "b", "a"}), ran);
    EXPECT_FALSE(mgr.can_undo());
    EXPECT_EQ(QStringLiteral("UNDO_INSERTTEXT"), mgr.redo_action_name());
}
