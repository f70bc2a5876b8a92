// The kept body of an upload that did not go through: sent again for the
// same sheet, made anew for any other, and holding no copy of a long text.
#include "sync/wm_api_caller_engine.h"
#include "sync/wm_prepared_uploads.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Kind = wm_PreparedUploads::Kind;

QVariantMap sheet_with(const QString &content)
{
    return {{QStringLiteral("local_id"), QStringLiteral("g-long")},
            {QStringLiteral("content_usn"), 2},
            {QStringLiteral("content"), content},
            {QStringLiteral("directory_local_id"), QStringLiteral("0")}};
}

// Offers sheet for upload; answers whether a body was made for it (not the kept one).
bool made_anew(wm_PreparedUploads &bodies, const QVariantMap &sheet, const QString &user = QStringLiteral("u1"))
{
    const qint64 before = bodies.made();
    const auto body = bodies.body(Kind::new_sheet, user, sheet, [] {
        return std::optional<wm_PreparedUploads::Body>(wm_PreparedUploads::Body{QByteArray("packed"), {}, false});
    });
    EXPECT_TRUE(body.has_value());
    return bodies.made() != before;
}

} // namespace

// While the server could not be reached, the sheet last packed stayed in
// memory whole beside the editor's own text: 32 MB for a sheet of 16 MB.
TEST(PreparedUploadsTest, KeepsNoCopyOfALongText)
{
    wm_PreparedUploads bodies;
    QString content = QStringLiteral("the harbour and the quiet walls ").repeated(100000);
    made_anew(bodies, sheet_with(content));
    EXPECT_TRUE(content.isDetached()) << "the kept sheet shares the text";
    // A short text is kept as it is and compared as before.
    const QString note = QStringLiteral("a short note");
    made_anew(bodies, sheet_with(note));
    EXPECT_FALSE(made_anew(bodies, sheet_with(QString(note).append(u'!').chopped(1))));
}

// A long text kept as its digest still tells every other sheet apart.
TEST(PreparedUploadsTest, ALongTextKeptAsItsDigestTellsOtherSheetsApart)
{
    const QString text = QStringLiteral("the harbour and the quiet walls ").repeated(1000);
    const auto with_char = [&](qsizetype at, QChar c) {
        QString t = text;
        t[at] = c;
        return t;
    };
    QVariantMap extra = sheet_with(text);
    extra.insert(QStringLiteral("fav"), 1);
    QVariantMap fewer = sheet_with(text);
    fewer.remove(QStringLiteral("content_usn"));
    QVariantMap number = sheet_with(text);
    number.insert(QStringLiteral("content"), 7);
    QVariantMap renamed = sheet_with(QString());
    renamed.remove(QStringLiteral("content"));
    renamed.insert(QStringLiteral("contents"), text);
    const struct
    {
        const char *name;
        QVariantMap sheet;
        QString user;
        bool anew;
    } cases[] = {
        {"the same text in another string", sheet_with(QString(text).append(u'x').chopped(1)), "u1", false},
        {"the same string", sheet_with(text), "u1", false},
        {"one character changed in the middle", sheet_with(with_char(text.size() / 2, u'Q')), "u1", true},
        {"the last character changed", sheet_with(with_char(text.size() - 1, u'.')), "u1", true},
        {"one character more", sheet_with(text + u' '), "u1", true},
        {"one character less", sheet_with(text.chopped(1)), "u1", true},
        {"a field more", extra, "u1", true},
        {"a field less", fewer, "u1", true},
        {"a number for the text", number, "u1", true},
        {"the text under another name", renamed, "u1", true},
        {"another user", sheet_with(text), "u2", true},
    };
    for (const auto &c : cases) {
        wm_PreparedUploads bodies;
        ASSERT_TRUE(made_anew(bodies, sheet_with(text)));
        EXPECT_EQ(c.anew, made_anew(bodies, c.sheet, c.user)) << c.name;
    }
}

// The body kept for a retry is composed in a buffer of its own size: toUtf8
// took room for three bytes a character, 11 MB held for a body of 4.
TEST(PreparedUploadsTest, AComposedBodyTakesItsOwnSize)
{
    for (const bool raw : {false, true}) {
        const QString packed = QStringLiteral("H4sIAAAAAAAAA+zd").repeated(65536);
        const QVariantMap fields{{raw ? QStringLiteral("raw#") : QStringLiteral("zip_content"), packed}};
        const auto engine = wm_APICallerEngine::init_with_act(QStringLiteral("article"), QString(), fields, {}, false);
        const QByteArray &body = engine->post_data();
        ASSERT_GE(body.size(), packed.size()) << raw;
        EXPECT_LE(body.capacity(), body.size() + 64) << raw;
    }
}
