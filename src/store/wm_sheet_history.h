/*
 * Holds one version of a sheet as values set at construction and read back through const
 * accessors, with shared pointers for passing it around.
 */
#pragma once

#include <QDateTime>
#include <QString>

#include <memory>

class wm_SheetHistory;
using wm_SheetHistoryPtr = std::shared_ptr<wm_SheetHistory>;

// One stored earlier version of a sheet's content. Immutable.
class wm_SheetHistory
{
  public:
    wm_SheetHistory(const QString &guid, const QString &sheet_guid, const QString &content, qint64 word_count,
                    const QDateTime &update_time, bool can_be_restored);

    static wm_SheetHistoryPtr init_with_guid(const QString &guid, const QString &sheet_guid,
                                             const QString &content, qint64 word_count,
                                             const QDateTime &update_time, bool can_be_restored);

    // The text and date accessors return references into the record, so the record must outlive
    // their use; copy the value to keep it longer.
    const QString &guid() const { return m_guid; }
    const QString &sheet_guid() const { return m_sheet_guid; }
    const QString &content() const { return m_content; }
    qint64 word_count() const { return m_word_count; }
    const QDateTime &update_time() const { return m_update_time; }
    bool can_be_restored() const { return m_can_be_restored; }

  private:
    QString m_guid;
    QString m_sheet_guid;
    QString m_content;
    // The constructor overrides this default and the one for m_can_be_restored.
    qint64 m_word_count = 0;
    QDateTime m_update_time;
    bool m_can_be_restored = false;
};
