#pragma once

#include "platform/wm_range.h"

#include <QRectF>
#include <QString>

// What the attachment cells need of the text view they are drawn in. Only the
// main editor (and the footnote editor) answer as editors; other views show
// the objects but select nothing through them.
class wm_AttachmentHost
{
public:
    virtual ~wm_AttachmentHost() = default;
    virtual bool is_main_editor() const { return false; }
    virtual bool is_footnote_editor() const { return false; }
    // Frame of the inline object last selected by a click (zero when none).
    virtual QRectF focused_attachment_frame() const { return {}; }
    virtual wm_Range selected_range() const { return wm_Range::none(); }
    // The editor's commands the cells call on clicks.
    virtual void select_attachment(const QString &key, const QRectF &frame) {}
    virtual void edit_link() {}
    virtual void edit_footnote() {}
    virtual void open_image() {}
};
