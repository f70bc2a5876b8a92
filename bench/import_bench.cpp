// The Markdown import's reading against its yardstick, cmark-gfm's parse of
// the same text: reading a file into the sheet dialect may cost at most three
// times the parse alone. (The import itself runs on a worker thread, never on
// the window's.) Measured on a real file of about 1 MB (the path given as
// the first argument, else the test corpus of real READMEs repeated to that
// size) and on 10 MB of generated Markdown with every construct (of which
// the reader reads its first wm_MarkdownBounds::kMaxReadChars as Markdown
// and keeps the rest as text).
//
// Then hostile texts, each read against the reading of real READMEs of the
// same size and against the parser's own reading of what it is given (the
// text with its slow shapes escaped): a hostile text may cost at most three
// times either, and its sheet at most eight times its own size (nested
// footnotes once grew a sheet as the power of their nesting, a padded table
// took 45 s and 2.66 GB, "![[]()" repeated took minutes in the parser,
// 200,000 flag openings on one line seconds in the walk).
//
// And pictures that never answer (a README's badges, offline): the whole
// import of the 1 MB file with 40 of them may take at most 1.2 times the
// import of the same file without them, plus the import's bound on waiting
// for pictures (wm_Import::kPictureWaitMs). Each waited five seconds of its
// own once, one after another.
//
//   import_bench [real.md]
#include "bench_main.h"
#include "export/wm_commonmark_reader.h"
#include "export/wm_markdown_bounds.h"
#include "export/wm_import_markdown.h"
#include "loopback_pictures.h"
#include "platform/wm_allocator.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <QGuiApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr qsizetype kMB = 1024 * 1024;

QString corpus_megabyte()
{
    const QDir dir(QStringLiteral(LUMRA_SOURCE_DIR "/tests/data/markdown_corpus"));
    QString all;
    for (const QString &name : dir.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(f.readAll()) + QStringLiteral("\n\n");
    }
    QString out;
    while (!all.isEmpty() && out.size() < kMB)
        out += all;
    return out;
}

QString generated(qsizetype size)
{
    const QString block = QStringLiteral(
        "## Section heading\n\n"
        "A paragraph with *emphasis*, **strong** text, `code spans`, snake_case_words and a\n"
        "[link](https://example.org/page \"Title\") wrapped over two lines, with a note[^n].\n\n"
        "- item one with [a reference][ref]\n"
        "- item two\n"
        "  - nested item\n\n"
        "1. first\n2. second\n\n"
        "> quoted text\n> more quoted\n\n"
        "```cpp\nint main() { return 0; }\n```\n\n"
        "| name | value |\n|------|-------|\n| a | `1` |\n| b | **2** |\n\n"
        "[ref]: https://example.org/ref\n\n");
    QString out;
    out.reserve(size + block.size());
    while (out.size() < size)
        out += block;
    return out + QStringLiteral("\n[^n]: The note.\n");
}

// The best of runs of fn, in milliseconds.
template <typename Fn> double best_ms(int runs, Fn fn)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

void parse_only(const QString &text)
{
    // What the reader itself starts from: the text as UTF-8, parsed with the
    // same extensions and options.
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser *parser = cmark_parser_new(CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES | CMARK_OPT_SOURCEPOS);
    for (const char *name : {"table", "strikethrough", "autolink", "tasklist"})
        cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
    const QByteArray utf8 = text.toUtf8();
    cmark_parser_feed(parser, utf8.constData(), size_t(utf8.size()));
    cmark_node *doc = cmark_parser_finish(parser);
    cmark_parser_free(parser);
    cmark_node_free(doc);
}

// The import's reading and mapping; pictures are left out, so what is
// timed is the reader and not the network (web pictures of the READMEs).
void import(const QString &text)
{
    wm_CommonMarkReader::Hooks hooks;
    hooks.image = [](const QString &) { return QString(); };
    benchmark::DoNotOptimize(wm_CommonMarkReader(hooks).read(text));
}

bool measure(const char *name, const QString &text, int runs)
{
    const double parse = best_ms(runs, [&] { parse_only(text); });
    const double imported = best_ms(runs, [&] { import(text); });
    const double ratio = imported / parse;
    // The pass that escapes the parser's slow shapes, part of the import.
    const double escaping = best_ms(runs, [&] { benchmark::DoNotOptimize(wm_MarkdownBounds::defuse(text)); });
    std::printf("%-28s %6.2f MB  parse %8.1f ms  import %8.1f ms  ratio %.2f (at most 3)%s  (escaping pass %.1f ms)\n",
                name, text.toUtf8().size() / double(kMB), parse, imported, ratio, ratio <= 3.0 ? "" : "  OVER",
                escaping);
    return ratio <= 3.0;
}

// The real READMEs cut to a size, at a line's end.
QString real_of_size(const QString &real, qsizetype size)
{
    QString out;
    while (out.size() < size)
        out += real;
    const qsizetype end = out.lastIndexOf(u'\n', size);
    return out.left(end > 0 ? end : size);
}

bool measure_hostile(const char *name, const QString &text, const QString &real)
{
    const QString yardstick = real_of_size(real, text.size());
    const QString parsed = wm_MarkdownBounds::defuse(text.left(wm_MarkdownBounds::read_size(text)));
    qsizetype sheet = 0;
    const double hostile = best_ms(3, [&] { sheet = wm_CommonMarkReader().read(text).size(); });
    const double plain = best_ms(3, [&] { benchmark::DoNotOptimize(wm_CommonMarkReader().read(yardstick)); });
    const double parse = best_ms(3, [&] { parse_only(parsed); });
    const double ratio = hostile / std::max(plain, 0.01);
    const double over_parse = hostile / std::max(parse, 0.01);
    const double growth = double(sheet) / text.size();
    // A text the parser itself reads slowly (in linear time) may take as
    // long as that reading and the walk over it.
    const bool ok = (ratio <= 3.0 || over_parse <= 3.0) && growth <= 8.0;
    std::printf("%-40s %8.1f KB  read %8.1f ms  real READMEs %8.1f ms  ratio %5.2f  parse alone %8.1f ms  "
                "ratio %5.2f (one at most 3)  sheet x%.2f (at most 8)%s\n",
                name, text.size() / 1024.0, hostile, plain, ratio, parse, over_parse, growth, ok ? "" : "  OVER");
    return ok;
}

QString nested_notes(int levels)
{
    QString md = QStringLiteral("Text[^0]\n\n");
    for (int i = 0; i < levels; ++i)
        md += QStringLiteral("[^%1]: a[^%2] b[^%2]\n").arg(i).arg(i + 1);
    return md;
}

bool hostile(const QString &real)
{
    std::printf("\nhostile texts\n");
    bool ok = true;
    ok = measure_hostile("nested footnotes, 2,000 levels", nested_notes(2000), real) && ok;
    ok = measure_hostile("padded table, 1,000 columns, 5,000 lines",
                         "|" + QString(" h |").repeated(1000) + "\n|" + QString("-|").repeated(1000) + "\n" +
                             QStringLiteral("word\n").repeated(5000),
                         real) &&
         ok;
    ok = measure_hostile("![[]() repeated, 240 KB", QStringLiteral("![[]()").repeated(40000), real) && ok;
    ok = measure_hostile("unended CDATA, 1 MB", QStringLiteral("a <![CDATA[").repeated(95000), real) && ok;
    ok = measure_hostile("header row of 100,000 columns",
                         QString("|a").repeated(100000) + "|\n" + QString("|-").repeated(100000) + "|\n", real) &&
         ok;
    ok = measure_hostile("a reference used 20,000 times",
                         QStringLiteral("[site][r] ").repeated(20000) + "\n\n[r]: https://x.org/" +
                             QString(100000, u'a') + "\n",
                         real) &&
         ok;
    QString marks;
    for (qsizetype i = 0; marks.size() < 2 * kMB; ++i)
        marks += QStringLiteral("*_`").at((i * 7919) % 3);
    ok = measure_hostile("a line of *, _ and `, 2 MB", marks, real) && ok;
    ok = measure_hostile("![lnk:a repeated 200,000 times", QStringLiteral("![lnk:a ").repeated(200000), real) && ok;
    return ok;
}

// A server on loopback that takes every connection and never answers: the
// kernel accepts connections into the listening queue and the requests wait
// there unread. The port, or 0.
int silent_server(int *fd_out)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return 0;
    *fd_out = fd;
    return ntohs(addr.sin_port);
}

// The whole import of a text (wm_ImportMarkdown, its pictures fetched), in
// milliseconds; shown: whether it made a sheet.
double import_ms(const QString &text, bool *shown)
{
    QElapsedTimer t;
    t.start();
    wm_ImportMarkdown im;
    im.init_with_text(text);
    im.import([&](bool ok, bool, const QStringList &contents) { *shown = ok && !contents.value(0).isEmpty(); });
    return t.nsecsElapsed() / 1e6;
}

bool measure_unanswered_pictures(const QString &text)
{
    // The pictures' server is on loopback, which imports otherwise refuse.
    const LoopbackPictures loopback;
    int fd = -1;
    const int port = silent_server(&fd);
    if (port == 0) {
        std::printf("unanswered pictures: no loopback server\n");
        return false;
    }
    QString badges;
    for (int i = 0; i < 40; ++i)
        badges += QStringLiteral("![badge %1](http://127.0.0.1:%2/badge/%1.svg)\n").arg(i).arg(port);
    bool shown = false, shown_with = false;
    double without = 1e300, with = 1e300;
    for (int i = 0; i < 3; ++i)
        without = std::min(without, import_ms(text, &shown));
    for (int i = 0; i < 2; ++i)
        with = std::min(with, import_ms(badges + u'\n' + text, &shown_with));
    ::close(fd);
    const double bound = wm_Import::kPictureWaitMs;
    const double ratio = (with - bound) / without;
    const bool ok = shown && shown_with && ratio <= 1.2;
    std::printf("%-28s %6.2f MB  without %8.1f ms  with 40 %8.1f ms  less the bound %8.1f ms  ratio %.2f "
                "(at most 1.2)%s\n",
                "unanswered pictures", text.toUtf8().size() / double(kMB), without, with, with - bound, ratio,
                ok ? "" : "  OVER");
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    wm_configure_allocator();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString real;
    if (argc > 1) {
        QFile f(QString::fromLocal8Bit(argv[1]));
        if (f.open(QIODevice::ReadOnly))
            real = QString::fromUtf8(f.readAll());
    }
    if (real.isEmpty())
        real = corpus_megabyte();
    bool ok = measure(argc > 1 ? "real file" : "real READMEs, 1 MB", real, 9);
    ok = measure("generated, 10 MB", generated(10 * kMB), 5) && ok;
    ok = hostile(real) && ok;
    ok = measure_unanswered_pictures(real) && ok;
    return ok ? 0 : 1;
}
