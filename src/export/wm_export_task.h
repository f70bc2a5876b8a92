#pragma once

#include <QString>
#include <QStringList>

// One batch export: the sheets still to write into a folder, in order (the
// first is the next), in one format, one file per sheet or all merged into
// one; with the sheets that failed so far. A plain value, used on the GUI
// thread by the queue that works it off one sheet at a time.
class wm_ExportTask
{
public:
    wm_ExportTask(const QStringList &sheet_guids, const QString &target_path, const QString &task_target_path,
                  const QString &format, bool merged_export, const QString &merged_title = QString())
        : m_sheet_guids(sheet_guids), m_target_dir(target_path), m_task_target_dir(task_target_path),
          m_format(format), m_merged_title(merged_title), m_merged_export(merged_export)
    {
    }

    const QStringList &sheet_guids() const { return m_sheet_guids; }
    // The folder this task writes into.
    const QString &target_dir() const { return m_target_dir; }
    // The folder shown when the whole export ends (the one the user chose).
    const QString &task_target_dir() const { return m_task_target_dir; }
    const QString &format() const { return m_format; }
    const QStringList &failed_guids() const { return m_failed_guids; }
    bool merged_export() const { return m_merged_export; }
    // What the one file of a merged export is named after (a group's
    // title); empty: the title of the joined text.
    const QString &merged_title() const { return m_merged_title; }

    // Drops the first sheet (and any entries equal to it); true when none is left.
    bool sheet_done()
    {
        if (!m_sheet_guids.isEmpty())
            m_sheet_guids.removeAll(QString(m_sheet_guids.first()));
        return m_sheet_guids.isEmpty();
    }
    bool sheet_failed()
    {
        if (!m_sheet_guids.isEmpty())
            m_failed_guids << m_sheet_guids.first();
        return sheet_done();
    }
    void all_done() { m_sheet_guids.clear(); }
    void all_failed()
    {
        m_failed_guids << m_sheet_guids;
        all_done();
    }

private:
    QStringList m_sheet_guids;
    QString m_target_dir;
    QString m_task_target_dir;
    QString m_format;
    QString m_merged_title;
    QStringList m_failed_guids;
    bool m_merged_export = false;
};
