#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPageLayout>

#include <functional>
#include <memory>
#include <vector>

class QTimer;
class wm_WebProfile;
class wm_WebView;

// Prints a page already cut into parts (each part a whole HTML page that
// prints as a run of the pages of the whole) in a few off-screen views at
// once, each of its own profile and so of its own renderer process, and
// hands back the printed parts in order.
//
// Why: the web engine's print step costs, per printed page, time in step
// with the size of the whole page (measured: 18 ms a page at 1 MB, 54 ms
// at 3 MB), so a long page printed whole costs the square of its length;
// printed in parts of a few dozen pages it costs in step with its length,
// and the parts print side by side.
//
// GUI thread. done() is called once: with every part's PDF in order, or
// with an empty list when a part failed to load or print, or when the
// whole took longer than timeout_ms.
class wm_PdfPartsPrinter : public QObject
{
    Q_OBJECT

public:
    wm_PdfPartsPrinter(QList<QByteArray> parts, const QPageLayout &layout, double width, int views, int timeout_ms,
                       std::function<void(QList<QByteArray>)> done, QObject *parent = nullptr);
    ~wm_PdfPartsPrinter() override;

    void start();

private:
    struct Printer
    {
        wm_WebProfile *profile = nullptr;
        wm_WebView *view = nullptr;
        QByteArray html; // the part it prints now
        qsizetype part = -1;
    };
    void start_view();
    void print_next(Printer &printer);
    void part_loaded(Printer &printer, bool ok);
    void finish(bool ok);

    QList<QByteArray> m_parts;
    QList<QByteArray> m_printed;
    QPageLayout m_layout;
    double m_width;
    int m_view_count;
    qsizetype m_next = 0;
    qsizetype m_left = 0;
    bool m_finished = false;
    QTimer *m_timer = nullptr;
    std::vector<std::unique_ptr<Printer>> m_printers;
    std::function<void(QList<QByteArray>)> m_done;
};
