// What an imported file may reach and what it may make: files above the
// sheet bound and bytes that are no text are refused, pictures come only
// from the file's own folder and from public web servers (within one wait
// for all of them), and links lead only to the web, mail or the page.
#include "export/wm_commonmark_reader.h"
#include "export/wm_export_html.h"
#include "export/wm_import_markdown.h"
#include "export/wm_import_txt.h"
#include "export/wm_web_image_fetch.h"
#include "format/wm_html_to_markdown.h"
#include "format/wm_sheet_lines.h"
#include "store/wm_string_utils.h"

#include "address_space_cap.h"
#include "export_fixture.h"
#include "loopback_pictures.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using export_test::off_the_gui_thread;

QString lnk(const QString &text, const QString &url, const QString &title = QString())
{
    return wm_Import::link_flag(text, url, title);
}

struct Imported
{
    bool ok = false;
    wm_Import::Refusal why = wm_Import::Refusal::None;
    QString sheet;
};

Imported import_file(const QString &path)
{
    std::unique_ptr<wm_Import> im;
    if (path.endsWith(QLatin1String(".md")))
        im = std::make_unique<wm_ImportMarkdown>();
    else
        im = std::make_unique<wm_ImportTXT>();
    im->init_with_fileurl(path);
    Imported got;
    im->import([&](bool ok, bool, const QStringList &contents) {
        got.ok = ok;
        got.sheet = contents.value(0);
    });
    got.why = im->refusal();
    return got;
}

// The import of path in a child process whose address space is capped at
// what it maps plus cap_bytes: the exit status of the child, 0 when
// right(imported) held. The child ends there whatever happens: a failed
// allocation must not go on to run the other tests in it.
int import_in_capped_child(const QString &path, qint64 cap_bytes,
                           const std::function<bool(const Imported &)> &right)
{
    const pid_t child = ::fork();
    if (child == 0) {
        int code = 2;
        try {
            const AddressSpaceCap cap(cap_bytes);
            code = right(import_file(path)) ? 0 : 1;
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1;
    return status;
}

Imported import_md_text(const QString &text)
{
    wm_ImportMarkdown im;
    im.init_with_text(text);
    Imported got;
    im.import([&](bool ok, bool, const QStringList &contents) {
        got.ok = ok;
        got.sheet = contents.value(0);
    });
    return got;
}

QByteArray encoded(const QString &text, QStringConverter::Encoding encoding)
{
    QStringEncoder encoder(encoding, QStringEncoder::Flag::Stateless);
    return encoder.encode(text);
}

// A web server on one address that counts the connections it takes and
// notes the paths and Host headers it is asked for. It answers each request
// with a picture, a redirect to `location`, or nothing at all; with
// `together` set it holds every request until that many wait, then answers
// them all.
class PictureHost
{
public:
    enum Mode { Picture, Redirect, Silent };
    explicit PictureHost(Mode mode, const QHostAddress &at = QHostAddress::LocalHost, QByteArray location = {},
                         int together = 0)
        : m_mode(mode), m_location(std::move(location)), m_together(together)
    {
        m_listening = m_server.listen(at);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                ++connections;
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { take(s); });
            }
        });
    }
    bool listening() const { return m_listening; }
    QString url(const QString &path, const QString &host = QString()) const
    {
        QString h = host;
        if (h.isEmpty()) {
            const QHostAddress a = m_server.serverAddress();
            h = a.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + a.toString() + u']' : a.toString();
        }
        return QStringLiteral("http://%1:%2/%3").arg(h).arg(m_server.serverPort()).arg(path);
    }
    quint16 port() const { return m_server.serverPort(); }

    int connections = 0;
    QStringList paths, hosts;

private:
    void take(QTcpSocket *s)
    {
        if (!s->peek(8192).contains("\r\n\r\n"))
            return;
        const QByteArray head = s->readAll();
        const QList<QByteArray> lines = head.split('\n');
        paths << QString::fromLatin1(lines.value(0).split(' ').value(1));
        for (const QByteArray &line : lines)
            if (line.toLower().startsWith("host:"))
                hosts << QString::fromLatin1(line.mid(5).trimmed());
        if (m_mode == Silent)
            return;
        m_held << s;
        if (m_held.size() < m_together)
            return;
        for (QTcpSocket *h : std::exchange(m_held, {})) {
            if (m_mode == Redirect) {
                h->write("HTTP/1.1 302 Found\r\nLocation: " + m_location +
                         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            } else {
                const QByteArray png = lumra_test::png_bytes(4, 3, Qt::blue);
                h->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                         QByteArray::number(png.size()) + "\r\nConnection: close\r\n\r\n" + png);
            }
            h->disconnectFromHost();
        }
    }

    QTcpServer m_server;
    bool m_listening = false;
    Mode m_mode;
    QByteArray m_location;
    int m_together;
    QList<QTcpSocket *> m_held;
};

const QRegularExpression &picture_flag()
{
    static const QRegularExpression flag(QStringLiteral("!\\[img:[0-9a-f]{32}\\.png\\?"));
    return flag;
}

class ImportReach : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { export_test::library(); }
    QTemporaryDir tmp;
};

} // namespace

// A 200 MB text file was read whole, its encoding detected over all of it
// with a buffer of four times its size: minutes and gigabytes, for a sheet
// the server then refused. A file above the bound is refused as too large
// before it is read: here a gigabyte (sparse, so the disk holds none of it)
// in a child that may map only a quarter of that.
TEST_F(ImportReach, AFileAboveTheSheetBoundIsRefusedBeforeItIsRead)
{
    const struct
    {
        const char *name;
        qint64 size;
    } cases[] = {{"one byte past the bound", wm_Import::kMaxFileBytes + 1}, {"a gigabyte", qint64(1) << 30}};
    for (const auto &c : cases) {
        for (const char *ext : {"txt", "md"}) {
            SCOPED_TRACE(std::string(c.name) + " ." + ext);
            const QString path = tmp.filePath(QStringLiteral("big.%1").arg(QLatin1String(ext)));
            {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(c.size));
            }
            EXPECT_EQ(0, import_in_capped_child(path, qint64(256) << 20, [](const Imported &got) {
                          return !got.ok && got.why == wm_Import::Refusal::TooLarge;
                      }));
            QFile::remove(path);
        }
    }
}

// A Markdown file within the bound may make a sheet past it: each "*", "_"
// and backquote kept as text is escaped, so a 15 MB line of them made a 60 MB
// sheet that took gigabytes to show and that the server refused. Such a
// file is refused as too large; one just under it is taken.
TEST_F(ImportReach, AFileWhoseSheetWouldPassTheBoundIsRefusedAsTooLarge)
{
    QByteArray line;
    QRandomGenerator rng(15);
    for (int i = 0; i < 79; ++i)
        line += "*_`"[rng.bounded(3)];
    line += '\n';
    const struct
    {
        const char *name;
        qint64 bytes;
        bool taken;
    } cases[] = {{"twice the bound escaped", wm_Import::kMaxFileBytes * 5 / 8, false},
                 {"a quarter of the bound", wm_Import::kMaxFileBytes / 4, true}};
    for (const auto &c : cases) {
        {
            SCOPED_TRACE(c.name);
            const QString path = tmp.filePath(QStringLiteral("marks.md"));
            {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                ASSERT_TRUE(f.write(line.repeated(int(c.bytes / line.size()))) > 0);
            }
            const Imported got = import_file(path);
            EXPECT_EQ(c.taken, got.ok);
            EXPECT_EQ(c.taken ? wm_Import::Refusal::None : wm_Import::Refusal::TooLarge, got.why);
            QFile::remove(path);
        }
    }
}

// A file of millions of line breaks, within the bound, was split into as
// many lines before anything asked whether it held text, and each line took
// its place in the list twice over (a loop over the shared list detached a
// copy, and the list grew with room to spare): 16 MB of line breaks took
// 800 MB to be refused. Blanks alone are refused unread, more lines than a
// sheet holds are refused before they are split, and as many with text
// among them take one list of their size.
TEST_F(ImportReach, MillionsOfLineBreaksTakeOneListOfLinesAtMost)
{
    constexpr int kBreaks = 3'000'000;
    const struct
    {
        const char *name;
        const char *ext;
        int breaks;
        QByteArray tail;
        qint64 cap_mb;
        wm_Import::Refusal why; // None: taken
    } cases[] = {
        {"line breaks alone", "txt", kBreaks, "", 48, wm_Import::Refusal::Unreadable},
        {"line breaks alone", "md", kBreaks, "", 48, wm_Import::Refusal::Unreadable},
        // More lines than a sheet holds: refused before they are split.
        {"line breaks and a word", "txt", kBreaks, "harbour", 48, wm_Import::Refusal::TooManyLines},
        {"as many line breaks as a sheet holds and a word", "txt", int(wm_Import::kMaxLines) - 1, "harbour", 150,
         wm_Import::Refusal::None},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " ." + c.ext);
        const QString path = tmp.filePath(QStringLiteral("breaks.%1").arg(QLatin1String(c.ext)));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(c.breaks + c.tail.size(), f.write(QByteArray(c.breaks, '\n') + c.tail));
        }
        const bool taken = c.why == wm_Import::Refusal::None;
        EXPECT_EQ(0, import_in_capped_child(path, c.cap_mb << 20, [&](const Imported &got) {
                      return taken ? got.ok && got.sheet.endsWith(QLatin1String(c.tail))
                                   : !got.ok && got.why == c.why;
                  }));
        QFile::remove(path);
    }
}

// A sheet of a million short lines, within the bound of a file's size, took
// 630 MB to show. A text or Markdown file of more lines than a sheet holds
// is refused as such before it is converted; one of as many is taken, and
// makes a sheet of no more (a line break and its carriage return are one
// line end).
TEST_F(ImportReach, AFileOfMoreLinesThanASheetHoldsIsRefused)
{
    const qsizetype bound = wm_Import::kMaxLines;
    const struct
    {
        const char *name;
        const char *ext;
        QByteArray line;
        qsizetype lines;
    } cases[] = {
        {"short lines", "txt", "harbour quiet", bound},
        {"short lines", "txt", "harbour quiet", bound + 1},
        {"short lines ending in CR LF", "txt", "harbour quiet\r", bound},
        {"short lines ending in CR LF", "txt", "harbour quiet\r", bound + 1},
        {"short lines", "md", "harbour *quiet*", bound},
        {"short lines", "md", "harbour *quiet*", bound + 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " ." + c.ext + ", " + std::to_string(c.lines) + " lines");
        const QString path = tmp.filePath(QStringLiteral("lines.%1").arg(QLatin1String(c.ext)));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            QByteArray bytes = (c.line + '\n').repeated(int(c.lines));
            bytes.chop(c.line.endsWith('\r') ? 2 : 1); // the last line ends the file
            ASSERT_EQ(bytes.size(), f.write(bytes));
        }
        const bool taken = c.lines <= bound;
        EXPECT_EQ(0, import_in_capped_child(path, qint64(taken ? 400 : 96) << 20, [&](const Imported &got) {
                      return taken ? got.ok && wm_Import::line_count(got.sheet) <= bound
                                   : !got.ok && got.why == wm_Import::Refusal::TooManyLines && got.sheet.isEmpty();
                  }));
        QFile::remove(path);
    }
}

// A pipe table's row is one line of the file, yet each of its cells is a
// paragraph of the sheet: a file of wide tables passed the bound by its
// lines and made a sheet of a paragraph per cell. Its cells count, before
// it is converted: a file one cell past the bound is refused (under a cap
// its conversion would pass), and one a little within it goes in (a text
// file's sheet ends with a line end after the table's flag).
TEST_F(ImportReach, AFileWhoseTableCellsPassTheBoundIsRefused)
{
    const qsizetype bound = wm_Import::kMaxLines;
    constexpr int kCols = 1000, kRows = 20; // the header and 19 rows: 20,000 cells
    constexpr qsizetype kCells = qsizetype(kCols) * kRows;
    QByteArray pipes = QByteArray("|h").repeated(kCols) + "|\n" + QByteArray("|---").repeated(kCols) + "|";
    for (int r = 1; r < kRows; ++r)
        pipes += "\n" + QByteArray("|c").repeated(kCols) + "|";
    for (const char *ext : {"txt", "md"})
        for (const qsizetype lines : {bound - kCells - 3, bound - kCells}) {
            const bool taken = lines + 1 + kCells <= bound;
            SCOPED_TRACE(std::string(".") + ext + (taken ? ", the bound" : ", one cell past it"));
            const QString path = tmp.filePath(QStringLiteral("table.%1").arg(QLatin1String(ext)));
            {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                const QByteArray bytes = QByteArray("w\n").repeated(int(lines)) + "\n" + pipes;
                ASSERT_EQ(bytes.size(), f.write(bytes));
            }
            EXPECT_EQ(0, import_in_capped_child(path, qint64(taken ? 600 : 96) << 20, [&](const Imported &got) {
                          return taken ? got.ok && got.sheet.contains(QLatin1String("![tbl:")) &&
                                             wm_SheetLines::of_sheet(got.sheet) <= bound
                                       : !got.ok && got.why == wm_Import::Refusal::TooManyLines;
                      }));
            QFile::remove(path);
        }
}

// Whatever the encoding, what comes out must be text: 10 MB of NULs was
// "valid UTF-8" (a sheet of NUL characters), random bytes became a sheet of
// replacement characters, and "FF FE 00 00" (UTF-16's mark before a NUL)
// read as UTF-32 whatever followed.
TEST_F(ImportReach, BytesThatAreNoTextAreRefusedWhateverTheEncoding)
{
    QByteArray random(64 * 1024, '\0');
    QRandomGenerator rng(67);
    for (char &b : random)
        b = char(1 + rng.bounded(255)); // no NUL: that alone would refuse it
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"NULs", QByteArray(4096, '\0')},
        {"text with a NUL", QByteArray("plain text\0more", 15)},
        {"mostly control characters", QByteArray("\x01\x02\x03\x04 a\n\x05\x06\x07\x08 b\n")},
        {"only control characters", QByteArray("\x01\x02\x1b\n")},
        {"random bytes", random},
        {"UTF-16's mark, a NUL and more", QByteArray("\xFF\xFE\x00\x00" "A\x00\x01\x00" "B\x00\x01\x00", 12)},
        {"UTF-16 with a mark holding a NUL", encoded(QStringLiteral("\uFEFFab") + QChar(0) + QStringLiteral("c"),
                                                      QStringConverter::Utf16BE)},
        {"a single-byte text with a stray NUL", QByteArray("caf\xE9 cr\xE8me\0", 12)},
    };
    for (const auto &c : cases) {
        wm_Import::Refusal why = wm_Import::Refusal::None;
        const QString got = wm_Import::decode_text(c.bytes, &why);
        EXPECT_TRUE(got.isEmpty()) << c.name << ": " << got.left(40).toStdString();
        EXPECT_EQ(int(wm_Import::Refusal::NotText), int(why)) << c.name;
    }
    // And said so by the import.
    const QString nuls = tmp.filePath(QStringLiteral("nuls.txt"));
    export_test::write_file(nuls, QByteArray(4096, '\0'));
    const Imported got = import_file(nuls);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(int(wm_Import::Refusal::NotText), int(got.why));
}

// UTF-16 without a mark read as UTF-8 with NULs (its Cyrillic as control
// characters): it is read as UTF-16 when its NULs all stand on one side of
// its byte pairs. Text that was read stays read: UTF-32 with its mark,
// control characters among words, a stray bad byte, a legacy encoding whose
// first non-ASCII line comes after a long ASCII start (the detector sees
// only the lines that tell).
TEST_F(ImportReach, TextInEveryEncodingItWasReadInIsReadStill)
{
    const QString cyrillic = QStringLiteral("Привет, мир! Заметка о погоде: тепло.\nВторая строка.");
    const QString english = QStringLiteral("Plain notes, line one.\nLine two.");
    const QString ascii_start = QStringLiteral("An ASCII line of the README's start.\n").repeated(3000);
    const QString legacy_tail =
        QStringLiteral("Заметка о погоде в Москве. Сегодня тепло и солнечно, а завтра дождь.\n");
    QByteArray cp1251 = ascii_start.toLatin1();
    {
        QStringEncoder enc("windows-1251");
        ASSERT_TRUE(enc.isValid());
        cp1251 += enc.encode(legacy_tail);
    }
    const struct
    {
        const char *name;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"UTF-16LE without a mark, Cyrillic", encoded(cyrillic, QStringConverter::Utf16LE), cyrillic},
        {"UTF-16BE without a mark, English", encoded(english, QStringConverter::Utf16BE), english},
        {"UTF-32 with its mark", QByteArray("\xFF\xFE\x00\x00" "H\x00\x00\x00" "i\x00\x00\x00", 12), "Hi"},
        {"a form feed and an escape among words", QByteArray("Page one\n\fPage two \x1b[1mbold\x1b[0m\n"),
         QStringLiteral("Page one\n\fPage two \x1b[1mbold\x1b[0m\n")},
        {"a legacy encoding after a long ASCII start", cp1251, ascii_start + legacy_tail},
    };
    for (const auto &c : cases) {
        wm_Import::Refusal why = wm_Import::Refusal::Unreadable;
        EXPECT_EQ(c.text.toStdString(), wm_Import::decode_text(c.bytes, &why).toStdString()) << c.name;
        EXPECT_EQ(int(wm_Import::Refusal::None), int(why)) << c.name;
    }
}

// An imported Markdown file stored pictures by absolute path, by "../" and
// from <img src="/…">, so a received file could copy any picture the user
// can read into the library (synced, then published). Only pictures in the
// file's own folder and below are taken, also through a link; the others
// keep their words, as a picture that is not there.
TEST_F(ImportReach, LocalPicturesComeOnlyFromTheFilesOwnFolder)
{
    const QString root = tmp.path();
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("doc/sub")));
    const QString secret = root + QStringLiteral("/secret.png");
    for (const QString &png :
         {secret, root + QStringLiteral("/doc/pic.png"), root + QStringLiteral("/doc/sub/deep.png")})
        export_test::write_file(png, lumra_test::png_bytes(5, 4, Qt::red));
    ASSERT_TRUE(QFile::link(secret, root + QStringLiteral("/doc/link.png")));
    const struct
    {
        QString source;
        bool taken;
    } cases[] = {
        {"pic.png", true},
        {"sub/deep.png", true},
        {root + "/doc/pic.png", true},
        {"sub/../pic.png", true},
        {"../secret.png", false},
        {secret, false},
        {"sub/../../secret.png", false},
        {"link.png", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        export_test::write_file(root + QStringLiteral("/doc/note.md"),
                                QStringLiteral("![w](%1) <img src=\"%1\">").arg(c.source).toUtf8());
        const QString md = import_file(root + QStringLiteral("/doc/note.md")).sheet;
        EXPECT_EQ(c.taken ? 2 : 0, md.count(picture_flag())) << md.toStdString();
        EXPECT_EQ(!c.taken, md.startsWith(QStringLiteral("w"))) << md.toStdString();
        // An outline file's pictures, named by file: addresses, the same.
        const QString absolute = QDir::isAbsolutePath(c.source) ? c.source : root + "/doc/" + c.source;
        export_test::write_file(root + QStringLiteral("/doc/note.txt"),
                                (wm_ImportTXT::outline_marker_line() +
                                 QStringLiteral("\n- x<img src=\"%1\">").arg(QUrl::fromLocalFile(absolute).toString()))
                                    .toUtf8());
        const QString txt = import_file(root + QStringLiteral("/doc/note.txt")).sheet;
        EXPECT_EQ(c.taken ? 1 : 0, txt.count(picture_flag())) << txt.toStdString();
    }
}

// A Markdown file's web pictures made GET requests to any host and port,
// loopback and the local network included ("/admin/delete?all=1" was
// asked for). Pictures are asked only of public addresses, a name's checked
// after it is resolved: one on this computer is never asked, by the import
// or by a paste (the same fetcher), and stays the link to its address.
TEST_F(ImportReach, WebPicturesOnThisComputerAreNeverAsked)
{
    PictureHost v4(PictureHost::Picture), v6(PictureHost::Picture, QHostAddress::LocalHostIPv6);
    QStringList urls = {v4.url(QStringLiteral("admin/delete?all=1")),
                        v4.url(QStringLiteral("by-name.png"), QStringLiteral("localhost")),
                        v4.url(QStringLiteral("short.png"), QStringLiteral("127.1")),
                        v4.url(QStringLiteral("mapped.png"), QStringLiteral("[::ffff:127.0.0.1]"))};
    if (v6.listening())
        urls << v6.url(QStringLiteral("v6.png"));
    QString md;
    for (const QString &url : urls)
        md += QStringLiteral("![p](%1)\n\n").arg(url);
    Imported got;
    off_the_gui_thread([&] { got = import_md_text(md); });
    ASSERT_TRUE(got.ok);
    QString expected;
    for (const QString &url : urls)
        expected += (expected.isEmpty() ? QString() : QStringLiteral("\n\n")) + lnk(QStringLiteral("p"), url);
    EXPECT_EQ(expected.toStdString(), got.sheet.toStdString());

    wm_WebImageFetch fetch;
    QList<QUrl> asked;
    for (const QString &url : urls)
        asked << QUrl(url);
    EXPECT_EQ(QStringList(urls.size(), QString()), fetch.fetch_now(asked));
    lumra_test::drain_events();
    EXPECT_EQ(0, v4.connections + v6.connections) << v4.paths.join(u' ').toStdString();
}

// The addresses that are public, and those of this computer, its network,
// its provider's or no one's, at the edges of their ranges.
TEST_F(ImportReach, PublicAddressesAreThoseOfTheInternet)
{
    const struct
    {
        const char *address;
        bool open;
    } cases[] = {
        {"93.184.216.34", true},  {"8.8.8.8", true},       {"172.32.0.1", true},          {"100.128.0.1", true},
        {"192.169.0.1", true},    {"11.0.0.1", true},      {"2606:4700::1111", true},     {"2a00:1450::1", true},
        {"2002:5db8:d822::1", true},
        {"127.0.0.1", false},     {"127.255.0.9", false},  {"10.1.2.3", false},           {"172.16.0.1", false},
        {"172.31.255.255", false}, {"192.168.1.1", false}, {"169.254.169.254", false},    {"100.64.0.1", false},
        {"0.0.0.0", false},       {"224.0.0.1", false},    {"255.255.255.255", false},    {"198.18.0.1", false},
        {"192.0.2.1", false},     {"::1", false},          {"::", false},                 {"fe80::1", false},
        {"fc00::1", false},       {"fd12:3456::1", false}, {"ff02::1", false},            {"::ffff:10.0.0.1", false},
        {"::ffff:127.0.0.1", false}, {"64:ff9b::a00:1", false}, {"2001:db8::1", false},   {"2002:7f00:1::1", false},
        {"2002:c0a8:101::1", false},  {"2001::1", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.open, wm_WebImageFetch::public_address(QHostAddress(QLatin1String(c.address)))) << c.address;
}

// Every redirect's host is checked before it is asked: a public server
// (here: the one address the test lets through) redirecting to one the
// policy refuses leads nowhere.
TEST_F(ImportReach, ARedirectToAClosedAddressIsNotFollowed)
{
    PictureHost inside(PictureHost::Picture, QHostAddress(QStringLiteral("127.0.0.2")));
    if (!inside.listening())
        GTEST_SKIP() << "127.0.0.2 is not on this computer's loopback";
    PictureHost outside(PictureHost::Redirect, QHostAddress::LocalHost, inside.url(QStringLiteral("x.png")).toLatin1());
    wm_WebImageFetch::set_address_policy(
        [](const QHostAddress &a) { return a == QHostAddress(QStringLiteral("127.0.0.1")); });
    wm_WebImageFetch fetch;
    const QString file = fetch.fetch_now(QUrl(outside.url(QStringLiteral("away"))));
    wm_WebImageFetch::set_address_policy(nullptr);
    lumra_test::drain_events();
    EXPECT_TRUE(file.isEmpty());
    EXPECT_EQ(1, outside.connections);
    EXPECT_EQ(0, inside.connections);
}

// A name is resolved and checked here, and the request goes to the address
// that was checked (never to what the name resolves to a moment later),
// under the name: the server sees its own name in Host.
TEST_F(ImportReach, ANameIsAskedAtTheAddressCheckedAndUnderItsName)
{
    PictureHost host(PictureHost::Picture);
    QList<QHostAddress> checked;
    wm_WebImageFetch::set_address_policy([&checked](const QHostAddress &a) {
        checked << a;
        return a.isLoopback();
    });
    wm_WebImageFetch fetch;
    const QString file = fetch.fetch_now(QUrl(host.url(QStringLiteral("named.png"), QStringLiteral("localhost"))));
    wm_WebImageFetch::set_address_policy(nullptr);
    EXPECT_FALSE(file.isEmpty());
    QFile::remove(file);
    EXPECT_TRUE(checked.contains(QHostAddress(QStringLiteral("127.0.0.1"))));
    EXPECT_EQ(QStringList{QStringLiteral("localhost:%1").arg(host.port())}, host.hosts);
}

// Offline, each web picture waited its own five seconds, one after another:
// READMEs with badges took 5–16 s. One import asks for its pictures side by
// side (a server that answers only once six requests wait together
// answered none), waits for them all kPictureWaitMs in all, and keeps each
// that did not come as the link to its address.
TEST_F(ImportReach, AnImportWaitsForItsPicturesSideBySideWithinOneBound)
{
    const LoopbackPictures loopback;
    PictureHost together(PictureHost::Picture, QHostAddress::LocalHost, {}, 6);
    PictureHost silent(PictureHost::Silent), quick(PictureHost::Picture);
    QString md;
    for (int i = 0; i < 6; ++i)
        md += QStringLiteral("![t](%1)\n").arg(together.url(QStringLiteral("t%1.png").arg(i)));
    for (int i = 0; i < 12; ++i)
        md += QStringLiteral("![s](%1)\n").arg(silent.url(QStringLiteral("s%1.png").arg(i)));
    md += QStringLiteral("![q](%1)\n").arg(quick.url(QStringLiteral("q.png")));
    Imported got;
    QElapsedTimer clock;
    clock.start();
    off_the_gui_thread([&] { got = import_md_text(md); });
    // Twelve pictures of five seconds each took a minute; the bound is for
    // all of them (with room for a loaded machine).
    EXPECT_LT(clock.elapsed(), wm_Import::kPictureWaitMs + 5000);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(7, got.sheet.count(picture_flag())) << got.sheet.toStdString();
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(got.sheet.contains(lnk(QStringLiteral("s"), silent.url(QStringLiteral("s%1.png").arg(i)))));

    // The bound of a whole start() leaves out what was not sent within it:
    // the second round of six is never asked.
    wm_WebImageFetch::Limits limits;
    limits.timeout_ms = limits.total_ms = 300;
    wm_WebImageFetch fetch(limits);
    QList<QUrl> urls;
    for (int i = 0; i < 12; ++i)
        urls << QUrl(silent.url(QStringLiteral("again%1.png").arg(i)));
    const int before = silent.connections;
    EXPECT_EQ(QStringList(12, QString()), fetch.fetch_now(urls));
    lumra_test::drain_events();
    EXPECT_LE(silent.connections - before, int(wm_WebImageFetch::kParallel));
}

// The reader's link check was a deny list: "java\tscript:", a control
// character before "javascript:" or "file:", "java&#10;script:", "smb:",
// "ssh:" and "%6Aavascript:" became link objects, and relative targets such
// as "../../etc/passwd" became hyperlinks in HTML exports. Every link that
// comes in (an imported file, a pasted page) keeps only web, mail and
// in-page addresses; any other keeps its words as text.
TEST_F(ImportReach, LinksComingInLeadOnlyToTheWebMailOrThePage)
{
    const struct
    {
        QString url;
        QString markdown; // the address as a Markdown file writes it
        bool linked;
    } cases[] = {
        {"https://x.org/a", "https://x.org/a", true},
        {"HTTP://x.org", "HTTP://x.org", true},
        {"mailto:a@b.org", "mailto:a@b.org", true},
        {"#install", "#install", true},
        {"java\tscript:alert(1)", "<java\tscript:alert(1)>", false},
        {"\x01javascript:alert(1)", "<\x01javascript:alert(1)>", false},
        {"java\nscript:alert(1)", "java&#10;script:alert(1)", false},
        {"\x01" "file:///etc/passwd", "<\x01" "file:///etc/passwd>", false},
        {"smb://host/share", "smb://host/share", false},
        {"ssh://host", "ssh://host", false},
        {"%6Aavascript:alert(1)", "%6Aavascript:alert(1)", false},
        {"../../etc/passwd", "../../etc/passwd", false},
        {"notes/b.md", "notes/b.md", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        const QString sheet = wm_CommonMarkReader().read(QStringLiteral("[words](%1)").arg(c.markdown));
        EXPECT_EQ((c.linked ? lnk(QStringLiteral("words"), c.url) : QStringLiteral("words")).toStdString(),
                  sheet.toStdString());
        // A pasted page, the same.
        const QString pasted = wm_HtmlToMarkdown(wm_HtmlConvertOptions())
                                   .convert(QStringLiteral("<p><a href=\"%1\">words</a></p>").arg(c.url.toHtmlEscaped()));
        EXPECT_EQ(c.linked, pasted.contains(QStringLiteral("![lnk:"))) << pasted.toStdString();
        EXPECT_EQ(c.linked, wm_HtmlToMarkdown::is_safe_link(c.url));
        // And what was text goes out as text.
        const QString html = wm_ExportHTML().export_to_string(sheet, false);
        EXPECT_EQ(c.linked, html.contains(QStringLiteral("<a href="))) << html.toStdString();
    }
}
