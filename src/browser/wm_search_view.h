#pragma once

#include "ui/controls/wm_base_view.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QLineEdit>

class wm_DelayedPerform;
class wm_SearchField;

class wm_SearchViewDelegate
{
public:
    virtual ~wm_SearchViewDelegate() = default;
    virtual void search_text(const QString &keyword) {}
    virtual void close_search() {}
};

class wm_SearchFieldDelegate
{
public:
    virtual ~wm_SearchFieldDelegate() = default;
    virtual void search_field_should_close(wm_SearchField *field) {}
};

// The search field: Escape asks to end the search and leaves the text as it
// is; Return starts a search at once.
class wm_SearchField : public QLineEdit
{
    Q_OBJECT
public:
    explicit wm_SearchField(QWidget *parent = nullptr);

    void cancelOperation();

    wm_SearchFieldDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_SearchFieldDelegate *d) { m_delegate.set(d); }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    wm_WeakDelegate<wm_SearchFieldDelegate> m_delegate;
};

// The library's search box, laid over the groups tree's "search" row while
// a search runs. It reports the typed keyword 0.4 s after the last
// keystroke (every keystroke re-arms the delay), or at once when the search
// starts (Return); Escape asks the tree to end the search.
class wm_SearchView : public wm_BaseView, public wm_SearchFieldDelegate
{
    Q_OBJECT
public:
    static constexpr int kReportDelayMs = 400;

    explicit wm_SearchView(QWidget *parent = nullptr);

    wm_SearchField *search_field() const { return m_search_field; }

    void place_controls();
    void theme_changed();
    void focus_search();
    // Empties the field without reporting.
    void reset();
    void freeze(bool on);

    void controlTextDidChange();
    void searchFieldDidStartSearching();
    void search_text();
    bool report_pending() const;

    void search_field_should_close(wm_SearchField *field) override;

    wm_SearchViewDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_SearchViewDelegate *d) { m_delegate.set(d); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void init_search();

    wm_SearchField *m_search_field = nullptr;
    wm_DelayedPerform *m_report;
    bool m_resetting = false;
    wm_WeakDelegate<wm_SearchViewDelegate> m_delegate;
};
