// The chat's conversation against stock Qt in the same run: 300 messages
// (short questions; answers with lists, inline code, a code block, a quote
// and a table) shown in a 400 x 800 pane scrolled to the end, from the
// first message handed over to the first paint, against a QTextBrowser of
// the same size given the same Markdown (setMarkdown) and scrolled to its
// end. Target: ours <= 2x.
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/ai_chat_bench
#include "ai/chat/wm_ai_messages_view.h"
#include "format/wm_table.h"
#include "widget_bench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBrowser>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kMessages = 300;
constexpr int kRuns = 5;

struct Message
{
    QString role, markdown;
};

// Our answers carry tables as the chat stores them (table flags); the stock
// browser gets the same table as a pipe table.
std::vector<Message> conversation(bool pipe_tables)
{
    wm_Table t;
    t.set_size(3, 2);
    t.set_has_row_header(true);
    t.set_cell(0, 0, "Name");
    t.set_cell(0, 1, "Count");
    t.set_cell(1, 0, "apples");
    t.set_cell(1, 1, "3");
    t.set_cell(2, 0, "pears");
    t.set_cell(2, 1, "5");
    const QString table = pipe_tables ? QStringLiteral("| Name | Count |\n|---|---|\n| apples | 3 |\n| pears | 5 |")
                                      : QStringLiteral("![tbl:%1]").arg(t.get_table_text());
    const QString code = pipe_tables ? QStringLiteral("```\nlet x = compute(1);\nprint(x);\n```")
                                     : QStringLiteral("`` let x = compute(1);\n`` print(x);");
    std::vector<Message> out;
    for (int i = 0; i < kMessages; ++i) {
        if (i % 2 == 0) {
            out.push_back({"user", QStringLiteral("Question %1: how do I sort a list of fruit by count?").arg(i)});
            continue;
        }
        QString a = QStringLiteral("Here is answer %1. Use `sort_by(count)` on the list:\n"
                                   "- first, gather the fruit\n\t- count each kind\n- then sort\n"
                                   "> Sorting is stable.\n")
                        .arg(i);
        if (i % 3 == 1)
            a += code + QStringLiteral("\n");
        if (i % 5 == 1)
            a += table + QStringLiteral("\n");
        a += QStringLiteral("That is all you need.");
        out.push_back({"assistant", a});
    }
    return out;
}

double ms_since(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

double ours(const std::vector<Message> &messages)
{
    QScrollArea area;
    area.setWidgetResizable(false);
    area.resize(400, 800);
    auto *list = new wm_AIMessagesView;
    area.setWidget(list);
    area.show();
    QApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    for (const Message &m : messages)
        list->add_message(m.markdown, m.role, false, false);
    list->place_controls(380);
    list->resize(380, int(list->should_height()));
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    area.viewport()->repaint();
    QApplication::processEvents();
    return ms_since(clock);
}

double stock(const std::vector<Message> &messages)
{
    QTextBrowser browser;
    browser.resize(400, 800);
    browser.show();
    QApplication::processEvents();
    QStringList parts;
    for (const Message &m : messages)
        parts << m.markdown;
    QElapsedTimer clock;
    clock.start();
    browser.setMarkdown(parts.join(QStringLiteral("\n\n")));
    browser.verticalScrollBar()->setValue(browser.verticalScrollBar()->maximum());
    browser.viewport()->repaint();
    QApplication::processEvents();
    return ms_since(clock);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    WidgetBenchApp app(argc, argv);
    const auto ours_messages = conversation(false), stock_messages = conversation(true);
    std::vector<double> a, b;
    for (int i = 0; i < kRuns; ++i) {
        a.push_back(ours(ours_messages));
        b.push_back(stock(stock_messages));
    }
    const double x = median(a), y = median(b);
    std::printf("chat of %d messages shown and painted: ours %.1f ms | QTextBrowser %.1f ms | ratio %.2fx (target <= 2x)\n",
                kMessages, x, y, x / y);
    return 0;
}
