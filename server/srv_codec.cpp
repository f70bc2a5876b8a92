#include "srv_codec.h"

#include "platform/wm_zip.h"

#include <QCryptographicHash>
#include <QStringDecoder>

#include <openssl/rand.h>
#include <zip.h>
#include <zlib.h>

namespace {

bool base64_char(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/' ||
           u == ' ';
}

// What the container's one entry may declare: the Base64 of a gzip stream of
// at most max_text bytes (gzip adds a little to incompressible data).
qint64 entry_cap(qint64 max_text)
{
    return (max_text + max_text / 100 + 4096) / 3 * 4 + 8;
}

} // namespace

bool srv_Codec::is_base64_text(QStringView text)
{
    qsizetype n = text.size();
    int pad = 0;
    while (n > 0 && text.at(n - 1) == QLatin1Char('=') && pad < 2) {
        --n;
        ++pad;
    }
    if ((n + pad) % 4 != 0)
        return false;
    for (qsizetype i = 0; i < n; ++i)
        if (!base64_char(text.at(i)))
            return false;
    return true;
}

std::optional<QByteArray> srv_Codec::base64(const QString &text)
{
    if (!is_base64_text(text))
        return std::nullopt;
    QByteArray latin = text.toLatin1();
    latin.replace(' ', '+');
    auto r = QByteArray::fromBase64Encoding(latin, QByteArray::AbortOnBase64DecodingErrors);
    if (!r)
        return std::nullopt;
    return *r;
}

QByteArray srv_Codec::gzip(const QByteArray &data)
{
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(qsizetype(deflateBound(&zs, uLong(data.size())) + 32), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return rc == Z_STREAM_END ? out : QByteArray();
}

std::optional<QByteArray> srv_Codec::gunzip(const QByteArray &data, qint64 cap, bool *too_big)
{
    if (too_big)
        *too_big = false;
    z_stream zs{};
    if (data.isEmpty() || inflateInit2(&zs, 15 + 16) != Z_OK)
        return std::nullopt;
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    QByteArray out;
    char buf[65536];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef *>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        out.append(buf, qsizetype(sizeof buf - zs.avail_out));
        if (out.size() > cap) {
            inflateEnd(&zs);
            if (too_big)
                *too_big = true;
            return std::nullopt;
        }
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0)
            break; // the stream ends before its end mark
    }
    const bool whole = rc == Z_STREAM_END && zs.avail_in == 0;
    inflateEnd(&zs);
    if (!whole)
        return std::nullopt;
    return out;
}

std::optional<QString> srv_Codec::utf8(const QByteArray &bytes)
{
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = dec.decode(bytes);
    if (dec.hasError())
        return std::nullopt;
    return s;
}

QString srv_Codec::md5_hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString srv_Codec::sha256_hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString srv_Codec::content_password(const QString &user_id)
{
    const QString inner = md5_hex(user_id.toUtf8());
    return md5_hex(inner.toLatin1()) + inner;
}

srv_Codec::Opened srv_Codec::open_container(const QString &zip_content, const QString &user_id, qint64 max_text)
{
    Opened r;
    const auto archive = base64(zip_content);
    if (!archive || archive->isEmpty()) {
        r.reason = QStringLiteral("zip_content is not Base64");
        return r;
    }
    // Look at the one entry before anything is inflated: its name, that it
    // is encrypted, and the size it declares (which bounds the inflation).
    {
        zip_error_t err;
        zip_error_init(&err);
        zip_source_t *src = zip_source_buffer_create(archive->constData(), zip_uint64_t(archive->size()), 0, &err);
        zip_t *za = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err) : nullptr;
        if (!za && src)
            zip_source_free(src);
        zip_error_fini(&err);
        if (!za) {
            r.reason = QStringLiteral("zip_content is not a zip archive");
            return r;
        }
        zip_stat_t st;
        zip_stat_init(&st);
        const bool one = zip_get_num_entries(za, 0) == 1 && zip_stat_index(za, 0, 0, &st) == 0 &&
                         (st.valid & ZIP_STAT_NAME) && qstrcmp(st.name, "content") == 0;
        const bool encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
        const bool sized = (st.valid & ZIP_STAT_SIZE);
        const zip_uint64_t size = st.size;
        zip_close(za);
        if (!one || !encrypted || !sized) {
            r.reason = QStringLiteral("the archive must hold one encrypted entry \"content\"");
            return r;
        }
        if (qint64(size) > entry_cap(max_text)) {
            r.too_big = true;
            r.reason = QStringLiteral("sheet too big");
            return r;
        }
    }
    const auto entry = wm_Zip::read_entry(*archive, QStringLiteral("content"), content_password(user_id));
    if (!entry) {
        r.reason = QStringLiteral("the container does not open with this account's password");
        return r;
    }
    const auto gz = base64(QString::fromLatin1(*entry));
    if (!gz) {
        r.reason = QStringLiteral("the container's entry is not Base64");
        return r;
    }
    bool too_big = false;
    const auto plain = gunzip(*gz, max_text, &too_big);
    if (!plain) {
        r.too_big = too_big;
        r.reason = too_big ? QStringLiteral("sheet too big") : QStringLiteral("the container's entry is not gzip");
        return r;
    }
    const auto text = utf8(*plain);
    if (!text) {
        r.reason = QStringLiteral("the sheet text is not UTF-8");
        return r;
    }
    r.ok = true;
    r.text = *text;
    return r;
}

QString srv_Codec::make_container(const QString &text, const QString &user_id)
{
    // Written in memory: a temporary file per sheet costs more than the rest.
    const QByteArray entry = gzip(text.toUtf8()).toBase64();
    const QByteArray password = content_password(user_id).toLatin1();
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t *out = zip_source_buffer_create(nullptr, 0, 0, &err);
    zip_error_fini(&err);
    if (!out)
        return {};
    zip_source_keep(out);
    zip_error_init(&err);
    zip_t *za = zip_open_from_source(out, ZIP_TRUNCATE, &err);
    zip_error_fini(&err);
    bool ok = za != nullptr;
    if (ok) {
        zip_source_t *data = zip_source_buffer(za, entry.constData(), zip_uint64_t(entry.size()), 0);
        const zip_int64_t idx = data ? zip_file_add(za, "content", data, ZIP_FL_ENC_UTF_8) : -1;
        if (idx < 0 && data)
            zip_source_free(data);
        ok = idx >= 0 && zip_set_file_compression(za, zip_uint64_t(idx), ZIP_CM_DEFLATE, 0) == 0 &&
             zip_file_set_encryption(za, zip_uint64_t(idx), ZIP_EM_AES_256, password.constData()) == 0;
        if (ok)
            ok = zip_close(za) == 0;
        else
            zip_discard(za);
    }
    QByteArray archive;
    if (ok && zip_source_open(out) == 0) {
        zip_source_seek(out, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(out);
        zip_source_seek(out, 0, SEEK_SET);
        if (size > 0) {
            archive.resize(qsizetype(size));
            if (zip_source_read(out, archive.data(), zip_uint64_t(size)) != size)
                archive.clear();
        }
        zip_source_close(out);
    }
    zip_source_free(out);
    return QString::fromLatin1(archive.toBase64());
}

QString srv_Codec::gzip_base64(const QString &text)
{
    return QString::fromLatin1(gzip(text.toUtf8()).toBase64());
}

QString srv_Codec::random_hex(int bytes)
{
    QByteArray b(bytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(b.data()), bytes) != 1)
        qFatal("no random bytes");
    return QString::fromLatin1(b.toHex());
}
