#include "publish/wm_export_wordpress.h"

#include "sync/wm_network.h"

#include "format/wm_markdown_exporter.h"
#include "publish/wm_wordpress_api_caller.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <condition_variable>

wm_ExportWordPress::wm_ExportWordPress(const QString &url, const QString &username, const QString &password,
                                       const QString &title, const QStringList &categories,
                                       const QString &featured_image, bool comment_open, bool draft)
    : m_url(url), m_username(username), m_password(password), m_title(html_escape(title)), m_categories(categories),
      m_featured_image(featured_image), m_comment_open(comment_open), m_draft(draft)
{
}

QString wm_ExportWordPress::post_url() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_post_url;
}

QString wm_ExportWordPress::error() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_error;
}

QStringList wm_ExportWordPress::failed_uploads() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_failed_uploads;
}

QString wm_ExportWordPress::post_url_for(const QString &site, const QString &post_id, bool draft)
{
    if (post_id.isEmpty())
        return QStringLiteral("");
    QString base = site;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return draft ? QStringLiteral("%1wp-admin/post.php?post=%2&action=edit").arg(base, post_id)
                 : QStringLiteral("%1?p=%2").arg(base, post_id);
}

bool wm_ExportWordPress::_should_export_para(QStringView para_text, const QString &para_type, qint64, qint64,
                                             const QString &, qint64)
{
    if (!m_is_first_para)
        return true;
    const QString text = para_text.toString();
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || para_type == QLatin1String("sep") || para_type == QLatin1String("commentblock") ||
        trimmed == QLatin1String("*") || trimmed == QLatin1String("-") || trimmed == QLatin1String("+"))
        return true;
    m_is_first_para = false;
    const QString plain = wm_MarkdownExporter::shared_exporter()->export_for_title(text).string();
    return html_escape(plain.trimmed()) != m_title;
}

wm_ExportWordPress::Uploaded wm_ExportWordPress::upload_and_wait(const QString &path, const QString &name)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    struct Wait
    {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        Uploaded result;
        QString error;
    };
    auto wait = std::make_shared<Wait>();
    ++m_requests;
    wm_WordPressAPICaller::shared_caller()->upload_image(
        m_url, m_username, m_password, name, bytes,
        [wait](bool succ, const QString &url, const QString &error, const QString &id, const QString &, const QString &) {
            std::lock_guard<std::mutex> lock(wait->lock);
            if (succ)
                wait->result = {url, id};
            wait->error = error;
            wait->finished = true;
            wait->done.notify_all();
        });
    std::unique_lock<std::mutex> lock(wait->lock);
    // The request has its own limit; the wait ends a little after it.
    wait->done.wait_for(lock, std::chrono::milliseconds(wm_NetRequest::k_default_timeout_ms + 30000),
                        [&] { return wait->finished; });
    if (wait->result.url.isEmpty()) {
        std::lock_guard<std::mutex> state(m_lock);
        m_failed_uploads << name;
    }
    return wait->result;
}

QString wm_ExportWordPress::__get_image_src(const QString &file, const QString &original_filename)
{
    m_last_attachment_id.clear();
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return QStringLiteral("");
    auto it = m_uploaded.constFind(file);
    if (it == m_uploaded.constEnd()) {
        const QString name = original_filename.isEmpty() ? QFileInfo(file).fileName() : original_filename;
        it = m_uploaded.insert(file, upload_and_wait(file, name));
    }
    m_last_attachment_id = it->id;
    return it->url;
}

QString wm_ExportWordPress::__get_heading_text(qint64 level)
{
    return QStringLiteral("<h%1 class=\"wp-block-heading\">").arg(level);
}

QString wm_ExportWordPress::__get_image_class(const QString &, qint64, double, double, bool, bool, bool)
{
    return QStringLiteral("alignnone size-full wp-image-%1").arg(m_last_attachment_id);
}

void wm_ExportWordPress::__do_save(const QString &html, const QString &)
{
    QString content = html;
    content.remove(QStringLiteral("<p></p>"));
    if (!m_featured_image.isEmpty() && QFileInfo(m_featured_image).isFile()) {
        // Still on the writer's own thread: waiting here blocks nobody else.
        const Uploaded featured = upload_and_wait(m_featured_image, QFileInfo(m_featured_image).fileName());
        __do_publish(content, featured.id);
        return;
    }
    __do_publish(content, QStringLiteral(""));
}

void wm_ExportWordPress::__do_publish(const QString &html, const QString &featured_image_id)
{
    ++m_requests;
    wm_WordPressAPICaller::shared_caller()->new_post(
        m_url, m_username, m_password, m_title, html, featured_image_id, m_draft, m_comment_open, m_categories, {},
        [this](bool succ, const QString &error, const QString &post_id) {
            const QString url = succ ? post_url_for(m_url, post_id, m_draft) : QStringLiteral("");
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_post_url = url;
                m_error = succ ? QString() : error;
            }
            report_finished(succ && !url.isEmpty());
        });
}
