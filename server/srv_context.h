#pragma once

#include "srv_config.h"
#include "srv_db.h"

#include <QJsonObject>
#include <QString>

#include <functional>

// What every endpoint family of the stand-in shares: the configuration, the
// database (one connection, on the server's thread), the clock (injectable,
// so tests can let codes and tokens expire) and the log.
struct srv_Context
{
    srv_Config config;
    srv_Db db;
    std::function<qint64()> now_ms;
    std::function<void(const QString &)> log_sink; // empty: standard output

    QString path(const QString &relative) const;
    void log(const QString &line) const;

    // Takes the account's next sequence number: every change of a folder or
    // a sheet's metadata or content is numbered from this one counter.
    qint64 next_usn(const QString &user_id);

    // Times on the wire: "yyyy-MM-dd HH:mm:ss:SSSSSS" in local time; an
    // unreadable text gives nullopt.
    static QString wire_time(qint64 ms);
    static std::optional<qint64> parse_wire_time(const QString &text);
};
