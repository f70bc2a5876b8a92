#pragma once

#include "platform/wm_attributed_string.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <mutex>
#include <optional>

class wm_MarkdownExportDoc;
class wm_MarkdownExportMindMap;

// The one door to the structure parser. Document and mind-map parsers are
// kept per thread and reused (any thread may parse); title and summary
// parsers are made per call. The mind-map parsers follow the editor font:
// a font change bumps a generation and each thread rebuilds its parser at
// its next request.
class wm_MarkdownExporter
{
public:
    static wm_MarkdownExporter *shared_exporter();

    // The document form (check_para_type on).
    wm_AttributedString export_for_doc(const QString &text);
    // Plain title text of the trimmed text; callers take string().
    wm_AttributedString export_for_title(const QString &text);
    // The list summary sized for a sheets-list cell; max_loc receives 0 when
    // the whole text fitted, else the character count where it stopped.
    wm_AttributedString export_for_summary(const QString &text, quint64 &max_loc);
    // The same summary of a text that begins with head, made from head alone
    // (a large sheet's summary reads its first lines only); nullopt when
    // the summary reads past head. A head cut inside a table's flag ends
    // its summary with the table's placeholder.
    std::optional<wm_AttributedString> export_for_summary_of_head(const QString &head, quint64 &max_loc);
    // The text with each run of more than two blank lines cut to two: such
    // a run's lines from the third on are paragraphs of no words, which
    // readers that look for words or the first lines parse one by one. The
    // text is returned as it is where it has no such run.
    static QString without_long_blank_runs(const QString &text);
    // Node text of the mind map, the colour over all of it.
    wm_AttributedString export_for_mindmap(const QString &text, const QColor &text_color, bool check_para_type);
    wm_AttributedString scale_exported_contentor_mindmap(const wm_AttributedString &text, double scale);

    // The set of fonts the mind-map parsers use: it changes when the
    // editor font's notice arrives, so measurements kept across maps are
    // keyed on it.
    qint64 mindmap_fonts_generation();

    wm_MarkdownExportDoc *thread_doc_export();
    wm_MarkdownExportMindMap *thread_mindmap_export();

    // Observer of the editor font setting.
    void nc_options_linewidth_refreshed();

private:
    wm_MarkdownExporter();

    std::recursive_mutex m_lock;
    qint64 m_mindmap_export_generation = 0;
    QObject m_observer_owner;
};
