// The info table of the store.
#include "store/wm_db_info.h"

#include <QJsonDocument>

#include <cmath>

void wm_DBInfo::save_info_on_queue(const QString &value, const QString &key)
{
    // Lookup and write in one submission, so two writers of the same new key
    // cannot both take the insert path.
    const QString v = value.isNull() ? QString("") : value;
    auto rows = query_on_queue(QStringLiteral("select key from info where key = ?"), {key});
    // The value it holds already is not written again: each write is a
    // commit that waits for the disk, and every start wrote one such before
    // the window's first frame.
    if (!rows.isEmpty())
        query_on_queue(QStringLiteral("update info set value = ? where key = ? and value is not ?"),
                       {v, key, v});
    else
        query_on_queue(QStringLiteral("insert into info (key, value) values (?, ?)"), {key, v});
}

void wm_DBInfo::save_info(const QString &value, const QString &key)
{
    if (is_open())
        m_db_thread->sync([&] { save_info_on_queue(value, key); });
}

void wm_DBInfo::save_info_async(const QString &value, const QString &key)
{
    // The store's destructor closes the connection in a job of this queue,
    // which runs after this one: this is still alive when it runs.
    if (is_open())
        m_db_thread->async([this, value, key] { save_info_on_queue(value, key); });
}

QString wm_DBInfo::info_on_queue(const QString &key)
{
    bool bad_utf8 = false;
    const wm_Rows rows = query_on_queue(QStringLiteral("select value from info where key = ?"), {key}, &bad_utf8);
    if (bad_utf8)
        return QString(); // a value that is not text reads as absent
    if (rows.isEmpty() || rows.first().isEmpty())
        return QString("");
    return rows.first().first();
}

QString wm_DBInfo::load_info(const QString &key)
{
    QString value("");
    if (is_open())
        m_db_thread->sync([&] { value = info_on_queue(key); });
    return value;
}

QHash<QString, QString> wm_DBInfo::load_infos(const QStringList &keys)
{
    QHash<QString, QString> values;
    if (is_open())
        m_db_thread->sync([&] {
            for (const QString &key : keys)
                values.insert(key, info_on_queue(key));
        });
    else
        for (const QString &key : keys)
            values.insert(key, QString(""));
    return values;
}

void wm_DBInfo::save_info_data(const QByteArray &data, const QString &key)
{
    QByteArray b64 = data.toBase64();
    QByteArray wrapped;
    wrapped.reserve(b64.size() + b64.size() / 32);
    for (qsizetype i = 0; i < b64.size(); i += 64) {
        if (i > 0)
            wrapped.append("\r\n");
        wrapped.append(b64.mid(i, 64));
    }
    save_info(QString::fromLatin1(wrapped), key);
}

std::optional<QByteArray> wm_DBInfo::load_info_data(const QString &key)
{
    QString text = load_info(key);
    if (text.isEmpty())
        return std::nullopt;
    QByteArray clean;
    clean.reserve(text.size());
    for (QChar c : text) {
        char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' ||
            u == '/' || u == '=')
            clean.append(char(u));
    }
    // Qt would accept unpadded input; a stored value is always whole quads.
    if (clean.size() % 4 != 0)
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(clean, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

namespace {

// QJsonDocument::fromVariant turns what JSON cannot hold into null or text
// without a word; a value that does not serialise must leave the stored one.
bool is_json_value(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::QString:
    case QMetaType::QStringList:
        return true;
    case QMetaType::Double:
    case QMetaType::Float:
        return std::isfinite(v.toDouble());
    case QMetaType::QVariantList:
        for (const QVariant &item : v.toList())
            if (!is_json_value(item))
                return false;
        return true;
    case QMetaType::QVariantMap:
        for (const QVariant &item : v.toMap())
            if (!is_json_value(item))
                return false;
        return true;
    case QMetaType::QVariantHash:
        for (const QVariant &item : v.toHash())
            if (!is_json_value(item))
                return false;
        return true;
    default:
        return false;
    }
}

} // namespace

void wm_DBInfo::save_info_array(const QVariant &value, const QString &key)
{
    const int type = value.typeId();
    const bool container = type == QMetaType::QVariantList || type == QMetaType::QStringList ||
                           type == QMetaType::QVariantMap || type == QMetaType::QVariantHash;
    if (!container || !is_json_value(value))
        return; // not a JSON array or object: keep the old value
    save_info_data(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Indented), key);
}

QVariant wm_DBInfo::load_info_array(const QString &key)
{
    auto data = load_info_data(key);
    if (!data)
        return {};
    QJsonParseError err;
    QJsonDocument doc = QJsonDocument::fromJson(*data, &err);
    if (err.error != QJsonParseError::NoError || doc.isNull())
        return {};
    return doc.toVariant();
}

void wm_DBInfo::clear_info()
{
    // The device's id, the installed version and the server it talks to
    // belong to the installation, not to the library.
    execute_sql(
        QStringLiteral("delete from info where key <> 'device_uuid' and key <> 'last_installed_ver' and "
                       "key <> 'server_host'"));
}
