#include "format/wm_attachment_source.h"

#include "platform/wm_installed.h"

#include <QRegularExpression>

namespace {

wm_Installed<std::function<wm_AttachmentSource *()>> g_source;

} // namespace

bool wm_AttachmentSource::is_valid_key(const QString &key)
{
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{32}\\.[0-9a-z]{1,10}")));
    return re.match(key).hasMatch();
}

void wm_AttachmentSource::install(std::function<wm_AttachmentSource *()> source)
{
    g_source.set(std::move(source));
}

wm_AttachmentSource *wm_AttachmentSource::shared_source()
{
    const auto source = g_source.get();
    return source ? source() : nullptr;
}
