#pragma once

// How the sync state and merge code reads values: server fields arrive as
// JSON values (numbers, texts, null), row columns as texts.

#include "store/wm_db_core.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <utility>

namespace wm_db_sync {

// The integer part of d; nullopt when it has none that a signed 64-bit
// integer holds (NaN, infinities, |d| from 2^63 on): converting those is
// undefined, and on x86-64 gives the smallest integer.
inline std::optional<qint64> int_of_double(double d)
{
    if (!std::isfinite(d))
        return std::nullopt;
    const double whole = std::trunc(d);
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    if (whole < -kLimit || whole >= kLimit)
        return std::nullopt;
    return qint64(whole);
}

// The leading integer of a text ("" and text without digits read 0); a
// decimal fraction is cut off, as the server's numbers sometimes come as
// text. nullopt for a number no signed 64-bit integer holds.
inline std::optional<qint64> checked_int_of_text(const QString &text)
{
    QString t = text.trimmed();
    bool ok = false;
    qint64 v = t.toLongLong(&ok);
    if (ok)
        return v;
    double d = t.toDouble(&ok);
    if (ok)
        return int_of_double(d);
    qsizetype i = 0;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+')))
        ++i;
    const qsizetype digits = i;
    while (i < t.size() && t[i].isDigit())
        ++i;
    if (i == digits)
        return 0;
    v = t.left(i).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

// checked_int_of_text for the store's own columns, which hold what the store
// wrote: a text out of range reads 0.
inline qint64 int_of_text(const QString &text)
{
    return checked_int_of_text(text).value_or(0);
}

// An integer field of a server entry: a number or a decimal text; absent or
// null reads 0. nullopt for a value no signed 64-bit integer holds (1e300,
// a text of twenty digits, NaN): the entry is malformed, and a merge skips
// it rather than take a wrong version or rank.
inline std::optional<qint64> int_of(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return 0;
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return int_of_double(v.toDouble());
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return checked_int_of_text(v.toString());
    case QMetaType::ULongLong:
        if (v.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(v.toULongLong());
    default:
        return v.toLongLong();
    }
}

// Reads each named number field of a server entry into its target; false
// when one holds no signed 64-bit integer: the entry is malformed, and the
// targets are not all set.
inline bool read_numbers(const QVariantMap &entry,
                         std::initializer_list<std::pair<const char *, qint64 *>> fields)
{
    for (const auto &[key, target] : fields) {
        const std::optional<qint64> v = int_of(entry.value(QLatin1String(key)));
        if (!v)
            return false;
        *target = *v;
    }
    return true;
}

// A flag column as stored: true when its text reads as a non-zero number.
inline bool flag_of_text(const QString &text)
{
    return int_of_text(text) != 0;
}

// A text field; absent or null reads as the empty text.
inline QString text_of(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QString("");
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return v.toString();
}

// fav / pin of a server entry: absent when missing, null or empty; only a
// non-empty value is ever taken.
inline std::optional<QString> flag_field(const QVariantMap &entry, const QString &key)
{
    QString t = text_of(entry.value(key));
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

// A date text of the server in milliseconds; missing or unparseable: 0.
inline qint64 time_of(const QVariant &v)
{
    return wm_DBCore::ms_from_server_time(text_of(v));
}

} // namespace wm_db_sync

namespace wm_db_sync {

// Takes the server's fav and pin for a row that holds no unsent change
// (need_sync 0); row_fav/row_pin are the row's texts. With api_ver the same
// statement also records how the content is fetched. Answers whether a
// statement ran.
inline bool take_server_flags(wm_DBTxn &txn, const QString &guid, const QVariantMap &entry,
                              const QString &row_fav, const QString &row_pin, qint64 need_sync,
                              std::optional<qint64> api_ver = std::nullopt)
{
    if (need_sync != 0)
        return false;
    bool wrote = false;
    struct Flag
    {
        const char *key;
        const QString &row;
    };
    for (const Flag &f : {Flag{"fav", row_fav}, Flag{"pin", row_pin}}) {
        auto value = flag_field(entry, QLatin1String(f.key));
        if (!value || *value == f.row)
            continue;
        // The column name is one of two constants, never a server value.
        if (api_ver)
            txn.query_sql(QStringLiteral("UPDATE sheets set get_api_ver = ?, %1 = ? where guid = ?")
                              .arg(QLatin1String(f.key)),
                          {*api_ver, *value, guid});
        else
            txn.query_sql(QStringLiteral("UPDATE sheets set %1 = ? where guid = ?").arg(QLatin1String(f.key)),
                          {*value, guid});
        wrote = true;
    }
    return wrote;
}

} // namespace wm_db_sync
