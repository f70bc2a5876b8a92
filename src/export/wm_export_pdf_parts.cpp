/*
 * Works through a queue of page parts with a few views at a time: m_next is the next part to hand
 * out, and each view that finishes one comes back for another. Results may arrive in any order, so
 * each goes into its own slot of m_printed. The last result, a failure and the timer all end in
 * finish().
 */
#include "export/wm_export_pdf_parts.h"

#include "export/wm_export_html_printing.h"
#include "platform/wm_web.h"

#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <utility>

// The count is clamped to the parts there are: 8 views for 3 parts gives 3, and 0 gives 1. The
// inner max keeps the upper bound at 1 for an empty list.
wm_PdfPartsPrinter::wm_PdfPartsPrinter(QList<QByteArray> parts, const QPageLayout &layout, double width, int views,
                                       int timeout_ms, std::function<void(QList<QByteArray>)> done, QObject *parent)
    : QObject(parent), m_parts(std::move(parts)), m_layout(layout), m_width(width),
      m_view_count(int(std::clamp<qsizetype>(views, 1, std::max<qsizetype>(1, m_parts.size())))),
      m_done(std::move(done))
{
    m_printed.resize(m_parts.size());
    m_left = m_parts.size();
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(timeout_ms);
    connect(m_timer, &QTimer::timeout, this, [this] { finish(false); });
}

wm_PdfPartsPrinter::~wm_PdfPartsPrinter()
{
    QList<std::pair<wm_WebView *, wm_WebProfile *>> views;
    for (auto &p : m_printers)
        views.push_back({p->view, p->profile});
    wm_ExportHTMLPrinting::dispose_in_turns(views);
}

void wm_PdfPartsPrinter::start()
{
    // Without parts no print would ever bring m_left to 0, so the job ends here.
    if (m_parts.isEmpty()) {
        finish(true);
        return;
    }
    m_timer->start();
    start_view();
}

void wm_PdfPartsPrinter::start_view()
{
    if (m_finished || m_next >= m_parts.size())
        return;
    auto printer = std::make_unique<Printer>();
    Printer *p = printer.get();
    p->profile = wm_ExportHTMLPrinting::new_page_profile([p] { return p->html; });
    if (!p->profile) {
        finish(false);
        return;
    }
    m_printers.push_back(std::move(printer));
    // Making a profile and starting a view each hold the GUI thread for a
    // while (tens of milliseconds on a busy machine): each in a turn of its
    // own, one view after another, keeps the window answering between them.
    wm_ExportHTMLPrinting::after_due_timers(this, [this, p] {
        // Asked again because the job may have ended, or other views taken the last parts, since
        // this turn was queued.
        if (m_finished || m_next >= m_parts.size())
            return;
        p->view = wm_ExportHTMLPrinting::new_page_view(p->profile, m_width, nullptr);
        p->view->when_load_finished(this, [this, p](bool ok) { part_loaded(*p, ok); });
        print_next(*p);
        if (int(m_printers.size()) < m_view_count)
            wm_ExportHTMLPrinting::after_due_timers(this, &wm_PdfPartsPrinter::start_view);
    });
}

void wm_PdfPartsPrinter::print_next(Printer &printer)
{
    if (m_finished || m_next >= m_parts.size()) {
        printer.html.clear();
        return;
    }
    printer.part = m_next++;
    // The part is read once, when the view asks for it.
    printer.html = std::exchange(m_parts[printer.part], QByteArray());
    QUrl url = wm_ExportHTMLPrinting::page_url();
    url.setQuery(QStringLiteral("part=%1").arg(printer.part));
    wm_ExportHTMLPrinting::load_page(printer.view, url);
}

void wm_PdfPartsPrinter::part_loaded(Printer &printer, bool ok)
{
    // part is -1 between jobs, so a load reported then prints nothing.
    if (m_finished || printer.part < 0)
        return;
    if (!ok) {
        finish(false);
        return;
    }
    printer.html.clear();
    // The print may report after this object is gone; p belongs to m_printers, so self is checked
    // before p is used.
    QPointer<wm_PdfPartsPrinter> self(this);
    Printer *p = &printer;
    const qsizetype part = printer.part;
    printer.view->print_to_pdf(
        m_layout, [self, p, part](const QByteArray &pdf) {
            if (!self || self->m_finished)
                return;
            if (pdf.isEmpty()) {
                self->finish(false);
                return;
            }
            self->m_printed[part] = pdf;
            // Counts finished prints, not parts handed out: the last part may finish before an
            // earlier one.
            if (--self->m_left == 0) {
                self->finish(true);
                return;
            }
            p->part = -1;
            self->print_next(*p);
        });
}

void wm_PdfPartsPrinter::finish(bool ok)
{
    if (std::exchange(m_finished, true))
        return;
    m_timer->stop();
    QList<QByteArray> printed = ok ? std::move(m_printed) : QList<QByteArray>();
    m_printed.clear();
    // Moved into a local and called last, so no member is read after it even if it deletes this
    // object.
    if (auto done = std::exchange(m_done, nullptr))
        done(std::move(printed));
}
