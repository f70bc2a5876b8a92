#pragma once

#include "sync/wm_api_caller.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// How the endpoint methods read a reply's (code, msg, data).
namespace wm_api_reply {

inline bool is_success(qint64 code, const QString &msg)
{
    return code == 200 && msg == QStringLiteral("success");
}

// A transport failure that means the server could not be reached: a
// time-out or no connection (1001, 1009).
inline bool is_offline(qint64 code)
{
    return code == -1001 || code == -1009;
}

inline std::optional<QVariantList> as_list(const QVariant &data)
{
    if (data.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return data.toList();
}

inline std::optional<QVariantMap> as_map(const QVariant &data)
{
    if (data.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return data.toMap();
}

// A list whose entries are all maps (folder and sheet lists); nullopt otherwise.
inline std::optional<QVariantList> as_list_of_maps(const QVariant &data)
{
    std::optional<QVariantList> list = as_list(data);
    if (!list)
        return std::nullopt;
    for (const QVariant &v : *list) {
        if (v.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
    }
    return list;
}

// A text value of a reply: texts as they are, numbers as decimal text; ""
// for absent, null or anything else.
inline QString text_value(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (d == double(qint64(d)))
            return QString::number(qint64(d));
        return QString::number(d);
    }
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
        return v.toString();
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return QStringLiteral("");
    }
}

// An integer value: a number or a decimal text; 0 otherwise.
inline qint64 int_value(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Double:
        return qint64(v.toDouble());
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
        return v.toLongLong();
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::QString: {
        bool ok = false;
        const QString t = v.toString().trimmed();
        qint64 n = t.toLongLong(&ok);
        if (ok)
            return n;
        const double d = t.toDouble(&ok);
        return ok ? qint64(d) : 0;
    }
    default:
        return 0;
    }
}

// A reply whose data is a list of entries (folders, notices, files).
inline wm_APICompleteBlock list_reply(const wm_APICaller::ListBlock &complete_block)
{
    return [complete_block](qint64 code, const QString &msg, const QVariant &data) {
        if (!complete_block)
            return;
        const auto list = is_success(code, msg) ? as_list_of_maps(data) : std::nullopt;
        complete_block(list.has_value(), list.value_or(QVariantList()));
    };
}

} // namespace wm_api_reply
