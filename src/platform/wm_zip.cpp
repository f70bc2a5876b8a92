#include "platform/wm_zip.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <zip.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

namespace {

// ---- WinZip-AES entries ---------------------------------------------------
//
// libzip 1.7.3 cannot read every WinZip-AES entry other writers make: it takes
// an AE-2 entry of 20 bytes or more to carry a CRC, while AE-2 writers (7-Zip
// among them) leave the CRC field 0 as the format asks, so the read ends in a
// CRC error; and it refuses raw reads of stored encrypted entries, so its
// decryption cannot be paired with our own inflate either. Encrypted AES
// entries are therefore located through the archive's central directory and
// decrypted here; libzip still lists the entries and reads everything else.

constexpr quint16 kAesMethod = 99;
constexpr quint16 kAesExtraId = 0x9901;
constexpr quint16 kZip64ExtraId = 0x0001;
constexpr int kAesMacSize = 10;
constexpr int kAesPasswordCheckSize = 2;
constexpr int kAesIterations = 1000;
// No entry of ours comes near this; bigger claims are refused before any
// buffer is sized from them.
constexpr quint64 kMaxEntrySize = quint64(1) << 30;

struct CentralEntry
{
    QByteArray raw_name;
    quint16 method = 0;
    quint32 crc = 0;
    quint64 comp_size = 0;
    quint64 uncomp_size = 0;
    quint64 local_offset = 0;
    int aes_version = 0;  // 1 (AE-1, CRC kept) or 2 (AE-2, no CRC); 0 without the AES field
    int aes_strength = 0; // 1, 2, 3: AES-128, -192, -256
    quint16 aes_method = 0; // the compression under the encryption
};

// Bounds-checked little-endian reads of untrusted archive bytes.
class LeReader
{
public:
    explicit LeReader(const QByteArray &bytes) : m_bytes(bytes) {}
    bool has(quint64 pos, quint64 n) const { return pos <= quint64(m_bytes.size()) && n <= quint64(m_bytes.size()) - pos; }
    quint64 get(quint64 pos, int n, bool *ok) const
    {
        if (!has(pos, quint64(n))) {
            *ok = false;
            return 0;
        }
        quint64 v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = (v << 8) | quint8(m_bytes.at(qsizetype(pos) + i));
        return v;
    }

private:
    const QByteArray &m_bytes;
};

// Fills the facts of one central record's extra fields (zip64 sizes, AES).
bool read_central_extras(const QByteArray &zip, quint64 pos, quint64 len, CentralEntry *e)
{
    const LeReader r(zip);
    bool ok = true;
    const quint64 end = pos + len;
    while (ok && pos + 4 <= end) {
        const quint16 id = quint16(r.get(pos, 2, &ok));
        const quint64 size = r.get(pos + 2, 2, &ok);
        const quint64 data = pos + 4;
        if (!ok || data + size > end)
            return false;
        if (id == kZip64ExtraId) {
            quint64 at = data;
            auto take = [&](quint64 *field) {
                if (*field != 0xFFFFFFFFu)
                    return;
                *field = at + 8 <= data + size ? r.get(at, 8, &ok) : (ok = false, 0);
                at += 8;
            };
            take(&e->uncomp_size);
            take(&e->comp_size);
            take(&e->local_offset);
        } else if (id == kAesExtraId) {
            if (size != 7 || zip.mid(qsizetype(data) + 2, 2) != "AE")
                return false;
            e->aes_version = int(r.get(data, 2, &ok));
            e->aes_strength = int(r.get(data + 4, 1, &ok));
            e->aes_method = quint16(r.get(data + 5, 2, &ok));
        }
        pos = data + size;
    }
    return ok;
}

// The central directory of an in-memory archive, in directory order (the
// order of libzip's indexes); nullopt when it cannot be found or read.
std::optional<QList<CentralEntry>> read_central_directory(const QByteArray &zip)
{
    const LeReader r(zip);
    bool ok = true;
    const qint64 size = zip.size();
    qint64 eocd = -1;
    for (qint64 pos = size - 22; pos >= 0 && pos >= size - 22 - 65535; --pos) {
        if (r.get(quint64(pos), 4, &ok) == 0x06054b50u) {
            eocd = pos;
            break;
        }
    }
    if (eocd < 0)
        return std::nullopt;
    quint64 count = r.get(quint64(eocd) + 10, 2, &ok);
    quint64 cd_offset = r.get(quint64(eocd) + 16, 4, &ok);
    if (count == 0xFFFF || cd_offset == 0xFFFFFFFFu) {
        // zip64: the locator just before the record points at the zip64 record.
        if (eocd < 20 || r.get(quint64(eocd) - 20, 4, &ok) != 0x07064b50u)
            return std::nullopt;
        const quint64 rec = r.get(quint64(eocd) - 12, 8, &ok);
        if (!ok || r.get(rec, 4, &ok) != 0x06064b50u)
            return std::nullopt;
        count = r.get(rec + 32, 8, &ok);
        cd_offset = r.get(rec + 48, 8, &ok);
    }
    if (!ok || count > quint64(size) / 46)
        return std::nullopt;
    QList<CentralEntry> entries;
    quint64 pos = cd_offset;
    for (quint64 i = 0; i < count; ++i) {
        if (r.get(pos, 4, &ok) != 0x02014b50u || !ok)
            return std::nullopt;
        CentralEntry e;
        e.method = quint16(r.get(pos + 10, 2, &ok));
        e.crc = quint32(r.get(pos + 16, 4, &ok));
        e.comp_size = r.get(pos + 20, 4, &ok);
        e.uncomp_size = r.get(pos + 24, 4, &ok);
        const quint64 name_len = r.get(pos + 28, 2, &ok);
        const quint64 extra_len = r.get(pos + 30, 2, &ok);
        const quint64 comment_len = r.get(pos + 32, 2, &ok);
        e.local_offset = r.get(pos + 42, 4, &ok);
        if (!ok || !r.has(pos + 46, name_len + extra_len + comment_len))
            return std::nullopt;
        e.raw_name = zip.mid(qsizetype(pos + 46), qsizetype(name_len));
        if (!read_central_extras(zip, pos + 46 + name_len, extra_len, &e))
            return std::nullopt;
        entries.append(e);
        pos += 46 + name_len + extra_len + comment_len;
    }
    return entries;
}

// The stored (compressed, encrypted) bytes of an entry, found through its
// local header; nullopt when they lie outside the archive.
std::optional<QByteArray> stored_bytes(const QByteArray &zip, const CentralEntry &e)
{
    const LeReader r(zip);
    bool ok = true;
    if (r.get(e.local_offset, 4, &ok) != 0x04034b50u || !ok)
        return std::nullopt;
    const quint64 start = e.local_offset + 30 + r.get(e.local_offset + 26, 2, &ok) + r.get(e.local_offset + 28, 2, &ok);
    if (!ok || e.comp_size > kMaxEntrySize || !r.has(start, e.comp_size))
        return std::nullopt;
    return zip.mid(qsizetype(start), qsizetype(e.comp_size));
}

// AES-CTR as WinZip-AES uses it: a 16-byte little-endian counter starting at
// 1 (OpenSSL's CTR mode counts big-endian, so the key stream is made here).
bool aes_ctr_le(const QByteArray &key, QByteArray *data)
{
    const EVP_CIPHER *cipher = key.size() == 16 ? EVP_aes_128_ecb()
                               : key.size() == 24 ? EVP_aes_192_ecb()
                                                  : EVP_aes_256_ecb();
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                                   nullptr) != 1)
        return false;
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    unsigned char counter[16] = {};
    constexpr int kChunkBlocks = 4096;
    QByteArray counters(kChunkBlocks * 16, Qt::Uninitialized);
    QByteArray stream(kChunkBlocks * 16 + 16, Qt::Uninitialized);
    auto *bytes = reinterpret_cast<unsigned char *>(data->data());
    const qsizetype total = data->size();
    for (qsizetype done = 0; done < total;) {
        const qsizetype n = std::min<qsizetype>(total - done, kChunkBlocks * 16);
        const int blocks = int((n + 15) / 16);
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < 16 && ++counter[i] == 0; ++i) {
            }
            std::memcpy(counters.data() + b * 16, counter, 16);
        }
        int out_len = 0;
        if (EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(stream.data()), &out_len,
                              reinterpret_cast<const unsigned char *>(counters.constData()), blocks * 16) != 1 ||
            out_len != blocks * 16)
            return false;
        for (qsizetype i = 0; i < n; ++i)
            bytes[done + i] ^= quint8(stream.at(i));
        done += n;
    }
    return true;
}

// Raw deflate data inflated to exactly expected bytes; nullopt otherwise.
// The output never grows past expected: a stream that has more sets overran.
std::optional<QByteArray> inflate_raw(const QByteArray &in, quint64 expected, quint64 cap, bool *overran)
{
    if (expected > cap || expected > kMaxEntrySize)
        return std::nullopt;
    QByteArray out(qsizetype(expected), Qt::Uninitialized);
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
        return std::nullopt;
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    zs.avail_in = uInt(in.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = inflate(&zs, Z_FINISH);
    const bool ok = rc == Z_STREAM_END && zs.total_out == expected;
    if (!ok && zs.avail_out == 0 && rc == Z_BUF_ERROR)
        *overran = true; // the output is full and the stream goes on
    inflateEnd(&zs);
    if (!ok)
        return std::nullopt;
    return out;
}

// Decrypts and unpacks one WinZip-AES entry. The authentication code is
// checked over the whole encrypted data before any of it is decrypted, so a
// changed byte never reaches the caller.
std::optional<QByteArray> read_winzip_aes(const QByteArray &zip, const CentralEntry &e, const QByteArray &password,
                                          quint64 cap, bool *overran)
{
    if (e.method != kAesMethod || (e.aes_version != 1 && e.aes_version != 2) || e.aes_strength < 1 ||
        e.aes_strength > 3 || password.isEmpty() || e.uncomp_size > cap)
        return std::nullopt;
    const int key_len = 8 + 8 * e.aes_strength;
    const int salt_len = key_len / 2;
    const auto stored = stored_bytes(zip, e);
    if (!stored || stored->size() < salt_len + kAesPasswordCheckSize + kAesMacSize)
        return std::nullopt;
    const QByteArray salt = stored->left(salt_len);
    const QByteArray check = stored->mid(salt_len, kAesPasswordCheckSize);
    QByteArray data = stored->mid(salt_len + kAesPasswordCheckSize,
                                  stored->size() - salt_len - kAesPasswordCheckSize - kAesMacSize);
    const QByteArray mac = stored->right(kAesMacSize);

    QByteArray keys(2 * key_len + kAesPasswordCheckSize, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC_SHA1(password.constData(), int(password.size()),
                               reinterpret_cast<const unsigned char *>(salt.constData()), salt_len, kAesIterations,
                               int(keys.size()), reinterpret_cast<unsigned char *>(keys.data())) != 1)
        return std::nullopt;
    if (CRYPTO_memcmp(keys.constData() + 2 * key_len, check.constData(), kAesPasswordCheckSize) != 0)
        return std::nullopt; // wrong password

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_len = 0;
    if (!HMAC(EVP_sha1(), keys.constData() + key_len, key_len, reinterpret_cast<const unsigned char *>(data.constData()),
              size_t(data.size()), digest, &digest_len) ||
        digest_len < unsigned(kAesMacSize) || CRYPTO_memcmp(digest, mac.constData(), kAesMacSize) != 0)
        return std::nullopt;

    if (!aes_ctr_le(keys.left(key_len), &data))
        return std::nullopt;
    std::optional<QByteArray> plain;
    if (e.aes_method == 0 && quint64(data.size()) == e.uncomp_size)
        plain = data;
    else if (e.aes_method == Z_DEFLATED)
        plain = inflate_raw(data, e.uncomp_size, cap, overran);
    if (!plain)
        return std::nullopt;
    // AE-1 keeps the CRC of the plain text; AE-2 leaves it out on purpose.
    if (e.aes_version == 1 &&
        crc32(0, reinterpret_cast<const Bytef *>(plain->constData()), uInt(plain->size())) != e.crc)
        return std::nullopt;
    return plain;
}

bool is_aes(zip_uint16_t encryption_method)
{
    return encryption_method == ZIP_EM_AES_128 || encryption_method == ZIP_EM_AES_192 ||
           encryption_method == ZIP_EM_AES_256;
}

// ---- libzip ---------------------------------------------------------------

// Opens an in-memory archive read-only; the caller closes it. libzip keeps
// its own reference to the source, so the bytes must outlive the handle.
zip_t *open_memory(const QByteArray &archive)
{
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t *src = zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()), 0, &err);
    if (!src) {
        zip_error_fini(&err);
        return nullptr;
    }
    zip_t *za = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!za)
        zip_source_free(src);
    zip_error_fini(&err);
    return za;
}

// Reads an entry no further than its declared size (and cap): libzip
// inflates for as long as the stream goes on and checks the size only at its
// end, so a few kilobytes declaring a small file could otherwise fill memory.
// Past the declared size one more byte is asked for, so a sound entry still
// reaches its end, where libzip checks its CRC; a byte more sets overran.
std::optional<QByteArray> read_with_libzip(zip_t *za, zip_uint64_t index, const zip_stat_t &st,
                                           const QString &password, quint64 cap, bool *overran)
{
    if (!(st.valid & ZIP_STAT_SIZE) || st.size > cap || st.size > kMaxEntrySize)
        return std::nullopt;
    const QByteArray pw = password.toUtf8();
    zip_file_t *zf = password.isEmpty() ? zip_fopen_index(za, index, 0)
                                        : zip_fopen_index_encrypted(za, index, 0, pw.constData());
    if (!zf)
        return std::nullopt;
    const quint64 limit = st.size;
    QByteArray out;
    out.reserve(qsizetype(limit));
    char buf[65536];
    zip_int64_t n;
    while ((n = zip_fread(zf, buf, std::min<zip_uint64_t>(sizeof buf, limit - quint64(out.size()) + 1))) > 0) {
        if (quint64(out.size()) + quint64(n) > limit) {
            *overran = true;
            break;
        }
        out.append(buf, qsizetype(n));
    }
    // libzip ends a deflated entry where its stream ends; an entry that
    // inflates to fewer bytes than it declares is as broken as one that
    // inflates to more (the encrypted path refuses both).
    const bool ok = n == 0 && quint64(out.size()) == limit;
    zip_fclose(zf);
    if (!ok)
        return std::nullopt;
    return out;
}

// An open in-memory archive: libzip for the listing and plain entries, the
// central directory (read once, when an AES entry is first met) for the rest.
class OpenArchive
{
public:
    explicit OpenArchive(const QByteArray &bytes) : m_bytes(bytes), m_za(open_memory(bytes)) {}
    ~OpenArchive()
    {
        if (m_za)
            zip_close(m_za);
    }
    OpenArchive(const OpenArchive &) = delete;
    OpenArchive &operator=(const OpenArchive &) = delete;

    zip_t *za() const { return m_za; }

    // The entry's bytes when they inflate to exactly its declared size, at
    // most cap; overran (when given) is set for an entry that inflates past
    // what it declares.
    std::optional<QByteArray> read(zip_uint64_t index, const QString &password, quint64 cap = kMaxEntrySize,
                                   bool *overran = nullptr)
    {
        bool ignored = false;
        if (!overran)
            overran = &ignored;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(m_za, index, 0, &st) != 0)
            return std::nullopt;
        if (!(st.valid & ZIP_STAT_ENCRYPTION_METHOD) || !is_aes(st.encryption_method))
            return read_with_libzip(m_za, index, st, password, cap, overran);
        if (!m_central)
            m_central = read_central_directory(m_bytes);
        if (!*m_central || index >= zip_uint64_t((*m_central)->size()))
            return std::nullopt;
        const CentralEntry &e = (*m_central)->at(qsizetype(index));
        // Both listings must agree on which entry this is.
        const char *raw = zip_get_name(m_za, index, ZIP_FL_ENC_RAW);
        if (!raw || e.raw_name != QByteArray(raw))
            return std::nullopt;
        return read_winzip_aes(m_bytes, e, password.toUtf8(), cap, overran);
    }

private:
    const QByteArray &m_bytes;
    zip_t *m_za;
    std::optional<std::optional<QList<CentralEntry>>> m_central;
};

// ---- entries deflated ahead ----

// A libzip source serving an entry's deflate stream as it is: its stat
// names the stream deflated, with the sizes and CRC of the plain bytes, so
// libzip copies it into the archive instead of compressing it again.
struct DeflatedSource
{
    QByteArray stream;
    quint32 crc = 0;
    quint64 size = 0;
    qsizetype at = 0;
    zip_error_t error;
};

zip_int64_t deflated_source(void *user, void *data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto *s = static_cast<DeflatedSource *>(user);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        s->at = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const qsizetype n = qsizetype(std::min<zip_uint64_t>(len, zip_uint64_t(s->stream.size() - s->at)));
        std::memcpy(data, s->stream.constData() + s->at, size_t(n));
        s->at += n;
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s->error);
        if (!st)
            return -1;
        zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
        st->size = s->size;
        st->comp_size = zip_uint64_t(s->stream.size());
        st->comp_method = ZIP_CM_DEFLATE;
        st->crc = s->crc;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&s->error);
        delete s;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

zip_source_t *deflated_source_for(zip_t *za, const wm_Zip::Deflated &d)
{
    auto *s = new DeflatedSource{d.stream, d.crc, d.size, 0, {}};
    zip_error_init(&s->error);
    zip_source_t *src = zip_source_function(za, deflated_source, s);
    if (!src) {
        zip_error_fini(&s->error);
        delete s;
    }
    return src;
}

} // namespace

// ---- Deflater ----

struct wm_Zip::Deflater::State
{
    z_stream zs{};
    bool ok = false;
    quint32 crc = 0;
    quint64 size = 0;
    QByteArray out; // its size is the room taken; used the part written
    qsizetype used = 0;

    // Runs deflate over in until it is taken (or, finishing, until the
    // stream ends), growing the output as it fills.
    bool run(QByteArrayView in, int flush)
    {
        constexpr qsizetype kRoom = 1 << 16;
        constexpr qsizetype kMaxIn = qsizetype(1) << 30; // within zlib's unsigned counts
        qsizetype taken = 0;
        for (;;) {
            if (zs.avail_in == 0 && taken < in.size()) {
                const qsizetype n = std::min(in.size() - taken, kMaxIn);
                zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data() + taken));
                zs.avail_in = uInt(n);
                taken += n;
            }
            if (out.size() - used < kRoom)
                out.resize(std::max(out.size() * 2, used + kRoom));
            zs.next_out = reinterpret_cast<Bytef *>(out.data() + used);
            zs.avail_out = uInt(out.size() - used);
            const int rc = deflate(&zs, zs.avail_in == 0 && taken == in.size() ? flush : Z_NO_FLUSH);
            used = reinterpret_cast<char *>(zs.next_out) - out.data();
            if (rc == Z_STREAM_END)
                return true;
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                return false;
            if (flush == Z_NO_FLUSH && zs.avail_in == 0 && taken == in.size() && zs.avail_out > 0)
                return true;
        }
    }
};

wm_Zip::Deflater::Deflater(int level) : m(std::make_unique<State>())
{
    // Raw deflate with the largest hash table, as the archive writer itself
    // compresses entries.
    m->ok = deflateInit2(&m->zs, level, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) == Z_OK;
    m->crc = quint32(crc32(0, nullptr, 0));
}

wm_Zip::Deflater::~Deflater()
{
    deflateEnd(&m->zs); // harmless on a stream that never started
}

bool wm_Zip::Deflater::append(QByteArrayView bytes)
{
    if (!m->ok || bytes.isEmpty())
        return m->ok;
    m->crc = quint32(crc32_z(m->crc, reinterpret_cast<const Bytef *>(bytes.data()), size_t(bytes.size())));
    m->size += quint64(bytes.size());
    m->ok = m->run(bytes, Z_NO_FLUSH);
    return m->ok;
}

std::optional<wm_Zip::Deflated> wm_Zip::Deflater::finish()
{
    if (!m->ok || !m->run({}, Z_FINISH))
        return std::nullopt;
    m->ok = false; // the stream has ended
    m->out.truncate(m->used);
    return Deflated{std::exchange(m->out, QByteArray()), m->crc, m->size};
}

bool wm_Zip::is_safe_entry_name(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QChar(0)))
        return false;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return false;
    const QStringList parts = name.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &p = parts.at(i);
        if (p == QLatin1String("..") || p == QLatin1String("."))
            return false;
        if (p.isEmpty() && i != parts.size() - 1) // "a//b"; a trailing "/" marks a folder entry
            return false;
    }
    return true;
}

bool wm_Zip::write(const QString &path, const QList<Entry> &entries, const QString &password, int level)
{
    int errorp = 0;
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &errorp);
    if (!za)
        return false;
    // Keep the bytes alive until zip_close: libzip reads sources only then.
    QList<QByteArray> keep;
    keep.reserve(entries.size());
    const QByteArray pw = password.toUtf8();
    bool ok = true;
    for (const Entry &e : entries) {
        zip_source_t *src = nullptr;
        QDateTime mtime = e.mtime;
        if (e.deflated) {
            src = deflated_source_for(za, *e.deflated);
        } else if (!e.file_path.isEmpty()) {
            src = zip_source_file(za, QFile::encodeName(e.file_path).constData(), 0, -1);
            if (!mtime.isValid())
                mtime = QFileInfo(e.file_path).lastModified();
        } else {
            keep.append(e.data);
            src = zip_source_buffer(za, keep.last().constData(), zip_uint64_t(keep.last().size()), 0);
        }
        if (!mtime.isValid())
            mtime = QDateTime::currentDateTime();
        if (!src) {
            ok = false;
            break;
        }
        zip_int64_t idx = zip_file_add(za, e.name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (idx < 0) {
            zip_source_free(src);
            ok = false;
            break;
        }
        // A deflated stream goes in as it is: the entry keeps its source's method.
        if (!e.deflated)
            zip_set_file_compression(za, zip_uint64_t(idx), ZIP_CM_DEFLATE, zip_uint32_t(level));
        zip_file_set_mtime(za, zip_uint64_t(idx), time_t(mtime.toSecsSinceEpoch()), 0);
        if (!password.isEmpty() &&
            zip_file_set_encryption(za, zip_uint64_t(idx), ZIP_EM_AES_256, pw.constData()) != 0) {
            ok = false;
            break;
        }
    }
    if (!ok) {
        zip_discard(za);
        QFile::remove(path);
        return false;
    }
    if (zip_close(za) != 0) {
        zip_discard(za);
        QFile::remove(path);
        return false;
    }
    return true;
}

std::optional<QStringList> wm_Zip::entry_names(const QByteArray &archive)
{
    const OpenArchive a(archive);
    if (!a.za())
        return std::nullopt;
    QStringList names;
    const zip_int64_t n = zip_get_num_entries(a.za(), 0);
    for (zip_int64_t i = 0; i < n; ++i)
        names.append(QString::fromUtf8(zip_get_name(a.za(), zip_uint64_t(i), ZIP_FL_ENC_GUESS)));
    return names;
}

std::optional<QByteArray> wm_Zip::read_entry(const QByteArray &archive, const QString &name, const QString &password)
{
    OpenArchive a(archive);
    if (!a.za())
        return std::nullopt;
    const zip_int64_t idx = zip_name_locate(a.za(), name.toUtf8().constData(), ZIP_FL_ENC_GUESS);
    if (idx < 0)
        return std::nullopt;
    return a.read(zip_uint64_t(idx), password);
}

namespace {

// Every entry name of an archive, in order, once all of them are safe and
// accepted and the declared sizes are within limits; nothing is inflated.
// refused (when given) tells why an archive past limits was refused.
std::optional<QStringList> checked_names(const OpenArchive &a, const std::function<bool(const QString &)> &accept,
                                         const wm_ZipLimits &limits, QString *refused)
{
    const auto refuse = [refused](const QString &why) -> std::optional<QStringList> {
        if (refused)
            *refused = why;
        return std::nullopt;
    };
    if (!a.za())
        return std::nullopt;
    const zip_int64_t n = zip_get_num_entries(a.za(), 0);
    if (n < 0)
        return std::nullopt;
    if (quint64(n) > limits.max_entries)
        return refuse(QStringLiteral("it holds %1 entries, more than %2").arg(n).arg(limits.max_entries));
    QStringList names;
    quint64 declared_total = 0;
    for (zip_int64_t i = 0; i < n; ++i) {
        QString name = QString::fromUtf8(zip_get_name(a.za(), zip_uint64_t(i), ZIP_FL_ENC_GUESS));
        if (!wm_Zip::is_safe_entry_name(name) || (accept && !name.endsWith(QLatin1Char('/')) && !accept(name)))
            return std::nullopt;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(a.za(), zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            return std::nullopt;
        if (st.size > limits.max_entry_size)
            return refuse(QStringLiteral("%1 would unpack to %2 bytes, more than %3")
                              .arg(name)
                              .arg(st.size)
                              .arg(limits.max_entry_size));
        declared_total += st.size; // at most 65535 entries of at most 1 GiB: no overflow
        if (declared_total > limits.max_total_size)
            return refuse(QStringLiteral("it would unpack to more than %1 bytes").arg(limits.max_total_size));
        names.append(name);
    }
    return names;
}

} // namespace

std::optional<QByteArray> wm_Zip::read_checked_entry(const QByteArray &archive, const QString &name,
                                                     const QString &password,
                                                     const std::function<bool(const QString &)> &accept,
                                                     const Limits &limits, QString *refused)
{
    OpenArchive a(archive);
    const auto names = checked_names(a, accept, limits, refused);
    if (!names)
        return std::nullopt;
    const qsizetype index = names->indexOf(name);
    if (index < 0)
        return std::nullopt;
    bool overran = false;
    auto data = a.read(zip_uint64_t(index), password, limits.max_entry_size, &overran);
    if (overran && refused)
        *refused = QStringLiteral("%1 unpacks to more than it declares").arg(name);
    if (overran)
        return std::nullopt;
    return data;
}

std::optional<QStringList> wm_Zip::extract_all(const QByteArray &archive, const QString &folder,
                                               const QString &password,
                                               const std::function<bool(const QString &)> &accept,
                                               const Limits &limits, QString *refused)
{
    const auto refuse = [refused](const QString &why) -> std::optional<QStringList> {
        if (refused)
            *refused = why;
        return std::nullopt;
    };
    OpenArchive a(archive);
    const auto checked = checked_names(a, accept, limits, refused);
    if (!checked)
        return std::nullopt;
    const QStringList &names = *checked;
    const zip_int64_t n = names.size();
    QDir dir(folder);
    // The folders this call made, outermost first: a refused or broken
    // archive leaves neither its files nor its folders behind.
    QStringList made;
    const auto make_path = [&made](const QString &path) {
        QStringList missing;
        for (QString p = QDir::cleanPath(QDir(path).absolutePath()); !p.isEmpty() && !QFileInfo::exists(p);
             p = QFileInfo(p).path())
            missing.prepend(p);
        for (const QString &p : std::as_const(missing)) {
            if (!QDir().mkdir(p))
                return false;
            made.append(p);
        }
        return true;
    };
    if (!make_path(folder))
        return std::nullopt;
    QStringList written;
    const auto fail = [&](const QString &why) -> std::optional<QStringList> {
        for (const QString &name : std::as_const(written))
            QFile::remove(dir.filePath(name));
        // Innermost first; a folder something else filled meanwhile stays.
        for (auto it = made.crbegin(); it != made.crend(); ++it)
            QDir().rmdir(*it);
        if (why.isEmpty())
            return std::nullopt;
        return refuse(why);
    };
    quint64 total = 0;
    for (zip_int64_t i = 0; i < n; ++i) {
        const QString &name = names.at(qsizetype(i));
        if (name.endsWith(QLatin1Char('/'))) {
            if (!make_path(dir.filePath(name)))
                return fail(QString());
            continue;
        }
        bool overran = false;
        const auto data = a.read(zip_uint64_t(i), password, limits.max_entry_size, &overran);
        if (overran)
            return fail(QStringLiteral("%1 unpacks to more than it declares").arg(name));
        if (!data)
            return fail(QString());
        total += quint64(data->size());
        if (total > limits.max_total_size)
            return fail(QStringLiteral("it would unpack to more than %1 bytes").arg(limits.max_total_size));
        const QString target = dir.filePath(name);
        if (!make_path(QFileInfo(target).absolutePath()))
            return fail(QString());
        QFile f(target);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail(QString());
        written.append(name);
        if (f.write(*data) != data->size())
            return fail(QString());
    }
    return written;
}
