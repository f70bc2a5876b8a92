#include "export/wm_export_pdf.h"

#include "export/wm_export_pdf_parts.h"
#include "format/wm_html_to_markdown.h"
#include "library/wm_attachments.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_web.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace {

constexpr double kA4Width = 595.22;
constexpr double kA4Height = 841.85;
// How long the footnote layout may take per started megabyte of page
// before the page is printed as it stands.
constexpr int kLayoutLimitMsPerMB = 120000;
// Measured at 1 MB with footnotes: parts of 40 page boxes print in a third
// of the time of the whole; smaller parts gain little more and start more
// pages. The boxes are fetched from the page as many at a time.
constexpr qsizetype kBoxesPerPart = 40;
// Blocks of a page without footnotes grouped in a box each: see
// __grouped_blocks. Measured at 3 MB (1,753 pages), the renderer printed
// groups of 50 in 60% of its time for the blocks side by side (53 s of
// CPU against 88 s); groups of such groups gained nothing more.
constexpr qsizetype kBlocksPerGroup = 50;

const QString kPrintTableOpen =
    QStringLiteral("<table class=\"lumra-pdf-print-table\"><tbody><tr><td><div class=\"page\">");
const QString kFooterWithTable = QStringLiteral(
    "</div></td></tr></tbody><tfoot><tr><td><div class=\"page-footer-space\"> </div></td></tr></tfoot></table>"
    "</body></html>");

QString print_css()
{
    const QString fonts =
        QStringLiteral("font-family: \"SF Pro\", \"SF Pro Text\", \"SF Pro Icons\", \"PingFang SC\", \"Helvetica Neue\", "
                       "\"Helvetica\", \"Noto Sans CJK SC\", \"DejaVu Sans\", sans-serif;");
    QStringList r;
    r << QStringLiteral("body {line-height: 1.6; font-size: 18px; %1 margin: 0px; overflow-wrap: break-word; "
                        "word-break: break-word;}")
             .arg(fonts)
      << QStringLiteral("tbody {line-height: 1.6; font-size: 18px; %1 margin: 0px; overflow-wrap: break-word; "
                        "word-break: break-word;}")
             .arg(fonts)
      << QStringLiteral("h1 {font-weight: bold; font-size: 22px !important; padding-left: 0px; margin:40px 0;}")
      << QStringLiteral("h2 {font-weight: bold; font-size: 20px !important; padding-left: 0px; margin:20px 0;}")
      << QStringLiteral("h3 {font-weight: bold; font-size: 18px !important; padding-left: 0px; margin:18px 0;}")
      << QStringLiteral("h4, h5, h6 {font-weight: normal; font-size: 18px !important; padding-left: 0px; margin: "
                        "15px 0 12px 0;}")
      << QStringLiteral("a {color: rgb(42, 140, 243);text-decoration: none;}")
      << QStringLiteral("a, code {overflow-wrap: anywhere; word-break: break-word;}")
      << QStringLiteral("pre code {font-size: 18px; line-height: 1.6; white-space: pre-wrap;} pre code p {margin: 0;}")
      << QStringLiteral("ol {padding-left: 60px;} ul {padding-left: 50px;}")
      << QStringLiteral("p, li {margin: 9px 0;}")
      << QStringLiteral("@media print {.pagebreak {clear: both; page-break-after: always;}}")
      << QStringLiteral(".marked {background-color:yellow;}")
      << QStringLiteral("s {color:rgb(196, 194, 194)}")
      << QStringLiteral("img {max-width:%1pt;max-height:%2pt;}").arg(482).arg(726)
      << QStringLiteral("::-webkit-scrollbar {display: none;}")
      << QStringLiteral(".footnote-ref {font-size: 0.75em; line-height: 0; vertical-align: super;}")
      << QStringLiteral(".footnotes {font-size: 13px; line-height: 1.45;}")
      << QStringLiteral(".footnotes p {margin: 0 0 2px 0;}")
      << QStringLiteral(".page-footer-space {height: %1px; min-height: %2px; width: 100%;}").arg(90).arg(90)
      << QStringLiteral(".page-footer {position: fixed; bottom: 0; width: 100%; text-align:center;}")
      << QStringLiteral(".lumra-pdf-print-table {width: 100%; border-collapse: collapse; border-spacing: 0;}")
      << QStringLiteral(".lumra-pdf-print-table > tbody, .lumra-pdf-print-table > tbody > tr, .lumra-pdf-print-table "
                        "> tbody > tr > td {vertical-align: top; padding: 0; margin: 0;}")
      << QStringLiteral(".lumra-pdf-print-table > tfoot, .lumra-pdf-print-table > tfoot > tr, .lumra-pdf-print-table "
                        "> tfoot > tr > td {vertical-align: top; padding: 0; margin: 0;}")
      << QStringLiteral(".page.lumra-pdf-footnote-layout {page-break-after: auto;}")
      << QStringLiteral(".lumra-pdf-page {position: relative; height: %1px; min-height: %2px; display: flow-root; "
                        "page-break-after: always; break-after: page; page-break-inside: avoid; break-inside: avoid;}")
             .arg(1020.0, 0, 'f', 2)
             .arg(1020.0, 0, 'f', 2)
      << QStringLiteral(".lumra-pdf-page:last-child {page-break-after: auto; break-after: auto;}")
      << QStringLiteral(".lumra-pdf-page-body {box-sizing: border-box; display: flow-root;}")
      << QStringLiteral(".lumra-pdf-page-footnotes {position: absolute; left: 0; right: 0; top: 0; border-top: 1px "
                        "solid rgb(160, 160, 160); padding-top: 8px; font-size: 12px; line-height: 1.45;}")
      << QStringLiteral(".lumra-pdf-page-footnotes ol {margin: 0; padding-left: 32px;}")
      << QStringLiteral(".lumra-pdf-page-footnotes li {margin: 2px 0;}")
      << QStringLiteral(".lumra-pdf-page-footnotes p {margin: 0 0 2px 0;}")
      << QStringLiteral(".lumra-pdf-page-footnotes img {max-width: 160px; max-height: 120px;}")
      << QStringLiteral(".lumra-pdf-page-footnotes .pagebreak {display: none !important; page-break-after: auto "
                        "!important; break-after: auto !important;}")
      << QStringLiteral(".lumra-pdf-page-footnotes .footnote-backref {display: none;}")
      << QStringLiteral(".lumra-pdf-page-body table {width: %1px;}").arg(697)
      << QStringLiteral(".lumra-pdf-page-body img {max-width:%1px;max-height:%2px;}")
             .arg(642.6667, 0, 'f', 0)
             .arg(726)
      << QStringLiteral(".lumra-pdf-page-body ol, .lumra-pdf-page-body ul {margin-block-start: 0; margin-block-end: 0;}")
      << QStringLiteral(".lumra-pdf-page-body li {margin-block-start: 0; margin-block-end: 0;}")
      << QStringLiteral(".page table {border: none; width: 100%; margin: 20px 0; page-break-inside: "
                        "avoid;border-collapse: separate;border-spacing: 0;}")
      << QStringLiteral(".page th, .page td {border: 1px solid #000; border-bottom:0; border-right:0; height:26px; "
                        "padding: 4px 8px;}")
      << QStringLiteral(".page th {background-color: #f0f0f0; font-weight: bold;}")
      << QStringLiteral(".page tr {page-break-inside: avoid !important; break-inside: avoid !important; "
                        "page-break-after: avoid; position: relative;}")
      << QStringLiteral(".page tr td:last-child, .page tr th:last-child {border-right: 1px solid #000;}")
      << QStringLiteral(".page tr:last-child td, .page tr:last-child th {border-bottom: 1px solid #000;}")
      << QStringLiteral("@media print {tfoot {display: table-footer-group;}}");
    return r.join(QString());
}

} // namespace

wm_ExportPDF::wm_ExportPDF(QObject *parent) : wm_ExportHTMLPrinting(parent) {}

bool wm_ExportPDF::_export_start(const QString &target)
{
    m_exporting_footnote = false;
    m_pdf_has_footnotes = false;
    m_footer = add_logo() ? get_footer() : QString();
    return wm_ExportHTML::_export_start(target);
}

QString wm_ExportPDF::__get_header_text()
{
    QString h = QStringLiteral("<html><head><meta charset=\"utf-8\" /><style>") + print_css() +
                QStringLiteral("</style></head><body>");
    if (with_footer()) {
        h += QStringLiteral("<div class=\"page-footer\"><span style=\"font-family:'PingFang SC','Helvetica "
                            "Neue';vertical-align: bottom;font-weight:300;font-size: 18px;color: rgb(153, 153, "
                            "153);white-space:nowrap;overflow:hidden;text-overflow:ellipsis;\">") +
             html_escape(m_footer) + QStringLiteral("</span></div>") + kPrintTableOpen;
    } else {
        h += QStringLiteral("<div class=\"page\">");
    }
    return h;
}

QString wm_ExportPDF::__get_footer_text()
{
    return with_footer() ? kFooterWithTable : QStringLiteral("</div></body></html>");
}

QString wm_ExportPDF::__get_image_filename(const QString &key)
{
    const QString preview = wm_Attachments::shared_attachments()->get_preview_file(key, QStringLiteral("large"));
    return preview == QLatin1String("#") ? QString() : preview;
}

QString wm_ExportPDF::__get_image_style(const QString &, qint64, double w, double h, bool, bool, bool)
{
    if (w < 1 || h < 1)
        return QString();
    const double box_w = m_exporting_footnote ? 160 : 642.6667;
    const double box_h = m_exporting_footnote ? 120 : 726;
    const double scale = std::min({box_w / w, box_h / h, 1.0});
    return QStringLiteral("width:%1px;height:%2px;")
        .arg(std::floor(w * scale), 0, 'f', 0)
        .arg(std::floor(h * scale), 0, 'f', 0);
}

void wm_ExportPDF::_export_footnote_image(const QString &key, const QString &original_name, bool first, bool last,
                                          bool prior_image, const QString &showing_size)
{
    const bool saved = m_exporting_footnote;
    m_exporting_footnote = true;
    wm_ExportHTML::_export_footnote_image(key, original_name, first, last, prior_image, showing_size);
    m_exporting_footnote = saved;
}

void wm_ExportPDF::_export_footnote_para_text(QStringView text, const wm_ExportMarks &marks, bool first, bool last)
{
    const bool saved = m_exporting_footnote;
    m_exporting_footnote = true;
    wm_ExportHTML::_export_footnote_para_text(text, marks, first, last);
    m_exporting_footnote = saved;
}

// ---- the helper ----

wm_PdfPrintHelper::Job wm_ExportPDF::print_job() const
{
    return {m_footer, m_pdf_has_footnotes, load_timeout_ms()};
}

void wm_ExportPDF::__do_save(const QString &html, const QString &target)
{
    // On the thread of the walk, a worker as the exporter runs it: the
    // page's last edits, its UTF-8 and its file (megabytes) stay off the
    // GUI thread.
    const QByteArray page = ___proc_html(html).toUtf8();
    const QString folder = wm_PdfPrintHelper::prepare(page, print_job());
    const int timeout_ms = wm_PdfPrintHelper::timeout_ms_for(load_timeout_ms_for(page.size()));
    QPointer<wm_ExportPDF> self(this);
    wm_Dispatch::main_async([self, folder, target, timeout_ms] {
        if (!self) {
            if (!folder.isEmpty())
                QDir(folder).removeRecursively();
            return;
        }
        if (folder.isEmpty()) {
            self->report_finished(false);
            return;
        }
        delete self->m_helper.data(); // of an earlier export of this writer
        self->m_helper = new wm_PdfPrintHelper(self);
        self->m_helper->start(folder, target, timeout_ms, [self](bool ok) {
            if (self)
                self->report_finished(ok && self->succeeded());
        });
    });
}

void wm_ExportPDF::print_page(const QByteArray &page, const QString &target, const wm_PdfPrintHelper::Job &job)
{
    m_footer = job.footer;
    m_pdf_has_footnotes = job.footnotes;
    load_and_generate(page, target);
}

namespace {

// Ends the helper's event loop with the export's outcome.
class HelperEnding : public wm_ExportDelegate
{
public:
    void export_finished(wm_Export *, bool succ) override
    {
        status = succ ? 0 : 1;
        finished = true;
        QCoreApplication::exit(status);
    }
    int status = 1;
    bool finished = false;
};

} // namespace

int wm_ExportPDF::run_print_job(const QString &folder)
{
    QByteArray page;
    wm_PdfPrintHelper::Job job;
    if (!wm_PdfPrintHelper::read_job(folder, &page, &job))
        return 2;
    set_load_timeout_ms(job.load_timeout_ms);
    HelperEnding ending;
    wm_ExportPDF writer;
    writer.set_action_delegate(&ending);
    writer.print_page(page, wm_PdfPrintHelper::output_path(folder), job);
    if (!ending.finished)
        QCoreApplication::exec();
    return ending.status;
}

// ---- the page ----

QString wm_ExportPDF::footnote_script()
{
    QFile f(QStringLiteral(":/pdf/footnote_layout.js"));
    QString body = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    // Inside a script element "</script" would end it.
    body.replace(QStringLiteral("</script"), QStringLiteral("<\\/script"), Qt::CaseInsensitive);
    return QStringLiteral("<script>(function(){var noteBottom=%1;var bodyBottomSafety=%2;var bodyHeightTolerance=%3;"
                          "var bodyNoteGapTolerance=%4;var keepEmptyLines=%5;\n")
               .arg(930.0, 0, 'f', 2)
               .arg(64.0, 0, 'f', 2)
               .arg(0.0, 0, 'f', 2)
               .arg(-14.0, 0, 'f', 2)
               .arg(_should_keep_empty_lines() ? QStringLiteral("true") : QStringLiteral("false")) +
           body + QStringLiteral("\n})();</script>");
}

QString wm_ExportPDF::___proc_html(const QString &html)
{
    QString out = html;
    if (out.contains(QLatin1String("<section class=\"footnotes\">"))) {
        m_pdf_has_footnotes = true;
        const qsizetype at = out.lastIndexOf(QLatin1String("</body>"));
        if (at >= 0)
            out.insert(at, footnote_script());
        return out;
    }
    m_pdf_has_footnotes = false;
    return ___proc_plain_pdf_html(out);
}

QString wm_ExportPDF::___proc_plain_pdf_html(const QString &html)
{
    // The footer is drawn on the printed pages afterwards, with a bottom
    // margin that keeps room for it: the page needs no table of its own.
    if (!with_footer())
        return __grouped_blocks(html);
    QString out = html;
    out.replace(kPrintTableOpen, QStringLiteral("<div class=\"page\">"));
    const qsizetype at = out.lastIndexOf(kFooterWithTable);
    if (at >= 0)
        out.replace(at, kFooterWithTable.size(), QStringLiteral("</div></body></html>"));
    return __grouped_blocks(out);
}

namespace {

// Elements laid out as blocks of their own. Cut after one, a page's lines
// stay as they were; a cut between two inline elements would break a line.
bool is_block_tag(QStringView name)
{
    static constexpr QStringView names[] = {u"p",   u"ul", u"ol", u"pre",    u"blockquote", u"table",
                                            u"div", u"hr", u"h1", u"h2",     u"h3",         u"h4",
                                            u"h5",  u"h6", u"dl", u"section"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Where each block at the top of body ends (the offset past its closing
// tag), in order; empty when body is not plain well-nested markup (a
// comment, a script, a tag left open or closed out of order), which is
// then left as it is.
QList<qsizetype> top_block_ends(QStringView body)
{
    QList<qsizetype> ends;
    QList<QStringView> open;
    qsizetype i = 0;
    while ((i = body.indexOf(u'<', i)) >= 0) {
        const qsizetype end = wm_HtmlToMarkdown::end_of_tag(body, i + 1);
        if (end >= body.size())
            return {};
        const bool closing = i + 1 < body.size() && body[i + 1] == u'/';
        qsizetype name_end = i + (closing ? 2 : 1);
        const qsizetype name_start = name_end;
        while (name_end < end && ((body[name_end] >= u'a' && body[name_end] <= u'z') ||
                                  (body[name_end] >= u'0' && body[name_end] <= u'9')))
            ++name_end;
        const QStringView name = body.sliced(name_start, name_end - name_start);
        // (The writer's names are in lower case: any other is left alone.)
        if (name.isEmpty() ||
            (name_end < end && !body[name_end].isSpace() && body[name_end] != u'/' &&
             body[name_end] != u'>') ||
            name == u"script" || name == u"style")
            return {}; // a comment, a script or something stranger
        i = end + 1;
        if (closing) {
            if (open.isEmpty() || open.back() != name)
                return {};
            open.pop_back();
            if (open.isEmpty() && is_block_tag(name))
                ends.push_back(i);
        } else if (wm_HtmlToMarkdown::is_void_tag(name) || body[end - 1] == u'/') {
            if (open.isEmpty() && is_block_tag(name))
                ends.push_back(i);
        } else {
            open.push_back(name);
        }
    }
    if (!open.isEmpty())
        return {};
    return ends;
}

} // namespace

QString wm_ExportPDF::__grouped_blocks(const QString &html)
{
    // The web engine paints each printed page by going through every block
    // of the element that holds them: with the whole sheet's blocks in one
    // element, printing grew with the square of the sheet. In groups of a
    // few dozen (plain boxes, no margin, border or padding: their blocks'
    // margins collapse across them as between siblings) a page goes
    // through the groups and one or two groups' blocks.
    const QString open = QStringLiteral("<div class=\"page\">");
    const QString close = QStringLiteral("</div></body></html>");
    const qsizetype from = html.indexOf(open);
    const qsizetype to = html.lastIndexOf(close);
    if (from < 0 || to < from + open.size())
        return html;
    const qsizetype start = from + open.size();
    const QStringView body = QStringView(html).sliced(start, to - start);
    const QList<qsizetype> ends = top_block_ends(body);
    if (ends.size() <= kBlocksPerGroup)
        return html;
    const QString group_open = QStringLiteral("<div>");
    const QString group_close = QStringLiteral("</div>");
    QString out;
    out.reserve(html.size() + (ends.size() / kBlocksPerGroup + 1) * (group_open.size() + group_close.size()));
    out += QStringView(html).first(start);
    qsizetype done = 0;
    for (qsizetype k = kBlocksPerGroup - 1; done < body.size(); k += kBlocksPerGroup) {
        const qsizetype cut = k < ends.size() - 1 ? ends[k] : body.size();
        out += group_open;
        out += body.sliced(done, cut - done);
        out += group_close;
        done = cut;
    }
    out += QStringView(html).sliced(to);
    return out;
}

QString wm_ExportPDF::ready_expression()
{
    return QStringLiteral(
        "(function(){try{var b=document.body;var r=!!b&&(b.getAttribute('data-lumra-pdf-footnotes')==='ready'||"
        "(!b.hasAttribute('data-lumra-pdf-stage')&&!document.querySelector('section.footnotes')));"
        "return {ready:r};}catch(e){return {ready:true,error:String(e)};}})()");
}

QString wm_ExportPDF::page_boxes_expression()
{
    // The page is copied without its boxes and scripts (a part must not
    // lay itself out again), a mark where the boxes stood. The boxes stay
    // in the page, to be fetched a slice at a time: the whole laid-out page
    // as one answer is turned into strings on the GUI thread at once.
    return QStringLiteral(
        "(function(){var root=document.querySelector('.page.lumra-pdf-footnote-layout');"
        "if(!root||document.body.getAttribute('data-lumra-pdf-footnotes')!=='ready')return null;"
        "var pages=[];for(var c=root.firstChild;c;c=c.nextSibling){"
        "if(c.nodeType===1&&c.classList.contains('lumra-pdf-page'))pages.push(c.outerHTML);"
        "else if(!(c.nodeType===3&&!/\\S/.test(c.nodeValue))&&c.nodeType!==8)return null;}"
        "if(!pages.length)return null;"
        "var copy=document.documentElement.cloneNode(true);"
        "var r=copy.querySelector('.page.lumra-pdf-footnote-layout');"
        "while(r.firstChild)r.removeChild(r.firstChild);r.appendChild(document.createComment('lumra-page-boxes'));"
        "copy.querySelectorAll('script').forEach(function(s){s.parentNode.removeChild(s);});"
        "var parts=copy.outerHTML.split('<!--lumra-page-boxes-->');if(parts.length!==2)return null;"
        "window.lumraPageBoxes=pages;"
        "return {head:parts[0],tail:parts[1],count:pages.length};})()");
}

QString wm_ExportPDF::page_boxes_slice_expression(qsizetype from, qsizetype count)
{
    return QStringLiteral("(function(){var p=window.lumraPageBoxes;return p?p.slice(%1,%2):null;})()")
        .arg(from)
        .arg(from + count);
}

QList<QByteArray> wm_ExportPDF::page_parts(const QVariant &boxes)
{
    const QVariantMap map = boxes.toMap();
    const QVariantList pages = map.value(QStringLiteral("pages")).toList();
    const QByteArray head = map.value(QStringLiteral("head")).toString().toUtf8();
    const QByteArray tail = map.value(QStringLiteral("tail")).toString().toUtf8();
    QList<QByteArray> parts;
    if (pages.isEmpty() || head.isEmpty() || tail.isEmpty())
        return parts;
    // In the whole page every box but the first follows a forced page
    // break, which drops the top margin of its first line (a heading's);
    // at the top of a page of its own it would keep it. So each later part
    // begins with an empty box, whose blank page the post-processing drops.
    const QByteArray lead = QByteArrayLiteral("<div class=\"lumra-pdf-page\"></div>");
    for (qsizetype from = 0; from < pages.size(); from += kBoxesPerPart) {
        QByteArray part = head;
        if (from > 0)
            part += lead;
        for (qsizetype i = from; i < std::min(pages.size(), from + kBoxesPerPart); ++i)
            part += pages[i].toString().toUtf8();
        part += tail;
        parts.push_back(std::move(part));
    }
    return parts;
}

void wm_ExportPDF::___wait_until_ready(const std::function<void()> &complete_block)
{
    // A page without footnotes is ready once loaded; the footnote layout
    // says on the console when it is done.
    QPointer<wm_ExportPDF> self(this);
    web_view()->run_script(ready_expression(), [self, complete_block](const QVariant &r) {
        if (!self)
            return;
        const bool ready = r.typeId() == QMetaType::QVariantMap ? r.toMap().value(QStringLiteral("ready")).toBool()
                                                                 : r.toBool();
        if (ready) {
            complete_block();
            return;
        }
        auto done = std::make_shared<bool>(false);
        auto finish = [done, complete_block] {
            if (std::exchange(*done, true))
                return;
            complete_block();
        };
        self->when_page_says_ready(finish);
        const qint64 limit = qint64(kLayoutLimitMsPerMB) * (1 + self->page_bytes() / (1024 * 1024));
        QTimer::singleShot(int(std::min<qint64>(limit, std::numeric_limits<int>::max())), self, finish);
    });
}

void wm_ExportPDF::___generate_page(const QString &filepath, const std::function<void(bool)> &complete_block)
{
    if (!with_footer()) {
        print(filepath, complete_block);
        return;
    }
    // The page's own footer line is not printed: it is drawn afterwards.
    QPointer<wm_ExportPDF> self(this);
    web_view()->run_script(
        QStringLiteral("var f=document.querySelector('.page-footer'); if(f){f.style.display='none';}"),
        [self, filepath, complete_block](const QVariant &) {
            if (self)
                self->print(filepath, complete_block);
        });
}

QPageLayout wm_ExportPDF::print_layout() const
{
    const double bottom = !m_pdf_has_footnotes && with_footer() ? 68 : 0;
    return QPageLayout(QPageSize(QSizeF(kA4Width, kA4Height), QPageSize::Point), QPageLayout::Portrait,
                       QMarginsF(36, 36, 36, bottom), QPageLayout::Point, QMarginsF(0, 0, 0, 0));
}

void wm_ExportPDF::print(const QString &filepath, const std::function<void(bool)> &complete_block)
{
    if (!m_pdf_has_footnotes) {
        print_whole(filepath, complete_block);
        return;
    }
    // The footnote layout made every printed page a box of its own: the
    // boxes print in parts, each part a page of its own.
    QPointer<wm_ExportPDF> self(this);
    web_view()->run_script(page_boxes_expression(), [self, filepath, complete_block](const QVariant &r) {
        if (!self)
            return;
        const QVariantMap map = r.toMap();
        auto boxes = std::make_shared<PageBoxes>();
        boxes->head = map.value(QStringLiteral("head"));
        boxes->tail = map.value(QStringLiteral("tail"));
        boxes->count = map.value(QStringLiteral("count")).toLongLong();
        self->fetch_page_boxes(std::move(boxes), filepath, complete_block);
    });
}

void wm_ExportPDF::fetch_page_boxes(std::shared_ptr<PageBoxes> boxes, const QString &filepath,
                                    const std::function<void(bool)> &complete_block)
{
    QPointer<wm_ExportPDF> self(this);
    if (boxes->count <= 0 || boxes->pages.size() >= boxes->count) {
        // The parts are put together (and the boxes let go) off the GUI
        // thread.
        wm_Dispatch::global_async([self, boxes = std::move(boxes), filepath, complete_block]() mutable {
            QVariantMap map;
            if (boxes->count > 0) {
                map.insert(QStringLiteral("head"), std::exchange(boxes->head, QVariant()));
                map.insert(QStringLiteral("tail"), std::exchange(boxes->tail, QVariant()));
                map.insert(QStringLiteral("pages"), std::exchange(boxes->pages, QVariantList()));
            }
            boxes.reset();
            QList<QByteArray> parts = page_parts(std::exchange(map, QVariantMap()));
            wm_Dispatch::main_async([self, parts = std::move(parts), filepath, complete_block]() mutable {
                if (!self)
                    return;
                if (parts.isEmpty())
                    self->print_whole(filepath, complete_block);
                else
                    self->print_in_parts(std::move(parts), filepath, complete_block);
            });
        });
        return;
    }
    const QString slice = page_boxes_slice_expression(boxes->pages.size(), kBoxesPerPart);
    web_view()->run_script(slice, [self, boxes, filepath, complete_block](const QVariant &r) mutable {
        if (!self)
            return;
        const QVariantList pages = r.toList();
        if (pages.isEmpty())
            boxes->count = 0; // the page lost its boxes: it prints whole
        boxes->pages += pages;
        // The next slice in a later turn, after the window's own.
        wm_ExportHTMLPrinting::after_due_timers(self.data(), [self, boxes, filepath, complete_block]() mutable {
            if (self)
                self->fetch_page_boxes(std::move(boxes), filepath, complete_block);
        });
    });
}

void wm_ExportPDF::print_whole(const QString &filepath, const std::function<void(bool)> &complete_block)
{
    QPointer<wm_ExportPDF> self(this);
    web_view()->print_to_pdf(print_layout(), [self, filepath, complete_block](const QByteArray &printed) {
        if (!self)
            return;
        if (printed.isEmpty()) {
            complete_block(false);
            return;
        }
        self->write_printed({printed}, filepath, complete_block);
    });
}

void wm_ExportPDF::print_in_parts(QList<QByteArray> parts, const QString &filepath,
                                  const std::function<void(bool)> &complete_block)
{
    QPointer<wm_ExportPDF> self(this);
    // Printing is most of the renderer's work: a view per two cores, up to four.
    const int views = std::clamp(QThread::idealThreadCount() / 2, 1, 4);
    m_parts_printer = new wm_PdfPartsPrinter(
        std::move(parts), print_layout(), ___get_width(), views, load_timeout_ms_for(page_bytes()),
        [self, filepath, complete_block](QList<QByteArray> printed) {
            if (!self)
                return;
            if (self->m_parts_printer)
                self->m_parts_printer->deleteLater();
            // The laid-out page is still loaded: a part that failed leaves
            // it to print whole, as it would have.
            if (printed.isEmpty())
                self->print_whole(filepath, complete_block);
            else
                self->write_printed(std::move(printed), filepath, complete_block);
        },
        this);
    m_parts_printer->start();
}

void wm_ExportPDF::write_printed(QList<QByteArray> printed, const QString &filepath,
                                 const std::function<void(bool)> &complete_block)
{
    const QString footer = m_footer;
    QPointer<wm_ExportPDF> self(this);
    // Reading, rendering and rewriting a long PDF stays off the GUI thread.
    wm_Dispatch::global_async([self, printed = std::move(printed), filepath, footer, complete_block] {
        const QByteArray whole = printed.size() == 1 ? printed.front() : __joined_pdf(printed);
        Written w = whole.isEmpty() ? Written::Failed : __write_pdf(whole, filepath, footer);
        if (w == Written::Unchanged) {
            QSaveFile file(filepath);
            const bool ok = file.open(QIODevice::WriteOnly) && file.write(whole) == whole.size() && file.commit();
            w = ok ? Written::Yes : Written::Failed;
        }
        wm_Dispatch::main_async([self, w, complete_block] {
            if (self)
                complete_block(w == Written::Yes);
        });
    });
}
