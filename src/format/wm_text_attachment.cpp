/*
 * Writes the inline objects of displayed text back as flags, gives them fonts, and builds them
 * from the fields of a flag. get_text joins pieces that each type supplies, so a type changes its
 * key or suffix and leaves the frame alone. The factory makes a new image, link or footnote object
 * per call, while both AI kinds go through a lookup by key so that what was recorded on an object
 * outlives a re-rendering. Once a source is installed, that lookup asks the source and no longer
 * looks in the caches kept here.
 */
#include "format/wm_text_attachment.h"

#include "format/wm_attachment_source.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_markdown_utils.h"
#include "store/wm_image_utils.h"
#include "store/wm_options.h"
#include "store/wm_string_utils.h"

#include <QFontDatabase>
#include <QStringBuilder>

// A suffix brings its own leading "?" or is empty, so an image of key k with nothing else known
// gives "![img:k]".
QString wm_TextAttachment::get_text() const
{
    // Built in one allocation: a long copy writes one flag per link.
    return QStringView(u"![") % _get_text_prefix() % u':' % _get_text_key() % _get_text_suffix() % u']';
}

namespace {
QFont regular_font(const QString &family, double size)
{
    // A sheet's links and images mostly share one family and size: the last
    // font made is kept per thread and handed out as a shared copy
    // (profiled: a font of its own per object was a third of a link's cost).
    thread_local struct
    {
        QString family;
        // Both callers pass sizes above 0, so the slot not yet filled matches none of them.
        double size = -1;
        QFont font;
    } last;
    if (last.size == size && last.family == family)
        return last.font;
    QFont f(family);
    f.setPointSizeF(size);
    f.setBold(false);
    f.setItalic(false);
    f.setWeight(QFont::Normal);
    last.family = family;
    last.size = size;
    last.font = f;
    return f;
}
} // namespace

void wm_TextAttachment::setFont_size(double size)
{
    if (size > 0)
        m_cell_font = regular_font(wm_Options::shared_options()->font_name(), size);
    else
        m_cell_font.reset();
}

void wm_TextAttachmentFootnote::setFont_size(double size)
{
    if (size <= 0) {
        m_cell_font.reset();
        return;
    }
    // Read again at each call: a changed option reaches fonts set from then on, while objects made
    // earlier keep the font they have.
    const QString family = wm_Options::shared_options()->fixedwidth_fontname();
    QFont f = QFontDatabase::hasFamily(family) ? regular_font(family, size * 0.8)
                                               : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Needed for the system font, which comes at a size of its own; for the other branch it sets
    // the same size again. A size of 15 gives 12 points either way.
    f.setPointSizeF(size * 0.8);
    m_cell_font = f;
}

QString wm_TextAttachmentImage::_get_text_suffix() const
{
    const bool has_dims = original_w > 0 && original_h > 0;
    const QString dims = has_dims ? QStringLiteral("%1x%2").arg(original_w).arg(original_h) : QString();
    // Fields after the last non-empty one are left out; an empty field before
    // a non-empty one is written empty so the later field keeps its place.
    if (!size.isEmpty())
        return u'?' + original_name + u'?' + dims + u'?' + size;
    if (has_dims)
        return u'?' + original_name + u'?' + dims;
    if (!original_name.isEmpty())
        return u'?' + original_name;
    return QString();
}

// A link's text stands where other flags have their key; m_key is not written for links.
QString wm_TextAttachmentLink::_get_text_key() const { return wm_StringUtils::base64_encode(text); }

QString wm_TextAttachmentLink::_get_text_suffix() const
{
    // Both fields are written even when empty: url "b" without a title gives "?Yg==?". Base64 has
    // neither "?" nor "]", so no character of a url or title can end its field early.
    const QByteArray u = url.toUtf8().toBase64(), t = title.toUtf8().toBase64();
    return u'?' % QLatin1StringView(u) % u'?' % QLatin1StringView(t);
}

// The flag carries the text alone. The number is not written, so it has to be set anew on objects
// made from a flag.
QString wm_TextAttachmentFootnote::_get_text_key() const { return wm_MarkdownUtils::encode_footnote_text(text); }

// ---- the default factory ----------------------------------------------------

wm_TextAttachmentPtr wm_TextAttachmentFactory::get_text_attachment_for_image(
    const QString &key, const QString &original_name, const QString &size, const QString &force_size,
    double font_size, qint64 w, qint64 h, double para_left_indent, qint64 heading_para_level)
{
    // (One allocation for the object and its count.)
    auto o = QSharedPointer<wm_TextAttachmentImage>::create();
    o->set_key(key);
    o->original_name = original_name;
    o->original_w = w;
    o->original_h = h;
    o->size = size;
    // Kept for display only: the suffix writes size, so a tag imposed by the context does not get
    // into the Markdown.
    o->force_size = force_size;
    o->para_left_indent = para_left_indent;
    o->para_heading_level = heading_para_level;
    o->setFont_size(font_size);
    return o;
}

wm_TextAttachmentPtr wm_TextAttachmentFactory::get_text_attachment_for_link(const QString &text, const QString &url,
                                                                            const QString &title, double font_size,
                                                                            double para_left_indent,
                                                                            qint64 heading_para_level)
{
    // (One allocation for the object and its count.)
    auto o = QSharedPointer<wm_TextAttachmentLink>::create();
    o->text = text;
    o->url = url;
    o->title = title;
    o->para_left_indent = para_left_indent;
    o->para_heading_level = heading_para_level;
    o->setFont_size(font_size);
    return o;
}

wm_TextAttachmentPtr wm_TextAttachmentFactory::get_text_attachment_for_footnote(const QString &text,
                                                                                double font_size,
                                                                                double para_left_indent,
                                                                                qint64 heading_para_level)
{
    // (One allocation for the object and its count.)
    auto o = QSharedPointer<wm_TextAttachmentFootnote>::create();
    o->text = text;
    o->para_left_indent = para_left_indent;
    o->para_heading_level = heading_para_level;
    o->setFont_size(font_size);
    return o;
}

namespace {

// Empty until install_source is called, which cached() takes as the sign to use its own caches.
wm_TextAttachmentAI::Source &ai_source()
{
    static auto *source = new wm_TextAttachmentAI::Source();
    return *source;
}

} // namespace

QHash<QString, wm_TextAttachmentPtr> &wm_TextAttachmentAI::cache(bool confirm)
{
    // Never destroyed: the objects may hold fonts and images, which must not
    // go after the application object at exit.
    static auto *requests = new QHash<QString, wm_TextAttachmentPtr>();
    static auto *answers = new QHash<QString, wm_TextAttachmentPtr>();
    return confirm ? *answers : *requests;
}

// Replaces the source before it; an empty one brings the caches here back into use. Objects
// already cached are left where they are.
void wm_TextAttachmentAI::install_source(Source source)
{
    ai_source() = std::move(source);
}

wm_TextAttachmentPtr wm_TextAttachmentAI::cached(const QString &key, bool confirm, const QString &context,
                                                 bool in_unorderlist)
{
    if (const Source &source = ai_source())
        return source(key, confirm, context, in_unorderlist);
    QHash<QString, wm_TextAttachmentPtr> &held = cache(confirm);
    auto it = held.constFind(key);
    // A hit is returned as it stands: the context and list flag passed now are ignored, and those
    // of the first call hold until the entry is dropped.
    if (it != held.constEnd())
        return it.value();
    auto *o = new wm_TextAttachmentAI(confirm);
    o->set_key(key);
    o->context = context;
    o->in_unorderlist = in_unorderlist;
    wm_TextAttachmentPtr p(o);
    held.insert(key, p);
    return p;
}

wm_TextAttachmentAI *wm_TextAttachmentAI::cached_confirm(const QString &key)
{
    // A missing key yields a null pointer, which the cast passes on as null. The cache keeps
    // ownership, so the answer must not be held across clear_cache().
    return dynamic_cast<wm_TextAttachmentAI *>(cache(true).value(key).data());
}

void wm_TextAttachmentAI::clear_cache()
{
    // Text that still holds a shared pointer keeps its old object alive, apart from the new one a
    // later render makes for the same key.
    cache(false).clear();
    cache(true).clear();
}

wm_TextAttachmentPtr wm_TextAttachmentFactory::get_text_attachment_for_ai(const QString &key, const QString &context,
                                                                          bool in_unorderlist)
{
    return wm_TextAttachmentAI::cached(key, false, context, in_unorderlist);
}

wm_TextAttachmentPtr wm_TextAttachmentFactory::get_text_attachment_for_ai_confirm(const QString &key,
                                                                                  const QString &context,
                                                                                  bool in_unorderlist)
{
    return wm_TextAttachmentAI::cached(key, true, context, in_unorderlist);
}

QSize wm_TextAttachmentFactory::image_file_size(const QString &key)
{
    wm_AttachmentSource *source = wm_AttachmentSource::shared_source();
    // Without a source the path stays empty and the size is 0 x 0, as for a key whose path comes
    // back empty.
    const QString path = source ? source->get_attachment_file(key, true) : QString();
    return path.isEmpty() ? QSize(0, 0) : wm_ImageUtils::get_imagefile_size(path);
}
