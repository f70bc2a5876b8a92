/*
 * Builds a history record from its six values, stored exactly as given: nothing is checked, and
 * the word count is not compared with the content.
 */
#include "store/wm_sheet_history.h"

wm_SheetHistory::wm_SheetHistory(const QString &guid, const QString &sheet_guid, const QString &content,
                                 qint64 word_count, const QDateTime &update_time, bool can_be_restored)
    : m_guid(guid), m_sheet_guid(sheet_guid), m_content(content), m_word_count(word_count),
      m_update_time(update_time), m_can_be_restored(can_be_restored)
{
}

wm_SheetHistoryPtr wm_SheetHistory::init_with_guid(const QString &guid, const QString &sheet_guid,
                                                   const QString &content, qint64 word_count,
                                                   const QDateTime &update_time, bool can_be_restored)
{
    // make_shared constructs the object from outside the class, so the constructor has to stay
    // public.
    return std::make_shared<wm_SheetHistory>(guid, sheet_guid, content, word_count, update_time,
                                             can_be_restored);
}
