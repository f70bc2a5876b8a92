/*
 * Lets a test build a main view without real panes and check which calls reach the panes and the
 * owner, and in what order. Each fake appends text such as "editor.save" to one shared Log, so the
 * order is kept across objects as well as within one. The factory from fake_panes gives the view
 * its panes and can hand the raw editor and library fakes back to the test, which changes their
 * public settings later. The Log is held by plain pointer, so it must outlive the fakes.
 */
#pragma once

// Recording fakes of the main view's panes and owner.

#include "app/wm_main_view.h"
#include "app/wm_main_view_delegate.h"
#include "app/wm_split_view.h"
#include "menu_support.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace view_test {

// Entries stand in the order of the calls. Tests compare them as exact text, so changing the
// wording of an entry breaks the expected lists.
struct Log
{
    QStringList calls;
    void add(const QString &s) { calls << s; }
    void clear() { calls.clear(); }
};

class FakeLibrary : public wm_LibraryPane
{
public:
    explicit FakeLibrary(Log *log) : m_log(log), m_widget(new QWidget) { m_widget->setObjectName("library"); }
    QWidget *widget() override { return m_widget; }
    void new_sheet() override { m_log->add("library.new_sheet"); }
    void new_group() override { m_log->add("library.new_group"); }
    void show_search() override { m_log->add("library.show_search"); }
    void del_sheet() override { m_log->add("library.del_sheet"); }
    void lost_focus() override { m_log->add("library.lost_focus"); }
    // The flag is written as a number, so freeze(true) gives "library.freeze 1".
    void freeze(bool f) override { m_log->add(QString("library.freeze %1").arg(f)); }
    void window_active() override { m_log->add("library.window_active"); }
    void end_slide_shown(bool shown) override { m_log->add(QString("library.end_slide %1").arg(shown)); }
    bool sheet_list_is_empty() const override { return empty; }
    // Public so that a test can change the answer after the view was built.
    bool empty = false;

private:
    Log *m_log;
    // Becomes null by itself when the widget is deleted along with its parent; the fake does not
    // delete it.
    QPointer<QWidget> m_widget;
};

class FakeEditor : public wm_EditorPane
{
public:
    explicit FakeEditor(Log *log) : m_log(log), m_widget(new QWidget) { m_widget->setObjectName("editor"); }
    QWidget *widget() override { return m_widget; }
    void save() override { m_log->add("editor.save"); }
    void focus_editor() override { m_log->add("editor.focus"); }
    void window_active() override { m_log->add("editor.window_active"); }
    void heading1() override { m_log->add("editor.heading1"); }
    void undo() override { m_log->add("editor.undo"); }
    double prefer_min_width() const override { return prefer_min; }
    void insert_images(const QList<QUrl> &files) override
    {
        // Only file names are logged, which keeps folders out of the expected text: /t/a.PNG and
        // /t/c.tiff give "a.PNG,c.tiff".
        QStringList names;
        for (const QUrl &u : files)
            names << u.fileName();
        m_log->add("editor.insert_images " + names.join(","));
    }
    void apply_and_close_edit_attachment_popover() override { m_log->add("editor.close_popover"); }
    QVariantMap ai_commit_chat(const QString &text, const QString &, const QVariantList &) override
    {
        m_log->add("editor.ai_commit_chat " + text);
        // A fixed key; the call is only recorded and nothing is asked of any service.
        return {{"key", "k1"}};
    }
    void ai_insert_text(const QString &t) override { m_log->add("editor.ai_insert_text " + t); }
    void ai_insert_html_text(const QString &t) override { m_log->add("editor.ai_insert_html_text " + t); }
    void ai_got_result(const QString &key, const QString &cur_msg, const QVariantList &) override
    {
        // The message follows the key only when there is one, so an answer without it leaves no
        // trailing space: "editor.ai_got_result k2".
        m_log->add("editor.ai_got_result " + key + (cur_msg.isEmpty() ? QString() : " " + cur_msg));
    }
    void ai_pending(const QString &key) override { m_log->add("editor.ai_pending " + key); }
    void refresh_for_options_changed() override { m_log->add("editor.refresh"); }
    void switch_fold_para(const QString &para_id, wm_Range) override { m_log->add("editor.switch_fold " + para_id); }
    // The width the view is told the editor wants. Tests raise it to make shrinking hide panes and
    // lower it to let them come back.
    double prefer_min = 400;

private:
    Log *m_log;
    QPointer<QWidget> m_widget;
};

class FakeChat : public wm_ChatPane
{
public:
    explicit FakeChat(Log *log) : m_log(log), m_widget(new QWidget) { m_widget->setObjectName("chat"); }
    QWidget *widget() override { return m_widget; }
    void ai_exec(const QString &id) override { m_log->add("chat.ai_exec " + id); }
    // Only the guid is logged, so a wrong text or flag would not show up in a test.
    void set_sheet(const QString &guid, const QString &, bool) override { m_log->add("chat.set_sheet " + guid); }
    void ai_got_result(const QString &key, const QString &cur_msg, const QVariantList &) override
    {
        m_log->add("chat.ai_got_result " + key + (cur_msg.isEmpty() ? QString() : " " + cur_msg));
    }
    void ai_pending(const QString &key) override { m_log->add("chat.ai_pending " + key); }

private:
    Log *m_log;
    QPointer<QWidget> m_widget;
};

class FakeOwner : public wm_MainViewDelegate
{
public:
    explicit FakeOwner(Log *log) : m_log(log) {}
    void mainview_share_sheets(const QStringList &g) override { m_log->add("owner.share " + g.join(",")); }
    void mainview_history_sheet(const QString &g) override { m_log->add("owner.history " + g); }
    // Agrees to every request, so a refusal seen by a test comes from the view itself and not from
    // the owner.
    bool mainview_check_ai_privacy(const QString &type, bool) override
    {
        m_log->add("owner.check_ai_privacy " + type);
        return true;
    }
    void mainview_insert_footnote() override { m_log->add("owner.insert_footnote"); }
    void mainview_unlock_groups(const QStringList &g) override { m_log->add("owner.unlock " + g.join(",")); }

private:
    Log *m_log;
};

// The pointers are copied into the returned function, so the variables they point to must still
// exist when the view runs the factory. Either may be null when the test does not need that fake.
inline wm_MainView::PaneFactory fake_panes(Log *log, FakeEditor **editor = nullptr, FakeLibrary **library = nullptr)
{
    return [=](wm_MainView *) {
        wm_MainViewPanes p;
        auto lib = std::make_unique<FakeLibrary>(log);
        auto ed = std::make_unique<FakeEditor>(log);
        // The raw pointer is taken before the move below, which leaves ed empty. It stays valid
        // only as long as the view keeps its panes.
        if (editor)
            *editor = ed.get();
        if (library)
            *library = lib.get();
        p.library = std::move(lib);
        p.editor = std::move(ed);
        p.chat = std::make_unique<FakeChat>(log);
        return p;
    };
}

} // namespace view_test
