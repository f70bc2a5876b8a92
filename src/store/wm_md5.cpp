#include "store/wm_md5.h"

#include <QCryptographicHash>

QString wm_MD5::md5(const QString &text)
{
    return md5_data(text.toUtf8());
}

QString wm_MD5::md5_data(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}
