#include "store/wm_md5.h"
#include "store/wm_string_utils.h"

#include <QCryptographicHash>

QString wm_MD5::md5(const QString &text)
{
    // In pieces: the whole text in UTF-8 (with room for three bytes a
    // character) was tens of megabytes for each digest the sync took of a
    // long sheet.
    QCryptographicHash hash(QCryptographicHash::Md5);
    wm_StringUtils::for_each_utf8_piece(text, 256 * 1024, [&hash](const QByteArray &piece) { hash.addData(piece); });
    return QString::fromLatin1(hash.result().toHex());
}

QString wm_MD5::md5_data(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}
