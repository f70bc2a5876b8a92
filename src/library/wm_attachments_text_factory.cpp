/*
 * Makes the image and footnote objects for rendered text on top of the attachment store. An image
 * request is first answered from the store's cache; otherwise a new object gets its preview and a
 * transfer status, and an image without a preview file is recorded for download. The new object is
 * then cached, whatever its status. Images named in a footnote's text are only recorded here,
 * without objects of their own.
 */
#include "library/wm_attachments_text_factory.h"

#include "format/wm_markdown_export.h"
#include "format/wm_markdown_renderer.h"
#include "library/wm_attachments.h"
#include "store/wm_options.h"

#include <QFile>
#include <QImageReader>

wm_AttachmentsTextFactory::wm_AttachmentsTextFactory(wm_Attachments *store) : m_store(store) {}

wm_AttachmentsTextFactory *wm_AttachmentsTextFactory::shared_factory()
{
    static wm_AttachmentsTextFactory factory(wm_Attachments::shared_attachments());
    return &factory;
}

void wm_AttachmentsTextFactory::install()
{
    wm_MarkdownRenderer::shared_renderer()->set_attachment_factory(shared_factory());
}

bool wm_AttachmentsTextFactory::is_known_size(const QString &size)
{
    return size == QLatin1String("tag") || size == QLatin1String("small") || size == QLatin1String("medium") ||
           size == QLatin1String("medium+") || size == QLatin1String("large");
}

wm_TextAttachmentPtr wm_AttachmentsTextFactory::get_text_attachment_for_image(
    const QString &key, const QString &original_name, const QString &size, const QString &force_size,
    double font_size, qint64 w, qint64 h, double para_left_indent, qint64 heading_para_level)
{
    const QString effective = is_known_size(size) ? size : wm_Options::shared_options()->show_image_size();
    // "tag" is left out on purpose: it can be a size but cannot override one. With size "tag" and
    // force_size "large" the preview is the large one.
    const bool forced = force_size == QLatin1String("small") || force_size == QLatin1String("medium") ||
                        force_size == QLatin1String("medium+") || force_size == QLatin1String("large");
    const QString preview_size = forced ? force_size : effective;
    // Holds the effective size, so changing the option leads to a new object for images without a
    // known size. With option "medium", no sizes given, font 14, indent 0 and level 0 this is
    // "<key>_medium__14.000000_0.000000_0". Width, height and original name are not part of it, so
    // a hit keeps those of the first call.
    const QString cache_key = QStringLiteral("%1_%2_%3_%4_%5_%6")
                                  .arg(key, effective, force_size)
                                  .arg(font_size, 0, 'f', 6)
                                  .arg(para_left_indent, 0, 'f', 6)
                                  .arg(heading_para_level);
    if (auto cached = qSharedPointerDynamicCast<wm_TextAttachmentImage>(m_store->cached_text_attachment(cache_key)))
        return cached;

    auto image = QSharedPointer<wm_TextAttachmentImage>::create();
    image->set_key(key);
    image->original_w = w;
    image->original_h = h;
    image->original_name = original_name;
    image->size = size;
    image->set_status(WM_ATTACHMENT_AVAILABLE);
    image->para_left_indent = para_left_indent;
    image->para_heading_level = heading_para_level;
    image->force_size = force_size;
    image->setFont_size(font_size);

    // An invalid key gets an empty preview and so ends in the last branch, where add_remote_image
    // refuses it and the status becomes failed.
    const QString preview = wm_Attachments::is_valid_key(key) ? m_store->get_preview_file(key, preview_size) : QString();
    if (preview == QLatin1String("#")) {
        // Cannot be previewed: shown as a placeholder, nothing to fetch.
    } else if (!preview.isEmpty() && QFile::exists(preview)) {
        QImage loaded(preview);
        if (loaded.isNull()) {
            QFile::remove(preview); // made again next time
        } else {
            image->set_preview_image(loaded);
            if (m_store->is_uploading(key, nullptr))
                image->set_status(WM_ATTACHMENT_UPLOADING);
        }
    } else {
        image->set_status(WM_ATTACHMENT_WAITING_DOWNLOAD);
        // The download is recorded first; a key the store knows as disappeared still shows as
        // failed.
        if (!m_store->add_remote_image(key, original_name) || m_store->is_disappeared(key))
            image->set_status(WM_ATTACHMENT_FAILED);
    }
    // Waiting and failed objects are cached too, since the store reports status changes to its
    // cached objects.
    m_store->cache_text_attachment(cache_key, image);
    return image;
}

wm_TextAttachmentPtr wm_AttachmentsTextFactory::get_text_attachment_for_footnote(const QString &text,
                                                                                  double font_size,
                                                                                  double para_left_indent,
                                                                                  qint64 heading_para_level)
{
    wm_TextAttachmentPtr note =
        wm_TextAttachmentFactory::get_text_attachment_for_footnote(text, font_size, para_left_indent, heading_para_level);
    // Images inside the footnote's own text are fetched like any other.
    wm_MarkdownExport parser;
    for (const QString &key : parser.get_all_images(text)) {
        const QString preview = m_store->get_preview_file(key, QStringLiteral("small"));
        // "#" is a marker, not a path, so it must be excluded before the existence test or an
        // image without a possible preview would be recorded for download.
        if (preview.isEmpty() || (preview != QLatin1String("#") && !QFile::exists(preview)))
            m_store->add_remote_image(key, QString());
    }
    return note;
}

QSize wm_AttachmentsTextFactory::image_file_size(const QString &key)
{
    const QString file = m_store->get_attachment_file(key, true);
    if (file.isEmpty())
        return {0, 0};
    // Asks the reader for the size without decoding the whole picture; an unreadable file gives 0
    // x 0, like a missing one.
    QImageReader reader(file);
    const QSize s = reader.size();
    return s.isValid() ? s : QSize(0, 0);
}
