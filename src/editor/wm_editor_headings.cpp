// wm_Editor: the sheet's headings for the navigation menus and the detail
// panel, and the jump to one of them.
#include "editor/wm_editor.h"
#include "platform/wm_menu_text.h"

#include "format/wm_markdown_exporter.h"
#include "format/wm_text_properties.h"
#include "format/wm_text_storage.h"
#include "store/wm_options.h"
#include "ui/themes/wm_colors.h"
#include "ui/themes/wm_system_appearance.h"

#include <QAction>
#include <QIcon>
#include <QPixmap>

namespace {
// Caps every list built here: a heading past the 200th is neither listed nor reachable by index.
constexpr int kMaxHeadings = 200;
constexpr qsizetype kMaxTitle = 64;
// A title of 65 characters becomes 59 plus three dots, 62 in all; one of 60 to 64 stays whole.
constexpr qsizetype kCutTitle = 59;
} // namespace

// Headings come in document order, and a heading's place in this list is the index
// heading_navigation() takes.
QList<wm_Range> wm_Editor::heading_ranges() const
{
    QList<wm_Range> out;
    // Comes before the walk, which picks headings by paragraph id and not by their text.
    storage()->finish_rendering();
    // QTextBlock::length() counts the paragraph separator, so a ten-character heading reports 11
    // and its range gets 10.
    for (QTextBlock b = document()->begin(); b.isValid() && out.size() < kMaxHeadings; b = b.next())
        if (wm_TextStorage::para_id(b).endsWith(QLatin1String("heading")))
            out.append(wm_Range(b.position(), b.length() - 1));
    return out;
}

// A snapshot: each location is a position in the text as it stands now, and later edits can leave
// it stale.
QList<QVariantMap> wm_Editor::heading_entries() const
{
    QList<QVariantMap> entries;
    for (const wm_Range &r : heading_ranges()) {
        QString title =
            wm_MarkdownExporter::shared_exporter()->export_for_title(storage()->full_string(r)).string().trimmed();
        if (title.size() > kMaxTitle)
            title = QStringLiteral("%1...").arg(title.left(kCutTitle));
        entries.append({{QStringLiteral("level"), get_current_para_level(r.location)},
                        {QStringLiteral("text"), title},
                        {QStringLiteral("location"), qint64(r.location)}});
    }
    return entries;
}

// An empty title still gets its row, so row numbers match the indexes of heading_ranges() while
// the text is unchanged.
QStringList wm_Editor::heading_items() const
{
    QStringList titles;
    for (const QVariantMap &e : heading_entries())
        titles.append(e.value(QStringLiteral("text")).toString());
    return titles;
}

QIcon wm_Editor::heading_icon(qint64 level, bool dark)
{
    // Levels 5 and 6 share the fourth level's mark.
    const qint64 shown = std::clamp<qint64>(level, 1, 4);
    // Level 6 in the dark gives "kb_heading4_w"; level 0 in the light gives "kb_heading1".
    const QString name = QStringLiteral("kb_heading%1%2").arg(shown).arg(dark ? QStringLiteral("_w") : QString());
    return QIcon(QPixmap::fromImage(wm_Colors::load_image(name)));
}

// The actions belong to the given parent; with a null parent the caller must delete them.
QList<QAction *> wm_Editor::heading_menuitems(bool system_appearance, QObject *parent)
{
    // The menu bar follows the desktop's appearance, the context menu the
    // editor's theme.
    const bool dark =
        system_appearance ? wm_SystemAppearance::shared()->is_dark() : wm_Colors::shared_color()->is_dark_theme();
    QList<QAction *> items;
    const QList<QVariantMap> entries = heading_entries();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QVariantMap &e = entries.at(i);
        auto *a = new QAction(heading_icon(e.value(QStringLiteral("level")).toLongLong(), dark),
                              wm_menu_text(e.value(QStringLiteral("text")).toString()), parent);
        a->setData(e.value(QStringLiteral("location")));
        const qsizetype location = e.value(QStringLiteral("location")).toLongLong();
        // The location is captured by value, and with the editor as context the connection ends
        // when the editor is destroyed.
        connect(a, &QAction::triggered, this, [this, location] { navigate_to_heading(location); });
        items.append(a);
    }
    return items;
}

// The index counts from zero and is looked up in the headings as they are now; one out of range
// does nothing.
void wm_Editor::heading_navigation(qint64 index)
{
    const QList<wm_Range> headings = heading_ranges();
    if (index < 0 || index >= headings.size())
        return;
    navigate_to_heading(headings.at(index).location);
}

void wm_Editor::navigate_to_heading(qsizetype location)
{
    // A list made before the text was shortened may point past its end.
    if (location < 0 || location >= storage()->length())
        return;
    wm_Range r = storage()->paragraph_range(location);
    // Leaves the line break out of the selection; an empty paragraph gives a range of length zero.
    if (r.length > 0 && char_at(r.end() - 1) == u'\n')
        r.length -= 1;
    // Raised only while the selection changes; the scrolling for the jump is chosen below, after
    // it is lowered.
    m_disabled_scroll = true;
    // The selection set may differ from r, since text_view_will_change_selection() has the last
    // word; the scroll below still uses r.
    set_selected_range(text_view_will_change_selection(selected_range(), r));
    m_disabled_scroll = false;
    if (wm_Options::shared_options()->typewriter_mode())
        check_caret_y();
    else
        scroll_range_to_visible(r);
}
