#include "export/wm_exporter.h"

#include "export/wm_export_docx.h"
#include "export/wm_export_markdown.h"
#include "export/wm_export_pdf.h"
#include "export/wm_export_txt.h"
#include "library/wm_lumra_file.h"
#include "platform/wm_dispatch.h"

wm_Exporter *wm_Exporter::shared_exporter()
{
    static wm_Exporter *exporter = new wm_Exporter; // lives as long as the process
    return exporter;
}

std::unique_ptr<wm_Export> wm_Exporter::writer_for(const QString &format)
{
    if (format == QLatin1String("docx"))
        return std::make_unique<wm_ExportDocX>();
    if (format == QLatin1String("pdf"))
        return std::make_unique<wm_ExportPDF>();
    if (format == QLatin1String("md"))
        return std::make_unique<wm_ExportMarkdown>();
    if (format == QLatin1String("txt"))
        return std::make_unique<wm_ExportTXT>();
    return nullptr;
}

QString wm_Exporter::file_name_for(const QString &markdown, const QString &extension)
{
    return wm_LumraFile::file_name_for(markdown, extension);
}

qsizetype wm_Exporter::running_count() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return qsizetype(m_cur_exports.size());
}

void wm_Exporter::export_content(const QString &text, const QString &format, const QString &target, Done done)
{
    if (format == QLatin1String("pdf") && !wm_Dispatch::is_main_thread()) {
        wm_Dispatch::main_async([this, text, format, target, done] { export_content(text, format, target, done); });
        return;
    }
    std::unique_ptr<wm_Export> writer = writer_for(format);
    if (!writer) {
        if (done)
            wm_Dispatch::main_async([done, target] { done(false, target); });
        return;
    }
    wm_Export *w = writer.get();
    w->set_action_delegate(this);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_cur_exports.emplace(w, Running{std::move(writer), std::move(done)});
    }
    if (format == QLatin1String("pdf")) {
        // The PDF writer lives on the GUI thread (its print helper process
        // reports there), but its walk of the sheet (half a second for a
        // long one) runs on a worker: the window answers meanwhile. The
        // writer hands the page back to the GUI thread itself, and stays
        // alive until it reports.
        wm_Dispatch::global_async([w, text, target] { w->export_content(text, target, true); });
        return;
    }
    w->export_content(text, target, true);
}

void wm_Exporter::export_finished(wm_Export *writer, bool succ)
{
    Running run;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_cur_exports.find(writer);
        if (it == m_cur_exports.end())
            return;
        run = std::move(it->second);
        m_cur_exports.erase(it);
    }
    // The writer is still on the stack of its own export here: it goes with
    // the completion, on the GUI thread.
    auto shared = std::make_shared<Running>(std::move(run));
    wm_Dispatch::main_async([shared, succ] {
        if (shared->done)
            shared->done(succ, shared->writer->target_filepath());
        shared->writer.reset();
    });
}
