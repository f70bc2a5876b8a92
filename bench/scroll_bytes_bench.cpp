// The heap a character of a sheet takes once a view has scrolled through all
// of it, screen by screen, and stands at its end: in a bare QTextDocument
// given the text (the yardstick: Qt's text and block records, what no sheet
// can take less than), and in a document laid out by wm_LayoutManager and
// painted through (what the editor's document keeps of the paragraphs it
// has shown). N paragraphs of 80 characters of words, 200,000 unless given.
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/scroll_bytes_bench [N]
#include "bench_app.h"
#include "process_memory.h"
#include "format/wm_layout_manager.h"

#include <QImage>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdio>
#include <malloc.h>
#include <memory>

namespace {

using process_memory::heap_bytes;

QString lines_of_words(qsizetype n)
{
    const QStringList words = {QStringLiteral("harbour"), QStringLiteral("quiet"),   QStringLiteral("walls"),
                               QStringLiteral("river"),   QStringLiteral("town"),    QStringLiteral("morning"),
                               QStringLiteral("squares"), QStringLiteral("white")};
    QString text;
    text.reserve(n * 81);
    for (qsizetype i = 0; i < n; ++i) {
        QString line;
        for (int w = 0; line.size() < 72; ++w)
            line += words[(i * 5 + w * 3) % words.size()] + u' ';
        text += line.left(79).leftJustified(79, u's') + u'\n';
    }
    return text;
}

// The heap the document of text holds; with laid_out, scrolled through as a
// view 700 wide and 800 tall paints it.
double document_bytes(const QString &text, bool laid_out)
{
    const double before = heap_bytes();
    auto doc = std::make_unique<QTextDocument>();
    doc->setUndoRedoEnabled(false);
    if (laid_out) {
        doc->setDocumentLayout(new wm_LayoutManager(doc.get()));
        doc->setTextWidth(700);
    }
    QTextCursor(doc.get()).insertText(text);
    if (laid_out) {
        auto *lm = static_cast<wm_LayoutManager *>(doc->documentLayout());
        QImage image(700, 800, QImage::Format_ARGB32);
        QPainter painter(&image);
        for (double y = 0; y < lm->documentSize().height(); y += image.height()) {
            QAbstractTextDocumentLayout::PaintContext context;
            context.clip = QRectF(0, y, image.width(), image.height());
            painter.save();
            painter.translate(0, -y);
            lm->draw(&painter, context);
            painter.restore();
        }
    }
    return heap_bytes() - before;
}

} // namespace

int main(int argc, char **argv)
{
    wm_BenchApp app(argc, argv); // fonts are measured
    const qsizetype n = argc > 1 ? QByteArray(argv[1]).toLongLong() : qsizetype(200'000);
    const QString text = lines_of_words(n);
    const double chars = double(text.size());
    const double bare = document_bytes(text, false) / chars;
    const double scrolled = document_bytes(text, true) / chars;
    std::printf("%lld paragraphs, %.1f M characters, bytes a character: bare document %.1f (the yardstick), "
                "laid out and scrolled through %.1f (%.2fx)\n",
                static_cast<long long>(n), chars / 1e6, bare, scrolled, scrolled / bare);
    return 0;
}
