// The wire encodings of the stand-in: Base64, capped gzip and the content
// container, which any WinZip-AES reader must open.
#include "srv_codec.h"
#include "srv_http.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <zip.h>

namespace {

// The entry "content" as libzip's own AES code decrypts it.
QByteArray libzip_entry(const QByteArray &archive, const QString &password)
{
    zip_error_t err;
    zip_error_init(&err);
    // The 0 tells libzip not to free the buffer. It only borrows the bytes, so the archive must
    // outlive the handle, which is closed before this function returns.
    zip_source_t *src = zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()), 0, &err);
    zip_t *za = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err) : nullptr;
    zip_error_fini(&err);
    if (!za) {
        // Opening takes over the source only when it succeeds; after a failure it is still ours to
        // free. A null source is accepted.
        zip_source_free(src);
        return {};
    }
    QByteArray out;
    zip_file_t *f = zip_fopen_encrypted(za, "content", 0, password.toLatin1().constData());
    if (f) {
        char buf[4096];
        zip_int64_t n;
        while ((n = zip_fread(f, buf, sizeof buf)) > 0)
            out.append(buf, qsizetype(n));
        // A negative count is a failed read, for instance on a wrong checksum. What was read so
        // far is dropped, so callers see an empty result for any failure.
        if (n < 0)
            out.clear();
        zip_fclose(f);
    }
    zip_close(za);
    return out;
}

} // namespace

TEST(Codec, ContainersAreStandardAesArchivesUnderTheAccountsPassword)
{
    // Characters of two, three and four bytes in UTF-8, then a long run that compresses well, so
    // the container is much smaller than its text.
    const QString text = QStringLiteral("# Über\nline two ✓ 🙂\n") + QString(5000, u'x');
    const QString uid = QStringLiteral("5f2b6c0e9d8a7b6c5d4e3f2a");
    const QString container = srv_Codec::make_container(text, uid);
    ASSERT_FALSE(container.isEmpty());

    // libzip (a reader other than ours) decrypts the entry and checks its CRC.
    const QByteArray entry = libzip_entry(QByteArray::fromBase64(container.toLatin1()), srv_Codec::content_password(uid));
    ASSERT_FALSE(entry.isEmpty());
    bool big = false;
    // The entry is Base64 text around a gzip stream, so two layers come off after libzip's. The
    // limit is 1048576 bytes.
    EXPECT_EQ(text.toUtf8(), srv_Codec::gunzip(QByteArray::fromBase64(entry), 1 << 20, &big).value_or("<none>"));

    const srv_Codec::Opened opened = srv_Codec::open_container(container, uid, 1 << 20);
    ASSERT_TRUE(opened.ok) << opened.reason.toStdString();
    EXPECT_EQ(text, opened.text);
    EXPECT_FALSE(srv_Codec::open_container(container, QStringLiteral("another"), 1 << 20).ok);
    // The cap applies to the unpacked text: over 5000 bytes against 100. It is reported apart from
    // other failures, and ok stays false.
    const srv_Codec::Opened small = srv_Codec::open_container(container, uid, 100);
    EXPECT_TRUE(small.too_big);
    EXPECT_FALSE(small.ok);
    // The password: MD5 hex of the MD5 hex of the id, then the MD5 hex of the id.
    EXPECT_EQ(QStringLiteral("ec0405c5aef93e771cd80e0db180b88b900150983cd24fb0d6963f7d28e17f72"),
              srv_Codec::content_password(QStringLiteral("abc")));
}

TEST(Codec, Base64AndGzipAreReadStrictly)
{
    // The bytes fb ff split into the six-bit groups 62, 63 and 60, which are "+", "/" and "8", so
    // both special signs of the alphabet are covered.
    EXPECT_EQ(QByteArray("\xfb\xff", 2), srv_Codec::base64(QStringLiteral("+/8=")).value_or("x"));
    EXPECT_EQ(QByteArray("\xfb\xff", 2), srv_Codec::base64(QStringLiteral(" /8=")).value_or("x"))
        << "a blank is a \"+\" that went through form decoding";
    // In turn: missing padding, a foreign sign, a line break, padding alone, and a single
    // character, whose six bits don't make a byte.
    for (const char *bad : {"abc", "ab!d", "ab\ncd", "====", "a==="})
        EXPECT_FALSE(srv_Codec::base64(QString::fromLatin1(bad))) << bad;

    const QByteArray data(100000, 'z');
    const QByteArray gz = srv_Codec::gzip(data);
    bool big = false;
    EXPECT_EQ(data, srv_Codec::gunzip(gz, data.size(), &big).value_or("x"));
    // The limit is inclusive: 100000 bytes fit a cap of 100000, but not 99999.
    EXPECT_FALSE(srv_Codec::gunzip(gz, data.size() - 1, &big));
    EXPECT_TRUE(big);
    // Cuts into the trailer that closes a gzip stream. The flag was true from the check before, so
    // gunzip must also reset it.
    EXPECT_FALSE(srv_Codec::gunzip(gz.left(gz.size() - 4), data.size(), &big)) << "a stream cut short";
    EXPECT_FALSE(big);
    EXPECT_FALSE(srv_Codec::gunzip(gz + "tail", data.size(), &big)) << "bytes after the stream";
    // c3 opens a two-byte sequence, but 28 can't continue one.
    EXPECT_FALSE(srv_Codec::utf8(QByteArray("\xc3\x28", 2)));
}

TEST(Codec, JsonStringsWrittenByHandReadBack)
{
    const QString text = QStringLiteral("quote \" back \\ tab \t nl \n nul ") + QChar(0) + QStringLiteral(" ü ✓ 🙂 \x7f");
    // The helper appends one string only, so brackets make it a whole document for the parser.
    QByteArray json = "[";
    srv_json_append_string(json, text);
    json += "]";
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    ASSERT_EQ(QJsonParseError::NoError, err.error) << json.toStdString();
    EXPECT_EQ(text, doc.array().at(0).toString());
}
