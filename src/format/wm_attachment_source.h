#pragma once

#include <QString>

#include <functional>

// What the format code reads of the attachment store, which lives in the
// library above it: the files and previews of images by key, and the width
// of the editor that inline images are laid out in. wm_Attachments
// implements it; the shell installs the process-wide store at start
// (wm_app_wiring). Without one there are no files and the width is 0.
class wm_AttachmentSource
{
public:
    virtual ~wm_AttachmentSource() = default;

    // Whether key has the form this program gives attachment keys: 32
    // lower-case hexadecimal digits, a dot and a lower-case alphanumeric
    // extension of at most 10 characters. Keys come from sheet text and
    // become file names; anything else is not an attachment.
    static bool is_valid_key(const QString &key);

    virtual QString get_attachment_file(const QString &key, bool including_external_file) const = 0;
    // The preview file of the named size ("" for the image-size setting);
    // "#" when the image cannot be previewed; null when there is no file.
    virtual QString get_preview_file(const QString &key, const QString &size) = 0;
    virtual double editor_width() const = 0;

    // The getter is asked each time (the library may replace its store);
    // any thread.
    static void install(std::function<wm_AttachmentSource *()> source);
    // The installed store, or null.
    static wm_AttachmentSource *shared_source();
};
