#pragma once

#include <QByteArray>

#include <optional>

// AES-256-CBC with PKCS#7 padding and an all-zero IV, the text cipher the
// program keeps small secrets under (the session token, the passwords of
// publishing accounts); the key is the SHA-256 digest of a password.
class wm_AES
{
public:
    // The 32-byte key of a password's UTF-8 bytes.
    static QByteArray key_from_password(const QByteArray &password);
    // nullopt when the bytes do not encipher or decipher (bad length or padding).
    static std::optional<QByteArray> cbc(const QByteArray &in, const QByteArray &key, bool encrypt);
};
