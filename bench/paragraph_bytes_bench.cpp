// The heap an empty paragraph takes in a sheet of many of them (N line
// breaks, 1 M unless given): in a bare QTextDocument (Qt's own records of
// a block and its separator: the yardstick, what no sheet can take less
// than), the same with a QTextLayout asked for every block (what Qt keeps
// of a block once its layout is asked for), in a wm_TextStorage given the
// text, laid out as a view shows its top and its size, and in the main
// editor bound to a sheet of it (the storage, its undo and the view's
// own). Each row prints the bytes a paragraph and the ratio to the bare
// document's; the storage's row also the layout entries' share and the
// para ids there are.
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/paragraph_bytes_bench [N]
#include "bench_app.h"
#include "process_memory.h"
#include "format/wm_layout_manager.h"
#include "format/wm_text_storage.h"
#include "format/wm_text_storage_ids.h"
#include "widget_bench.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <cstdio>
#include <malloc.h>

namespace {

using process_memory::heap_bytes;

double bare_document(qsizetype n, bool layouts)
{
    const double before = heap_bytes();
    QTextDocument doc;
    doc.setUndoRedoEnabled(false);
    QTextCursor(&doc).insertText(QString(n, u'\n'));
    if (layouts)
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            b.layout();
    return heap_bytes() - before;
}

struct StorageFigures
{
    double all = 0, entries = 0, ids = 0;
};

StorageFigures storage(qsizetype n)
{
    const double before = heap_bytes();
    wm_TextStorage storage;
    storage.document()->setTextWidth(700);
    storage.set_full_string(QString(n, u'\n'));
    storage.finish_rendering();
    const QSizeF size = storage.layout_manager()->documentSize();
    if (size.isEmpty())
        std::fprintf(stderr, "the sheet takes no space\n");
    StorageFigures out;
    out.all = heap_bytes() - before;
    out.entries = double(storage.layout_manager()->entry_bytes());
    if (const wm_ParaIdTable *ids = wm_ParaIdTable::of(storage.document()))
        out.ids = double(ids->entries());
    return out;
}

double editor(qsizetype n)
{
    wm_BenchLibrary library;
    const double before = heap_bytes();
    BoundEditor bound(QString(n, u'\n'));
    QApplication::processEvents();
    bound.editor.viewport()->repaint();
    // What the workers hold of the opening (the rendered text, while they
    // check the Markdown against it) is let go when they are done: the
    // sheet is measured as it stays.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 3000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    return heap_bytes() - before;
}

} // namespace

int main(int argc, char **argv)
{
    wm_BenchApp app(argc, argv); // fonts are measured
    const qsizetype n = argc > 1 ? QByteArray(argv[1]).toLongLong() : qsizetype(1'000'000);
    const double per = double(n);
    const double bare = bare_document(n, false) / per;
    const double laid = bare_document(n, true) / per;
    const StorageFigures s = storage(n);
    const double ed = editor(n) / per;
    std::printf("%lld empty paragraphs, bytes a paragraph: bare document %.1f (the yardstick), with a QTextLayout "
                "each %.1f (%.2fx), storage %.1f (%.2fx; layout entries %.1f, %.0f para ids), editor %.1f (%.2fx)\n",
                static_cast<long long>(n), bare, laid, laid / bare, s.all / per, s.all / per / bare, s.entries / per,
                s.ids, ed, ed / bare);
    return 0;
}
