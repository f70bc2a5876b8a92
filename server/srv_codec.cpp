// SHA1_Init and friends (deprecated in OpenSSL 3) keep PBKDF2 fast: see pbkdf2_sha1.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "srv_codec.h"

#include "platform/wm_zip.h"

#include <QCryptographicHash>
#include <QStringDecoder>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstring>
#include <zip.h>
#include <zlib.h>

namespace {

// A space is accepted because form decoding turns "+" into one; base64() changes it back before
// decoding.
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
    // Allows one percent and 4096 bytes over max_text for gzip, then grows by 4/3 for Base64; the
    // 8 covers the rounding and the last padded group. For 3000000 bytes: 3034096 / 3 * 4 + 8 =
    // 4045468.
    return (max_text + max_text / 100 + 4096) / 3 * 4 + 8;
}

} // namespace

// At most two "=" are taken off the end, and the full length must be a multiple of 4. "QQ=="
// passes, "QQ=" fails on its length, and "Q===" fails because the third "=" is left among the
// characters. Empty text passes, so callers that need content must test for it.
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

// An empty result means failure, since even empty input makes a gzip header and trailer.
QByteArray srv_Codec::gzip(const QByteArray &data)
{
    z_stream zs{};
    // 15 is the largest window, and adding 16 makes zlib write a gzip wrapper instead of its own.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound gives room for the worst case, so one deflate call with Z_FINISH can write
    // everything; any other outcome than Z_STREAM_END is a failure.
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

// Returns nothing for empty, damaged, cut-off or oversized input; too_big, when given, tells the
// last case from the others.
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
        // Checked after each piece, so out passes cap by at most one 64 KB buffer however far the
        // stream would expand.
        if (out.size() > cap) {
            inflateEnd(&zs);
            if (too_big)
                *too_big = true;
            return std::nullopt;
        }
        // A full buffer is no sign of the end, because inflate may still hold output; only with
        // room left over and no input is there nothing more to come.
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0)
            break; // the stream ends before its end mark
    }
    // Bytes after the end mark, a second gzip member included, also make the stream invalid.
    const bool whole = rc == Z_STREAM_END && zs.avail_in == 0;
    inflateEnd(&zs);
    if (!whole)
        return std::nullopt;
    return out;
}

std::optional<QString> srv_Codec::utf8(const QByteArray &bytes)
{
    // Stateless makes a character cut off at the end of bytes an error, instead of being held back
    // for a further call.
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

// Gives 64 hex digits: the MD5 of the inner digest's hex text, not of its 16 raw bytes, followed
// by that inner text. make_container and open_container both derive their password here, so a
// change would make existing containers unreadable.
QString srv_Codec::content_password(const QString &user_id)
{
    const QString inner = md5_hex(user_id.toUtf8());
    return md5_hex(inner.toLatin1()) + inner;
}

// Peels the layers in turn: Base64, zip with AES, Base64 again, gzip, UTF-8. The first layer that
// fails sets reason and ends the work; too_big marks the size failures.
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
        // Once opened, the archive owns src; if opening fails, src is still ours to free. The
        // source reads archive's bytes in place without taking them over, so archive must outlive
        // za.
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
        // st.valid tells which fields were filled in, so each is tested before its value is used.
        // The name belongs to the open archive and has to be compared before zip_close.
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
        // This tests only the declared size of the Base64 entry; the exact limit on the text is
        // kept by gunzip below.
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

namespace {

// PBKDF2-HMAC-SHA1 with the inner and outer hash states prepared once:
// through the generic interface each of the thousands of rounds costs a
// context set-up, which made one container take milliseconds.
void pbkdf2_sha1(const QByteArray &password, const unsigned char *salt, int salt_len, int rounds,
                 unsigned char *out, int out_len)
{
    // HMAC-SHA1 works with a 64-byte key: a shorter password is filled up with zeros, a longer one
    // is replaced by its 20-byte digest. The 64 characters of content_password fit exactly.
    unsigned char key[64] = {};
    if (password.size() > 64)
        SHA1(reinterpret_cast<const unsigned char *>(password.constData()), size_t(password.size()), key);
    else
        std::memcpy(key, password.constData(), size_t(password.size()));
    unsigned char ipad[64], opad[64];
    for (int i = 0; i < 64; ++i) {
        ipad[i] = key[i] ^ 0x36;
        opad[i] = key[i] ^ 0x5c;
    }
    SHA_CTX inner, outer;
    SHA1_Init(&inner);
    SHA1_Update(&inner, ipad, 64);
    SHA1_Init(&outer);
    SHA1_Update(&outer, opad, 64);
    // Each block gives 20 bytes and block numbers start at 1. For 66 bytes there are four blocks,
    // giving 20, 20, 20 and 6.
    for (int block = 1, done = 0; done < out_len; ++block) {
        const unsigned char index[4] = {quint8(block >> 24), quint8(block >> 16), quint8(block >> 8), quint8(block)};
        unsigned char u[20], t[20];
        // Copying the structure resumes from the state that has already taken in the pad, so the
        // pads are hashed once for the whole run and not in each round.
        SHA_CTX c = inner;
        SHA1_Update(&c, salt, size_t(salt_len));
        SHA1_Update(&c, index, 4);
        SHA1_Final(u, &c);
        c = outer;
        SHA1_Update(&c, u, 20);
        SHA1_Final(u, &c);
        std::memcpy(t, u, 20);
        // Starts at 1 because the first round, the one over salt and block number, is done above.
        // Each round hashes the previous u, and t gathers the XOR of them all.
        for (int r = 1; r < rounds; ++r) {
            c = inner;
            SHA1_Update(&c, u, 20);
            SHA1_Final(u, &c);
            c = outer;
            SHA1_Update(&c, u, 20);
            SHA1_Final(u, &c);
            for (int i = 0; i < 20; ++i)
                t[i] ^= u[i];
        }
        const int n = qMin(20, out_len - done);
        std::memcpy(out + done, t, size_t(n));
        done += n;
    }
}

// Zip numbers are little-endian: 0x9901 is written as the bytes 01 99.
void put16(QByteArray &b, quint16 v)
{
    b.append(char(v & 0xff)).append(char(v >> 8));
}

void put32(QByteArray &b, quint32 v)
{
    put16(b, quint16(v & 0xffff));
    put16(b, quint16(v >> 16));
}

} // namespace

// The reverse of open_container: text is gzipped, put in Base64, deflated, encrypted and wrapped
// as a zip, which is itself returned as Base64. A failure on the way gives an empty string.
QString srv_Codec::make_container(const QString &text, const QString &user_id)
{
    // One WinZip-AES entry (AE-1, AES-256, deflated), written here in memory.
    const QByteArray plain = gzip(text.toUtf8()).toBase64();
    QByteArray data(qsizetype(compressBound(uLong(plain.size())) + 64), Qt::Uninitialized);
    z_stream zs{};
    // Negative window bits give a raw deflate stream, the form a zip entry holds, with no zlib
    // header or checksum.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    zs.avail_in = uInt(plain.size());
    zs.next_out = reinterpret_cast<Bytef *>(data.data());
    zs.avail_out = uInt(data.size());
    const int rc = deflate(&zs, Z_FINISH);
    data.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        return {};

    // The salt must be new for each container. The counter starts at 1 every time, so only the
    // salt keeps two containers of one account from sharing a key stream.
    unsigned char salt[16];
    if (RAND_bytes(salt, sizeof salt) != 1)
        return {};
    // Bytes 0 to 31 are the AES key, 32 to 63 the HMAC key, and 64 and 65 the value that lets a
    // reader spot a wrong password early.
    unsigned char keys[66];
    pbkdf2_sha1(content_password(user_id).toLatin1(), salt, 16, 1000, keys, 66);
    // AES in counter mode, the counter a little-endian number from 1.
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, keys, nullptr) == 1;
    if (ok)
        EVP_CIPHER_CTX_set_padding(ctx, 0);
    unsigned char counter[16] = {}, stream[16];
    for (qsizetype pos = 0; ok && pos < data.size(); pos += 16) {
        // Adds one before use, so the first block is encrypted with 1. A byte that wraps to 0
        // carries into the next: 255 becomes 0, 1. OpenSSL's own counter mode counts from the
        // other end, hence the plain block cipher here.
        for (int i = 0; i < 16 && ++counter[i] == 0; ++i) {
        }
        int n = 0;
        ok = EVP_EncryptUpdate(ctx, stream, &n, counter, 16) == 1 && n == 16;
        // The last block may be short; only as many stream bytes are used as there is data.
        for (qsizetype i = 0; ok && i < 16 && pos + i < data.size(); ++i)
            data[pos + i] = char(quint8(data.at(pos + i)) ^ stream[i]);
    }
    EVP_CIPHER_CTX_free(ctx);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int mac_len = 0;
    // The HMAC covers the data after encryption, so this has to follow the loop.
    if (!ok || !HMAC(EVP_sha1(), keys + 32, 32, reinterpret_cast<const unsigned char *>(data.constData()),
                     size_t(data.size()), mac, &mac_len))
        return {};

    const QByteArray name = "content";
    // Checksum and size in the headers describe plain, the Base64 text before deflating, since
    // that is the entry's content.
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(plain.constData()), uInt(plain.size())));
    // Salt, password check, data and the shortened HMAC: 100 bytes of data are stored as 128.
    const quint32 stored = quint32(16 + 2 + data.size() + 10);
    QByteArray extra;
    put16(extra, 0x9901); // AES extra field
    // Length of what follows: version 2, "AE" 2, key strength 1 and real method 2 bytes.
    put16(extra, 7);
    put16(extra, 1); // AE-1: the CRC is kept
    extra.append("AE");
    extra.append(char(3)); // AES-256
    put16(extra, Z_DEFLATED);
    // The local and the central header share this run of fields, so one writer keeps the two
    // alike.
    const auto header_fields = [&](QByteArray &b) {
        put16(b, 51);   // version needed
        put16(b, 1);    // encrypted
        put16(b, 99);   // AES
        put16(b, 0);    // time
        put16(b, 0x21); // 1980-01-01
        put32(b, crc);
        put32(b, stored);
        put32(b, quint32(plain.size()));
        put16(b, quint16(name.size()));
        put16(b, quint16(extra.size()));
    };
    QByteArray zip;
    put32(zip, 0x04034b50);
    header_fields(zip);
    zip += name + extra;
    zip.append(reinterpret_cast<const char *>(salt), 16);
    zip.append(reinterpret_cast<const char *>(keys + 64), 2);
    zip += data;
    // The format keeps only the first 10 of the 20 HMAC bytes.
    zip.append(reinterpret_cast<const char *>(mac), 10);
    // Taken before the central directory is written, as the end record needs its start and its
    // length.
    const quint32 central_at = quint32(zip.size());
    put32(zip, 0x02014b50);
    put16(zip, 51); // made by
    header_fields(zip);
    put16(zip, 0);  // comment
    put16(zip, 0);  // disk
    put16(zip, 0);  // internal attributes
    put32(zip, 0);  // external attributes
    put32(zip, 0);  // local header at 0
    zip += name + extra;
    const quint32 central_size = quint32(zip.size()) - central_at;
    // End record: disk numbers 0, one entry on this disk and in all, size and start of the
    // directory, no comment.
    put32(zip, 0x06054b50);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, 1);
    put16(zip, 1);
    put32(zip, central_size);
    put32(zip, central_at);
    put16(zip, 0);
    return QString::fromLatin1(zip.toBase64());
}

QString srv_Codec::gzip_base64(const QString &text)
{
    return QString::fromLatin1(gzip(text.toUtf8()).toBase64());
}

// Gives two hex digits a byte, so 16 bytes make 32 characters. Without random bytes the process
// stops, so a caller never gets a predictable value.
QString srv_Codec::random_hex(int bytes)
{
    QByteArray b(bytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(b.data()), bytes) != 1)
        qFatal("no random bytes");
    return QString::fromLatin1(b.toHex());
}
