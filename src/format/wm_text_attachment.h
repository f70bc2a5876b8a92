#pragma once

#include "format/wm_table.h"

#include "format/wm_cached_image_object.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QMetaType>
#include <QSharedPointer>

#include <optional>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class wm_AttributedString;
class wm_TableRows;

// The values of the "text_table" and "text_table_block" attributes that every
// character of a displayed table carries (the table, and the cell it is in).
using wm_TextTablePtr = QSharedPointer<wm_TextTable>;
using wm_TextTableBlockPtr = QSharedPointer<wm_TextTableBlock>;
Q_DECLARE_METATYPE(wm_TextTablePtr)
Q_DECLARE_METATYPE(wm_TextTableBlockPtr)

// An inline object standing at one U+FFFC character of displayed text (held
// in the WM_ATTR_ATTACHMENT attribute). It knows the fields of its flag and
// writes itself back as that flag, so Markdown can be derived from displayed
// text. The objects that draw (previews, chips, AI regions) derive from these.
class wm_TextAttachment
{
public:
    virtual ~wm_TextAttachment() = default;

    // "![prefix:key suffix]".
    QString get_text() const;
    QString get_type() const { return _get_text_prefix(); }

    QString key() const { return m_key; }
    void set_key(const QString &key) { m_key = key; }
    bool hidden() const { return m_hidden; }
    void set_hidden(bool hidden) { m_hidden = hidden; }
    bool for_single_line_editor() const { return m_for_single_line_editor; }
    void setFor_single_line_editor(bool on) { m_for_single_line_editor = on; }

    // The font its cell draws text in; none when the paragraph's font applies.
    const std::optional<QFont> &cell_font() const { return m_cell_font; }
    // Images and links: the editor family at size (upright, regular); 0 or
    // less: no font of their own.
    virtual void setFont_size(double size);

protected:
    virtual QString _get_text_prefix() const { return QStringLiteral("file"); }
    virtual QString _get_text_suffix() const { return QString(); }
    virtual QString _get_text_key() const { return m_key; }

    QString m_key;
    bool m_hidden = false;
    bool m_for_single_line_editor = false;
    std::optional<QFont> m_cell_font;
};

using wm_TextAttachmentPtr = QSharedPointer<wm_TextAttachment>;
Q_DECLARE_METATYPE(wm_TextAttachmentPtr)

// An image: key, file name, pixel size and display size tag, with the
// preview and transfer state its cell draws (kept up to date by the
// attachment store, which caches these objects).
class wm_TextAttachmentImage : public wm_TextAttachment, public wm_CachedImageObject
{
public:
    // wm_CachedImageObject
    QString image_key() const override { return m_key; }
    QString size_tag() const override { return size; }
    QString force_size_tag() const override { return force_size; }
    qint64 status() const override { return m_status; }
    void set_status(qint64 status) override { m_status = status; }
    void set_preview_image(const QImage &image) override { m_preview_image = image; }
    const QImage &preview_iamge() const { return m_preview_image; }

    QString original_name;
    qint64 original_w = 0;
    qint64 original_h = 0;
    QString size;       // the size tag as written in the flag
    QString force_size; // a tag the rendering context imposes
    double para_left_indent = 0;
    qint64 para_heading_level = 0;

protected:
    QString _get_text_prefix() const override { return QStringLiteral("img"); }
    qint64 m_status = 0;
    QImage m_preview_image;
    // Writes every field up to the last one that holds something, so a field
    // after an empty name or a 0 x 0 size (an image not downloaded yet) is
    // kept: "key?name?WxH?size".
    QString _get_text_suffix() const override;
};

class wm_TextAttachmentLink : public wm_TextAttachment
{
public:
    QString text, url, title;
    double para_left_indent = 0;
    qint64 para_heading_level = 0;

protected:
    QString _get_text_prefix() const override { return QStringLiteral("lnk"); }
    QString _get_text_key() const override;
    QString _get_text_suffix() const override;
};

class wm_TextAttachmentFootnote : public wm_TextAttachment
{
public:
    QString text; // the footnote's own text in the sheet format
    double para_left_indent = 0;
    qint64 para_heading_level = 0;
    qint64 number() const { return m_number; }
    void setNumber(qint64 n) { m_number = n; }
    // The fixed-width family at 0.8 x size (the user's fixed-pitch font when
    // that family is missing); 0 or less: no font of its own.
    void setFont_size(double size) override;

protected:
    QString _get_text_prefix() const override { return QStringLiteral("fnt"); }
    QString _get_text_key() const override;
    qint64 m_number = 0;
};

// AI request ("ait") and AI answer ("aic") placeholders: key and the
// compressed context, written back unchanged.
class wm_TextAttachmentAI : public wm_TextAttachment
{
public:
    wm_TextAttachmentAI(bool confirm = false) : m_confirm(confirm) {}
    QString context;
    bool in_unorderlist = false;
    bool is_confirm() const { return m_confirm; }
    // Answers: the answer text that stands before the flag in the sheet
    // (the AI manager reads it from the context). Requests: an answer that
    // arrived but was not placed yet, and the user's request.
    QString cur_msg;
    QString got_result;
    QString user_msg;

    // The objects of the placeholders in displayed text, one per key and
    // kind: the object cached under the key, or a new one made from key,
    // context and flag and cached, so a re-rendered paragraph keeps the
    // object and what the AI manager recorded on it. Never null. GUI thread.
    static wm_TextAttachmentPtr cached(const QString &key, bool confirm, const QString &context,
                                       bool in_unorderlist);
    // Where the objects come from once the AI manager has installed itself
    // (its caches, its replay of the requests it meets); without a source
    // the cache here serves, enough to show and write back.
    using Source = std::function<wm_TextAttachmentPtr(const QString &key, bool confirm, const QString &context,
                                                      bool in_unorderlist)>;
    static void install_source(Source source);
    // The one cache of request (false) and answer (true) objects by key,
    // filled here or by the installed source. GUI thread.
    static QHash<QString, wm_TextAttachmentPtr> &cache(bool confirm);
    // The cached answer object of key, or null.
    static wm_TextAttachmentAI *cached_confirm(const QString &key);
    // Drops the cached objects; the next render makes new ones.
    static void clear_cache();

protected:
    QString _get_text_prefix() const override { return m_confirm ? QStringLiteral("aic") : QStringLiteral("ait"); }
    // No context, no "?": the flag reads back as it was written.
    QString _get_text_suffix() const override { return context.isEmpty() ? QString() : u'?' + context; }
    bool m_confirm;
};

// Where the renderer gets the objects for flags. The attachment store (with
// previews, download state and a cache) and the AI manager provide the real
// one; the default one makes plain objects, enough to show and write back.
class wm_TextAttachmentFactory
{
public:
    virtual ~wm_TextAttachmentFactory() = default;
    virtual wm_TextAttachmentPtr get_text_attachment_for_image(const QString &key, const QString &original_name,
                                                               const QString &size, const QString &force_size,
                                                               double font_size, qint64 w, qint64 h,
                                                               double para_left_indent, qint64 heading_para_level);
    virtual wm_TextAttachmentPtr get_text_attachment_for_link(const QString &text, const QString &url,
                                                              const QString &title, double font_size,
                                                              double para_left_indent, qint64 heading_para_level);
    virtual wm_TextAttachmentPtr get_text_attachment_for_footnote(const QString &text, double font_size,
                                                                  double para_left_indent,
                                                                  qint64 heading_para_level);
    virtual wm_TextAttachmentPtr get_text_attachment_for_ai(const QString &key, const QString &context,
                                                            bool in_unorderlist);
    virtual wm_TextAttachmentPtr get_text_attachment_for_ai_confirm(const QString &key, const QString &context,
                                                                    bool in_unorderlist);
    // The displayed cells of a table flag's body, to render a row at a time;
    // no rows when the body holds no table (the flag then stays text).
    virtual std::shared_ptr<const wm_TableRows> get_table_rows(const QString &table_text, const QString &para_id,
                                                               bool add_enter_at_tail, bool use_chat_attr);
    // All of them rendered.
    wm_AttributedString get_text_table(const QString &table_text, const QString &para_id, bool add_enter_at_tail,
                                       bool use_chat_attr);
    // Pixel size of the stored image file of a key; 0 x 0 when there is none.
    virtual QSize image_file_size(const QString &key);
};
