#pragma once

#include <QByteArray>
#include <QVariant>

// Pretty-printed JSON (four-space indents, as the server's other clients
// write it) straight from variants, without building a QJsonDocument first:
// the sheet list of a large library goes out at every listing, and the
// document route costs more than the whole rest of the request. Maps, lists,
// texts, numbers, flags and null; anything else is written as a text.
class wm_JsonWriter
{
public:
    static QByteArray pretty(const QVariant &value);
    // pretty() of the list of {"content_usn", "local_id", "usn"} maps that
    // rows of (guid, version, content version) make, written from the rows
    // without building the maps.
    static QByteArray pretty_sheet_versions(const QList<QStringList> &rows);
    // One entry of that list as pretty() writes it inside the list: indented,
    // without the separator that follows it.
    static void append_sheet_version(QByteArray &out, const QString &guid, qint64 usn, qint64 content_usn);

private:
    static void write(QByteArray &out, const QVariant &value, int depth);
    static void write_text(QByteArray &out, const QString &text);
};
