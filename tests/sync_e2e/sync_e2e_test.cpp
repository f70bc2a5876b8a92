// End to end: headless clients (one process per data folder) against the
// stand-in server over HTTPS on a free loopback port.
#include "stand_in.h"

#include "format/wm_markdown_utils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using namespace e2e;

namespace {

const QString kPassword = QStringLiteral("Passw0rd1");

class SyncE2E : public ::testing::Test
{
protected:
    QTemporaryDir root;
    std::unique_ptr<StandIn> server;
    QString email = QStringLiteral("ada@example.org");

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        server = std::make_unique<StandIn>(folder(QStringLiteral("server")));
        ASSERT_TRUE(server->seed(email, kPassword));
        ASSERT_TRUE(server->start());
    }

    QString folder(const QString &name) const
    {
        const QString path = root.path() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }

    std::unique_ptr<Client> client(const QString &name, const QString &ca_file = QString())
    {
        auto c = std::make_unique<Client>(folder(name), *server, ca_file);
        EXPECT_TRUE(c->ready()) << name.toStdString();
        return c;
    }

    // The texts of the live sheets, without their guids.
    static QStringList texts(Client &c)
    {
        QStringList out = c.contents().values();
        out.sort();
        return out;
    }
};

} // namespace

TEST_F(SyncE2E, TwoClientsOfOneAccountConverge)
{
    auto a = client(QStringLiteral("a"));
    auto b = client(QStringLiteral("b"));
    ASSERT_TRUE(a->signin(email, kPassword));
    ASSERT_TRUE(b->signin(email, kPassword));
    const QString notes = a->new_folder(QStringLiteral("Notes"));
    const QString s1 = a->new_sheet(notes, QStringLiteral("# First\n\nwritten on a"));
    a->new_sheet(QStringLiteral("0"), QStringLiteral("inbox item"));
    EXPECT_EQ(0, a->sync());
    EXPECT_EQ(0, b->sync());
    EXPECT_EQ(a->contents(), b->contents());

    // Edits on both sides, of different sheets.
    ASSERT_TRUE(b->edit(s1, QStringLiteral("# First\n\nrewritten on b")));
    b->new_sheet(notes, QStringLiteral("second, from b"));
    const QString s3 = a->new_sheet(notes, QStringLiteral("third, from a"));
    EXPECT_EQ(0, b->sync());
    EXPECT_EQ(0, a->sync());
    EXPECT_EQ(0, b->sync());
    const auto on_a = a->contents();
    EXPECT_EQ(on_a, b->contents());
    EXPECT_EQ(QStringLiteral("# First\n\nrewritten on b"), on_a.value(s1));
    EXPECT_EQ(QStringLiteral("third, from a"), on_a.value(s3));
    EXPECT_TRUE(on_a.values().contains(QStringLiteral("second, from b")));
}

// Text spelling a flag with an invisible character inside its opening
// ("!", U+200B, "[lnk:…") is text where it was written; the second device's
// cleaning of the downloaded sheet took the character out and made every
// one of them a live link. Only the real link stays a link there.
TEST_F(SyncE2E, AFlagSpelledWithAnInvisibleCharacterStaysTextOnTheSecondDevice)
{
    auto a = client(QStringLiteral("a"));
    auto b = client(QStringLiteral("b"));
    ASSERT_TRUE(a->signin(email, kPassword));
    ASSERT_TRUE(b->signin(email, kPassword));
    const QString payload = QStringLiteral(":amF2YXNjcmlwdA==?amF2YXNjcmlwdDphbGVydCgxKQ==?]");
    const QString real = QStringLiteral("![lnk:c2l0ZQ==?aHR0cHM6Ly9sdW1yYS5hcHA=?]");
    QString text = real;
    for (const char16_t invisible : {u'\u200B', u'\u2060', u'\uFEFF', u'\u00AD'})
        for (const QString &kind : {QStringLiteral("lnk"), QStringLiteral("img"), QStringLiteral("tbl")})
            text += QStringLiteral("\n!") + QChar(invisible) + "[" + kind + payload + " ![" + kind.left(2) +
                    QChar(invisible) + kind.mid(2) + payload;
    const QString s = a->new_sheet(QStringLiteral("0"), text);
    EXPECT_EQ(0, a->sync());
    EXPECT_EQ(0, b->sync());
    const QString on_b = b->contents().value(s);
    ASSERT_FALSE(on_b.isEmpty());
    QStringList openings;
    for (qsizetype i = 0; i < on_b.size(); ++i)
        if (wm_MarkdownUtils::flag_kind_at(on_b, i) >= 0)
            openings << on_b.mid(i, 12);
    EXPECT_EQ(QStringList{real.left(12)}, openings) << on_b.toStdString();
    EXPECT_TRUE(on_b.startsWith(real));
}

// A second device saw an edit only after minutes: it learnt that another
// device was online at its next keep-alive, which the stand-in asked for every
// 240 s. The clients follow their own pacing here (a second a tick): the
// device that came first learns of the other within 30 s and then lists every
// 10 to 12 s.
TEST_F(SyncE2E, ASecondDeviceSeesAnEditWithinAboutFortyFiveSeconds)
{
    auto b = client(QStringLiteral("b"));
    ASSERT_TRUE(b->signin(email, kPassword));
    const QString s = b->new_sheet(QStringLiteral("0"), QStringLiteral("first words"));
    EXPECT_EQ(0, b->sync());
    // b is online alone; a comes later and takes the sheet.
    auto a = client(QStringLiteral("a"));
    ASSERT_TRUE(a->signin(email, kPassword));
    EXPECT_EQ(0, a->sync());
    ASSERT_EQ(QStringLiteral("first words"), a->contents().value(s));

    for (Client *c : {a.get(), b.get()})
        ASSERT_TRUE(c->call(QStringLiteral("clock 1")).value(QStringLiteral("ok")).toBool());
    // The edit leaves a at once (as when its editor loses focus).
    ASSERT_TRUE(a->edit(s, QStringLiteral("written on a")));
    a->call(QStringLiteral("tick 2"));
    int seconds = 0;
    while (seconds < 90 && b->contents().value(s) != QStringLiteral("written on a")) {
        b->call(QStringLiteral("tick 1"));
        a->call(QStringLiteral("tick 1"));
        ++seconds;
    }
    EXPECT_EQ(QStringLiteral("written on a"), b->contents().value(s));
    EXPECT_LE(seconds, 45) << "seconds until b showed the edit";
}

TEST_F(SyncE2E, ConflictingEditsKeepBothTexts)
{
    auto a = client(QStringLiteral("a"));
    auto b = client(QStringLiteral("b"));
    ASSERT_TRUE(a->signin(email, kPassword));
    ASSERT_TRUE(b->signin(email, kPassword));
    const QString s = a->new_sheet(QStringLiteral("0"), QStringLiteral("shared start"));
    EXPECT_EQ(0, a->sync());
    EXPECT_EQ(0, b->sync());
    ASSERT_TRUE(a->edit(s, QStringLiteral("edited on a")));
    ASSERT_TRUE(b->edit(s, QStringLiteral("edited on b")));
    EXPECT_EQ(0, a->sync());
    EXPECT_EQ(0, b->sync());
    EXPECT_EQ(0, a->sync());
    // The sheet holds the first upload; the second side's text is a conflict
    // copy, on both clients.
    const auto on_b = b->contents();
    EXPECT_EQ(QStringLiteral("edited on a"), on_b.value(s));
    bool copy = false;
    for (const QString &t : on_b.values())
        copy = copy || (t.startsWith(QStringLiteral("%% ")) && t.endsWith(QStringLiteral("edited on b")));
    EXPECT_TRUE(copy) << QStringList(on_b.values()).join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(on_b, a->contents());
}

TEST_F(SyncE2E, AKilledServerLosesNothing)
{
    auto a = client(QStringLiteral("a"));
    ASSERT_TRUE(a->signin(email, kPassword));
    QStringList written;
    for (int i = 0; i < 12; ++i) {
        written << QStringLiteral("sheet %1").arg(i);
        a->new_sheet(QStringLiteral("0"), written.last());
    }
    // Part of the work goes up, then the server dies without warning.
    a->call(QStringLiteral("tick 4"));
    server->kill();
    a->call(QStringLiteral("tick 3"));
    ASSERT_TRUE(server->start());
    EXPECT_EQ(0, a->sync());
    // A fresh device finds every sheet on the server.
    auto b = client(QStringLiteral("b"));
    ASSERT_TRUE(b->signin(email, kPassword));
    EXPECT_EQ(0, b->sync());
    const QStringList on_b = texts(*b);
    for (const QString &t : written)
        EXPECT_TRUE(on_b.contains(t)) << t.toStdString();
    EXPECT_EQ(texts(*a), on_b);
}

TEST_F(SyncE2E, AnotherUserSeesNothingOfTheFirst)
{
    ASSERT_TRUE(server->seed(QStringLiteral("bob@example.org"), kPassword));
    auto a = client(QStringLiteral("a"));
    ASSERT_TRUE(a->signin(email, kPassword));
    a->new_folder(QStringLiteral("Private"));
    a->new_sheet(QStringLiteral("0"), QStringLiteral("ada's secret"));
    EXPECT_EQ(0, a->sync());
    auto bob = client(QStringLiteral("bob"));
    ASSERT_TRUE(bob->signin(QStringLiteral("bob@example.org"), kPassword));
    EXPECT_EQ(0, bob->sync());
    EXPECT_FALSE(texts(*bob).contains(QStringLiteral("ada's secret")));
    for (const QVariant &g : bob->call(QStringLiteral("dump")).value(QStringLiteral("groups")).toList())
        EXPECT_NE(QStringLiteral("Private"), g.toMap().value(QStringLiteral("title")).toString());
}

TEST_F(SyncE2E, ACertificateOfAnotherAuthorityIsRefusedAndNothingIsMarkedSynced)
{
    {
        auto a = client(QStringLiteral("a"));
        ASSERT_TRUE(a->signin(email, kPassword));
        a->new_sheet(QStringLiteral("0"), QStringLiteral("must not leave"));
    }
    // The same data folder, now trusting another authority only.
    auto a = client(QStringLiteral("a"), QStringLiteral(LUMRA_TEST_DATA "/sync/other_ca.pem"));
    a->call(QStringLiteral("tick 5"));
    bool found = false;
    for (const QVariant &v : a->sheets()) {
        const QVariantMap s = v.toMap();
        if (s.value(QStringLiteral("content")).toString() != QStringLiteral("must not leave"))
            continue;
        found = true;
        EXPECT_EQ(2, s.value(QStringLiteral("need_sync")).toInt());
    }
    EXPECT_TRUE(found);
    auto b = client(QStringLiteral("b"));
    ASSERT_TRUE(b->signin(email, kPassword));
    EXPECT_EQ(0, b->sync());
    EXPECT_FALSE(texts(*b).contains(QStringLiteral("must not leave")));
}
