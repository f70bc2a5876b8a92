#pragma once

#include "export/wm_export.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

// The one way to export a sheet's Markdown to a file of a named format:
// "docx", "pdf", "md" or "txt" (compared exactly). It picks the writer,
// runs it with the export footer on, keeps it alive while it works and
// calls the caller's completion on the GUI thread, later, with the real
// outcome and the target: once per call, with that call's own target. An
// unknown format completes with false.
//
// "md", "txt" and "docx" run synchronously on the calling thread, which may
// be any thread (the file exists when the call returns); "pdf" prints in a
// web view, so its writer is made on the GUI thread (a call from elsewhere
// is handed there), walks the sheet on a worker and prints back on the GUI
// thread: the call returns at once.
class wm_Exporter : public wm_ExportDelegate
{
public:
    using Done = std::function<void(bool succ, const QString &target)>;

    static wm_Exporter *shared_exporter();

    void export_content(const QString &text, const QString &format, const QString &target, Done done);
    void export_finished(wm_Export *writer, bool succ) override;

    // The file name an export of a sheet's Markdown proposes
    // (wm_LumraFile::file_name_for, which the archive shares).
    static QString file_name_for(const QString &markdown, const QString &extension);

    // A new writer for a format; null for an unknown one.
    static std::unique_ptr<wm_Export> writer_for(const QString &format);
    // Writers started and not finished yet.
    qsizetype running_count() const;

private:
    wm_Exporter() = default;

    struct Running
    {
        std::unique_ptr<wm_Export> writer;
        Done done;
    };
    mutable std::mutex m_lock;
    std::unordered_map<wm_Export *, Running> m_cur_exports;
};
