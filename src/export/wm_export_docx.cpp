/*
 * Turns a sheet, delivered as a series of calls for paragraphs, runs, links, images, tables and
 * footnotes, into a zipped WordprocessingML package built on a template. _export_start loads the
 * template and resets the state, the calls in between append markup in reading order, and
 * _export_end closes the parts and writes the archive. Body and footnote markup gather in strings
 * that are encoded and compressed in slices through one shared scratch buffer, so a long sheet is
 * not held whole as text. Small state such as the current size, the open paragraph and the
 * footnote flag decides what the next call writes and where.
 */
#include "export/wm_export_docx.h"

#include "export/wm_export_html.h"
#include "format/wm_code_font.h"
#include "library/wm_attachments.h"
#include "platform/wm_zip.h"
#include "store/wm_guid.h"
#include "store/wm_image_utils.h"
#include "store/wm_options.h"

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QStringEncoder>

#include <cstdio>
#include <utility>

namespace {

// The characters of the document part converted and compressed at a time:
// a slice, its UTF-8 and the compressor's window stay within the cache.
constexpr qsizetype kDocumentSlice = 1 << 18;

// Light compression: the document part of a long sheet is tens of MB of
// markup repeated per run, where level 3 takes half the time of level 6 for
// a file about a third larger (compression was most of the export).
constexpr int kCompression = 3;

// The font the old template named: its parts name the document's font
// instead.
const QString kTemplateFont = QStringLiteral("PingFang SC Regular");
const QString kTemplateFamily = QStringLiteral("PingFang SC");

// Every run names its font: the element is written as one piece, made once
// per export (it was formatted per run, a fifth of the writer's work).
QString fonts_element(const QString &family, const QString &east_asian)
{
    // Both names are escaped because they land inside attribute values. They are then filled in by
    // one arg call, which replaces in a single pass, so a family name that itself holds "%2" is
    // left as it is.
    QString f;
    wm_ExportDocX::append_escaped(f, family);
    QString e;
    wm_ExportDocX::append_escaped(e, east_asian);
    return QStringLiteral("<w:rFonts w:ascii=\"%1\" w:eastAsia=\"%2\" w:hAnsi=\"%1\" w:cs=\"%1\"/>").arg(f, e);
}

const QString kRelHyperlink =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink");
const QString kRelImage = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/image");
const QString kRelFootnotes =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes");

// Shared by the roots of the document and footnotes parts. mc:Ignorable names the wp14 prefix, so
// that prefix has to stay declared here. The drawing prefixes a and pic are not in the list: the
// image markup declares them itself.
const QString kNamespaces = QStringLiteral(
    "xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:w10=\"urn:schemas-microsoft-com:office:word\" "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:wp14=\"http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing\" "
    "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\" "
    "xmlns:wne=\"http://schemas.microsoft.com/office/word/2006/wordml\" "
    "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" mc:Ignorable=\"wp14\"");

// These two entries use up the ids -1 and 0, which is why the sheet's own footnotes are numbered
// from 1.
const QString kSeparators = QStringLiteral(
    "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" "
    "w:lineRule=\"auto\"/></w:pPr><w:r><w:separator/></w:r></w:p></w:footnote>"
    "<w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:pPr><w:spacing w:after=\"0\" "
    "w:line=\"240\" w:lineRule=\"auto\"/></w:pPr><w:r><w:continuationSeparator/></w:r></w:p></w:footnote>");

// The light grey behind code blocks.
constexpr char kCodeShading[] = "F2F2F2";

// Spacing is in twentieths of a point, so 195 is 9.75 pt after the paragraph. With the "auto" rule
// the line value is in 240ths of a line, so 276 means 1.15 lines.
const QString kBodyPPr = QStringLiteral(
    "<w:pPr><w:spacing w:after=\"195\" w:lineRule=\"auto\" w:line=\"276\"/></w:pPr>");

// A4 in twentieths of a point with margins of 20 mm. The text width is 11906 - 2 * 1134 = 9638,
// which at 635 EMU per unit gives the 6120130 used as the widest image in _export_image: change
// the margins and that limit has to follow.
const QString kPageSize = QStringLiteral(
    "<w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1134\" w:right=\"1134\" w:bottom=\"1134\" "
    "w:left=\"1134\" w:header=\"28\" w:footer=\"28\" w:gutter=\"0\"/>");

// The characters XML 1.0 permits. One forbidden character would make the whole part unreadable, so
// append_escaped drops what fails this test.
bool xml_char_allowed(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The media type of image bytes: the extension and its content type.
QString sniffed_extension(const QString &file)
{
    const QString type = wm_ImageUtils::get_image_type(file);
    // The result serves both as the file extension and as the second half of the content type, and
    // the registered type is image/jpeg, not image/jpg.
    if (type == QLatin1String("jpg"))
        return QStringLiteral("jpeg");
    return type; // png, gif, bmp; "" when it is no image we know
}

} // namespace

// ---- escaping ----

void wm_ExportDocX::append_escaped(QString &out, QStringView text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        // The quick way out for nearly all text. Characters from U+E000 up also miss it, though
        // most of them are valid, and are settled by the last test of the loop.
        if (u >= 0x20 && u < 0xD800 && u != '&' && u != '"' && u != '\'' && u != '<' && u != '>') {
            out += c;
            continue;
        }
        // Each continue in this switch moves on to the next character of the loop. Only characters
        // without an entity reach the tests below it.
        switch (u) {
        case '&': out += QLatin1String("&amp;"); continue;
        case '"': out += QLatin1String("&quot;"); continue;
        case '\'': out += QLatin1String("&#x27;"); continue;
        case '>': out += QLatin1String("&gt;"); continue;
        case '<': out += QLatin1String("&lt;"); continue;
        default: break;
        }
        // A character beyond U+FFFF comes as two units that are valid only together, so both are
        // copied and the index skips the second. A high surrogate at the end of the text has no
        // partner and falls through to be dropped.
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
            continue;
        }
        if (!c.isSurrogate() && xml_char_allowed(u))
            out += c;
        // anything else (controls, lone surrogates, U+FFFE/FFFF) is dropped
    }
}

QString wm_ExportDocX::xml_escape(QStringView text)
{
    QString out;
    out.reserve(text.size() + 16);
    append_escaped(out, text);
    return out;
}

// ---- package ----

bool wm_ExportDocX::with_footer() const { return add_logo() && !get_footer().isEmpty(); }

// Reads the named zip from the application's resources and keeps every file in it, unpacked, in
// m_parts. It fails if the archive or an entry can't be read, or if one of the three parts that
// _export_end extends is absent; styles, font table and footer may be missing.
bool wm_ExportDocX::load_template(const QString &name)
{
    m_parts.clear();
    QFile f(QStringLiteral(":/%1.zip").arg(name));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray zip = f.readAll();
    const auto names = wm_Zip::entry_names(zip);
    if (!names)
        return false;
    for (const QString &entry : *names) {
        if (entry.endsWith(QLatin1Char('/')))
            continue;
        const auto bytes = wm_Zip::read_entry(zip, entry);
        if (!bytes)
            return false;
        m_parts.insert(entry, *bytes);
    }
    return m_parts.contains(QStringLiteral("word/numbering.xml")) &&
           m_parts.contains(QStringLiteral("word/_rels/document.xml.rels")) &&
           m_parts.contains(QStringLiteral("[Content_Types].xml"));
}

void wm_ExportDocX::add_relationship(const QString &id, const QString &type, const QString &target, bool external)
{
    // Relationship ids are looked up per part, so a link or image inside a footnote must be listed
    // with the footnotes' relationships and not with the document's. Only the target is escaped:
    // id and type are built from fixed text and numbers by the callers.
    QString &rels = m_in_footnote ? m_footnote_rels : m_hyperlinks.xml;
    rels += QLatin1String("<Relationship Id=\"");
    rels += id;
    rels += QLatin1String("\" Type=\"");
    rels += type;
    rels += QLatin1String("\" Target=\"");
    append_escaped(rels, target);
    rels += external ? QLatin1String("\" TargetMode=\"External\"/>") : QLatin1String("\"/>");
    // A sheet with very many links would otherwise collect all of their relationships as one
    // UTF-16 string. Those of footnotes stay in a plain string until the end.
    if (!m_in_footnote)
        m_hyperlinks.flush_when_full(m_slice);
}

bool wm_ExportDocX::_export_start(const QString &)
{
    m_in_para = false;
    // The list starts with png because _export_end takes the template to declare that type
    // already; only the other extensions are added to the content types.
    m_add_content_type = {QStringLiteral("png")};
    m_media.clear();
    // Nothing else is set up when the template fails to load, so the caller must not go on with
    // the export after a false result.
    if (!load_template(with_footer() ? QStringLiteral("docx_template_0") : QStringLiteral("docx_template_0_nf")))
        return false;
    // The fonts of this desktop as the preferences chose them: the text's
    // font, and a fixed-width one for code.
    m_font_family = wm_Options::shared_options()->font_name();
    if (m_font_family.isEmpty())
        m_font_family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    const QString cjk = QStringLiteral("Noto Sans CJK SC");
    // East Asian text gets the CJK family when it is installed; otherwise the element repeats the
    // text font for it.
    const QString east_asian = QFontDatabase::families().contains(cjk) ? cjk : m_font_family;
    m_fonts_element = fonts_element(m_font_family, east_asian);
    m_code_fonts_element = fonts_element(wm_code_font_family(), east_asian);
    {
        QString named;
        append_escaped(named, m_font_family);
        for (const char *part : {"word/styles.xml", "word/fontTable.xml", "word/footer.xml"}) {
            const QString entry = QString::fromLatin1(part);
            // The longer name is replaced first because the family name is its beginning. The
            // other way round, "PingFang SC Regular" would become the new family followed by a
            // stray " Regular". The name is escaped beforehand, as it goes straight into XML.
            if (m_parts.contains(entry))
                m_parts[entry].replace(kTemplateFont.toUtf8(), named.toUtf8())
                    .replace(kTemplateFamily.toUtf8(), named.toUtf8());
        }
    }
    // Ordered list items append w:num elements to this text and _export_end adds the closing tag,
    // so the template's numbering part has to come without its own "</w:numbering>".
    m_num_xml = QString::fromUtf8(m_parts.value(QStringLiteral("word/numbering.xml")));
    m_has_footer_part = m_parts.contains(QStringLiteral("word/footer.xml"));
    m_footer_xml = QString::fromUtf8(m_parts.value(QStringLiteral("word/footer.xml")));
    m_rels_doc_xml = QString::fromUtf8(m_parts.value(QStringLiteral("word/_rels/document.xml.rels")));

    m_doc.start(QStringLiteral("word/document.xml"));
    m_footnotes.start(QStringLiteral("word/footnotes.xml"));
    // Without an entry name this part is never compressed on its own: its slices are kept as plain
    // UTF-8 pieces, to be placed inside the template's relationships part at the end.
    m_hyperlinks.start(QString());
    m_doc.xml += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document ");
    m_doc.xml += kNamespaces;
    m_doc.xml += QLatin1String("><w:body>");
    m_footnotes.xml += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:footnotes ");
    m_footnotes.xml += kNamespaces;
    m_footnotes.xml += QLatin1Char('>');
    m_footnotes.xml += kSeparators;
    m_footnote_rels.clear();
    // Bullets use numId 1 for all items, while ordered items take a new id each, from 3 up.
    m_numid = 3;
    // Sizes are in half-points, so 22 is 11 pt.
    m_sz = 22;
    // One counter serves links and images, in the body and in footnotes, so no number is handed
    // out twice in an export.
    m_hyperlink_id = 1;
    m_footnote_id = 0;
    m_cur_footnote_id = 0;
    m_prior_sz_before_footnote = 22;
    m_in_footnote = false;
    m_footnote_first_para = false;
    m_last_was_table = false;
    return true;
}

// Closes the open markup, merges the generated parts with the template's and writes the package.
// The order matters: the text parts are finished first, then relationships and content types,
// which depend on whether footnotes and other image types turned up. Failures are reported through
// set_failed, and the target is replaced only by a complete file.
void wm_ExportDocX::_export_end(const QString &target)
{
    // A body may not end in a table.
    if (m_last_was_table)
        m_doc.xml += QLatin1String("<w:p/>");
    // The reference to rIdFooter is written only if the template really brought a footer part; a
    // reference to a missing part would leave the document broken.
    if (with_footer() && m_has_footer_part) {
        m_doc.xml += QLatin1String("<w:sectPr><w:footerReference w:type=\"default\" r:id=\"rIdFooter\"/>");
        m_doc.xml += kPageSize;
        m_doc.xml += QLatin1String("<w:cols w:space=\"1650\"/></w:sectPr></w:body></w:document>");
        QFont font(m_font_family);
        font.setPointSizeF(15);
        font.setBold(false);
        QString run = QStringLiteral("<w:r><w:rPr>") + m_fonts_element +
                      QStringLiteral("<w:color w:val=\"999999\"/><w:sz w:val=\"26\"/>"
                                     "<w:szCs w:val=\"26\"/><w:lang w:eastAsia=\"zh-CN\"/></w:rPr><w:t "
                                     "xml:space=\"preserve\">");
        append_escaped(run, get_footer_with_font(font, 500));
        run += QLatin1String("</w:t></w:r>");
        // The template's footer holds an empty XML comment as the place for the text, which is
        // swapped for the finished run.
        m_footer_xml.replace(QLatin1String("<!---->"), run);
    } else {
        m_doc.xml += QLatin1String("<w:sectPr>") + kPageSize + QLatin1String("</w:sectPr></w:body></w:document>");
    }
    m_num_xml += QLatin1String("</w:numbering>");

    QMap<QString, QByteArray> parts = m_parts;
    QMap<QString, wm_Zip::Deflated> deflated;
    // Finishes a part and moves it from the plain map to the compressed one. Removing the
    // template's part of the same name keeps the archive from getting two entries with one path.
    auto add_deflated = [&](StreamedPart &part) {
        std::optional<wm_Zip::Deflated> d = finish(part);
        if (!d)
            return false;
        parts.remove(part.entry);
        deflated.insert(part.entry, std::move(*d));
        return true;
    };
    // The footnotes part was opened in _export_start in any case. With no footnote it is neither
    // closed nor added, so its opening markup is simply dropped.
    const bool footnotes = m_footnote_id > 0;
    if (footnotes)
        m_footnotes.xml += QLatin1String("</w:footnotes>");
    if (!add_deflated(m_doc) || (footnotes && !add_deflated(m_footnotes))) {
        set_failed();
        return;
    }
    parts.insert(QStringLiteral("word/numbering.xml"), m_num_xml.toUtf8());
    if (m_has_footer_part)
        parts.insert(QStringLiteral("word/footer.xml"), m_footer_xml.toUtf8());
    if (footnotes && !m_footnote_rels.isEmpty())
        parts.insert(QStringLiteral("word/_rels/footnotes.xml.rels"),
                     (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Relationships "
                                     "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">") +
                      m_footnote_rels + QStringLiteral("</Relationships>"))
                         .toUtf8());

    // The sheet's relationships go before the template's closing tag, after
    // the footnotes' one (known only now).
    const QLatin1String close("</Relationships>");
    const qsizetype at = m_rels_doc_xml.indexOf(close);
    if (at >= 0) {
        // The links still waiting as text become the last piece, so that the loop below sees them
        // all.
        m_hyperlinks.flush(m_slice);
        StreamedPart rels;
        rels.start(QStringLiteral("word/_rels/document.xml.rels"));
        rels.xml += QStringView(m_rels_doc_xml).left(at);
        rels.xml += QLatin1String("  ");
        if (footnotes)
            rels.xml += QStringLiteral("<Relationship Id=\"rIdFn\" Type=\"%1\" Target=\"footnotes.xml\"/>")
                            .arg(kRelFootnotes);
        // This must come before the pieces are appended: it creates the compressor and puts the
        // template's opening markup ahead of them. The two spaces added above make sure the text
        // is not empty, in which case flush would return without a compressor.
        rels.flush(m_slice);
        // The pieces are already UTF-8 and go straight to the compressor. The exchange leaves
        // m_hyperlinks with no pieces for a later export.
        for (const QByteArray &piece : std::exchange(m_hyperlinks.pieces, {}))
            rels.deflater->append(piece);
        rels.xml += QLatin1Char('\n');
        rels.xml += QStringView(m_rels_doc_xml).mid(at);
        if (!add_deflated(rels)) {
            set_failed();
            return;
        }
    }
    m_slice = QByteArray(); // a long sheet's slice room goes back at once

    if (m_add_content_type.size() > 1 || footnotes) {
        QString types = QString::fromUtf8(parts.value(QStringLiteral("[Content_Types].xml")));
        QString defaults;
        for (const QString &ext : m_add_content_type)
            if (ext != QLatin1String("png"))
                defaults += QStringLiteral("<Default Extension=\"%1\" ContentType=\"image/%1\"/>").arg(ext);
        const QString png = QStringLiteral("<Default Extension=\"png\" ContentType=\"image/png\"/>");
        // The new types are put right after the png entry, which serves as the anchor. A sheet
        // with a JPEG adds one Default element with the extension jpeg and the type image/jpeg.
        if (!defaults.isEmpty())
            types.replace(png, png + defaults);
        // A part may be declared only once, so nothing is added if the template already lists the
        // footnotes.
        if (footnotes && !types.contains(QLatin1String("/word/footnotes.xml")))
            types.replace(QLatin1String("</Types>"),
                          QLatin1String("<Override PartName=\"/word/footnotes.xml\" ContentType=\"application/"
                                        "vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml\"/></Types>"));
        parts.insert(QStringLiteral("[Content_Types].xml"), types.toUtf8());
    }

    // With an empty target the parts are built and checked, but no file is written and no failure
    // is set.
    if (target.isEmpty())
        return;
    QList<wm_Zip::Entry> entries;
    // The content types first, as readers that stream the package expect;
    // then the parts by name, the media last.
    entries.append({QStringLiteral("[Content_Types].xml"), {}, parts.take(QStringLiteral("[Content_Types].xml"))});
    // Plain and compressed parts meet in one map, which sorts them by name, so the order does not
    // depend on how a part was made.
    QMap<QString, wm_Zip::Entry> by_name;
    for (auto it = parts.constBegin(); it != parts.constEnd(); ++it)
        by_name.insert(it.key(), {it.key(), {}, it.value()});
    for (auto it = deflated.constBegin(); it != deflated.constEnd(); ++it)
        by_name.insert(it.key(), {it.key(), it.value()});
    entries.append(by_name.values());
    // Images are passed by the path of their preview file rather than as bytes, so those files
    // have to be there until the archive is written.
    for (const Media &m : m_media)
        entries.append({QStringLiteral("word/media/") + m.name, m.file, {}, {}});
    const QFileInfo info(target);
    // The archive is first written under a hidden, unique name in the target's own folder. That
    // keeps the rename within one file system, where it replaces an existing target in one step;
    // if writing or renaming fails, the old target is still whole and the partial file is removed.
    const QString part = info.absolutePath() + QStringLiteral("/.") + wm_GUID::create_guid() + QStringLiteral(".docx");
    if (!wm_Zip::write(part, entries, QString(), kCompression) ||
        std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(part);
        set_failed();
    }
}

// ---- paragraphs ----

void wm_ExportDocX::_para_start(QStringView, const QString &type, qint64, qint64, const QString &, qint64)
{
    // Set before the early return, since run_properties reads it to choose the code font. A
    // comment block opens no paragraph, and _para_end skips it in the same way.
    m_para_type = type;
    if (type == QLatin1String("commentblock"))
        return;
    // Undoes the size a heading left behind; _process_para_heading_with_level comes after this
    // call and sets its own.
    m_sz = 22;
    m_doc.xml += QLatin1String("<w:p>");
    m_in_para = true;
    m_last_was_table = false;
}

void wm_ExportDocX::_para_end(QStringView, const QString &type)
{
    if (type == QLatin1String("commentblock"))
        return;
    // A table inside this paragraph has already closed it and cleared the flag, so a second
    // closing tag must not be written.
    if (m_in_para)
        m_doc.xml += QLatin1String("</w:p>");
    m_in_para = false;
    // Between paragraphs no character is split.
    m_doc.flush_when_full(m_slice);
}

// ---- parts written in slices ----

void wm_ExportDocX::StreamedPart::start(const QString &entry_name)
{
    entry = entry_name;
    xml.clear();
    deflater.reset();
    pieces.clear();
    // The encoder can carry half a surrogate pair from one slice to the next; a new part must not
    // begin with one from the last export.
    utf8.resetState();
}

// Encodes the waiting text into the shared slice and hands the bytes on, either to the compressor
// or, for a part without an entry name, to the list of pieces.
void wm_ExportDocX::StreamedPart::flush(QByteArray &slice)
{
    if (xml.isEmpty())
        return;
    // A part that stays short (most sheets have no footnotes) costs no
    // compressor until it is finished.
    if (!entry.isEmpty() && !deflater)
        deflater = std::make_unique<wm_Zip::Deflater>(kCompression);
    // requiredSpace gives the worst case, so the buffer is usually larger than the result. Only
    // the bytes up to the returned end are used.
    slice.resize(utf8.requiredSpace(xml.size())); // within the room after the first slice
    const char *end = utf8.appendToBuffer(slice.data(), xml);
    const QByteArrayView bytes(slice.constData(), end - slice.constData());
    // The compressor takes the bytes here, while a piece needs a copy of its own, because the next
    // flush of any part overwrites the slice.
    if (deflater)
        deflater->append(bytes);
    else
        pieces.append(bytes.toByteArray());
    xml.resize(0); // the room stays for the next slice
}

void wm_ExportDocX::StreamedPart::flush_when_full(QByteArray &slice)
{
    // The limit is a threshold and not a maximum: the text is checked between paragraphs,
    // footnotes or relationships, so one very long paragraph can go well past it.
    if (xml.size() >= kDocumentSlice)
        flush(slice);
}

std::optional<wm_Zip::Deflated> wm_ExportDocX::finish(StreamedPart &part)
{
    part.flush(m_slice);
    if (!part.deflater) // no entry, or nothing was written
        return std::nullopt;
    // Takes the compressor out of the part before finishing it, so it is freed here and can't be
    // appended to afterwards.
    return std::exchange(part.deflater, nullptr)->finish();
}

void wm_ExportDocX::_process_para_heading_with_level(qint64 level)
{
    static const qint64 sizes[] = {28, 26, 22, 22, 22, 22};
    static const qint64 before[] = {480, 210, 195, 195, 195, 195};
    // The clamp keeps the index within the six entries. Level 1 gives 28 half-points, or 14 pt,
    // with 480 twentieths, or 24 pt, of space above; levels 3 to 6 share the body size of 11 pt.
    const qint64 i = std::clamp<qint64>(level, 1, 6) - 1;
    // Stored rather than written: the runs that follow pick the size up in run_properties.
    m_sz = sizes[i];
    m_doc.xml += QStringLiteral("<w:pPr><w:pStyle w:val=\"Heading%1\"/><w:spacing w:before=\"%2\" w:lineRule=\"auto\" "
                                "w:line=\"%3\"/></w:pPr>")
                     .arg(level)
                     .arg(before[i])
                     .arg(level == 3 ? 271 : 276);
}

void wm_ExportDocX::_process_para_quote(const QString &)
{
    m_doc.xml += QLatin1String("<w:pPr><w:pStyle w:val=\"IntenseQuote\"/><w:spacing w:before=\"195\" "
                               "w:lineRule=\"auto\" w:line=\"276\"/></w:pPr>");
}

// A code block reads as one shaded block, as in the PDF: its lines sit
// without the gap between paragraphs, the first keeps the gap above.
void wm_ExportDocX::_process_para_codeblock(const QString &prior_para_type)
{
    m_doc.xml += QStringLiteral("<w:pPr><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"%1\"/><w:spacing "
                                "w:before=\"%2\" w:after=\"0\" w:lineRule=\"auto\" w:line=\"276\"/></w:pPr>")
                     .arg(QLatin1String(kCodeShading))
                     .arg(prior_para_type == QLatin1String("codeblock") ? 0 : 120);
}

void wm_ExportDocX::_process_para_normal_with_prior_para_type(const QString &, QStringView, QStringView,
                                                              const QString &, bool, bool, bool)
{
    m_doc.xml += kBodyPPr;
}

// All bullets share numId 1, and the level goes unchanged into w:ilvl, which counts from 0.
void wm_ExportDocX::_process_para_list_with_level(qint64 level, const QString &)
{
    m_doc.xml += QStringLiteral("<w:pPr><w:pStyle w:val=\"ListParagraph\"/><w:spacing w:after=\"195\" "
                                "w:lineRule=\"auto\" w:line=\"276\"/><w:numPr><w:ilvl w:val=\"%1\"/><w:numId "
                                "w:val=\"1\"/></w:numPr></w:pPr><w:r/>")
                     .arg(level);
}

// Gives the item a numbering instance of its own, based on abstract numbering 1, and adds that
// instance to the numbering part at the same time, so each id used in the body is defined there.
void wm_ExportDocX::_process_para_ordered_list_with_level(qint64 level, qint64 number, const QString &prior_type)
{
    const qint64 id = m_numid++;
    m_doc.xml += QStringLiteral("<w:pPr><w:pStyle w:val=\"ListParagraph\"/><w:spacing w:after=\"195\" "
                                "w:lineRule=\"auto\" w:line=\"276\"/><w:numPr><w:ilvl w:val=\"%1\"/><w:numId "
                                "w:val=\"%2\"/></w:numPr></w:pPr><w:r/>")
                     .arg(level)
                     .arg(id);
    // Instances of the same abstract numbering go on counting unless a start is given. For a list
    // that opens with 3 after plain text, the first item gets a startOverride of 3; the next
    // follows an ordered item, gets none and shows 4.
    if (prior_type == QLatin1String("orderedlist"))
        m_num_xml += QStringLiteral("<w:num w:numId=\"%1\"><w:abstractNumId w:val=\"1\"/><w:lvlOverride "
                                    "w:ilvl=\"%2\"></w:lvlOverride></w:num>")
                         .arg(id)
                         .arg(level);
    else
        m_num_xml += QStringLiteral("<w:num w:numId=\"%1\"><w:abstractNumId w:val=\"1\"/><w:lvlOverride "
                                    "w:ilvl=\"%2\"><w:startOverride w:val=\"%3\"/></w:lvlOverride></w:num>")
                         .arg(id)
                         .arg(level)
                         .arg(number);
}

void wm_ExportDocX::_process_para_sep_with_prior_para_type(const QString &)
{
    // The page break is a run, so it relies on the paragraph that _para_start has opened.
    m_doc.xml += QLatin1String("<w:r><w:br w:type=\"page\"/></w:r>");
}

// ---- runs ----

void wm_ExportDocX::open_hyperlink(QString &out, const QString &id, const QString &target)
{
    // Leaves the element open: the caller adds the run and then the closing tag. The relationship
    // is registered in the same step, so the id used here can't lack its target.
    out += QLatin1String("<w:hyperlink r:id=\"");
    out += id;
    out += QLatin1String("\">");
    add_relationship(id, kRelHyperlink, target, true);
}

// Opens a run and writes its properties, leaving the caller to add the text and close it. The
// marks may be null, as for explicit links, which then take their look from the style and the
// surrounding state alone.
void wm_ExportDocX::run_properties(QString &out, const QString &style, const wm_ExportMarks *m, bool heading)
{
    out += QLatin1String("<w:r><w:rPr>");
    if (!style.isEmpty()) {
        out += QLatin1String("<w:rStyle w:val=\"");
        out += style;
        out += QLatin1String("\"/>");
    }
    // m_para_type still names the body paragraph while a footnote is being written, so a note
    // attached to a code block would get the code font without the footnote test.
    const bool code = (m && m->code) || (!m_in_footnote && m_para_type == QLatin1String("codeblock"));
    out += code ? m_code_fonts_element : m_fonts_element;
    if (m && m->del)
        out += QLatin1String("<w:strike/>");
    if ((m && m->bold) || heading || m_in_head_cell)
        out += QLatin1String("<w:b/>");
    if (m && m->italic)
        out += QLatin1String("<w:i/>");
    if (m && m->marked)
        out += QLatin1String("<w:highlight w:val=\"yellow\"/>");
    out += QLatin1String("<w:sz w:val=\"");
    out += QString::number(m_sz);
    out += QLatin1String("\"/><w:color w:val=\"auto\"/></w:rPr>");
}

void wm_ExportDocX::_export_para_text(QStringView text, const QString &para_type, qint64, const wm_ExportMarks &m)
{
    if (m.comment)
        return;
    QString &out = active_xml();
    QString link;
    if (m.url) {
        const QString t = text.toString();
        link = wm_ExportHTML::safe_href(t.contains(QLatin1Char('@')) && !t.contains(QLatin1String("://"))
                                            ? QStringLiteral("mailto:") + t
                                            : t);
    }
    // A null link means that the text is no link or that safe_href refused it; it is then written
    // as an ordinary run, so no text is lost.
    if (!link.isNull()) {
        open_hyperlink(out, QStringLiteral("rIdh") + QString::number(m_hyperlink_id++), link);
    }
    run_properties(out, link.isNull() ? QString() : QStringLiteral("Hyperlink"), &m,
                   para_type == QLatin1String("heading"));
    out += QLatin1String("<w:t xml:space=\"preserve\">");
    append_escaped(out, text);
    out += QLatin1String("</w:t></w:r>");
    if (!link.isNull())
        out += QLatin1String("</w:hyperlink>");
}

void wm_ExportDocX::_export_link(const QString &text, const QString &url, const QString &)
{
    QString &out = active_xml();
    // A link may lead only where a web page may: anything else keeps its text.
    const QString target = url.isEmpty() ? QStringLiteral("/") : wm_ExportHTML::safe_href(url);
    if (target.isNull()) {
        run_properties(out, QString(), nullptr, false);
        out += QLatin1String("<w:t xml:space=\"preserve\">");
        append_escaped(out, text);
        out += QLatin1String("</w:t></w:r>");
        return;
    }
    open_hyperlink(out, QStringLiteral("rId") + QString::number(m_hyperlink_id++), target);
    run_properties(out, QStringLiteral("Hyperlink"), nullptr, false);
    out += QLatin1String("<w:t xml:space=\"preserve\">");
    append_escaped(out, text);
    out += QLatin1String("</w:t></w:r></w:hyperlink>");
}

void wm_ExportDocX::_export_image(const QString &key, const QString &original_name, bool, bool, bool,
                                  const QString &para_type, qint64 para_level, const QString &)
{
    // The number is taken before the checks, so a skipped image leaves a gap. That does no harm,
    // as ids need only be unique.
    const qint64 number = m_hyperlink_id++;
    const QString id = QStringLiteral("rId%1").arg(number);
    const QString preview = wm_Attachments::shared_attachments()->get_preview_file(key, QStringLiteral("large100"));
    // An image without a usable preview is left out silently: nothing has been written yet, so the
    // markup stays balanced.
    if (preview.isEmpty() || preview == QLatin1String("#") || !QFileInfo(preview).isFile())
        return;
    const QString ext = sniffed_extension(preview);
    if (ext.isEmpty())
        return;
    const QSize px = wm_ImageUtils::get_imagefile_size(preview);
    const qint64 w = px.width(), h = px.height();
    // Both sizes are divisors further down, so a zero here would crash the scaling.
    if (w <= 0 || h <= 0)
        return;
    // Named after the relationship id, so two images can't collide. A picture used twice is also
    // stored twice.
    const QString media = QStringLiteral("%1.%2").arg(id, ext);
    m_media.append({media, preview});

    // Pixels are taken at 96 per inch and an inch is 914400 EMU, so one pixel is 9525. An image of
    // 800 by 600 starts as 7620000 by 5715000, is wider than the text, and is cut to 6120130 by
    // 4590097.
    qint64 cx = w * 914400 / 96, cy = h * 914400 / 96;
    qint64 max_w = 6120130, max_h = 9220200;
    if (m_in_footnote) {
        // Footnote images are held to 160 by 120 pixels.
        max_w = 1524000;
        max_h = 1143000;
    } else if ((para_type == QLatin1String("list") || para_type == QLatin1String("orderedlist")) && para_level >= 0) {
        // List items lose their indent from the width: 552450 EMU, or 58 pixels, at level 0 and
        // another 285750, or 30 pixels, for each level. At level 0 that leaves 5567680.
        max_w = 6120130 - qint64((para_level * 27432000.0 + 53035200.0) / 96.0);
    }
    if (cx > max_w) {
        cx = max_w;
        cy = max_w * h / w;
    }
    // Checked after the width, against the height already scaled. The new width comes from the
    // original ratio and can only be smaller than before, so the first limit still holds.
    if (cy > max_h) {
        cy = max_h;
        cx = w * max_h / h;
    }
    if (!m_add_content_type.contains(ext))
        m_add_content_type << ext;
    add_relationship(id, kRelImage, QStringLiteral("media/") + media, false);

    const QString name = xml_escape(original_name);
    QString &out = active_xml();
    // Name and id are filled in by one arg call at the end, so a file name containing "%5" is not
    // taken for a placeholder. The number also serves as the drawing's id, which should differ
    // between drawings.
    out += QStringLiteral(
               "<w:r><w:rPr><w:noProof/></w:rPr><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" "
               "distR=\"0\"><wp:extent cx=\"%1\" cy=\"%2\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/>"
               "<wp:docPr id=\"%3\" name=\"%4\"/><wp:cNvGraphicFramePr><a:graphicFrameLocks "
               "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" noChangeAspect=\"1\"/>"
               "</wp:cNvGraphicFramePr><a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
               "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic "
               "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:nvPicPr><pic:cNvPr "
               "id=\"%3\" name=\"%4\"/><pic:cNvPicPr><a:picLocks noChangeAspect=\"1\" noChangeArrowheads=\"1\"/>"
               "</pic:cNvPicPr></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"%5\" cstate=\"print\"><a:extLst>"
               "<a:ext uri=\"{28A0092B-C50C-407E-A947-70E740481C1C}\"><a14:useLocalDpi "
               "xmlns:a14=\"http://schemas.microsoft.com/office/drawing/2010/main\" val=\"0\"/></a:ext></a:extLst>"
               "</a:blip><a:srcRect/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr bwMode=\"auto\">"
               "<a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"%1\" cy=\"%2\"/></a:xfrm><a:prstGeom prst=\"rect\">"
               "<a:avLst/></a:prstGeom><a:noFill/><a:ln><a:noFill/></a:ln></pic:spPr></pic:pic></a:graphicData>"
               "</a:graphic></wp:inline></w:drawing></w:r>")
               .arg(cx)
               .arg(cy)
               .arg(number)
               .arg(name, id);
}

// ---- tables ----

void wm_ExportDocX::_process_table(qint64, qint64 cols, bool has_row_header, bool has_col_header)
{
    // A table can't stand inside a paragraph, so the open one is closed first. Clearing the flag
    // tells _para_end that this has been done.
    if (m_in_para) {
        m_doc.xml += QLatin1String("</w:p>");
        m_in_para = false;
    }
    // A width of type pct is counted in fiftieths of a percent, so 5000 is the full text width.
    // The grid columns and cells carry no fixed widths, which leaves their division to the reader.
    m_doc.xml += QStringLiteral("<w:tbl><w:tblPr><w:tblW w:w=\"5000\" w:type=\"pct\"/><w:tblLook w:val=\"04A0\" %1%2 />")
                     .arg(has_row_header ? QStringLiteral(" w:firstRow=\"1\" ") : QString(),
                          has_col_header ? QStringLiteral(" w:firstColumn=\"1\" ") : QString());
    m_doc.xml += QLatin1String("<w:tblBorders>");
    for (const char *side : {"top", "left", "bottom", "right", "insideH", "insideV"})
        m_doc.xml += QStringLiteral("<w:%1 w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>")
                         .arg(QLatin1String(side));
    m_doc.xml += QLatin1String("</w:tblBorders></w:tblPr><w:tblGrid>");
    for (qint64 c = 0; c < cols; ++c)
        m_doc.xml += QLatin1String("<w:gridCol/>");
    m_doc.xml += QLatin1String("</w:tblGrid>");
}

void wm_ExportDocX::_process_table_row(qint64 row, qint64, qint64, bool has_row_header, bool)
{
    // The header row is repeated at the top of every page the table runs
    // onto, and is never left alone at the foot of one.
    m_doc.xml += row == 0 && has_row_header
                     ? QLatin1String("<w:tr><w:trPr><w:cantSplit/><w:tblHeader/></w:trPr>")
                     : QLatin1String("<w:tr>");
}
void wm_ExportDocX::_process_end_table_row(qint64, qint64, qint64, bool, bool) { m_doc.xml += QLatin1String("</w:tr>"); }

void wm_ExportDocX::_process_table_cell(qint64 row, qint64, qint64 col, qint64, bool has_row_header,
                                        bool has_col_header)
{
    // A header cell may belong to the first row, the first column or both. Either makes it shaded,
    // and bold through run_properties, but only one in the header row is also kept with the next
    // row.
    const bool head = (row == 0 && has_row_header) || (col == 0 && has_col_header);
    m_in_head_cell = head;
    m_in_head_row = row == 0 && has_row_header;
    m_doc.xml += QStringLiteral("<w:tc><w:tcPr><w:tcW w:w=\"0\" w:type=\"auto\"/>%1</w:tcPr>")
                     .arg(head ? QStringLiteral("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"f0f0f0\"/>")
                               : QString());
}

void wm_ExportDocX::_process_end_table_cell(qint64, qint64, qint64, qint64, bool, bool)
{
    m_doc.xml += QLatin1String("</w:tc>");
    // Without this reset, text after the table would stay bold.
    m_in_head_cell = m_in_head_row = false;
}

void wm_ExportDocX::_process_table_cell_para(bool, bool)
{
    // Kept with the next row: a header row's paragraphs hold it to the first row.
    m_doc.xml += m_in_head_row ? QLatin1String("<w:p><w:pPr><w:keepNext/></w:pPr>") : QLatin1String("<w:p>");
}
void wm_ExportDocX::_process_end_table_cell_para(bool, bool) { m_doc.xml += QLatin1String("</w:p>"); }
// A table cell must hold at least one paragraph, so an empty cell still gets one.
void wm_ExportDocX::_export_table_cell_empty()
{
    m_doc.xml += m_in_head_row ? QLatin1String("<w:p><w:pPr><w:keepNext/></w:pPr></w:p>")
                               : QLatin1String("<w:p><w:pPr/></w:p>");
}

void wm_ExportDocX::_process_end_table()
{
    m_doc.xml += QLatin1String("</w:tbl>");
    // Tells _export_end that the body so far ends in a table. The next paragraph clears it.
    m_last_was_table = true;
}

// Opens a paragraph after the table and leaves it open, so that the _para_end still to come has
// one to close.
void wm_ExportDocX::_force_end_para_at_table_end()
{
    m_doc.xml += QLatin1String("<w:p>");
    m_in_para = true;
    m_last_was_table = false;
}

// ---- footnotes ----

void wm_ExportDocX::_process_footnote()
{
    // The mark in the body and the note in the footnotes part are tied by this id. The count is
    // raised first, so the first note is 1, and a count above 0 tells _export_end that there are
    // notes.
    m_cur_footnote_id = ++m_footnote_id;
    m_doc.xml += QStringLiteral("<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/><w:vertAlign "
                                "w:val=\"superscript\"/></w:rPr><w:footnoteReference w:id=\"%1\"/></w:r>")
                     .arg(m_cur_footnote_id);
    m_footnotes.xml += QStringLiteral("<w:footnote w:id=\"%1\">").arg(m_cur_footnote_id);
    m_in_footnote = true;
    m_footnote_first_para = true;
    // Saved before the note's own 10 pt is set. For a note in a level 1 heading the size goes from
    // 28 to 20 and back to 28 for the rest of the heading.
    m_prior_sz_before_footnote = m_sz;
    m_sz = 20;
}

void wm_ExportDocX::_process_footnote_para()
{
    m_footnotes.xml += QLatin1String("<w:p><w:pPr><w:pStyle w:val=\"FootnoteText\"/><w:spacing w:after=\"0\" "
                                     "w:line=\"240\" w:lineRule=\"auto\"/></w:pPr>");
    // The number that the reader shows beside the note belongs in its first paragraph only.
    if (m_footnote_first_para) {
        m_footnotes.xml += QLatin1String("<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/><w:vertAlign "
                                         "w:val=\"superscript\"/></w:rPr><w:footnoteRef/></w:r><w:r><w:t "
                                         "xml:space=\"preserve\"> </w:t></w:r>");
        m_footnote_first_para = false;
    }
}

void wm_ExportDocX::_process_end_footnote_para() { m_footnotes.xml += QLatin1String("</w:p>"); }

void wm_ExportDocX::_process_end_footnote()
{
    // The flag is still set if the note had no paragraph. A footnote needs one, so an empty one is
    // written, which also carries the number.
    if (m_footnote_first_para) {
        _process_footnote_para();
        _process_end_footnote_para();
    }
    m_footnotes.xml += QLatin1String("</w:footnote>");
    // Notes are flushed here, between one and the next, as _para_end flushes only the document
    // part.
    m_footnotes.flush_when_full(m_slice);
    m_in_footnote = false;
    m_footnote_first_para = false;
    m_sz = m_prior_sz_before_footnote;
}
