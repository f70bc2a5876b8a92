#pragma once

#include "ui/controls/wm_base_view.h"

#include <QColor>
#include <QFont>
#include <QList>

// One number of the gutter: the line number and the top of its box, in the
// gutter's coordinates.
struct wm_LineNumberRec
{
    quint64 number = 0;
    double y = 0;
    friend bool operator==(const wm_LineNumberRec &, const wm_LineNumberRec &) = default;
};

// The gutter beside the editor's text. The editor creates it and hands it the
// numbers of the visible lines whenever it re-places its overlays; the gutter
// only paints them, each in a box 42 wide and 20 high at the record's y. No
// widget or layer per number: a sheet scrolled fast hands over new records
// many times a second.
//
// The font (the editor's family at 12 points) and colour are taken again on
// a font change and on a theme change; the numbers on show keep the look they
// were handed with until the next set_linenumbers.
class wm_LineNumberView : public wm_BaseView
{
    Q_OBJECT
public:
    explicit wm_LineNumberView(QWidget *parent = nullptr);

    void update_attr();
    void theme_changed() { update_attr(); }
    void nc_options_linewidth_refreshed() { update_attr(); }

    void set_linenumbers(const QList<wm_LineNumberRec> &numbers);
    const QList<wm_LineNumberRec> &linenumbers() const { return m_linenumbers; }

    QFont number_font() const { return m_font; }
    QColor number_color() const { return m_color; }

    static constexpr double kBoxWidth = 42;
    static constexpr double kBoxHeight = 20;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<wm_LineNumberRec> m_linenumbers;
    // m_attr of the numbers: what update_attr reads now, and what the shown
    // numbers were handed with.
    QFont m_font;
    QColor m_color;
    QFont m_shown_font;
    QColor m_shown_color;
};
