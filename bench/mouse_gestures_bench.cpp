// The left button's gestures in a sheet of many paragraphs, against
// the yardstick of one walk of every paragraph in the same run (what Qt's
// text control does for a list marker at each press it hears: 0.25 s at
// 1 M paragraphs, 1.2 s at 5 M). Each gesture — a click, a click with
// Shift, a double click, a third click, a press on the selection released
// unmoved, a drag — is sent to a shown text view as the window system
// sends it; the median of its runs is printed with its ratio to the walk
// (target: every gesture <= 0.05 of a walk, i.e. independent of the
// sheet's length).
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/mouse_gestures_bench
// (MOUSE_BENCH_PARAGRAPHS=n sets the sheet's paragraphs; default 200000:
// Qt's own layout, which the bench uses, lays a million out for minutes.)
#include "format/wm_text_view.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

struct Input
{
    QEvent::Type type;
    QPoint at;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

void send(QTextEdit *view, const Input &in)
{
    const bool move = in.type == QEvent::MouseMove;
    const Qt::MouseButtons held = in.type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(in.type, QPointF(in.at), view->viewport()->mapToGlobal(QPointF(in.at)),
                  move ? Qt::NoButton : Qt::LeftButton, held, in.modifiers);
    QApplication::sendEvent(view->viewport(), &e);
}

double median_ms(int runs, const std::function<void()> &prepare, const std::function<void()> &step)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare();
        QElapsedTimer clock;
        clock.start();
        step();
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const char *env = std::getenv("MOUSE_BENCH_PARAGRAPHS");
    const int paragraphs = env ? std::max(2, std::atoi(env)) : 200000;
    QString text = QStringLiteral("first words of the sheet");
    text += QString(paragraphs - 1, QLatin1Char('\n'));
    QTextDocument doc;
    doc.setPlainText(text);
    wm_TextView view;
    view.setDocument(&doc);
    view.resize(900, 700);
    view.show();
    QApplication::processEvents();

    const auto caret = [&](int pos) {
        QTextCursor c(&doc);
        c.setPosition(pos);
        return view.cursorRect(c).center();
    };
    const QPoint word = caret(8), word_end = caret(20), below = caret(40), further = caret(60);
    using T = QEvent::Type;
    const auto inputs = [&](std::vector<Input> list) {
        return [&view, list] {
            for (const Input &in : list)
                send(&view, in);
        };
    };
    const auto place = [&](int pos) {
        return [&view, &doc, pos] {
            QTextCursor c(&doc);
            c.setPosition(pos);
            view.setTextCursor(c);
            QApplication::processEvents();
        };
    };
    const auto select = [&](int from, int to) {
        return [&view, &doc, from, to] {
            QTextCursor c(&doc);
            c.setPosition(from);
            c.setPosition(to, QTextCursor::KeepAnchor);
            view.setTextCursor(c);
            QApplication::processEvents();
        };
    };
    const int runs = 7;
    const double walk = median_ms(runs, [] {}, [&] {
        const QTextBlock found = doc.documentLayout()->blockWithMarkerAt(QPointF(-100, -100));
        if (found.isValid())
            std::puts("(a marker?)");
    });
    std::printf("%d paragraphs; yardstick, one walk of every paragraph: %.1f ms\n", paragraphs, walk);
    const struct
    {
        const char *name;
        std::function<void()> prepare, step;
    } gestures[] = {
        {"click", place(0), inputs({{T::MouseButtonPress, below}, {T::MouseButtonRelease, below}})},
        {"click with Shift", place(0),
         inputs({{T::MouseButtonPress, further, Qt::ShiftModifier}, {T::MouseButtonRelease, further}})},
        {"double click", place(0),
         inputs({{T::MouseButtonPress, word},
                 {T::MouseButtonRelease, word},
                 {T::MouseButtonDblClick, word},
                 {T::MouseButtonRelease, word}})},
        {"third click", inputs({{T::MouseButtonPress, word}, {T::MouseButtonRelease, word}, {T::MouseButtonDblClick, word},
                                {T::MouseButtonRelease, word}}),
         inputs({{T::MouseButtonPress, word}, {T::MouseButtonRelease, word}})},
        {"press on the selection, released", select(0, 30),
         inputs({{T::MouseButtonPress, word}, {T::MouseButtonRelease, word}})},
        {"drag", place(0),
         inputs({{T::MouseButtonPress, word},
                 {T::MouseMove, word_end},
                 {T::MouseMove, below},
                 {T::MouseButtonRelease, below}})},
    };
    for (const auto &g : gestures) {
        // The paint that follows is the same whoever took the gesture: the
        // inputs alone are timed.
        const double ms = median_ms(
            runs,
            [&] {
                g.prepare();
                QApplication::processEvents();
            },
            g.step);
        std::printf("  %-36s %8.2f ms  %6.3f of a walk (target <= 0.05)\n", g.name, ms, ms / walk);
    }
    return 0;
}
