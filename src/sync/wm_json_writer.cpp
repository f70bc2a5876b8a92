/*
 * Turns a variant tree into indented JSON text by appending to one byte buffer that is passed down
 * through the calls. The recursive writer picks a form by the variant's type id, and keys and
 * texts go through one escaping routine. Sheet version rows take a shorter path that builds each
 * entry from fixed text, so its layout must stay byte for byte in step with the general writer.
 */
#include "sync/wm_json_writer.h"

#include "store/wm_db_core.h"

#include <QVariantList>
#include <QVariantMap>

#include <cmath>

namespace {

void indent(QByteArray &out, int depth)
{
    out.append(QByteArray(depth * 4, ' '));
}

} // namespace

QByteArray wm_JsonWriter::pretty(const QVariant &value)
{
    QByteArray out;
    out.reserve(4096);
    write(out, value, 0);
    out.append('\n');
    return out;
}

QByteArray wm_JsonWriter::pretty_sheet_versions(const QList<QStringList> &rows)
{
    if (rows.isEmpty())
        return QByteArrayLiteral("[]\n");
    QByteArray out;
    // An entry's fixed text and separator take 78 bytes, leaving 32 for the id and both numbers;
    // the 4 covers the brackets and line ends. Longer rows only make the buffer grow.
    out.reserve(rows.size() * 110 + 4);
    out.append('[');
    // Before the first entry the buffer holds just the bracket, so a size of 1 selects the
    // separator without a comma.
    for (const QStringList &r : rows) {
        // The numbers as the store reads them.
        out.append(out.size() == 1 ? "\n" : ",\n");
        append_sheet_version(out, r.value(0), wm_DBCore::int_value(r.value(1)),
                             wm_DBCore::int_value(r.value(2)));
    }
    out.append("\n]\n");
    return out;
}

void wm_JsonWriter::append_sheet_version(QByteArray &out, const QString &guid, qint64 usn, qint64 content_usn)
{
    // The keys stand in alphabetical order because QVariantMap iterates sorted by key.
    out.append("    {\n        \"content_usn\": ");
    out.append(QByteArray::number(content_usn));
    out.append(",\n        \"local_id\": ");
    write_text(out, guid);
    out.append(",\n        \"usn\": ");
    out.append(QByteArray::number(usn));
    out.append("\n    }");
}

void wm_JsonWriter::write_text(QByteArray &out, const QString &text)
{
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        default:
            if (uchar(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", uchar(c));
                out.append(buf);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
}

void wm_JsonWriter::write(QByteArray &out, const QVariant &value, int depth)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        if (map.isEmpty()) {
            out.append("{}");
            return;
        }
        // The opening brace gets no indentation here, since the caller has already positioned it
        // after a key or indent.
        out.append("{\n");
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            indent(out, depth + 1);
            write_text(out, it.key());
            out.append(": ");
            write(out, it.value(), depth + 1);
            out.append(std::next(it) == map.cend() ? "\n" : ",\n");
        }
        indent(out, depth);
        out.append('}');
        return;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const QVariantList list = value.toList();
        if (list.isEmpty()) {
            out.append("[]");
            return;
        }
        out.append("[\n");
        for (qsizetype i = 0; i < list.size(); ++i) {
            indent(out, depth + 1);
            write(out, list.at(i), depth + 1);
            out.append(i + 1 == list.size() ? "\n" : ",\n");
        }
        indent(out, depth);
        out.append(']');
        return;
    }
    case QMetaType::Bool:
        out.append(value.toBool() ? "true" : "false");
        return;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        out.append(value.toByteArray());
        return;
    case QMetaType::Double:
    case QMetaType::Float: {
        // Whole numbers below 9e15 are exact in a double and fit qint64, so 3.0 gives 3. Others
        // get 17 digits, enough to read back the same double: 0.1 gives 0.10000000000000001. JSON
        // has no infinity or NaN, hence null.
        const double d = value.toDouble();
        if (!std::isfinite(d))
            out.append("null");
        else if (d == std::floor(d) && std::fabs(d) < 9e15)
            out.append(QByteArray::number(qint64(d)));
        else
            out.append(QByteArray::number(d, 'g', 17));
        return;
    }
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        out.append("null");
        return;
    default:
        // Plain strings arrive here too; a type without a text conversion yields "".
        write_text(out, value.toString());
    }
}
