#include "format/wm_markdown_exporter.h"

#include "format/wm_markdown_export_doc.h"
#include "format/wm_markdown_export_mindmap.h"
#include "format/wm_markdown_export_summary.h"
#include "format/wm_markdown_export_title.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"

#include <memory>

namespace {

// The per-thread parsers; they end with their thread.
struct ThreadParsers
{
    std::unique_ptr<wm_MarkdownExportDoc> doc;
    std::unique_ptr<wm_MarkdownExportMindMap> mindmap;
    qint64 mindmap_generation = -1;
};

ThreadParsers &thread_parsers()
{
    thread_local ThreadParsers parsers;
    return parsers;
}

bool is_white_or_newline(QChar c)
{
    ushort u = c.unicode();
    return u == '\t' || (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029 ||
           c.category() == QChar::Separator_Space;
}

} // namespace

wm_MarkdownExporter *wm_MarkdownExporter::shared_exporter()
{
    static wm_MarkdownExporter *exporter = new wm_MarkdownExporter;
    return exporter;
}

wm_MarkdownExporter::wm_MarkdownExporter()
{
    wm_NotificationCenter::shared_center()->add_observer(
        &m_observer_owner, QStringLiteral("WM_OPTIONS_FONTNAME_NOTIFICATION"),
        [this](const wm_Notification &) { nc_options_linewidth_refreshed(); });
}

void wm_MarkdownExporter::nc_options_linewidth_refreshed()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    ++m_mindmap_export_generation;
}

wm_MarkdownExportDoc *wm_MarkdownExporter::thread_doc_export()
{
    auto &p = thread_parsers();
    if (!p.doc)
        p.doc = std::make_unique<wm_MarkdownExportDoc>();
    return p.doc.get();
}

qint64 wm_MarkdownExporter::mindmap_fonts_generation()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_mindmap_export_generation;
}

wm_MarkdownExportMindMap *wm_MarkdownExporter::thread_mindmap_export()
{
    const qint64 generation = mindmap_fonts_generation();
    auto &p = thread_parsers();
    if (!p.mindmap || p.mindmap_generation != generation) {
        p.mindmap = std::make_unique<wm_MarkdownExportMindMap>();
        p.mindmap_generation = generation;
    }
    return p.mindmap.get();
}

wm_AttributedString wm_MarkdownExporter::export_for_doc(const QString &text)
{
    return thread_doc_export()->export_content(text, true);
}

wm_AttributedString wm_MarkdownExporter::export_for_title(const QString &text)
{
    qsizetype s = 0, e = text.size();
    while (s < e && is_white_or_newline(text[s]))
        ++s;
    while (e > s && is_white_or_newline(text[e - 1]))
        --e;
    wm_MarkdownExportTitle title;
    return title.export_content(text.mid(s, e - s), true);
}

namespace {

// Where the first run of three line ends at or after from starts, or -1.
// Profiled: a search for the three-character string went through a large
// table's flag, which has no line end, at several instructions a
// character (most of a sheet of tables' summary); a line end alone is
// looked for a block of characters at a time.
qsizetype blank_run_at(QStringView text, qsizetype from)
{
    for (qsizetype at = text.indexOf(u'\n', from); at >= 0 && at + 2 < text.size();
         at = text.indexOf(u'\n', at + 1)) {
        if (text[at + 1] != u'\n')
            continue;
        if (text[at + 2] == u'\n')
            return at;
        ++at; // the run of two ends before at + 2
    }
    return -1;
}

} // namespace

// The text with each run of more than two blank lines cut to two: the card
// shows no blank line, and from the second of a run on, a blank line adds
// nothing and leaves nothing for the lines after it to read (the first may
// add a line end before a heading). A head of a sheet of millions of line
// breaks was read line by line after every pause in typing, a second each
// time; the text is returned as it is where it has no such run.
QString wm_MarkdownExporter::without_long_blank_runs(const QString &text)
{
    const QStringView three(u"\n\n\n");
    qsizetype at = blank_run_at(text, 0);
    if (at < 0)
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    while (at >= 0) {
        out += QStringView(text).sliced(from, at - from);
        out += three;
        from = at + 3;
        while (from < text.size() && text[from] == u'\n')
            ++from;
        at = blank_run_at(text, from);
    }
    out += QStringView(text).sliced(from);
    return out;
}

namespace {

wm_AttributedString summary_of(const QString &text, quint64 &max_loc, bool *stopped_inside = nullptr)
{
    wm_MarkdownExportSummary summary(13, 92, 216);
    summary.set_last_generate_loc(0);
    wm_AttributedString out = summary.export_content(wm_MarkdownExporter::without_long_blank_runs(text), true);
    max_loc = summary.last_generate_loc();
    if (stopped_inside)
        *stopped_inside = summary.stopped_inside();
    return out;
}

} // namespace

wm_AttributedString wm_MarkdownExporter::export_for_summary(const QString &text, quint64 &max_loc)
{
    return summary_of(text, max_loc);
}

std::optional<wm_AttributedString> wm_MarkdownExporter::export_for_summary_of_head(const QString &head,
                                                                                  quint64 &max_loc)
{
    // A table's flag holds the whole table, and a large one runs past any
    // head: read as it stands, the cut flag filled the card with its raw
    // text. The card tells of the table, as the whole summary does, and
    // stops there rather than reading megabytes to find what follows it.
    const qsizetype table_flag = head.lastIndexOf(QLatin1String("![tbl:"));
    const bool cut_inside_table = table_flag >= 0 && head.indexOf(u']', table_flag) < 0;
    const QString readable = cut_inside_table ? head.left(table_flag) : head;
    bool inside = false;
    quint64 loc = 0;
    wm_AttributedString out = summary_of(readable, loc, &inside);
    if (inside) {
        max_loc = loc;
        return out;
    }
    if (!cut_inside_table)
        return std::nullopt;
    out = summary_of(readable + QStringLiteral("[%1]").arg(wm_localized(QStringLiteral("flag_tbl"))), loc);
    max_loc = quint64(head.size());
    return out;
}

wm_AttributedString wm_MarkdownExporter::export_for_mindmap(const QString &text, const QColor &text_color,
                                                            bool check_para_type)
{
    wm_AttributedString out = thread_mindmap_export()->export_content(text, check_para_type);
    out.add_attribute(WM_ATTR_FOREGROUND, text_color, wm_Range(0, out.length()));
    return out;
}

wm_AttributedString wm_MarkdownExporter::scale_exported_contentor_mindmap(const wm_AttributedString &text,
                                                                          double scale)
{
    return thread_mindmap_export()->scale_exported_content(text, scale);
}
