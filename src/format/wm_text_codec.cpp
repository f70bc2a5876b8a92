/*
 * Converts text to and from Base64, plain or gzip-compressed, and strips invisible characters from
 * it. Encoding goes through UTF-8 bytes; both decoders end in one strict UTF-8 check. Failure
 * comes back as an empty string, so a caller cannot tell it from text that was really empty.
 */
#include "format/wm_text_codec.h"

#include <QByteArray>
#include <QStringDecoder>

#include <zlib.h>

static QString strict_utf8(const QByteArray &bytes, bool *ok)
{
    // Stateless makes a sequence cut off at the end an error instead of a state kept for a next
    // call.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs on assignment to a QString, so hasError() means something only after
    // this line.
    QString s = dec.decode(bytes);
    *ok = !dec.hasError();
    return s;
}

QString wm_TextCodec::base64_decode(const QString &text)
{
    if (text.isEmpty())
        return QString();
    auto res = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!res)
        return QString();
    bool ok = false;
    QString s = strict_utf8(res.decoded, &ok);
    return ok ? s : QString();
}

QString wm_TextCodec::base64_encode(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString wm_TextCodec::gzip_base64(const QString &text)
{
    QByteArray in = text.toUtf8();
    z_stream zs{};
    // 31 is 15 + 16: the largest window, with a gzip header and trailer instead of zlib's.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QString();
    QByteArray out;
    out.resize(qsizetype(deflateBound(&zs, uLong(in.size()))) + 32);
    zs.next_in = reinterpret_cast<Bytef *>(in.data());
    zs.avail_in = uInt(in.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    int rc = deflate(&zs, Z_FINISH);
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        return QString();
    return QString::fromLatin1(out.toBase64());
}

QString wm_TextCodec::gunzip_base64(const QString &text)
{
    QString t = text;
    // fromBase64 skips foreign characters, so a blank left in would lose six bits and shift all
    // that follow.
    t.replace(QLatin1Char(' '), QLatin1Char('+'));
    QByteArray bytes = QByteArray::fromBase64(t.toLatin1());
    if (bytes.size() < 2 || uchar(bytes[0]) != 0x1f || uchar(bytes[1]) != 0x8b)
        return QString();
    z_stream zs{};
    if (inflateInit2(&zs, 47) != Z_OK)
        return QString();
    zs.next_in = reinterpret_cast<Bytef *>(bytes.data());
    zs.avail_in = uInt(bytes.size());
    QByteArray out;
    char buf[16384];
    int rc = Z_OK;
    // Cut-off input ends the loop too: with nothing left to read, inflate returns Z_BUF_ERROR.
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef *>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buf, qsizetype(sizeof buf - zs.avail_out));
        if (rc == Z_BUF_ERROR && zs.avail_in == 0)
            break;
    }
    inflateEnd(&zs);
    // A cut or damaged stream yields nothing rather than a half table.
    if (rc != Z_STREAM_END)
        return QString();
    bool ok = false;
    QString s = strict_utf8(out, &ok);
    return ok ? s : QString();
}

QString wm_TextCodec::remove_zero_width_char(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        ushort u = c.unicode();
        // U+FFFC is a symbol by category, so the test below would let it through.
        if (u == 0xFFFC)
            continue;
        auto cat = c.category();
        if (cat == QChar::Other_Control || cat == QChar::Other_Format) {
            bool keep = (u >= 0x09 && u <= 0x0D) || u == 0x85 || u == 0x200C || u == 0x200D;
            if (!keep)
                continue;
        }
        out += c;
    }
    return out;
}
