#pragma once

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

class wm_Button;
class wm_DelayedPerform;
class wm_Label;
class wm_LineView;
class wm_MouseDownMoveWindowView;
class wm_View;

// The floating statistics window: word count, character count and reading
// time of the sheets it is given (sheet_guids), or of the editor's selected
// text while there is a selection. It counts again when the sheets, their
// content, the selection or the reading speed change, spacing the counts
// further apart the longer the text is (a pacing factor of 1 to 4) and never
// counting while the user is typing. Its close and float buttons show only
// while the pointer is over it; position and floating state are stored when
// it closes.
class wm_StatisticsViewController : public QWidget
{
    Q_OBJECT
public:
    explicit wm_StatisticsViewController(const QStringList &sheet_guids, QWidget *parent = nullptr);
    ~wm_StatisticsViewController() override;

    QStringList sheet_guids() const { return m_sheet_guids; }
    void set_sheet_guids(const QStringList &guids) { m_sheet_guids = guids; }

    void theme_changed();
    void ontop();
    bool is_ontop() const;
    void update_statistics();
    void update_statistics_for_sel(const QString &sel_text);
    void sheets_updated(const QStringList &guids);
    void check_mousepos();
    // Counts text now (for_sel: the editor's selection, never deferred).
    void count(const QString &text, bool for_sel);

    // Reading time of a word count at a speed (words per minute): "05:24", "1:05:24".
    static QString reading_time_text(quint64 words, qint64 reading_speed);
    static double pacing_factor_for(quint64 words);

    double delay_multiple() const { return m_delay_multiple; }
    QSize should_size() const { return QSize(int(m_should_width), int(m_should_height)); }
    bool update_pending() const;
    bool deferred_pending() const;
    // Runs what is pending now (tests drive the timers).
    void fire_update();
    void fire_deferred();
    // Seconds since 1970 (the registry's clock unless set).
    void set_clock(std::function<double()> now) { m_now = std::move(now); }

    wm_Label *word_number() const { return m_word_number; }
    wm_Label *word_text() const { return m_word_text; }
    wm_Label *char_number() const { return m_char_number; }
    wm_Label *char_text() const { return m_char_text; }
    wm_Label *time_number() const { return m_time_number; }
    wm_Label *time_text() const { return m_time_text; }
    wm_Button *btn_close() const { return m_btn_close; }
    wm_Button *btn_ontop() const { return m_btn_ontop; }
    wm_View *base_view() const { return m_base_view; }

    // The stored origin clamped into the available area of the screen.
    static QPoint clamped_origin(const QPoint &origin, const QSize &size, const QRect &available);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void view_did_load();
    void view_did_appear();
    void view_did_disappear();
    void view_did_layout();
    void apply_level();
    void __update_statistics();
    void show_counts(quint64 chars, quint64 words);

    QStringList m_sheet_guids;
    wm_View *m_base_view = nullptr;
    wm_MouseDownMoveWindowView *m_cover_view = nullptr;
    wm_Button *m_btn_close = nullptr;
    wm_Button *m_btn_ontop = nullptr;
    wm_LineView *m_line1 = nullptr;
    wm_LineView *m_line2 = nullptr;
    wm_Label *m_word_number = nullptr;
    wm_Label *m_word_text = nullptr;
    wm_Label *m_char_number = nullptr;
    wm_Label *m_char_text = nullptr;
    wm_Label *m_time_number = nullptr;
    wm_Label *m_time_text = nullptr;
    double m_should_width = 125;
    double m_should_height = 215;
    double m_delay_multiple = 1;
    wm_DelayedPerform *m_update;
    wm_DelayedPerform *m_cur_block;
    QTimer m_timer;
    bool m_mouse_down = false;
    bool m_appeared = false;
    bool m_disappeared = false;
    std::function<double()> m_now;
};
