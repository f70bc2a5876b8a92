// The PDF writer's post-processing of the printed PDF: blank pages out,
// every page onto A4 with its annotations, the export footer on each page.
// Poppler reads the pages (text, annotations, a small rendering for the
// blank test); qpdf rewrites the file, keeping everything it does not touch
// (links between pages included).
#include "export/wm_export_pdf.h"

#include <poppler-qt6.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QBuffer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <thread>

namespace {

constexpr double kA4Width = 595.22;
constexpr double kA4Height = 841.85;
constexpr double kFooterSideRoom = 50.4;

bool pingfang_installed() { return QFontDatabase::families().contains(QStringLiteral("PingFang SC")); }

QPDFObjectHandle scaled_rect(QPDFObjectHandle rect, double ox, double oy, double sx, double sy)
{
    if (!rect.isArray() || rect.getArrayNItems() < 4)
        return rect;
    std::vector<QPDFObjectHandle> out;
    for (int i = 0; i < rect.getArrayNItems(); ++i) {
        QPDFObjectHandle v = rect.getArrayItem(i);
        if (!v.isNumber())
            return rect;
        const double n = v.getNumericValue();
        out.push_back(QPDFObjectHandle::newReal(i % 2 == 0 ? (n - ox) * sx : (n - oy) * sy, 3));
    }
    return QPDFObjectHandle::newArray(out);
}

} // namespace

QString wm_ExportPDF::__normalized_pdf_text(const QString &text)
{
    if (text.isNull())
        return QStringLiteral("");
    QString s = text;
    s.replace(QChar(0xFB03), QLatin1String("ffi"));
    s.replace(QChar(0xFB01), QLatin1String("fi"));
    // Every Unicode space counts, the no-break space among them.
    static const QRegularExpression space(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    s.remove(space);
    return s;
}

bool wm_ExportPDF::__pdf_page_has_visible_content(const Poppler::Page &page, const QString &footer)
{
    QString text = __normalized_pdf_text(page.text(QRectF()));
    const QString foot = __normalized_pdf_text(footer);
    if (!text.isEmpty() && !foot.isEmpty())
        return !text.remove(foot).isEmpty();
    if (!text.isEmpty())
        return true;
    if (!page.annotations().empty())
        return true;
    // Nothing to read: a page shows something when a small rendering of it
    // has ink (more than four dark pixels).
    const QImage shot = page.renderToImage(72.0 * 0.15, 72.0 * 0.15).convertToFormat(QImage::Format_ARGB32);
    if (shot.isNull())
        return true;
    int ink = 0;
    for (int y = 0; y < shot.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = line[x];
            if (qAlpha(p) >= 21 && (qRed(p) < 248 || qGreen(p) < 248 || qBlue(p) < 248) && ++ink >= 5)
                return true;
        }
    }
    return false;
}

QFont wm_ExportPDF::footer_font()
{
    QFont font = pingfang_installed() ? QFont(QStringLiteral("PingFang SC"))
                                      : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(15);
    font.setBold(false);
    return font;
}

QRectF wm_ExportPDF::footer_rect(const QString &footer, const QFont &font)
{
    const QFontMetricsF fm(font);
    const double width = std::min(kA4Width - kFooterSideRoom, fm.horizontalAdvance(footer));
    const double y = pingfang_installed() ? 21 : 20;
    return QRectF((kA4Width - width) / 2, y, width, fm.height());
}

QByteArray wm_ExportPDF::footer_page(const QString &footer)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QSizeF(kA4Width, kA4Height), QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        writer.setResolution(72); // one device unit is one point
        writer.setCreator(QStringLiteral("Lumra"));
        QPainter painter(&writer);
        const QFont font = footer_font();
        painter.setFont(font);
        painter.setPen(QColor::fromRgbF(0.6, 0.6, 0.6, 1.0));
        const QRectF r = footer_rect(footer, font);
        // PDF counts from the bottom, the painter from the top.
        const QRectF at(r.x(), kA4Height - r.y() - r.height(), r.width(), r.height());
        const QString shown = QFontMetricsF(font).elidedText(footer, Qt::ElideRight, r.width() + 0.5);
        painter.drawText(at, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
    }
    return buffer.data();
}

namespace {

// The rewrite of a printed file by qpdf: every page scaled onto A4 and the
// footer drawn over it. Made while the pages are read for the blank test
// (it needs nothing of that test): dropping the blank pages is left for
// after.
struct Rewrite
{
    // (qpdf reads a memory file where it lies, the footer's too when the
    // output is written: the bytes go last.)
    QByteArray footer_bytes;
    QPDF footer_pdf;
    QPDF pdf;
    std::vector<QPDFPageObjectHelper> pages;
    std::vector<bool> was_a4; // per page, before the rewrite
    bool ok = false;

    void make(const QByteArray &printed, const QString &footer, int count)
    {
        try {
            pdf.processMemoryFile("printed", printed.constData(), size_t(printed.size()));
            pages = QPDFPageDocumentHelper(pdf).getAllPages();
            if (int(pages.size()) != count)
                return;
            QPDFObjectHandle footer_xobject;
            footer_bytes = footer.isEmpty() ? QByteArray() : wm_ExportPDF::footer_page(footer);
            if (!footer.isEmpty()) {
                footer_pdf.processMemoryFile("footer", footer_bytes.constData(), size_t(footer_bytes.size()));
                QPDFPageObjectHelper fp = QPDFPageDocumentHelper(footer_pdf).getAllPages().front();
                footer_xobject = pdf.copyForeignObject(fp.getFormXObjectForPage());
            }
            for (QPDFPageObjectHelper &page : pages)
                was_a4.push_back(fit_to_a4(page, footer_xobject));
            ok = true;
        } catch (const std::exception &) {
            ok = false;
        }
    }

    // Scales page onto A4 and draws the footer on it; whether it was A4.
    bool fit_to_a4(QPDFPageObjectHelper &page, QPDFObjectHandle &footer_xobject)
    {
        QPDFObjectHandle obj = page.getObjectHandle();
        QPDFObjectHandle box = page.getMediaBox();
        const double ox = box.getArrayItem(0).getNumericValue(), oy = box.getArrayItem(1).getNumericValue();
        const double w = box.getArrayItem(2).getNumericValue() - ox;
        const double h = box.getArrayItem(3).getNumericValue() - oy;
        const bool a4 = std::abs(w - kA4Width) <= 0.5 && std::abs(h - kA4Height) <= 0.5;
        if (w <= 0 || h <= 0)
            return a4;
        const double sx = kA4Width / w, sy = kA4Height / h;
        if (std::abs(sx - 1) > 1e-6 || std::abs(sy - 1) > 1e-6 || ox != 0 || oy != 0) {
            const std::string pre = "q " + std::to_string(sx) + " 0 0 " + std::to_string(sy) + " " +
                                    std::to_string(-ox * sx) + " " + std::to_string(-oy * sy) + " cm\n";
            page.addPageContents(QPDFObjectHandle::newStream(&pdf, pre), true);
            page.addPageContents(QPDFObjectHandle::newStream(&pdf, "\nQ\n"), false);
            QPDFObjectHandle annots = obj.getKey("/Annots");
            for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
                QPDFObjectHandle a = annots.getArrayItem(i);
                if (!a.isDictionary())
                    continue;
                a.replaceKey("/Rect", scaled_rect(a.getKey("/Rect"), ox, oy, sx, sy));
                if (a.hasKey("/QuadPoints"))
                    a.replaceKey("/QuadPoints", scaled_rect(a.getKey("/QuadPoints"), ox, oy, sx, sy));
            }
        }
        obj.replaceKey("/MediaBox", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                        QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newInteger(0),
                                        QPDFObjectHandle::newReal(kA4Width, 2),
                                        QPDFObjectHandle::newReal(kA4Height, 2)}));
        for (const char *key : {"/CropBox", "/TrimBox", "/BleedBox", "/ArtBox"})
            obj.removeKey(key);
        if (footer_xobject.isInitialized()) {
            QPDFObjectHandle resources = page.getAttribute("/Resources", true);
            if (!resources.isDictionary()) {
                resources = QPDFObjectHandle::newDictionary();
                obj.replaceKey("/Resources", resources);
            }
            QPDFObjectHandle xobjects = resources.getKey("/XObject");
            if (!xobjects.isDictionary()) {
                xobjects = QPDFObjectHandle::newDictionary();
                resources.replaceKey("/XObject", xobjects);
            }
            int suffix = 0;
            const std::string name = resources.getUniqueResourceName("/LumraFooter", suffix);
            xobjects.replaceKey(name, footer_xobject);
            page.addPageContents(QPDFObjectHandle::newStream(&pdf, "\nq " + name + " Do Q\n"), false);
        }
        return a4;
    }
};

} // namespace

wm_ExportPDF::Written wm_ExportPDF::__write_pdf(const QByteArray &printed, const QString &target, const QString &footer)
{
    const std::unique_ptr<Poppler::Document> reader = Poppler::Document::loadFromData(printed);
    if (!reader || reader->isLocked() || reader->numPages() < 1)
        return Written::Unchanged;
    reader->setRenderHint(Poppler::Document::Antialiasing, false);
    const int count = reader->numPages();
    // qpdf reads the file and makes the rewrite meanwhile.
    Rewrite rewrite;
    std::thread rewriter([&] { rewrite.make(printed, footer, count); });
    // Reading every page's text is most of this pass (seconds for a long
    // sheet): a long file's pages are read by a few threads at once, each
    // over a document of its own (a Poppler document serves one thread at a
    // time).
    std::vector<char> keep(size_t(count), 0);
    auto read_pages = [&](Poppler::Document &doc, int from, int to) {
        for (int i = from; i < to; ++i) {
            const std::unique_ptr<Poppler::Page> page = doc.page(i);
            keep[size_t(i)] = page && __pdf_page_has_visible_content(*page, footer);
        }
    };
    const int threads = count < 16 ? 1 : std::clamp(QThread::idealThreadCount(), 1, 4);
    const int per = (count + threads - 1) / threads;
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t) {
        helpers.emplace_back([&, t] {
            const std::unique_ptr<Poppler::Document> own = Poppler::Document::loadFromData(printed);
            if (!own) {
                std::fill(keep.begin() + std::min(count, t * per), keep.begin() + std::min(count, (t + 1) * per), 1);
                return;
            }
            own->setRenderHint(Poppler::Document::Antialiasing, false);
            read_pages(*own, std::min(count, t * per), std::min(count, (t + 1) * per));
        });
    }
    read_pages(*reader, 0, std::min(count, per));
    for (std::thread &h : helpers)
        h.join();
    rewriter.join();
    bool dropped = false, any = false;
    for (int i = 0; i < count; ++i) {
        dropped = dropped || !keep[size_t(i)];
        any = any || keep[size_t(i)];
    }
    if (!any) {
        keep.assign(size_t(count), 0);
        keep[0] = 1; // every page blank: the first stays
    }
    // A printed file qpdf cannot rewrite is kept as it was printed.
    if (!rewrite.ok)
        return Written::Unchanged;

    try {
        QPDFPageDocumentHelper pages(rewrite.pdf);
        int first_kept = -1;
        for (int i = count - 1; i >= 0; --i) {
            if (!keep[size_t(i)])
                pages.removePage(rewrite.pages[size_t(i)]);
            else
                first_kept = i;
        }
        if (rewrite.was_a4[size_t(first_kept)] && !dropped && footer.isEmpty())
            return Written::Unchanged;

        QPDFWriter writer(rewrite.pdf);
        writer.setOutputMemory();
        writer.setStaticID(false);
        writer.write();
        const auto buffer = writer.getBufferSharedPointer();
        QSaveFile file(target);
        // (Written from qpdf's buffer where it lies: a long file is megabytes.)
        const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(buffer->getBuffer()),
                                                         qsizetype(buffer->getSize()));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            return Written::Failed;
        return Written::Yes;
    } catch (const std::exception &) {
        return Written::Unchanged;
    }
}

QByteArray wm_ExportPDF::__joined_pdf(const QList<QByteArray> &parts)
{
    try {
        QPDF out;
        out.emptyPDF();
        QPDFPageDocumentHelper out_pages(out);
        // qpdf copies a page's objects at once but reads their streams when
        // the output is written: the parts stay open until then.
        std::vector<std::unique_ptr<QPDF>> sources;
        for (const QByteArray &part : parts) {
            auto source = std::make_unique<QPDF>();
            source->processMemoryFile("part", part.constData(), size_t(part.size()));
            for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(*source).getAllPages())
                out_pages.addPage(page, false);
            if (sources.empty()) {
                QPDFObjectHandle info = source->getTrailer().getKey("/Info");
                if (info.isDictionary() && info.isIndirect())
                    out.getTrailer().replaceKey("/Info", out.copyForeignObject(info));
            }
            sources.push_back(std::move(source));
        }
        QPDFWriter writer(out);
        writer.setOutputMemory();
        writer.setStaticID(false);
        writer.write();
        const auto buffer = writer.getBufferSharedPointer();
        return QByteArray(reinterpret_cast<const char *>(buffer->getBuffer()), qsizetype(buffer->getSize()));
    } catch (const std::exception &) {
        return QByteArray();
    }
}
