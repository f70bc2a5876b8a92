// The Markdown and text importers: standard Markdown and plain text into the
// sheet dialect, images into the attachment store, and back out again.
#include "export/wm_export_markdown.h"
#include "export/wm_export_txt.h"
#include "export/wm_import_markdown.h"
#include "export/wm_import_txt.h"
#include "format/wm_markdown_renderer.h"
#include "export/wm_web_image_fetch.h"
#include "format/wm_markdown_utils.h"
#include "format/wm_table.h"
#include "library/wm_attachments.h"
#include "platform/wm_app_lifecycle.h"
#include "store/wm_options.h"
#include "store/wm_string_utils.h"

#include "export_fixture.h"
#include "loopback_pictures.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>


namespace {

QStringList import_md(const QString &text, const QString &file = QString(), const QString &folder = QString())
{
    wm_ImportMarkdown im;
    if (file.isEmpty())
        im.init_with_text(text);
    else
        im.init_with_fileurl(file, folder);
    QStringList out;
    im.import([&](bool ok, bool, const QStringList &contents) { out = ok ? contents : QStringList{"<failed>"}; });
    return out;
}

// What an importer makes of text; {"<failed>"} when it makes nothing.
QStringList import_with(wm_Import &im, const QString &text)
{
    im.init_with_text(text);
    QStringList out;
    im.import([&](bool ok, bool, const QStringList &contents) { out = ok ? contents : QStringList{"<failed>"}; });
    return out;
}

QStringList import_txt(const QString &text)
{
    wm_ImportTXT im;
    return import_with(im, text);
}

QString note(const QString &t) { return wm_MarkdownUtils::footnote_flag_with_text(t); }
QString b64(const QString &s) { return wm_StringUtils::base64_encode(s); }

// A one-shot HTTP server on this thread answering every request with body.
class TinyServer
{
public:
    // delay_ms: how long each request waits for its answer.
    explicit TinyServer(QByteArray body, QByteArray type = "image/png", int delay_ms = 0)
        : m_body(std::move(body)), m_type(std::move(type))
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this, delay_ms] {
            QTcpSocket *s = m_server.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, delay_ms] {
                s->readAll();
                QTimer::singleShot(delay_ms, s, [this, s] {
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: " + m_type + "\r\nContent-Length: " +
                             QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body);
                    s->disconnectFromHost();
                });
            });
        });
    }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(path); }

private:
    QTcpServer m_server;
    QByteArray m_body, m_type;
};

// A server that misbehaves on every request: Dribble sends the header and
// then one byte a second, Endless sends a body without end as fast as the
// client takes it, Huge announces ten gigabytes and then sends nothing.
class HostileServer
{
public:
    enum Kind { Dribble, Endless, Huge };
    explicit HostileServer(Kind kind)
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this, kind] {
            QTcpSocket *s = m_server.nextPendingConnection();
            const QByteArray length = kind == Endless ? QByteArray()
                                      : kind == Huge  ? QByteArray("Content-Length: 10000000000\r\n")
                                                      : QByteArray("Content-Length: 1000\r\n");
            s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n" + length + "Connection: close\r\n\r\n");
            if (kind == Dribble) {
                auto *timer = new QTimer(s);
                QObject::connect(timer, &QTimer::timeout, s, [s] { s->write("x"); });
                timer->start(1000);
            } else if (kind == Endless) {
                const QByteArray chunk(64 * 1024, 'x');
                QObject::connect(s, &QTcpSocket::bytesWritten, s, [s, chunk] {
                    if (s->bytesToWrite() < chunk.size())
                        s->write(chunk);
                });
                s->write(chunk);
            }
        });
    }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(path); }

private:
    QTcpServer m_server;
};

QByteArray png_of(int w, int h) { return lumra_test::png_bytes(w, h, Qt::green); }

// A server of redirect chains: "/r<n>" answers a redirect to "/r<n-1>" (its
// body redirect_body) and "/r0" the picture; "/away" redirects to target.
// It counts the requests it is sent.
class RedirectServer
{
public:
    RedirectServer(QByteArray picture, QByteArray target = {}, QByteArray redirect_body = {})
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server,
                         [this, picture, target, redirect_body] {
            QTcpSocket *s = m_server.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, picture, target, redirect_body] {
                const QByteArray head = s->readAll();
                ++requests;
                const QByteArray path = head.split(' ').value(1);
                QByteArray location;
                if (path == "/away")
                    location = target;
                else if (path.startsWith("/r") && path.mid(2).toInt() > 0)
                    location = "/r" + QByteArray::number(path.mid(2).toInt() - 1);
                if (location.isEmpty())
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                             QByteArray::number(picture.size()) + "\r\nConnection: close\r\n\r\n" + picture);
                else
                    s->write("HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: " +
                             QByteArray::number(redirect_body.size()) + "\r\nConnection: close\r\n\r\n" +
                             redirect_body);
                s->disconnectFromHost();
            });
        });
    }
    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(path));
    }
    int requests = 0;

private:
    QTcpServer m_server;
};

using export_test::off_the_gui_thread;

class Importers : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { export_test::library(); }
    QTemporaryDir tmp;
    // The servers here listen on loopback.
    LoopbackPictures loopback;
};

} // namespace

TEST_F(Importers, MarkdownLinesBecomeTheDialect)
{
    const struct
    {
        const char *name;
        QString in;
        QString out;
    } cases[] = {
        {"plain stays", "# Head\n\n**b** and `c`", "# Head\n\n**b** and `c`"},
        {"dialect markup escaped", "a ++ b :: c", "a \\++ b \\:: c"},
        {"crlf like lf", "a\r\nb\r\n\r\nc", "a b\n\nc"},
        {"empty lines collapse", "a\n\n\n\nb", "a\n\nb"},
        {"fence", "```js\na ++ b ![x](y.png)\n```", "%% js\n`` a ++ b ![x](y.png)"},
        {"indented code after empty line", "\n    code", "`` code"},
        {"indented after text continues it", "text\n    not code", "text not code"},
        {"list levels learn the unit", "- a\n  - b\n    - c\n- d", "- a\n\t- b\n\t\t- c\n- d"},
        {"link with title", "[site](https://x.org \"T\")",
         QStringLiteral("![lnk:%1?%2?%3]").arg(b64("site"), b64("https://x.org"), b64("T"))},
        {"link without title", "[a](<https://x.org/b c>)",
         QStringLiteral("![lnk:%1?%2?]").arg(b64("a"), b64("https://x.org/b c"))},
        {"unparsed link stays", "[a](", "[a]("},
        {"a br tag breaks the line and makes no picture", "a<br>b</img>", "a\nb</img>"},
        {"footnote", "Text[^1]\n\n[^1]: Note\n\n    more", "Text" + note("Note\nmore")},
        {"undefined reference stays", "Text[^x]", "Text[^x]"},
    };
    for (const auto &c : cases) {
        const QStringList got = import_md(c.in);
        ASSERT_EQ(got.size(), 1) << c.name;
        EXPECT_EQ(got.first().toStdString(), c.out.toStdString()) << c.name;
    }
}

TEST_F(Importers, MarkdownTablesBecomeTableFlags)
{
    const QStringList got = import_md(QStringLiteral("| a | b |\n| --- | --- |\n| 1 | 2 |\n\nafter"));
    ASSERT_EQ(got.size(), 1);
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^!\\[tbl:([^\\]]*)\\]\n\nafter$")).match(got.first());
    ASSERT_TRUE(m.hasMatch()) << got.first().toStdString();
    const wm_Table t(m.captured(1));
    EXPECT_EQ(t.row_count(), 2);
    EXPECT_TRUE(t.has_row_header());
    EXPECT_EQ(t.get_cell(0, 1), QStringLiteral("b"));
    EXPECT_EQ(t.get_cell(1, 0), QStringLiteral("1"));
    // A table inside a fence is code, not a table.
    EXPECT_EQ(import_md(QStringLiteral("```\n| a | b |\n| --- | --- |\n```")).first().toStdString(),
              "`` | a | b |\n`` | --- | --- |");
}

TEST_F(Importers, MarkdownImagesGoIntoTheStore)
{
    QImage img(6, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(tmp.filePath(QStringLiteral("pic.png"))));
    export_test::write_file(tmp.filePath(QStringLiteral("note.md")),
                            "![alt](pic.png)\n\n<img src='pic.png'/>\n\n![gone](missing.png) gone\n\n"
                            "![a shot](http://127.0.0.1:1/shot.png \"Shot\") ![](http://127.0.0.1:1/b.png)");
    wm_Options::shared_options()->set_show_image_size(QStringLiteral("medium"));
    const QStringList got = import_md(QString(), tmp.filePath(QStringLiteral("note.md")));
    ASSERT_EQ(got.size(), 1);
    const QRegularExpression flag(QStringLiteral("!\\[img:([0-9a-f]{32}\\.png)\\?pic\\.png\\?6x4\\?medium\\]"));
    const QStringList lines = got.first().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 7) << got.first().toStdString();
    for (int i = 0; i < 4; i += 2) {
        const QRegularExpressionMatch m = flag.match(lines[i]);
        ASSERT_TRUE(m.hasMatch()) << lines[i].toStdString();
        EXPECT_FALSE(wm_Attachments::shared_attachments()->get_attachment_file(m.captured(1), true).isEmpty());
    }
    // A picture that could not be brought in keeps its words, as a browser
    // shows them in its place, and a web one its address: the import left
    // no trace of them.
    EXPECT_EQ(lines[4], QStringLiteral("gone gone"));
    EXPECT_EQ(lines[6], wm_Import::link_flag(QStringLiteral("a shot"), QStringLiteral("http://127.0.0.1:1/shot.png"),
                                             QStringLiteral("Shot")) +
                            QLatin1Char(' ') +
                            wm_Import::link_flag(QStringLiteral("http://127.0.0.1:1/b.png"),
                                                 QStringLiteral("http://127.0.0.1:1/b.png"), QString()));
    // Into an external folder no image is kept.
    EXPECT_EQ(import_md(QString(), tmp.filePath(QStringLiteral("note.md")), QStringLiteral("/x/")).first(),
              QStringLiteral("gone"));
    wm_Options::shared_options()->set_show_image_size(QStringLiteral("small"));
}

TEST_F(Importers, RemoteImagesAreDownloadedWithinTheStoresLimit)
{
    TinyServer ok(png_of(5, 5));
    TinyServer not_image("<html>no</html>", "text/html");
    TinyServer too_big(QByteArray(wm_Attachments::max_file_size() + 1, 'x'));
    QStringList got;
    off_the_gui_thread([&] {
        got = import_md(QStringLiteral("![a](%1)\n\n![b](%2) b\n\n![c](%3) c")
                            .arg(ok.url(QStringLiteral("g.png")), not_image.url(QStringLiteral("x")),
                                 too_big.url(QStringLiteral("big.png"))));
    });
    ASSERT_EQ(got.size(), 1);
    const QStringList lines = got.first().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[0].contains(QRegularExpression(QStringLiteral("^!\\[img:[0-9a-f]{32}\\.png\\?g\\.png\\?5x5\\?"))))
        << lines[0].toStdString();
    // Refused pictures keep their words as links to their addresses.
    EXPECT_EQ(lines[2], wm_Import::link_flag(QStringLiteral("b"), not_image.url(QStringLiteral("x")), QString()) +
                            QStringLiteral(" b"));
    EXPECT_EQ(lines[4], wm_Import::link_flag(QStringLiteral("c"), too_big.url(QStringLiteral("big.png")), QString()) +
                            QStringLiteral(" c"));
}

// A picture on a server that sends a byte a second (each byte well within
// the transfer timeout, which restarts with every byte) held the import for
// as long as the server kept sending. Each download has five seconds in all
// and never more than the store takes, whatever the server announces; the
// import goes on with the next picture.
TEST_F(Importers, AHostileServerHoldsAPictureDownloadNoLongerThanItsLimit)
{
    const QByteArray png = png_of(5, 5);
    TinyServer ok(png);
    const struct
    {
        const char *name;
        HostileServer::Kind kind;
    } cases[] = {{"a byte a second", HostileServer::Dribble},
                 {"a body without end", HostileServer::Endless},
                 {"ten gigabytes announced", HostileServer::Huge}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HostileServer hostile(c.kind);
        QStringList got;
        QElapsedTimer clock;
        clock.start();
        off_the_gui_thread([&] {
            got = import_md(QStringLiteral("![a](%1)\n![b](%2)")
                                .arg(hostile.url(QStringLiteral("h.png")), ok.url(QStringLiteral("g.png"))));
        });
        EXPECT_LT(clock.elapsed(), wm_WebImageFetch::kTimeoutMs + 2500);
        ASSERT_EQ(got.size(), 1);
        EXPECT_EQ(1, got.first().count(QStringLiteral("![img:"))) << got.first().toStdString();
        const QString refused = wm_Import::link_flag(QStringLiteral("a"), hostile.url(QStringLiteral("h.png")), QString());
        EXPECT_TRUE(got.first().contains(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(refused) +
                                                            QStringLiteral(" !\\[img:[0-9a-f]{32}\\.png\\?g\\.png\\?5x5\\?"))))
            << got.first().toStdString();
    }
}

// One import fetches at most a hundred web pictures: a file naming more
// leaves the rest out instead of downloading without end.
TEST_F(Importers, OneImportFetchesABoundedNumberOfPictures)
{
    TinyServer ok(png_of(3, 3));
    QStringList refs;
    for (qsizetype i = 0; i < wm_WebImageFetch::kMaxCount + 3; ++i)
        refs << QStringLiteral("![p](%1)").arg(ok.url(QStringLiteral("p%1.png").arg(i)));
    QStringList got;
    off_the_gui_thread([&] { got = import_md(refs.join(QLatin1Char('\n'))); });
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got.first().count(QStringLiteral("![img:")), wm_WebImageFetch::kMaxCount);
}

// The fetcher's bounds over one paste or import, with small ones: pictures
// past the count or past the bytes of them all are left out, also over
// several starts. Each picture's time runs from when it is asked for: timed
// from the paste, a page of 150 pictures from a slow server got its first
// six and lost the rest, which the network held back behind them.
TEST_F(Importers, FetchedPicturesPastTheCountOrTheTotalBytesAreLeftOut)
{
    const QByteArray png = png_of(40, 40);
    TinyServer ok(png), slow(png, "image/png", 150);
    const auto fetch_all = [&](const wm_WebImageFetch::Limits &limits, int n, int starts,
                               const TinyServer &server) {
        wm_WebImageFetch fetch(limits);
        QStringList files;
        for (int s = 0; s < starts; ++s) {
            QList<QUrl> urls;
            for (int i = 0; i < n; ++i)
                urls << QUrl(server.url(QStringLiteral("p%1.png").arg(i)));
            bool done = false;
            QObject::connect(&fetch, &wm_WebImageFetch::finished, &fetch, [&](const QStringList &f) {
                files += f;
                done = true;
            });
            fetch.start(urls);
            EXPECT_TRUE(lumra_test::wait_until([&] { return done; }));
            QObject::disconnect(&fetch, &wm_WebImageFetch::finished, nullptr, nullptr);
        }
        qsizetype fetched = 0;
        for (const QString &f : files)
            if (!f.isEmpty() && QFile::remove(f))
                ++fetched;
        return fetched;
    };
    wm_WebImageFetch::Limits by_count;
    by_count.max_count = 3;
    EXPECT_EQ(fetch_all(by_count, 5, 1, ok), 3);
    EXPECT_EQ(fetch_all(by_count, 2, 2, ok), 3);
    // Downloaded one after another, so which ones fit is plain.
    wm_WebImageFetch::Limits by_bytes;
    by_bytes.max_total_bytes = png.size() * 2 + png.size() / 2;
    EXPECT_EQ(fetch_all(by_bytes, 1, 4, ok), 2);
    wm_WebImageFetch::Limits by_size;
    by_size.max_bytes = png.size() - 1;
    EXPECT_EQ(fetch_all(by_size, 2, 1, ok), 0);
    // Eight rounds of six, each answered well within a picture's time, and
    // all of them together far beyond it.
    wm_WebImageFetch::Limits by_time;
    by_time.timeout_ms = 1000;
    EXPECT_EQ(fetch_all(by_time, 48, 1, slow), 48);
}

TEST_F(Importers, MissingOrUnreadableFilesFail)
{
    EXPECT_EQ(import_md(QString(), tmp.filePath(QStringLiteral("none.md"))), QStringList{"<failed>"});
    // Bytes that are text in no encoding (a file in another encoding is read
    // in it).
    export_test::write_file(tmp.filePath(QStringLiteral("bad.md")), QByteArray("\x01\x00\xfa\x00\xff not text", 14));
    EXPECT_EQ(import_md(QString(), tmp.filePath(QStringLiteral("bad.md"))), QStringList{"<failed>"});
    EXPECT_EQ(import_txt(QString()), QStringList{"<failed>"});
}

TEST_F(Importers, AMarkdownFileReadAsAQuitBeginsMakesNoSheetAndNoComplaint)
{
    // The exit waits for the import's thread; the reading ends early and
    // what it read by then (the rest kept as plain text) is no sheet.
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("Paragraph %1 with *emphasis* and `code`.\n\n").arg(i);
    wm_set_app_quitting(true);
    wm_ImportMarkdown im;
    im.init_with_text(text);
    bool ok = true;
    QStringList made{"<not called>"};
    im.import([&](bool done, bool, const QStringList &contents) {
        ok = done;
        made = contents;
    });
    const wm_Import::Refusal why = im.refusal();
    wm_set_app_quitting(false);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(made.isEmpty());
    EXPECT_EQ(why, wm_Import::Refusal::Stopped);
    // Without a quit the same text is read whole.
    const QStringList read = import_md(text);
    ASSERT_EQ(read.size(), 1);
    EXPECT_TRUE(read.first().contains(QStringLiteral("Paragraph 199")));
}

TEST_F(Importers, TextReadsLiterallyWithItsNotes)
{
    const struct
    {
        const char *name;
        QString in;
        QString out;
    } cases[] = {
        {"markup escaped", "*not* _bold_", "\\*not\\* \\_bold\\_"},
        {"empty lines kept, leading ones gone", "\n\na\n\n\nb", "a\n\n\nb"},
        {"notes at the end", "See [1] and [2].\n\n[1] First note\n[2] Second note",
         "See " + note("First note") + " and " + note("Second note") + "."},
        {"notes that do not start at 1 stay", "See [2].\n\n[2] x\n[3] y", "See [2].\n\n[2] x\n[3] y"},
        {"unknown reference stays", "See [1] [3].\n\n[1] a\n[2] b", "See " + note("a") + " [3]."},
        {"note continuation", "x[1]\n\n[1] one\n    two", "x" + note("one\ntwo")},
    };
    for (const auto &c : cases) {
        const QStringList got = import_txt(c.in);
        ASSERT_EQ(got.size(), 1) << c.name;
        EXPECT_EQ(got.first().toStdString(), c.out.toStdString()) << c.name;
    }
}

TEST_F(Importers, OutlineExportsBecomeListsAndSheets)
{
    const QString marker = wm_ImportTXT::outline_marker_line();
    const QStringList got = import_txt(marker + QStringLiteral("\n- a\n - b\n  - c\n- d\n     - e\n@meta\n---\n# H\n"
                                                               "- <a href=\"https://x.org\" title=\"T\">x<b>y</b></a>"));
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].toStdString(), "- a\n\t- b\n\t\t- c\n- d\n\t- e");
    EXPECT_EQ(got[1].toStdString(),
              QStringLiteral("# H\n- ![lnk:%1?%2?%3]![lnk:%4?%2?%3]")
                  .arg(b64("x"), b64("https://x.org"), b64("T"), b64("y"))
                  .toStdString());
}

// An outline line's HTML comes from outside: scripts are not text, and a
// fragment nested far deeper than any page would be still imports.
TEST_F(Importers, OutlineHtmlIsWalkedSafely)
{
    const QString marker = wm_ImportTXT::outline_marker_line();
    const QString deep = QStringLiteral("<b>").repeated(200000) + QStringLiteral("deep");
    const QStringList got = import_txt(marker + QStringLiteral("\n- <a href=\"https://x.org\">x</a><script>alert(1)</script>\n- <a href=\"https://y.org\">y</a>") + deep);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].toStdString(),
              QStringLiteral("- ![lnk:%1?%2?]\n- ![lnk:%3?%4?]deep")
                  .arg(b64("x"), b64("https://x.org"), b64("y"), b64("https://y.org"))
                  .toStdString());
}

// A sheet written as Markdown and read back is the same sheet.
TEST_F(Importers, MarkdownRoundTrip)
{
    const QString sheet = QStringLiteral("# Title\n\nSome **bold** and *italic* text with `code`.\n\n"
                                         "> a quote\n\n- one\n\t- two\n\n3. three\n4. four\n\n"
                                         "A link ![lnk:%1?%2?]\n\nEnd").arg(b64("here"), b64("https://lumra.app"));
    const QString md = wm_ExportMarkdownCopy().export_to_copy(sheet);
    const QStringList back = import_md(md);
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back.first().trimmed().toStdString(), sheet.toStdString()) << md.toStdString();
}

// A text file's line spelling one of our flags became that object: a link
// to file:///etc/passwd, a table of any size. Imported text reads literally:
// every such line stays text, shows no object, and exports as it was written.
TEST_F(Importers, TextSpellingOurFlagsStaysText)
{
    wm_Table grid;
    grid.set_size(2, 2);
    const QStringList lines = {
        QStringLiteral("See ![lnk:%1?%2?] now").arg(b64("passwd"), b64("file:///etc/passwd")),
        QStringLiteral("![tbl:%1]").arg(grid.get_table_text()),
        QStringLiteral("a !![img:0123456789abcdef0123456789abcdef.png?p.png?1x1?small] b"),
        QStringLiteral("![fnt:eA==] and ![ait:k?x] and ![aic:k?x]"),
    };
    // The characters of the shown sheet that are objects or table cells.
    const auto objects = [](const QString &sheet) {
        const wm_AttributedString shown = wm_MarkdownRenderer::shared_renderer()->generate_content(
            sheet, wm_Range::none(), QString(), QString(), QString(), QString(), 20.0);
        qsizetype n = 0;
        for (qsizetype i = 0; i < shown.length(); ++i)
            n += shown.attribute(WM_ATTR_ATTACHMENT, i).isValid() ||
                 shown.attribute(wm_MarkdownRenderer::keys().text_table, i).isValid();
        return n;
    };
    for (const QString &line : lines) {
        const QString sheet = import_txt(line).value(0);
        EXPECT_EQ(0, objects(sheet)) << sheet.toStdString();
        EXPECT_EQ(line.toStdString(), wm_ExportTXTCopy().export_to_copy(sheet).toStdString()) << sheet.toStdString();
    }
    // Markdown: in text, in inline code, in a table cell, in a fence's
    // language and its lines, and in indented code.
    const QString flag = lines.first().mid(4, lines.first().size() - 8);
    const QString md = "Text " + flag + " here\n\n`code " + flag + "`\n\n| h |\n| --- |\n| " + flag + " |\n\n```" + flag +
                       "\n" + flag + "\n```\n\n    " + flag;
    const QString sheet = import_md(md).value(0);
    const qsizetype table = sheet.indexOf("![tbl:"), table_end = sheet.indexOf(u']', table);
    ASSERT_GT(table, 0) << sheet.toStdString();
    EXPECT_EQ(QString(flag).replace("![", "!\\["), wm_Table(sheet.mid(table + 6, table_end - table - 6)).get_cell(1, 0));
    const QString outside = sheet.left(table) + sheet.mid(table_end + 1);
    EXPECT_EQ(0, objects(outside)) << outside.toStdString();
    for (qsizetype i = 0; i < outside.size(); ++i)
        ASSERT_LT(wm_MarkdownUtils::flag_kind_at(outside, i), 0) << outside.toStdString();
    EXPECT_TRUE(sheet.startsWith("Text " + QString(flag).replace("![", "!\\[") + " here\n\n`code !`\\[`lnk:"))
        << sheet.toStdString();
    // The export escapes the brackets of text, so the line reads back as the
    // same text (never as a flag) however often it goes round.
    const QString exported = wm_ExportMarkdownCopy().export_to_copy(sheet).section(u'\n', 0, 0);
    EXPECT_EQ(("Text " + QString(flag).replace("![", "!\\[").replace("?]", "?\\]") + " here").toStdString(),
              exported.toStdString());
    EXPECT_EQ(exported.toStdString(),
              wm_ExportMarkdownCopy().export_to_copy(import_md(exported).value(0)).section(u'\n', 0, 0).toStdString());
}

// A pipe table stays within the table bounds: a header of too many columns
// opens none, and the rows past the bounds stay lines of text.
TEST_F(Importers, PipeTablesPastTheBoundsStayText)
{
    const QString wide = "|" + QString(" c |").repeated(wm_Table::kMaxCols + 1) + "\n|" +
                         QString(" --- |").repeated(wm_Table::kMaxCols + 1);
    const QString got = import_md(wide).value(0);
    EXPECT_FALSE(got.contains("![tbl:")) << got.left(80).toStdString();
    EXPECT_TRUE(got.startsWith("| c | c |")) << got.left(80).toStdString();

    QString tall = QStringLiteral("| h |\n| --- |\n");
    for (qint64 r = 1; r < wm_Table::kMaxCells; ++r)
        tall += QStringLiteral("| x |\n");
    tall += QStringLiteral("| past |\n| more |");
    // Markdown parts a table from what follows by an empty line; plain text
    // keeps its lines as they were.
    for (const auto &[sheets, after] : {std::pair{import_md(tall), "]\n\n| past |\n| more |"},
                                        std::pair{import_txt(tall), "]\n| past |\n| more |"}}) {
        const QString sheet = sheets.value(0);
        ASSERT_TRUE(sheet.startsWith("![tbl:")) << sheet.left(80).toStdString();
        const qsizetype end = sheet.indexOf(u']');
        EXPECT_EQ(wm_Table::kMaxCells, wm_Table(sheet.mid(6, end - 6)).row_count());
        EXPECT_EQ(after, sheet.mid(end).toStdString());
    }
}
// Links leave as Markdown and come back as the same links: brackets beside
// or inside a link, backslashes and quotes in an address, titles with quotes.
// Export, import and export again give the same file, and an export never
// nests a link in a link ("[https://x.org]" came back linking
// "https://x.org]", a bare "https://x.org]" doubled every round, an address
// with a backslash lost it).
TEST_F(Importers, LinksSurviveAMarkdownRoundTrip)
{
    const auto lnk = [](const QString &text, const QString &url, const QString &title = QString()) {
        return QStringLiteral("![lnk:%1?%2?%3]").arg(b64(text), b64(url), b64(title));
    };
    const struct
    {
        const char *name;
        QString sheet;
        QString url; // the address the first link comes back with
        QString md = QString(); // the file, where it is checked
    } cases[] = {
        {"an address in brackets", "[https://x.org]", "https://x.org", "\\[[https://x.org](https://x.org)\\]\n\n"},
        {"an address before a bracket", "https://x.org] after", "https://x.org", "[https://x.org](https://x.org)\\] after\n\n"},
        {"brackets of the address's own", "http://[::1]:8080/a", "http://[::1]:8080/a"},
        {"a backslash in an address", "see https://x.org/a\\b end", "https://x.org/a\\b"},
        {"a link with brackets in its text", lnk("[docs]", "https://x.org/a\\b", "t"), "https://x.org/a\\b"},
        {"quotes in an address and a title", lnk("q", "https://x.org/it's\"", "say \"hi\" \\ bye"),
         "https://x.org/it's\""},
        {"a blank and parentheses in an address", lnk("p", "https://x.org/a b(c)"), "https://x.org/a b(c)"},
        // Written out as the sheet shows it: the brackets stay text, never a
        // link around the address's own link.
        {"Markdown link syntax written out", "[docs](https://x.org \"Docs site\")", "https://x.org",
         "\\[docs\\]([https://x.org](https://x.org) \"Docs site\")\n\n"},
        {"a link beside brackets", "[" + lnk("site", "https://x.org") + "] [x]", "https://x.org"},
    };
    static const QRegularExpression flag(QStringLiteral("!\\[lnk:([^?\\]]*)\\?([^?\\]]*)\\?"));
    for (const auto &c : cases) {
        const QString md = wm_ExportMarkdownCopy().export_to_copy(c.sheet);
        if (!c.md.isEmpty())
            EXPECT_EQ(c.md.toStdString(), md.toStdString()) << c.name;
        const QStringList back = import_md(md);
        ASSERT_EQ(1, back.size()) << c.name;
        const QRegularExpressionMatch m = flag.match(back.first());
        ASSERT_TRUE(m.hasMatch()) << c.name << ": " << back.first().toStdString();
        EXPECT_EQ(c.url, wm_StringUtils::base64_decode(m.captured(2))) << c.name << ": " << md.toStdString();
        const QString again = wm_ExportMarkdownCopy().export_to_copy(back.first());
        EXPECT_EQ(md.toStdString(), again.toStdString()) << c.name;
        EXPECT_EQ(back, import_md(again)) << c.name;
    }
}

// A plain text with a pipe table keeps its lines through import and export:
// the line after the table follows it (each import once added an empty line
// after every table, so a sheet grew with every round).
TEST_F(Importers, TextTablesGainNoEmptyLineOnImport)
{
    const QString text = QStringLiteral("Stock\n| item | count |\n| --- | --- |\n| pens | 4 |\nafter\n"
                                        "| a |\n| --- |\n| 1 |\n");
    const QStringList first = import_txt(text);
    ASSERT_EQ(1, first.size());
    EXPECT_TRUE(first.first().contains(QStringLiteral("]\nafter\n![tbl:"))) << first.first().toStdString();
    wm_ExportTXT w;
    w.export_content(first.first(), QString(), false);
    EXPECT_EQ(text.toStdString(), w.output().toStdString());
    EXPECT_EQ(first.first().toStdString(), import_txt(w.output()).value(0).toStdString());
}

// Every chain of two or more redirects failed (the server saw eight requests
// for two hops) while one hop worked. Up to five redirects are followed, each
// asked for once, only to http and https, and the hops share the picture's
// bytes.
TEST_F(Importers, PicturesBehindUpToFiveRedirectsAreFetched)
{
    const QByteArray png = png_of(5, 5);
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("local.png"));
    export_test::write_file(local, png);
    wm_WebImageFetch::Limits tight;
    tight.max_bytes = png.size() + 1500;
    const struct
    {
        const char *name;
        QString path;
        QByteArray target, redirect_body;
        wm_WebImageFetch::Limits limits;
        bool fetched;
        int requests;
    } cases[] = {
        {"one redirect", "r1", {}, {}, {}, true, 2},
        {"two redirects", "r2", {}, {}, {}, true, 3},
        {"five redirects", "r5", {}, {}, {}, true, 6},
        {"six redirects are too many", "r6", {}, {}, {}, false, 6},
        {"a redirect to a file", "away", QUrl::fromLocalFile(local).toEncoded(), {}, {}, false, 1},
        {"a redirect to data", "away", "data:image/png;base64," + png.toBase64(), {}, {}, false, 1},
        {"a relative redirect into a chain", "away", "r2", {}, {}, true, 4},
        {"redirect bodies within the picture's bytes", "r1", {}, QByteArray(1000, 'b'), tight, true, 2},
        {"redirect bodies past the picture's bytes", "r2", {}, QByteArray(1000, 'b'), tight, false, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RedirectServer server(png, c.target, c.redirect_body);
        wm_WebImageFetch fetch(c.limits);
        const QString file = fetch.fetch_now(server.url(c.path));
        EXPECT_EQ(c.fetched, !file.isEmpty());
        if (!file.isEmpty()) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(png, f.readAll());
            f.remove();
        }
        lumra_test::drain_events();
        EXPECT_EQ(c.requests, server.requests);
    }
}

// A 15 MB one-line text imported was one paragraph, which the editor lays
// out whole and at once (a gigabyte, the window held). A long line is kept
// as paragraphs of at most kLongestParagraph characters, broken after a
// space in the second half of each where there is one, a character never
// split in two; every piece reads literally and no character is lost. The
// rows of a table stay whole; a lone line with a pipe in it is no table.
TEST_F(Importers, ALongLineOfTextIsKeptAsParagraphsOfBoundedLength)
{
    const qsizetype most = wm_ImportTXT::kLongestParagraph;
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    const QString wide_row = "| " + QString(most + 100, u'x') + " | y |";
    const struct
    {
        const char *name;
        QString in;
        bool split;      // kept as several paragraphs
        bool after_space; // each piece but the last ends with a space
    } cases[] = {
        {"words", QStringLiteral("lorem ipsum dolor sit amet ").repeated(int(3 * most / 27)), true, true},
        {"markup in words", QStringLiteral("*not* _bold_ # no `code` ").repeated(int(3 * most / 25)), true, true},
        {"one run", QString(3 * most + 7, u'x'), true, false},
        {"a character of two halves", emoji.repeated(int(most + 11)), true, false},
        {"a lone line with a pipe", QStringLiteral("a|b ").repeated(int(most)), true, true},
        {"a short line", QStringLiteral("short *line*"), false, false},
        {"a table's long row", wide_row + "\n| --- | --- |\n| 1 | 2 |", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        wm_ImportTXT im;
        im.init_with_text(c.in);
        QStringList out;
        im.import([&](bool ok, bool, const QStringList &contents) { out = ok ? contents : QStringList{}; });
        ASSERT_EQ(1, out.size());
        EXPECT_EQ(c.split, im.lines_split());
        if (!c.split) {
            EXPECT_EQ(out.first().toStdString(), import_txt(c.in).value(0).toStdString());
            continue;
        }
        const QStringList pieces = out.first().split(u'\n');
        EXPECT_GT(pieces.size(), 2);
        QString read;
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            const QString piece = import_markdown_unescape(pieces.at(i));
            EXPECT_LE(piece.size(), most) << "piece " << i;
            EXPECT_FALSE(piece.front().isLowSurrogate()) << "piece " << i;
            if (c.after_space && i + 1 < pieces.size())
                EXPECT_TRUE(piece.back().isSpace()) << "piece " << i;
            // Each piece escaped as a line of its own reads literally.
            EXPECT_EQ(pieces.at(i).toStdString(), import_txt(piece).value(0).toStdString()) << "piece " << i;
            read += piece;
        }
        EXPECT_EQ(c.in.size(), read.size());
        EXPECT_TRUE(read == c.in);
    }
}

namespace {

// A text importer that counts the texts it sends to the renderer's escaping.
class CountingTxtImport : public wm_ImportTXT
{
public:
    qsizetype sent = 0;

protected:
    QStringList render_escapes(const QStringList &texts, bool skip_markdown) override
    {
        sent += texts.size();
        return wm_ImportTXT::render_escapes(texts, skip_markdown);
    }
};

} // namespace

TEST_F(Importers, LinesWithNothingToEscapeStayOffTheRenderer)
{
    const struct
    {
        const char *name;
        QString line;
        bool sent; // to the renderer's escaping
    } cases[] = {
        {"words and a number", "sheet store 123", false},
        {"plain punctuation", "Yes, the window answers; does it? It does.", false},
        {"other scripts", QStringLiteral("Привет мир 你好 ١٢٣"), false},
        {"a list number first", "1. first", false},
        {"a heading", "# heading", false},
        {"a quote", "> quoted", false},
        {"an indent", "    indented", false},
        {"a tab", "\tand a blank at the end ", false},
        {"a dash first", "- item", false},
        {"brackets", QStringLiteral("![[]()").repeated(50), false},
        {"a link's spelling", "a [link](x) <b>html</b> &amp;", false},
        {"a flag's spelling", "![lnk:YQ==?aHR0cHM6Ly94?] ![img:abc]", false},
        {"emphasis", "a *word*", true},
        {"an underscore", "snake_case", true},
        {"a backquote", "`code`", true},
        {"a tilde", "a~b", true},
        {"a backslash", "a\\b", true},
        {"an address", "see http://example.org", false},
        {"a pair of colons", "a::b", true},
        {"a pair of pluses", "a++", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CountingTxtImport im;
        const QStringList out = import_with(im, c.line);
        EXPECT_EQ(c.sent ? 1 : 0, im.sent);
        // A line kept from the renderer is what its escaping makes of it.
        if (!c.sent)
            EXPECT_EQ(c.line.toStdString(), wm_MarkdownRenderer::escape_text(c.line, false).toStdString());
        EXPECT_EQ(1, out.size());
    }
    // A long file of short lines sends none of them.
    QString lines;
    for (int i = 0; i < 20000; ++i)
        lines += QStringLiteral("the sheet %1\n").arg(i);
    CountingTxtImport im;
    const QStringList out = import_with(im, lines);
    ASSERT_EQ(1, out.size());
    EXPECT_EQ(0, im.sent);
    EXPECT_TRUE(out.first() == lines);
}
