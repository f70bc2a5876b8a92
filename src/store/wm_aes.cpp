/*
 * Hashes a password once into a key and runs a whole buffer through OpenSSL's cipher in one call,
 * in either direction.
 */
#include "store/wm_aes.h"

#include <QCryptographicHash>

#include <openssl/evp.h>

QByteArray wm_AES::key_from_password(const QByteArray &password)
{
    return QCryptographicHash::hash(password, QCryptographicHash::Sha256);
}

std::optional<QByteArray> wm_AES::cbc(const QByteArray &in, const QByteArray &key, bool encrypt)
{
    if (key.size() != 32)
        return std::nullopt;
    const unsigned char iv[16] = {};
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return std::nullopt;
    // Padding adds 1 to 16 bytes when enciphering, so 16 spare bytes are enough: 5 bytes in
    // reserve 21 and yield 16.
    QByteArray out(in.size() + 16, Qt::Uninitialized);
    int len = 0, tail = 0;
    bool ok = EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char *>(key.data()),
                                iv, encrypt ? 1 : 0) == 1 &&
              EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &len,
                               reinterpret_cast<const unsigned char *>(in.constData()), int(in.size())) == 1 &&
              EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + len, &tail) == 1;
    // Freed before the result is checked, so a failed step leaves no context behind.
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return std::nullopt;
    out.truncate(len + tail);
    return out;
}
