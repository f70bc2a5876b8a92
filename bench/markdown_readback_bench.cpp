// How many real Markdown files read back as their originals: each file is
// imported into a sheet and the sheet written back as Markdown, and
// cmark-gfm (and pandoc, with --pandoc) reads the original and the export
// into document trees, folded by what the dialect cannot hold
// (tests/export/readback_tree.h). A file counts when the trees are the same
// for either reader; a file whose export misses words of the original is
// counted apart. Prints a line per file that differs (its first differing
// lines) and the share of files that read back, with the time the import and
// the export took against cmark-gfm's reading of the same files.
//
//   markdown_readback_bench [--pandoc] [FILE|FOLDER]...
//
// Without files: the corpus of real files in tests/data/markdown_corpus.
// tests/scripts/readback_corpus.sh gathers a wider set (the Markdown files
// Debian's packages install) and runs this on it.
#include "export/wm_commonmark_reader.h"
#include "platform/wm_allocator.h"
#include "readback_tree.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

using namespace readback;

namespace {

QStringList markdown_files(const QStringList &args)
{
    QStringList files;
    for (const QString &arg : args) {
        if (!QFileInfo(arg).isDir()) {
            files << arg;
            continue;
        }
        QDirIterator it(arg, {QStringLiteral("*.md"), QStringLiteral("*.markdown")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    files.sort();
    return files;
}

// The first lines where two printed trees differ, for the report.
std::string first_difference(const QString &want, const QString &have)
{
    const QStringList a = want.split(u'\n'), b = have.split(u'\n');
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a.at(i) == b.at(i))
        ++i;
    return ("    original: " + a.value(i).trimmed().left(160) + "\n    export:   " + b.value(i).trimmed().left(160))
        .toStdString();
}

} // namespace

int main(int argc, char **argv)
{
    wm_configure_allocator();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool with_pandoc = args.removeAll(QStringLiteral("--pandoc")) > 0 && have_pandoc();
    if (args.isEmpty())
        args << QStringLiteral(LUMRA_SOURCE_DIR "/tests/data/markdown_corpus");
    const QStringList files = markdown_files(args);

    int same = 0, same_gfm = 0, same_pandoc = 0, losing = 0;
    qint64 lumra_ns = 0, cmark_ns = 0;
    for (const QString &path : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString md = QString::fromUtf8(f.readAll());
        QElapsedTimer t;
        t.start();
        const QString exported = markdown_of_sheet(sheet_of_markdown(md));
        lumra_ns += t.nsecsElapsed();
        t.restart();
        const QString want = gfm_tree(md);
        cmark_ns += t.nsecsElapsed();
        const QString have = gfm_tree(exported);
        const bool gfm_same = want == have;
        bool pandoc_same = false;
        if (with_pandoc) {
            const QString p_want = pandoc_tree(md);
            pandoc_same = !p_want.isEmpty() && p_want == pandoc_tree(exported);
        }
        same_gfm += gfm_same;
        same_pandoc += pandoc_same;
        same += gfm_same || pandoc_same;
        const QString lost = missing_words(want, have);
        losing += !lost.isEmpty();
        if (!gfm_same || !lost.isEmpty()) {
            std::printf("%s%s\n%s\n", qPrintable(QDir(args.first()).relativeFilePath(path)),
                        gfm_same ? "" : pandoc_same ? ": differs for cmark-gfm only" : ": differs",
                        first_difference(want, have).c_str());
            if (!lost.isEmpty())
                std::printf("    words missing: %s\n", qPrintable(lost.left(160)));
        }
    }
    const int n = int(files.size());
    std::printf("\n%d files: %d read back as the original (%.1f%%): cmark-gfm %d%s; %d lose words\n", n, same,
                n ? 100.0 * same / n : 0.0, same_gfm,
                with_pandoc ? qPrintable(QStringLiteral(", pandoc %1").arg(same_pandoc)) : "", losing);
    std::printf("import and export %.0f ms, cmark-gfm's reading %.0f ms: ratio %.1f\n", lumra_ns / 1e6, cmark_ns / 1e6,
                cmark_ns ? double(lumra_ns) / double(cmark_ns) : 0.0);
    return 0;
}
