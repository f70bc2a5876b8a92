#include "store/wm_key_derivation.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

// The published vectors of PBKDF2 with HMAC-SHA1 (RFC 6070), and the
// library's own shape (a 32-character passphrase, a 16-byte salt, the
// cipher's rounds, a 32-byte key) against the crypto library's derivation:
// a key that differs by a bit opens no library.
TEST(KeyDerivation, AsPublishedAndAsTheCryptoLibrary)
{
    const struct
    {
        QByteArray password, salt;
        int rounds;
        QByteArray hex;
    } cases[] = {
        {"password", "salt", 1, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
        {"password", "salt", 2, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
        {"password", "salt", 4096, "4b007901b765489abead49d926f721d065a429c1"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {QByteArray("pass\0word", 9), QByteArray("sa\0lt", 5), 4096, "56fa6aa75548099dcc37d7f03425e0c3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.password.toStdString() + " " + std::to_string(c.rounds));
        EXPECT_EQ(wm_pbkdf2_hmac_sha1(c.password, c.salt, c.rounds, int(c.hex.size() / 2)).toHex(), c.hex);
    }

    const QByteArray salt = QByteArray::fromHex("a1b2c3d4e5f60718293a4b5c6d7e8f90");
    const struct
    {
        QByteArray password;
        int rounds;
    } theirs[] = {
        {"0123456789abcdefFEDCBA9876543210", 64000},
        // Longer than a hash block: hashed first.
        {QByteArray(100, 'k'), 3},
        {QByteArray(), 5},
    };
    for (const auto &c : theirs) {
        QByteArray expected(32, '\0');
        ASSERT_EQ(PKCS5_PBKDF2_HMAC_SHA1(c.password.constData(), int(c.password.size()),
                                         reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()),
                                         c.rounds, int(expected.size()), reinterpret_cast<unsigned char *>(expected.data())),
                  1);
        EXPECT_EQ(wm_pbkdf2_hmac_sha1(c.password, salt, c.rounds, 32).toHex(), expected.toHex()) << c.rounds;
    }
}
