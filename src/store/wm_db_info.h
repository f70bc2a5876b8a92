#pragma once

#include "store/wm_db_core.h"

#include <QHash>
#include <QStringList>

// The info table of the store: the library's own settings and state, one
// text value a key (data and JSON arrays as Base64 text).
class wm_DBInfo : public virtual wm_DBCore
{
  public:
    // The process-wide store (see wm_DB::shared_db), as its info.
    static std::shared_ptr<wm_DBInfo> shared_db();
    static std::shared_ptr<wm_DBInfo> shared_db_if_open();

    void save_info(const QString &value, const QString &key);
    // A save the caller does not wait for (state saved while the user works,
    // which must not wait behind a long write such as an import): it joins
    // the store's queue, so every read or write submitted after it, from any
    // thread, sees it, and an earlier save of the key never overwrites it.
    void save_info_async(const QString &value, const QString &key);
    void save_info_data(const QByteArray &data, const QString &key);
    void save_info_array(const QVariant &value, const QString &key);
    QString load_info(const QString &key);
    // The values of keys as load_info answers each, read in one trip to the
    // store's thread (a reading of many settings at once, as at a start).
    QHash<QString, QString> load_infos(const QStringList &keys);
    std::optional<QByteArray> load_info_data(const QString &key);
    QVariant load_info_array(const QString &key);
    void clear_info();

  protected:
    wm_DBInfo() = default;

  private:
    void save_info_on_queue(const QString &value, const QString &key);
    QString info_on_queue(const QString &key);
};
