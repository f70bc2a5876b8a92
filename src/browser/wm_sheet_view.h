#pragma once

#include "library/wm_sheet.h"

#include <QAbstractItemDelegate>
#include <QHash>
#include <QImage>
#include <QTextLayout>

#include <list>
#include <memory>

// The state one card is drawn in.
struct wm_SheetCardState
{
    bool selected = false;
    bool emphasized = false; // the list has the focus in the active window
    bool mouse_over = false; // the hover state
    double growth = 0;       // 0 normal size, 1 grown under the pointer (a spring may overshoot)
};

// What the card delegate asks of the list it draws for.
class wm_SheetViewHost
{
public:
    virtual ~wm_SheetViewHost() = default;
    // The hover, emphasis and growth of the card of guid; selected is the
    // row's selection as the view has it.
    virtual wm_SheetCardState sheet_card_state(const QString &guid, bool selected) const = 0;
};

// A sheet's list summary laid out once for the card's text area (at most
// five lines in 216 x 92, the last visible line cut with an ellipsis), kept
// until the sheet's summary changes. The text colour is the painter's pen
// when it is drawn, so one layout serves every state of the card.
class wm_SheetSummaryLayout
{
public:
    explicit wm_SheetSummaryLayout(const wm_AttributedString &summary);

    // Draws at origin (the text area's top left) in colour; occurrences of
    // keyword (case- and width-insensitive) are marked.
    void draw(QPainter &p, const QPointF &origin, const QColor &color, const QString &keyword,
              const QColor &mark_background, const QColor &mark_text) const;

    const QString &text() const { return m_text; }
    int line_count() const { return m_layout.lineCount(); }
    bool elided() const { return m_elided; }
    // Every occurrence of keyword in text as (start, length), searched from the
    // start and continuing after each match.
    static QList<QPair<int, int>> find_marks(const QString &text, const QString &keyword);

private:
    void lay_out(const QString &text, const QList<QTextLayout::FormatRange> &formats);

    QString m_text;
    QTextLayout m_layout;
    bool m_elided = false;
};

// The card of one row of the sheets list, painted by this delegate: a rounded
// cover coloured by the row's state, the summary (or "empty sheet", or the
// cloud while the text is not downloaded), the pin and favourite flags, and,
// under the pointer, a slight growth. The live parts of a hovered card (its
// hover menu and growth) belong to the list; the delegate only reads them
// through its host.
class wm_SheetView : public QAbstractItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 130;
    static constexpr int kCellWidth = 253;
    static QRect cover_rect() { return {3, 3, 243, 122}; }
    static QRect base_text_rect() { return {17, 18, 216, 92}; }
    static QRect empty_text_rect() { return {15, 55, 216, 20}; }
    static QRect cloud_rect();

    explicit wm_SheetView(wm_SheetViewHost *host = nullptr, QObject *parent = nullptr);
    ~wm_SheetView() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Draws the card of sheet with its cell's top left at origin.
    void paint_card(QPainter &p, const QPoint &origin, wm_Sheet &sheet, const wm_SheetCardState &state) const;

    // What a card shows (flags by the card's state, the current group and
    // the card-buttons setting).
    static bool pinned_here(const wm_Sheet &sheet);
    static bool shows_pin_flag(const wm_Sheet &sheet, const wm_SheetCardState &state);
    static bool shows_fav_flag(const wm_Sheet &sheet, const wm_SheetCardState &state);
    static QRect pin_flag_rect();
    static QRect fav_flag_rect(bool with_pin);
    // The summary's text colour in a state.
    static QColor text_color(const wm_SheetCardState &state, bool empty_sheet);
    static QColor cover_color(const wm_SheetCardState &state);
    // The hover menu's offers for a sheet.
    static bool offers_fav(const wm_Sheet &sheet);
    static bool offers_pin(const wm_Sheet &sheet);

    // The summary layout of a sheet (made and kept on first use).
    const wm_SheetSummaryLayout *summary_layout(wm_Sheet &sheet) const;
    void drop_summary(const QString &guid);
    void drop_all_summaries();
    int cached_summaries() const { return int(m_cache.size()); }
    // True while the delegate itself has a summary generated; the list
    // ignores the refresh notification that follows.
    bool generating_summary() const { return m_generating; }

    // The keyword marked in summaries (the library model's by default).
    void set_keyword_provider(std::function<QString()> provider) { m_keyword = std::move(provider); }

    wm_SheetViewHost *host() const { return m_host; }
    void set_host(wm_SheetViewHost *host) { m_host = host; }

private:
    struct Entry
    {
        QString guid;
        QString source; // the summary text it was laid out from (shared, not copied)
        std::unique_ptr<wm_SheetSummaryLayout> layout;
    };
    wm_SheetViewHost *m_host;
    std::function<QString()> m_keyword;
    // Least recently drawn last; bounded so a long scroll keeps memory flat.
    mutable std::list<Entry> m_cache;
    mutable QHash<QString, std::list<Entry>::iterator> m_index;
    mutable bool m_generating = false;
};
