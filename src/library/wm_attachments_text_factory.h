#pragma once

#include "format/wm_text_attachment.h"

class wm_Attachments;

// The inline objects of displayed text as the attachment store makes them:
// image objects carry their preview and transfer state and are cached, so a
// re-rendered paragraph keeps the same object; images that are not on this
// computer are recorded for download as they are met.
class wm_AttachmentsTextFactory : public wm_TextAttachmentFactory
{
public:
    explicit wm_AttachmentsTextFactory(wm_Attachments *store);

    // The factory of the process-wide store, installed on the shared renderer.
    static wm_AttachmentsTextFactory *shared_factory();
    static void install();

    wm_TextAttachmentPtr get_text_attachment_for_image(const QString &key, const QString &original_name,
                                                       const QString &size, const QString &force_size,
                                                       double font_size, qint64 w, qint64 h, double para_left_indent,
                                                       qint64 heading_para_level) override;
    wm_TextAttachmentPtr get_text_attachment_for_footnote(const QString &text, double font_size,
                                                          double para_left_indent,
                                                          qint64 heading_para_level) override;
    QSize image_file_size(const QString &key) override;

    // The image-size tags an image flag may carry.
    static bool is_known_size(const QString &size);

private:
    wm_Attachments *m_store;
};
