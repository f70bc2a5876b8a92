#pragma once

#include <QByteArray>
#include <QString>

// Hexadecimal MD5 digests: sheet contents compared by the sync, the lock
// password digest, the cached avatar's file name.
class wm_MD5
{
  public:
    // Digest of the text's UTF-8 bytes (a null text digests as ""), as 32
    // lower-case hexadecimal digits. Every byte counts, including those after
    // a U+0000: two texts that differ only after it must not look equal.
    static QString md5(const QString &text);
    static QString md5_data(const QByteArray &data);
};
