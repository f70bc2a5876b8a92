/*
 * Handles accounts for the HTTP API: sign-up and sign-in by e-mail, one-time codes, phone binding,
 * profile, settings and session tokens. add_routes ties each path to a handler, and authenticate
 * turns a bearer token into the user id and token hash that the handlers for signed-in users read
 * from the request. Accounts, codes, tokens and settings live in the database behind m_ctx, while
 * avatars, the outbox and the key are files. load_secret has to run before a secret is sealed or
 * opened, as both directions use m_secret. The e-mail handlers trim and lowercase an address
 * before using it, so that lookups, codes and failure counts agree on one spelling.
 */
#include "srv_accounts.h"

#include "srv_codec.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

// Times here are milliseconds, the unit of m_ctx.now_ms(), so kCodeLife comes to 600,000.
constexpr qint64 kMinute = 60 * 1000;
constexpr qint64 kCodeLife = 10 * kMinute;
// Counts wrong guesses per code, not per request or connection: after the fifth, even the right
// code is refused until a new one is sent.
constexpr int kCodeTries = 5;
constexpr qint64 kCodeGap = kMinute;
constexpr int kLoginFailures = 10;
constexpr qint64 kLoginWindow = 15 * kMinute;
constexpr qint64 kRefreshGrace = 10 * kMinute;

// The keys set_settings may write to the settings table. The lock password and is_ai_tip are
// absent because they are columns of users.
const QStringList &setting_keys()
{
    static const QStringList keys = {QStringLiteral("footer"), QStringLiteral("readingspeed"),
                                     QStringLiteral("image_size"), QStringLiteral("publishing")};
    return keys;
}

// The settings that carry secrets (the publishing accounts hold their blog
// passwords as sent) are kept enciphered, marked by this prefix; a value
// without it is one stored in the clear before.
bool is_secret_setting(const QString &key) { return key == QLatin1String("publishing"); }
// load_secret spells this prefix out in SQL with its length, 7, so the two have to change
// together.
const QString kSealed = QStringLiteral("sealed:");

// Takes one random byte per digit: a byte of 137 gives 137 % 10 = 7. The buffer has 16 bytes, so n
// must not exceed 16; the callers ask for 6 and 4. The result is text, which keeps leading zeros.
QString random_digits(int n)
{
    QString s;
    unsigned char b[16];
    RAND_bytes(b, sizeof b);
    for (int i = 0; i < n; ++i)
        s += QChar(u'0' + b[i] % 10);
    return s;
}

// Kind and address are part of the digest, so the same digits sent to another address, or as the
// other kind, give a different hash. The line breaks keep the three fields from running into each
// other.
QString code_hash(const QString &kind, const QString &address, const QString &code)
{
    return srv_Codec::sha256_hex((kind + u'\n' + address + u'\n' + code).toUtf8());
}

// Both bounds are inclusive. Only ASCII digits pass; QChar::isDigit would also let in the digits
// of other scripts.
bool is_digits(const QString &s, int min, int max)
{
    if (s.size() < min || s.size() > max)
        return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// The device ids and avatar names that may appear in paths.
bool is_plain_id(const QString &s, int max)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9._-]+$"));
    // The pattern allows dots, so the two directory names have to be refused by name. It allows no
    // slash, so an accepted id cannot lead into another directory.
    return !s.isEmpty() && s.size() <= max && re.match(s).hasMatch() && s != u"." && s != u"..";
}

} // namespace

srv_Accounts::srv_Accounts(srv_Context &ctx) : m_ctx(ctx)
{
}

void srv_Accounts::add_routes(srv_Router &router)
{
    using M = srv_Methods;
    // The first flag is set on the paths that end in a slash, whose handlers take the rest of the
    // path from r.tail. The second is set on the handlers here that read r.user_id or
    // r.token_hash; a new handler that needs either must set it too.
    router.add(this, M::get, "/api/v1/mail/register/", true, false, false, &srv_Accounts::check_email);
    router.add(this, M::post, "/api/v1/mail", false, false, false, &srv_Accounts::send_mail_code);
    router.add(this, M::post, "/api/v1/mail/verification", false, false, false, &srv_Accounts::verify_mail_code);
    router.add(this, M::post, "/api/v1/mail/register", false, false, false, &srv_Accounts::register_email);
    router.add(this, M::post, "/api/v1/mail/login", false, false, false, &srv_Accounts::email_login);
    router.add(this, M::post, "/api/v1/mail/forget", false, false, false, &srv_Accounts::forget_password);
    router.add(this, M::post, "/api/v1/mail/reset", false, true, false, &srv_Accounts::change_password);
    router.add(this, M::get, "/api/v1/sms/", true, true, false, &srv_Accounts::send_sms_code);
    router.add(this, M::post, "/api/v1/bind/sms", false, true, false, &srv_Accounts::bind_phone);
    router.add(this, M::get, "/api/v1/user/info", false, true, false, &srv_Accounts::user_info);
    router.add(this, M::post, "/api/v1/user/update", false, true, false, &srv_Accounts::update_user);
    router.add(this, M::get, "/api/v1/user/set", false, true, false, &srv_Accounts::get_settings);
    router.add(this, M::post, "/api/v1/user/set", false, true, false, &srv_Accounts::set_settings);
    router.add(this, M::get, "/api/v1/user/logout", false, true, false, &srv_Accounts::logout);
    router.add(this, M::get, "/api/v1/user/cancellation", false, true, false, &srv_Accounts::cancel_account);
    router.add(this, M::get, "/api/v1/jwt/validity", false, true, false, &srv_Accounts::token_validity);
    router.add(this, M::get, "/api/v1/jwt/refresh", false, true, false, &srv_Accounts::refresh_token);
    router.add(this, M::get, "/api/v1/sync/", true, true, false, &srv_Accounts::keep_alive);
    router.add(this, M::post, "/api/v1/user/notice", false, true, false, &srv_Accounts::notices);
    router.add(this, M::get, "/avatar/", true, false, false, &srv_Accounts::avatar_file);
    router.add(this, M::get, "/privacy", false, false, false, &srv_Accounts::web_privacy);
    router.add(this, M::any, "/account", false, false, false, &srv_Accounts::web_account);
    router.add(this, M::any, "/reset-folder-password", false, false, false, &srv_Accounts::web_reset_folder_password);
}

// ---- secrets, passwords, tokens ------------------------------------------------

void srv_Accounts::load_secret()
{
    // Either reads the key or makes one on the first start, then seals under it the secret
    // settings that are still stored in the clear.
    const QString path = m_ctx.path(QStringLiteral("secret.key"));
    QFile f(path);
    if (f.exists()) {
        // Every sealed setting was sealed under this key: a new one would
        // make them all read as empty, so a key that cannot be read or is
        // not one stops the start instead.
        if (!f.open(QIODevice::ReadOnly))
            throw srv_DbError("cannot read " + path.toStdString() + "; the sealed settings need it");
        // Asking for one byte more than a key has exposes a file that is too long: one of 40 bytes
        // yields 33 and is refused, where read(32) would have taken its first 32 as the key.
        m_secret = f.read(33);
        if (m_secret.size() != 32)
            throw srv_DbError(QStringLiteral("%1 holds %2 bytes, not the 32 of a key, and the sealed settings "
                                             "cannot be opened without theirs: put the right key back, or remove "
                                             "the file to start with a new one (the sealed settings are then lost)")
                                  .arg(path)
                                  .arg(f.size())
                                  .toStdString());
    } else {
        m_secret = QByteArray(32, Qt::Uninitialized);
        RAND_bytes(reinterpret_cast<unsigned char *>(m_secret.data()), 32);
        // QSaveFile puts the file in place only at commit, which also fails if an earlier write
        // did. A broken write therefore leaves no partial key behind for the next start to stumble
        // over.
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            throw srv_DbError("cannot write " + path.toStdString());
        // Access is narrowed to the owner before the key bytes are written, not after.
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        out.write(m_secret);
        if (!out.commit())
            throw srv_DbError("cannot write " + path.toStdString());
    }
    // The rows are collected first and the SELECT goes out of scope before the updates begin, so
    // the table is not changed while it is being read.
    QList<QStringList> plain; // user, key, value
    {
        // Leaves out empty values, which seal_setting would return unchanged, and values already
        // marked, so sealing is not applied twice to the same row on a later start.
        srv_Stmt st(m_ctx.db.handle(), "SELECT user_id, key, value FROM settings WHERE value <> '' AND "
                                       "substr(value, 1, 7) <> 'sealed:'");
        while (st.next())
            if (is_secret_setting(st.text(1)))
                plain.append({st.text(0), st.text(1), st.text(2)});
    }
    for (const QStringList &row : plain)
        m_ctx.db.run("UPDATE settings SET value = ? WHERE user_id = ? AND key = ?",
                     {seal_setting(row[1], row[2]), row[0], row[1]});
}

// Ordinary keys and empty values pass through unchanged, so a cleared secret is stored as an empty
// string and not as a ciphertext of nothing.
QString srv_Accounts::seal_setting(const QString &key, const QString &value) const
{
    if (!is_secret_setting(key) || value.isEmpty())
        return value;
    return kSealed + encrypt_secret(value);
}

// The reverse of seal_setting. A value without the mark comes back as stored, and a marked one
// that cannot be deciphered comes back empty.
QString srv_Accounts::open_setting(const QString &key, const QString &stored) const
{
    if (!is_secret_setting(key) || !stored.startsWith(kSealed))
        return stored;
    return decrypt_secret(stored.mid(kSealed.size()));
}

// The result is base64 over nonce (12 bytes), ciphertext and tag (16 bytes), the layout
// decrypt_secret cuts apart again. A three-letter ASCII text makes 12 + 3 + 16 = 31 bytes, or 44
// characters. Empty input stays empty.
QString srv_Accounts::encrypt_secret(const QString &plain) const
{
    if (plain.isEmpty())
        return {};
    const QByteArray in = plain.toUtf8();
    unsigned char nonce[12];
    // GCM loses its protection if a nonce is used twice under one key, so each call draws a new
    // one. Sealing the same text twice therefore gives different results, and stored values cannot
    // be compared to see whether the text is the same.
    RAND_bytes(nonce, sizeof nonce);
    // GCM ciphertext is as long as the plain text; the 16 extra bytes take the tag, which the last
    // call in the chain writes straight after it.
    QByteArray out(in.size() + 16, Qt::Uninitialized);
    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    int n = 0, fin = 0;
    bool ok = EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr,
                                 reinterpret_cast<const unsigned char *>(m_secret.constData()), nonce) == 1 &&
              EVP_EncryptUpdate(c, reinterpret_cast<unsigned char *>(out.data()), &n,
                                reinterpret_cast<const unsigned char *>(in.constData()), int(in.size())) == 1 &&
              EVP_EncryptFinal_ex(c, reinterpret_cast<unsigned char *>(out.data()) + n, &fin) == 1 &&
              EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, out.data() + n + fin) == 1;
    // Freed before the check, so that the throw does not leak the context.
    EVP_CIPHER_CTX_free(c);
    if (!ok)
        throw srv_DbError("cannot encrypt");
    return QString::fromLatin1((QByteArray(reinterpret_cast<char *>(nonce), 12) + out).toBase64());
}

// Failures are reported as an empty string, not an exception: input too short for nonce and tag, a
// different key and altered data all read like a secret that was never set.
QString srv_Accounts::decrypt_secret(const QString &stored) const
{
    const QByteArray all = QByteArray::fromBase64(stored.toLatin1());
    if (all.size() < 12 + 16)
        return {};
    const QByteArray nonce = all.left(12);
    const QByteArray tag = all.right(16);
    // The 28 is nonce plus tag, so 31 stored bytes leave 3 of ciphertext.
    const QByteArray ct = all.mid(12, all.size() - 28);
    QByteArray out(ct.size() + 16, Qt::Uninitialized);
    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    int n = 0, fin = 0;
    // The tag has to be set before the final call, because that call compares it. Until then the
    // bytes in out are unverified, so they are returned only if the whole chain succeeded.
    const bool ok =
        EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char *>(m_secret.constData()),
                           reinterpret_cast<const unsigned char *>(nonce.constData())) == 1 &&
        EVP_DecryptUpdate(c, reinterpret_cast<unsigned char *>(out.data()), &n,
                          reinterpret_cast<const unsigned char *>(ct.constData()), int(ct.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, const_cast<char *>(tag.constData())) == 1 &&
        EVP_DecryptFinal_ex(c, reinterpret_cast<unsigned char *>(out.data()) + n, &fin) == 1;
    EVP_CIPHER_CTX_free(c);
    return ok ? QString::fromUtf8(out.left(n + fin)) : QString();
}

// The stored text carries the method, iteration count, salt and hash, separated by dollar signs.
// verify_password takes the count from there, so a change to hash_iterations affects new hashes
// and leaves the old ones usable.
QString srv_Accounts::hash_password(const QString &password) const
{
    unsigned char salt[16];
    RAND_bytes(salt, sizeof salt);
    const int iterations = m_ctx.config.hash_iterations;
    const QByteArray pw = password.toUtf8();
    unsigned char out[32];
    if (PKCS5_PBKDF2_HMAC(pw.constData(), int(pw.size()), salt, sizeof salt, iterations, EVP_sha256(), sizeof out,
                          out) != 1)
        throw srv_DbError("cannot hash");
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(QByteArray(reinterpret_cast<char *>(salt), 16).toHex()),
             QString::fromLatin1(QByteArray(reinterpret_cast<char *>(out), 32).toHex()));
}

// Repeats the derivation with the stored salt and count. Anything not in the format of
// hash_password counts as a mismatch; an empty value splits into one part, so an account without a
// password cannot be opened by one.
bool srv_Accounts::verify_password(const QString &password, const QString &stored) const
{
    const QStringList parts = stored.split(u'$');
    if (parts.size() != 4 || parts.at(0) != u"pbkdf2-sha256")
        return false;
    const int iterations = parts.at(1).toInt();
    const QByteArray salt = QByteArray::fromHex(parts.at(2).toLatin1());
    const QByteArray want = QByteArray::fromHex(parts.at(3).toLatin1());
    // toInt gives 0 for text that is not a number, which the first test catches. The length must
    // be exactly 32 because the comparison below reads that many bytes.
    if (iterations < 1 || salt.isEmpty() || want.size() != 32)
        return false;
    const QByteArray pw = password.toUtf8();
    unsigned char out[32];
    if (PKCS5_PBKDF2_HMAC(pw.constData(), int(pw.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), sizeof out, out) != 1)
        return false;
    // Unlike memcmp, this takes the same time wherever the first difference lies, so timing does
    // not tell how much of the hash matched.
    return CRYPTO_memcmp(out, want.constData(), 32) == 0;
}

// Judges the trimmed text, since the handlers hash the trimmed text too. "Abc12345" with spaces
// around it passes with exactly 8 characters; "abc12345" fails for want of a capital.
bool srv_Accounts::is_valid_password(const QString &password)
{
    const QString t = password.trimmed();
    if (t.size() < 8)
        return false;
    bool upper = false, lower = false, digit = false;
    for (QChar c : t) {
        upper |= c.isUpper();
        lower |= c.isLower();
        digit |= c.isDigit();
        // Letters and numbers of other scripts are allowed, but other characters must be printable
        // ASCII: an accented letter or an inner space passes, while a euro sign, a tab or an emoji
        // is refused.
        if (!c.isLetterOrNumber() && (c.unicode() < 0x20 || c.unicode() > 0x7e))
            return false;
    }
    return upper && lower && digit;
}

bool srv_Accounts::is_valid_email(const QString &email)
{
    static const QRegularExpression re(QStringLiteral("^[^@\\s/\\\\]+@[^@\\s/\\\\]+\\.[^@\\s/\\\\.]+$"));
    return email.size() <= 254 && re.match(email).hasMatch();
}

QString srv_Accounts::issue_token(const QString &user_id)
{
    const QString token = srv_Codec::random_hex(32);
    const qint64 now = m_ctx.now_ms();
    // Only the digest of the token's text is stored, so the returned token cannot be read back
    // from the table. The cast matters: 30 days are 2,592,000,000 ms, more than a 32-bit int
    // holds.
    m_ctx.db.run("INSERT INTO tokens(hash, user_id, created, expires) VALUES(?, ?, ?, ?)",
                 {srv_Codec::sha256_hex(token.toLatin1()), user_id, now,
                  now + qint64(m_ctx.config.token_days) * 86400 * 1000});
    return token;
}

// Looks the token up by its digest, hashed the same way as in issue_token. The join refuses a
// token whose user row is gone, and one that expires exactly now is already refused. The request
// is filled in only on success.
bool srv_Accounts::authenticate(srv_Request &request)
{
    const QString token = request.bearer_token();
    if (token.isEmpty())
        return false;
    const QString hash = srv_Codec::sha256_hex(token.toLatin1());
    srv_Stmt st(m_ctx.db.handle(), "SELECT t.user_id FROM tokens t JOIN users u ON u.id = t.user_id "
                                   "WHERE t.hash = ? AND t.expires > ?");
    st.bind(1, hash).bind(2, m_ctx.now_ms());
    if (!st.next())
        return false;
    request.user_id = st.text(0);
    // Names the row of the current session, which logout, change_password, token_validity and
    // refresh_token use to tell it from the user's other sessions.
    request.token_hash = hash;
    return true;
}

// A limit of zero or less means no limit. With a limit of 3, three live tokens block a fourth
// sign-in. Expired rows do not count, but a token replaced by refresh_token does until its grace
// time is over.
bool srv_Accounts::too_many_sessions(const QString &user_id)
{
    const int max = m_ctx.config.max_sessions;
    return max > 0 && m_ctx.db.query_int("SELECT count(*) FROM tokens WHERE user_id = ? AND expires > ?",
                                         {user_id, m_ctx.now_ms()}) >= max;
}

// The last step of the e-mail sign-ins. It checks no credentials itself, so callers must have done
// that. At the session limit it answers 409 and issues no token.
srv_Reply srv_Accounts::session_reply(const QString &user_id)
{
    if (too_many_sessions(user_id))
        return srv_Reply::envelope(409, QStringLiteral("device-over"));
    return srv_Reply::ok(QJsonObject{{QStringLiteral("token"), issue_token(user_id)},
                                     {QStringLiteral("user_id"), user_id}});
}

// The caller must have checked the address, the password and that no account has this address yet.
// Login type 3 marks e-mail accounts, next to 1 and 2 in web_account.
QString srv_Accounts::create_email_account(const QString &email, const QString &password)
{
    const QString id = srv_Codec::random_hex(12);
    m_ctx.db.run("INSERT INTO users(id, email, pass, login_type, space, created) VALUES(?, ?, ?, 3, ?, ?)",
                 {id, email.toLower(), hash_password(password), m_ctx.config.quota, m_ctx.now_ms()});
    // The hook is optional and runs after the insert, so the account's row is there by then.
    if (on_new_account)
        on_new_account(id);
    return id;
}

// Finds the account for an outside identity or creates it on the first sign-in. The name is used
// only on creation; a later sign-in leaves the stored one alone. login_type must be 1 or 2: any
// other value would be looked up as 2 and then stored with neither id.
QString srv_Accounts::web_account(int login_type, const QString &outside_id, const QString &name)
{
    const char *find = login_type == 1 ? "SELECT id FROM users WHERE login_type = 1 AND unionid_id = ?"
                                       : "SELECT id FROM users WHERE login_type = 2 AND apple_id = ?";
    QString id = m_ctx.db.query_text(find, {outside_id});
    if (!id.isEmpty())
        return id;
    id = srv_Codec::random_hex(12);
    m_ctx.db.run("INSERT INTO users(id, name, unionid_id, apple_id, login_type, space, created) "
                 "VALUES(?, ?, ?, ?, ?, ?, ?)",
                 {id, name, login_type == 1 ? outside_id : QString(), login_type == 2 ? outside_id : QString(),
                  login_type, m_ctx.config.quota, m_ctx.now_ms()});
    if (on_new_account)
        on_new_account(id);
    m_ctx.log(QStringLiteral("new account %1 (%2 sign-in)")
                  .arg(id, login_type == 1 ? QStringLiteral("WeChat") : QStringLiteral("Apple")));
    return id;
}

// SUM over no rows is null in SQL, so COALESCE makes an account without files come out as 0.
qint64 srv_Accounts::used_space(const QString &user_id)
{
    // Every file on the disk counts, registered or not, as the uploads'
    // space check counts them: otherwise an account sees free space that
    // its next upload is refused.
    return m_ctx.db.query_int("SELECT COALESCE(SUM(size), 0) FROM files WHERE user_id = ?", {user_id});
}

qint64 srv_Accounts::space(const QString &user_id)
{
    return m_ctx.db.query_int("SELECT space FROM users WHERE id = ?", {user_id});
}

// ---- codes and sign-in throttle ----------------------------------------------

bool srv_Accounts::send_code(const QString &kind, const QString &address, int digits)
{
    // A false result means the last code of this kind for this address is under a minute old, and
    // then nothing is stored or sent. After 59,999 ms the request is refused, after 60,000 it goes
    // through. A text-message code does not hold up a mail code.
    const qint64 now = m_ctx.now_ms();
    srv_Stmt st(m_ctx.db.handle(), "SELECT sent FROM codes WHERE kind = ? AND address = ?");
    st.bind(1, kind).bind(2, address);
    if (st.next() && now - st.int64(0) < kCodeGap)
        return false;
    const QString code = random_digits(digits);
    // Replaces the previous row, so an older code stops working as soon as a new one is made, and
    // the count of wrong guesses starts again at 0. The table gets only the hash of the code.
    m_ctx.db.run("INSERT OR REPLACE INTO codes(kind, address, hash, sent, expires, tries) VALUES(?, ?, ?, ?, ?, 0)",
                 {kind, address, code_hash(kind, address, code), now, now + kCodeLife});
    // The outbox stands in for the mail and text-message services.
    const QString stamp = QDateTime::fromMSecsSinceEpoch(now).toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString safe = address;
    safe.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9@._+-]")), QStringLiteral("_"));
    const QString file = QStringLiteral("outbox/%1-%2-%3.txt").arg(stamp, kind, safe);
    QSaveFile out(m_ctx.path(file));
    if (out.open(QIODevice::WriteOnly)) {
        out.write(QStringLiteral("To: %1\nCode: %2\nValid for 10 minutes.\n").arg(address, code).toUtf8());
        out.commit();
    }
    m_ctx.log(QStringLiteral("%1 code for %2: %3").arg(kind, address, code));
    return true;
}

srv_Accounts::CodeCheck srv_Accounts::check_code(const QString &kind, const QString &address, const QString &code,
                                                 bool consume)
{
    // A missing row, a code past its life and one with its guesses used up all give the same
    // answer, expired. Only a wrong guess at a live code costs a try. With consume false a correct
    // code stays valid for another call.
    srv_Stmt st(m_ctx.db.handle(), "SELECT hash, expires, tries FROM codes WHERE kind = ? AND address = ?");
    st.bind(1, kind).bind(2, address);
    if (!st.next() || st.int64(1) <= m_ctx.now_ms() || st.int64(2) >= kCodeTries)
        return CodeCheck::expired;
    const QByteArray want = st.text(0).toLatin1();
    const QByteArray got = code_hash(kind, address, code.trimmed()).toLatin1();
    // The lengths are compared first because CRYPTO_memcmp reads want.size() bytes from both
    // sides.
    if (want.size() != got.size() || CRYPTO_memcmp(want.constData(), got.constData(), size_t(want.size())) != 0) {
        m_ctx.db.run("UPDATE codes SET tries = tries + 1 WHERE kind = ? AND address = ?", {kind, address});
        return CodeCheck::wrong;
    }
    if (consume)
        retire_code(kind, address);
    return CodeCheck::ok;
}

// Used when a code has served its purpose and when cancel_account removes its owner. With expires
// at 0, check_code answers expired. An address that was never sent a code matches no row, and
// nothing happens.
void srv_Accounts::retire_code(const QString &kind, const QString &address)
{
    // The row stays with its send time: dropping it would let the next code
    // go out at once, past the one-a-minute rule.
    m_ctx.db.run("UPDATE codes SET hash = '', expires = 0 WHERE kind = ? AND address = ?", {kind, address});
}

bool srv_Accounts::locked_out(const QString &email)
{
    // Reads the ten latest failures, newest first, so times.last() is the tenth newest. The
    // address is locked if those ten lie within 15 minutes and the newest is less than 15 minutes
    // old. Ten failures at minutes 0 to 9 span 9 minutes and lock the address until minute 24.
    srv_Stmt st(m_ctx.db.handle(), "SELECT at FROM login_failures WHERE address = ? ORDER BY at DESC LIMIT ?");
    st.bind(1, email).bind(2, kLoginFailures);
    QList<qint64> times;
    while (st.next())
        times.append(st.int64(0));
    if (times.size() < kLoginFailures)
        return false;
    return times.first() - times.last() <= kLoginWindow && m_ctx.now_ms() < times.first() + kLoginWindow;
}

void srv_Accounts::count_failure(const QString &email)
{
    const qint64 now = m_ctx.now_ms();
    // Clears old rows of all addresses. Two windows are kept because locked_out can need a row
    // that old: the tenth newest may lie 15 minutes before the newest, which itself may be almost
    // 15 minutes old.
    m_ctx.db.run("DELETE FROM login_failures WHERE at < ?", {now - 2 * kLoginWindow});
    m_ctx.db.run("INSERT INTO login_failures(address, at) VALUES(?, ?)", {email, now});
}

// ---- e-mail endpoints ------------------------------------------------------------

namespace {

srv_Reply bad_email()
{
    return srv_Reply::envelope(400, QStringLiteral("not an e-mail address"));
}

} // namespace

// A plain ok means that the address has an account; 402 means that it is well formed but has none.
srv_Reply srv_Accounts::check_email(srv_Request &r)
{
    const QString email = r.tail.trimmed().toLower();
    if (!is_valid_email(email))
        return bad_email();
    if (m_ctx.db.query_int("SELECT count(*) FROM users WHERE email = ?", {email}) > 0)
        return srv_Reply::ok();
    return srv_Reply::envelope(402, QStringLiteral("no account for this address"));
}

// Registration and password reset both check against the "mail" kind, so this one endpoint serves
// both.
srv_Reply srv_Accounts::send_mail_code(srv_Request &r)
{
    const QString email = r.text(QStringLiteral("email")).trimmed().toLower();
    if (!is_valid_email(email))
        return bad_email();
    if (!send_code(QStringLiteral("mail"), email, 6))
        return srv_Reply::envelope(400, QStringLiteral("a code was sent less than a minute ago"));
    return srv_Reply::ok();
}

// Does not consume the code, because register_email or forget_password has to be given the same
// one afterwards. A wrong guess here still counts towards the five.
srv_Reply srv_Accounts::verify_mail_code(srv_Request &r)
{
    const QString email = r.text(QStringLiteral("email")).trimmed().toLower();
    const QString code = r.text(QStringLiteral("code"));
    if (check_code(QStringLiteral("mail"), email, code, false) != CodeCheck::ok)
        return srv_Reply::envelope(400, QStringLiteral("wrong or expired code"));
    return srv_Reply::ok();
}

srv_Reply srv_Accounts::register_email(srv_Request &r)
{
    const QString email = r.text(QStringLiteral("email")).trimmed().toLower();
    const QString password = r.text(QStringLiteral("password"));
    const QString code = r.text(QStringLiteral("code"));
    if (!is_valid_email(email))
        return bad_email();
    if (!is_valid_password(password))
        return srv_Reply::envelope(406, QStringLiteral("the password is too weak"));
    if (m_ctx.db.query_int("SELECT count(*) FROM users WHERE email = ?", {email}) > 0)
        return srv_Reply::envelope(410, QStringLiteral("an account exists for this address"));
    // Checked last because a correct code is used up here: a weak password or a taken address is
    // reported while the code can still be used for another attempt.
    if (check_code(QStringLiteral("mail"), email, code, true) != CodeCheck::ok)
        return srv_Reply::envelope(403, QStringLiteral("wrong or expired code"));
    const QString id = create_email_account(email, password.trimmed());
    m_ctx.log(QStringLiteral("new account %1 for %2").arg(id, email));
    return session_reply(id);
}

srv_Reply srv_Accounts::email_login(srv_Request &r)
{
    const QString email = r.text(QStringLiteral("email")).trimmed().toLower();
    const QString password = r.text(QStringLiteral("password"));
    // Comes before any look at the password, so during a lock even the right one is refused. Such
    // attempts are not counted as failures, so they do not prolong the lock.
    if (locked_out(email))
        return srv_Reply::envelope(403, QStringLiteral("too many failed sign-ins; try again in 15 minutes"));
    srv_Stmt st(m_ctx.db.handle(), "SELECT id, pass FROM users WHERE email = ?");
    st.bind(1, email);
    if (!st.next()) {
        // Unknown addresses are counted as well, so the throttle works the same whether or not an
        // account exists.
        count_failure(email);
        return srv_Reply::envelope(401, QStringLiteral("no account for this address"));
    }
    const QString id = st.text(0);
    // The handlers here store the hash of the trimmed password, so that form is tried first. The
    // text as typed is tried next, for a stored hash that includes outer spaces.
    if (!verify_password(password.trimmed(), st.text(1)) && !verify_password(password, st.text(1))) {
        count_failure(email);
        return srv_Reply::envelope(403, QStringLiteral("wrong password"));
    }
    // A successful sign-in wipes the count, so it takes ten new failures to lock the address.
    m_ctx.db.run("DELETE FROM login_failures WHERE address = ?", {email});
    return session_reply(id);
}

// The mailed code takes the place of the old password. As in register_email, it is checked after
// the other conditions so that they do not use it up.
srv_Reply srv_Accounts::forget_password(srv_Request &r)
{
    const QString email = r.text(QStringLiteral("email")).trimmed().toLower();
    const QString password = r.text(QStringLiteral("password"));
    const QString code = r.text(QStringLiteral("code"));
    const QString id = m_ctx.db.query_text("SELECT id FROM users WHERE email = ?", {email});
    if (id.isEmpty())
        return srv_Reply::envelope(401, QStringLiteral("no account for this address"));
    if (!is_valid_password(password))
        return srv_Reply::envelope(406, QStringLiteral("the password is too weak"));
    if (check_code(QStringLiteral("mail"), email, code, true) != CodeCheck::ok)
        return srv_Reply::envelope(400, QStringLiteral("wrong or expired code"));
    // A reset ends every session: whoever knew the old password is out.
    m_ctx.db.run("UPDATE users SET pass = ? WHERE id = ?", {hash_password(password.trimmed()), id});
    // Has to come before session_reply: the old sessions would otherwise count towards the limit
    // and could block the new one, and deleting later would remove the new token too.
    m_ctx.db.run("DELETE FROM tokens WHERE user_id = ?", {id});
    // Lifts a lock on the address, so the new password works at once.
    m_ctx.db.run("DELETE FROM login_failures WHERE address = ?", {email});
    return session_reply(id);
}

// Being signed in is not enough; the current password is asked for as well. All other sessions of
// the user end, while the one making the request is spared by its token hash.
srv_Reply srv_Accounts::change_password(srv_Request &r)
{
    const QString current = r.text(QStringLiteral("password"));
    const QString next = r.text(QStringLiteral("new_password"));
    const QString stored = m_ctx.db.query_text("SELECT pass FROM users WHERE id = ?", {r.user_id});
    if (!verify_password(current.trimmed(), stored) && !verify_password(current, stored))
        return srv_Reply::envelope(400, QStringLiteral("wrong password"));
    if (!is_valid_password(next))
        return srv_Reply::envelope(406, QStringLiteral("the password is too weak"));
    m_ctx.db.run("UPDATE users SET pass = ? WHERE id = ?", {hash_password(next.trimmed()), r.user_id});
    m_ctx.db.run("DELETE FROM tokens WHERE user_id = ? AND hash <> ?", {r.user_id, r.token_hash});
    return srv_Reply::ok();
}

// ---- phone ---------------------------------------------------------------------

srv_Reply srv_Accounts::send_sms_code(srv_Request &r)
{
    const QString mobile = r.tail.trimmed();
    if (!is_digits(mobile, 5, 15))
        return srv_Reply::envelope(400, QStringLiteral("a mobile number is digits only"));
    if (!send_code(QStringLiteral("sms"), mobile, 4))
        return srv_Reply::envelope(400, QStringLiteral("a code was sent less than a minute ago"));
    return srv_Reply::ok();
}

// A user may bind their own number again; only a number held by another account is refused. That
// test runs before the code is used up.
srv_Reply srv_Accounts::bind_phone(srv_Request &r)
{
    const QString mobile = r.text(QStringLiteral("mobile")).trimmed();
    const QString code = r.text(QStringLiteral("code"));
    if (!is_digits(mobile, 5, 15))
        return srv_Reply::envelope(400, QStringLiteral("a mobile number is digits only"));
    const QString owner = m_ctx.db.query_text("SELECT id FROM users WHERE mobile = ?", {mobile});
    if (!owner.isEmpty() && owner != r.user_id)
        return srv_Reply::envelope(420, QStringLiteral("this number belongs to another account"));
    if (check_code(QStringLiteral("sms"), mobile, code, true) != CodeCheck::ok)
        return srv_Reply::envelope(400, QStringLiteral("wrong or expired code"));
    m_ctx.db.run("UPDATE users SET mobile = ? WHERE id = ?", {mobile, r.user_id});
    return srv_Reply::ok();
}

// ---- profile --------------------------------------------------------------------

namespace {

// The database holds only the file name. The link is built for each request from the host the
// client used, with the loopback address and configured port as fallback. Without an avatar it is
// empty.
QString avatar_url(const srv_Request &r, const srv_Context &ctx, const QString &file)
{
    if (file.isEmpty())
        return {};
    const QString host = r.host.isEmpty() ? QStringLiteral("127.0.0.1:%1").arg(ctx.config.port) : r.host;
    return QStringLiteral("https://%1/avatar/%2").arg(host, file);
}

} // namespace

srv_Reply srv_Accounts::user_info(srv_Request &r)
{
    srv_Stmt st(m_ctx.db.handle(), "SELECT name, avatar, sex, unionid_id, apple_id, email, login_type, space, "
                                   "dir_password, is_ai_tip, mobile FROM users WHERE id = ?");
    st.bind(1, r.user_id);
    if (!st.next())
        throw srv_HttpError(401, QStringLiteral("sign in first"));
    QJsonObject o{
        {QStringLiteral("_id"), r.user_id},
        {QStringLiteral("name"), st.text(0)},
        {QStringLiteral("avatar"), avatar_url(r, m_ctx, st.text(1))},
        {QStringLiteral("sex"), st.int64(2)},
        {QStringLiteral("unionid_id"), st.text(3)},
        {QStringLiteral("apple_id"), st.text(4)},
        {QStringLiteral("email"), st.text(5)},
        {QStringLiteral("login_type"), st.int64(6)},
        {QStringLiteral("size"), st.int64(7)},
        {QStringLiteral("use_size"), used_space(r.user_id)},
        {QStringLiteral("dir_password"), decrypt_secret(st.text(8))},
        {QStringLiteral("is_ai_tip"), st.int64(9)},
        {QStringLiteral("mobile"), st.text(10)},
        {QStringLiteral("ai_preset"), QJsonArray()},
    };
    return srv_Reply::ok(o);
}

// Name and avatar are both optional. The out object collects what was changed, so finding it empty
// at the end means that neither was given.
srv_Reply srv_Accounts::update_user(srv_Request &r)
{
    QJsonObject out;
    if (r.has(QStringLiteral("name"))) {
        const QString name = r.text(QStringLiteral("name")).trimmed();
        if (name.isEmpty() || name.size() > 256)
            return srv_Reply::envelope(400, QStringLiteral("a name has 1 to 256 characters"));
        m_ctx.db.run("UPDATE users SET name = ? WHERE id = ?", {name, r.user_id});
        out.insert(QStringLiteral("name"), name);
    }
    const auto files = r.files();
    if (files.contains(QStringLiteral("avatar"))) {
        const QByteArray image = files.value(QStringLiteral("avatar"));
        // The type is decided by the leading bytes, not by what the client claims. It sets the
        // file extension, from which avatar_file later derives the content type.
        const bool jpeg = image.startsWith("\xFF\xD8\xFF");
        const bool png = image.startsWith("\x89PNG\r\n\x1A\n");
        if (!jpeg && !png)
            srv_bad_request(QStringLiteral("the avatar is not a JPEG or PNG image"));
        // 8 << 20 is 8,388,608 bytes; an image of exactly that size is still accepted.
        if (image.size() > (8 << 20))
            throw srv_HttpError(413, QStringLiteral("the avatar is too big"));
        QDir().mkpath(m_ctx.path(QStringLiteral("avatars")));
        const QString file = srv_Codec::random_hex(16) + (jpeg ? QStringLiteral(".jpg") : QStringLiteral(".png"));
        QSaveFile f(m_ctx.path(QStringLiteral("avatars/") + file));
        if (!f.open(QIODevice::WriteOnly) || f.write(image) != image.size() || !f.commit())
            throw srv_DbError("cannot store the avatar");
        // The order matters: the new file is stored, then the row points to it, and only then is
        // the old file removed. A failure on the way leaves the row naming a file that has not
        // been deleted.
        const QString old = m_ctx.db.query_text("SELECT avatar FROM users WHERE id = ?", {r.user_id});
        m_ctx.db.run("UPDATE users SET avatar = ? WHERE id = ?", {file, r.user_id});
        // Without a previous avatar the name is empty, which is_plain_id refuses, so the avatars
        // directory itself is not passed to remove.
        if (is_plain_id(old, 64))
            QFile::remove(m_ctx.path(QStringLiteral("avatars/") + old));
        out.insert(QStringLiteral("avatar"), avatar_url(r, m_ctx, file));
    }
    if (out.isEmpty())
        srv_bad_request(QStringLiteral("neither \"name\" nor \"avatar\" given"));
    return srv_Reply::ok(out);
}

srv_Reply srv_Accounts::avatar_file(srv_Request &r)
{
    // The name comes straight from the path, so it is checked before it becomes part of a file
    // path. A bad name and a missing file get the same 404.
    if (!is_plain_id(r.tail, 64))
        return srv_Reply::http_error(404, QStringLiteral("no such image"));
    QFile f(m_ctx.path(QStringLiteral("avatars/") + r.tail));
    if (!f.open(QIODevice::ReadOnly))
        return srv_Reply::http_error(404, QStringLiteral("no such image"));
    return srv_Reply::bytes(r.tail.endsWith(u".png") ? "image/png" : "image/jpeg", f.readAll());
}

// Secret settings come back opened, in readable form. A key the user has never stored is absent
// from the object, not empty.
QJsonObject srv_Accounts::settings_of(const QString &user_id)
{
    QJsonObject o;
    srv_Stmt st(m_ctx.db.handle(), "SELECT key, value FROM settings WHERE user_id = ?");
    st.bind(1, user_id);
    while (st.next())
        o.insert(st.text(0), open_setting(st.text(0), st.text(1)));
    return o;
}

srv_Reply srv_Accounts::get_settings(srv_Request &r)
{
    return srv_Reply::ok(settings_of(r.user_id));
}

// Changes only the fields that are present, but replies with all stored settings. The lock
// password and is_ai_tip go to the users table, so the reply does not show them; user_info does.
srv_Reply srv_Accounts::set_settings(srv_Request &r)
{
    if (r.has(QStringLiteral("dir_password"))) {
        const QString next = r.text(QStringLiteral("dir_password")).trimmed();
        // The star lets an empty text through, which is how a lock password is removed:
        // encrypt_secret leaves it empty, and the next change then needs no old digest. The
        // removal itself still does.
        static const QRegularExpression simple(QStringLiteral("^[A-Za-z0-9]*$"));
        if (!simple.match(next).hasMatch())
            return srv_Reply::envelope(400, QStringLiteral("a lock password is letters and digits only"));
        const QString current =
            decrypt_secret(m_ctx.db.query_text("SELECT dir_password FROM users WHERE id = ?", {r.user_id}));
        // Changing a lock password needs the digest of the one it replaces.
        if (!current.isEmpty() && r.opt_text(QStringLiteral("old_dir_password_md5")).trimmed().toLower() !=
                                      srv_Codec::md5_hex(current.toUtf8()))
            return srv_Reply::envelope(405, QStringLiteral("the old lock password does not match"));
        // Stored without the "sealed:" mark, so it has to be read with decrypt_secret and not with
        // open_setting.
        m_ctx.db.run("UPDATE users SET dir_password = ? WHERE id = ?", {encrypt_secret(next), r.user_id});
    }
    if (r.has(QStringLiteral("is_ai_tip")))
        m_ctx.db.run("UPDATE users SET is_ai_tip = ? WHERE id = ?",
                     {r.opt_integer(QStringLiteral("is_ai_tip"), 0) != 0 ? 1 : 0, r.user_id});
    // Runs before the loop so that a bad number is refused before any settings row is written. The
    // parsed value is dropped; the loop stores the text as sent.
    if (r.has(QStringLiteral("readingspeed")))
        r.integer(QStringLiteral("readingspeed")); // must read as a number
    // Goes through the fixed list and not the fields of the request, so an unknown name cannot
    // become a row.
    for (const QString &key : setting_keys())
        if (r.has(key))
            m_ctx.db.run("INSERT OR REPLACE INTO settings(user_id, key, value) VALUES(?, ?, ?)",
                         {r.user_id, key, seal_setting(key, r.text(key))});
    return srv_Reply::ok(settings_of(r.user_id));
}

// ---- session --------------------------------------------------------------------

srv_Reply srv_Accounts::logout(srv_Request &r)
{
    // Ends only the session that made the request; the user's other tokens stay valid.
    m_ctx.db.run("DELETE FROM tokens WHERE hash = ?", {r.token_hash});
    return srv_Reply::ok();
}

srv_Reply srv_Accounts::cancel_account(srv_Request &r)
{
    const QString id = r.user_id;
    // These are read up front because they are needed after the users row is gone: the codes and
    // the avatar file are found through them.
    srv_Stmt st(m_ctx.db.handle(), "SELECT avatar, email, mobile FROM users WHERE id = ?");
    st.bind(1, id);
    QString avatar, email, mobile;
    if (st.next()) {
        avatar = st.text(0);
        email = st.text(1);
        mobile = st.text(2);
    }
    // Runs while the account's rows still exist, so the hook can still look them up.
    if (on_delete_account)
        on_delete_account(id);
    for (const char *sql : {"DELETE FROM tokens WHERE user_id = ?", "DELETE FROM settings WHERE user_id = ?",
                            "DELETE FROM devices WHERE user_id = ?", "DELETE FROM users WHERE id = ?"})
        m_ctx.db.run(sql, {id});
    // A code still under way to either address stops working, yet the send time stays, so deleting
    // the account does not get around the one-minute gap.
    retire_code(QStringLiteral("mail"), email);
    retire_code(QStringLiteral("sms"), mobile);
    if (is_plain_id(avatar, 64))
        QFile::remove(m_ctx.path(QStringLiteral("avatars/") + avatar));
    m_ctx.log(QStringLiteral("account %1 deleted").arg(id));
    return srv_Reply::ok();
}

// Gives whole seconds, with the fraction dropped: 90,500 ms left are reported as 90.
srv_Reply srv_Accounts::token_validity(srv_Request &r)
{
    const qint64 expires = m_ctx.db.query_int("SELECT expires FROM tokens WHERE hash = ?", {r.token_hash});
    return srv_Reply::ok(QJsonObject{{QStringLiteral("validity_period"), (expires - m_ctx.now_ms()) / 1000}});
}

srv_Reply srv_Accounts::refresh_token(srv_Request &r)
{
    // Goes around session_reply, so a device can renew its token even at the session limit. The
    // min below can only shorten the old token's life: one with 2 minutes left keeps 2 and is not
    // stretched to 10.
    const QString token = issue_token(r.user_id);
    // The old token keeps working a little while, for requests already out.
    m_ctx.db.run("UPDATE tokens SET expires = min(expires, ?) WHERE hash = ?",
                 {m_ctx.now_ms() + kRefreshGrace, r.token_hash});
    return srv_Reply::ok(QJsonObject{{QStringLiteral("token"), token}});
}

srv_Reply srv_Accounts::keep_alive(srv_Request &r)
{
    const QString device = r.tail;
    if (!is_plain_id(device, 128))
        srv_bad_request(QStringLiteral("not a device id"));
    // The device name is for the client to choose, so it is cut to 256 characters instead of being
    // refused.
    const QString name = r.query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded).left(256);
    const qint64 now = m_ctx.now_ms();
    m_ctx.db.run("INSERT OR REPLACE INTO devices(user_id, device_id, name, seen) VALUES(?, ?, ?, ?)",
                 {r.user_id, device, name, now});
    // A device counts as online while its keep-alives keep coming (with a
    // minute to spare).
    const qint64 online = m_ctx.db.query_int("SELECT count(*) FROM devices WHERE user_id = ? AND seen >= ?",
                                             {r.user_id, now - qint64(m_ctx.config.alive_ms) - 60000});
    return srv_Reply::ok(
        QJsonObject{{QStringLiteral("count"), online}, {QStringLiteral("time"), m_ctx.config.alive_ms}});
}

srv_Reply srv_Accounts::notices(srv_Request &r)
{
    // Notices are whatever the operator put into notices.json (an array of
    // notice objects); none by default.
    QFile f(m_ctx.path(QStringLiteral("notices.json")));
    QJsonArray list;
    // The file is read on each request, so an edit shows without a restart. If it is missing, is
    // not valid JSON or holds something other than an array, the list stays empty and the reply is
    // still ok.
    if (f.open(QIODevice::ReadOnly)) {
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
        if (doc.isArray())
            list = doc.array();
    }
    return srv_Reply::ok(list);
}
