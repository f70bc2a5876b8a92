/*
 * Derives key bytes block by block, 20 at a time, by chaining HMAC-SHA1 values. Hmac takes the
 * password into two SHA-1 contexts once, in its constructor, and each mac() call continues copies
 * of them, so a round does not hash the password again. Working buffers are wiped when done with;
 * the returned key is left to the caller.
 */
#include "store/wm_key_derivation.h"

// The SHA-1 contexts are the fast path: the digest API reaches the same code
// through a provider at every call.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr int k_block = 64; // SHA-1's input block
constexpr int k_digest = SHA_DIGEST_LENGTH;

// HMAC-SHA1 under one key: the inner and outer hashes with the padded key
// absorbed once, copied for every message.
class Hmac
{
public:
    explicit Hmac(const QByteArray &password)
    {
        // Zero-filled, so a password shorter than 64 bytes is padded with zeros; a longer one is
        // replaced by its 20-byte digest.
        std::array<unsigned char, k_block> key{};
        if (password.size() > k_block)
            SHA1(reinterpret_cast<const unsigned char *>(password.constData()), size_t(password.size()), key.data());
        else
            std::memcpy(key.data(), password.constData(), size_t(password.size()));
        std::array<unsigned char, k_block> pad{};
        for (int i = 0; i < k_block; ++i)
            pad[i] = key[i] ^ 0x36;
        SHA1_Init(&m_inner);
        SHA1_Update(&m_inner, pad.data(), pad.size());
        for (int i = 0; i < k_block; ++i)
            pad[i] = key[i] ^ 0x5c;
        SHA1_Init(&m_outer);
        SHA1_Update(&m_outer, pad.data(), pad.size());
        OPENSSL_cleanse(key.data(), key.size());
        OPENSSL_cleanse(pad.data(), pad.size());
    }
    ~Hmac()
    {
        OPENSSL_cleanse(&m_inner, sizeof m_inner);
        OPENSSL_cleanse(&m_outer, sizeof m_outer);
    }
    Hmac(const Hmac &) = delete;
    Hmac &operator=(const Hmac &) = delete;

    // out = HMAC(first || second); out may be first.
    void mac(const unsigned char *first, size_t first_size, const unsigned char *second, size_t second_size,
             unsigned char *out) const
    {
        SHA_CTX ctx = m_inner;
        SHA1_Update(&ctx, first, first_size);
        // Later rounds pass no second part, so a null pointer is not handed on.
        if (second_size)
            SHA1_Update(&ctx, second, second_size);
        unsigned char inner[k_digest];
        SHA1_Final(inner, &ctx);
        // The inner hash is finished before out is written, which is why out may overlap first.
        ctx = m_outer;
        SHA1_Update(&ctx, inner, sizeof inner);
        SHA1_Final(out, &ctx);
        OPENSSL_cleanse(&ctx, sizeof ctx);
        OPENSSL_cleanse(inner, sizeof inner);
    }

private:
    SHA_CTX m_inner;
    SHA_CTX m_outer;
};

} // namespace

QByteArray wm_pbkdf2_hmac_sha1(const QByteArray &password, const QByteArray &salt, int rounds, int length)
{
    // A count below 1 has no derivation: the result is empty, so callers must check its size.
    if (rounds < 1 || length < 1)
        return {};
    const Hmac hmac(password);
    QByteArray key(length, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(key.data());
    const auto *salt_bytes = reinterpret_cast<const unsigned char *>(salt.constData());
    // Blocks count from 1, most significant byte first. A length of 48 takes three: 20, 20 and 8
    // bytes, the last one cut short by take.
    for (quint32 index = 1, done = 0; done < quint32(length); ++index) {
        const unsigned char counter[4] = {static_cast<unsigned char>(index >> 24), static_cast<unsigned char>(index >> 16),
                                          static_cast<unsigned char>(index >> 8), static_cast<unsigned char>(index)};
        unsigned char u[k_digest], block[k_digest];
        // U1 = HMAC(salt || index); the block is the sum (xor) of every U.
        hmac.mac(salt_bytes, size_t(salt.size()), counter, sizeof counter, u);
        std::memcpy(block, u, sizeof block);
        // Starts at 1 because U1 is already in block; with rounds = 1 the loop does not run.
        for (int round = 1; round < rounds; ++round) {
            hmac.mac(u, sizeof u, nullptr, 0, u);
            for (int i = 0; i < k_digest; ++i)
                block[i] ^= u[i];
        }
        const quint32 take = std::min<quint32>(k_digest, quint32(length) - done);
        std::memcpy(out + done, block, take);
        done += take;
        OPENSSL_cleanse(u, sizeof u);
        OPENSSL_cleanse(block, sizeof block);
    }
    return key;
}
