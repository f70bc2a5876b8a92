// The caller's shared parts: sending one request, the session check and the
// sheet content container.
#include "sync/wm_api_caller.h"

#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "platform/wm_zip.h"
#include "store/wm_alpha.h"
#include "store/wm_file_path_utils.h"
#include "store/wm_md5.h"
#include "store/wm_string_utils.h"
#include "sync/wm_network.h"
#include "sync/wm_sync_notifications.h"
#include "sync/wm_user_mgr.h"

#include <QFile>
#include <QHostInfo>
#include <QStringDecoder>

// Requests leave through send or send_body, and both wrap the completion block with checked, so a
// reply code of -401 is announced before the caller's block sees it. The container half turns text
// into an encrypted Base64 archive and back. Packing goes through a temporary file, while opening
// works in memory. Both directions derive the password from the user id alone, so a container
// opens only under the id it was packed with.
wm_APICaller *wm_APICaller::shared_caller()
{
    // Created on first use and not deleted, so the raw this held by completion blocks stays valid
    // when one runs late on a network thread.
    static wm_APICaller *caller = new wm_APICaller();
    return caller;
}

void wm_APICaller::check_result(qint64 code)
{
    if (code != -401)
        return;
    wm_NotificationCenter::shared_center()->post_async(WM_INVALID_TOKEN_NOTIFICATION, this,
                                                        {{QStringLiteral("clean_data"), false}});
}

QString wm_APICaller::token()
{
    return wm_UserMgr::shared_mgr()->token();
}

wm_APICompleteBlock wm_APICaller::checked(bool check, wm_APICompleteBlock complete)
{
    return
        [this, check, complete = std::move(complete)](qint64 code, const QString &msg, const QVariant &data) {
            if (check)
                check_result(code);
            // An empty block is allowed: calling an empty std::function would throw, and the
            // session check above still has to run.
            if (complete)
                complete(code, msg, data);
        };
}

void wm_APICaller::send(const QString &act, const std::optional<QVariantMap> &fields,
                        void (wm_APICallerEngine::*how)(), bool with_token, bool check,
                        wm_APICompleteBlock complete, std::function<void(qint64)> progress)
{
    auto engine = wm_APICallerEngine::init_with_act(act, with_token ? token() : QString(), fields,
                                                    checked(check, std::move(complete)), false);
    // Set before the request starts on the next statement, so no early progress is missed.
    if (progress)
        engine->set_progress_block(std::move(progress));
    ((*engine).*how)();
}

void wm_APICaller::send_body(const QString &act, const wm_PreparedUploads::Body &body,
                             void (wm_APICallerEngine::*how)(), wm_APICompleteBlock complete)
{
    // Bodies composed beforehand get the token and the session check every time; unlike send,
    // there is no switch for either.
    auto engine = wm_APICallerEngine::init_with_body(act, token(), body.bytes, body.content_type, body.raw,
                                                     checked(true, std::move(complete)), false);
    ((*engine).*how)();
}

QString wm_APICaller::computer_name()
{
    const QString host = QHostInfo::localHostName().trimmed();
    return host.isEmpty() ? wm_localized(QStringLiteral("my_mac")) : host;
}

// ---------------------------------------------------------------- container

QString wm_APICaller::gzip_content(const QString &text)
{
    return wm_StringUtils::gzip_content(text);
}

QString wm_APICaller::gunzip_content(const QString &text)
{
    return wm_StringUtils::gunzip_content(text);
}

QString wm_APICaller::content_password(const QString &user_id)
{
    const QString digest = wm_MD5::md5(user_id);
    // The outer hash is taken over the digest's text, not over the id again. The order of the
    // halves is part of the format: swapped, existing containers would no longer open.
    return wm_MD5::md5(digest) + digest;
}

QString wm_APICaller::zip_string(const QString &text)
{
    return zip_string_for_user(text, wm_UserMgr::shared_mgr()->user_id());
}

QString wm_APICaller::unzip_string(const QString &container)
{
    // Folds failure and an empty entry into the same ""; a caller that must tell them apart needs
    // unzip_string_for_user.
    return unzip_string_for_user(container, wm_UserMgr::shared_mgr()->user_id()).value_or(QStringLiteral(""));
}

QString wm_APICaller::zip_string_for_user(const QString &text, const QString &user_id)
{
    const QString path = wm_FilePathUtils::shared_filepath()->get_temp_file();
    if (path.isEmpty())
        return QStringLiteral("");
    wm_Zip::Entry entry;
    entry.name = QStringLiteral("content");
    entry.data = text.toUtf8();
    // The default deflate level, as other clients of the format write it.
    const bool written = wm_Zip::write(path, {entry}, content_password(user_id), 6);
    QByteArray archive;
    if (written) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            archive = f.readAll();
    }
    // Runs whether or not writing succeeded, and after the inner scope has closed the file, since
    // Windows refuses to remove an open one.
    QFile::remove(path);
    if (archive.isEmpty())
        return QStringLiteral("");
    return QString::fromLatin1(archive.toBase64());
}

std::optional<QString> wm_APICaller::unzip_string_for_user(const QString &container, const QString &user_id)
{
    QString b64 = container;
    // A Base64 text that went through form encoding has blanks for "+".
    b64.replace(QLatin1Char(' '), QLatin1Char('+'));
    // Decoding skips characters outside the alphabet instead of failing, so a blank left in would
    // shift all bits after it. Only an empty result is caught here; other damage is left to
    // read_entry.
    const QByteArray archive = QByteArray::fromBase64(b64.toLatin1());
    if (archive.isEmpty())
        return std::nullopt;
    // Only the one expected entry is read, in memory: nothing of the archive
    // reaches the disk.
    const std::optional<QByteArray> bytes =
        wm_Zip::read_entry(archive, QStringLiteral("content"), content_password(user_id));
    if (!bytes)
        return std::nullopt;
    // Stateless makes a multi-byte character cut off at the end count as an error instead of being
    // held for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion happens on assignment to QString, so hasError is meaningful only after this
    // line.
    QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text.isNull() ? QStringLiteral("") : text;
}
