#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The encodings the stand-in reads and writes on the wire: strict Base64,
// gzip with a size cap, and the sheet content container (Base64 of a zip
// whose one AES-encrypted entry "content" holds the Base64 of the gzip of the
// sheet's UTF-8 text, under a password derived from the user id).
class srv_Codec
{
  public:
    // Base64 of the standard alphabet; blanks (a "+" that went through form
    // decoding) are read as "+". nullopt for any other character or a length
    // that cannot be Base64.
    static std::optional<QByteArray> base64(const QString &text);
    static bool is_base64_text(QStringView text);

    static QByteArray gzip(const QByteArray &data);
    // nullopt when data is not one whole gzip stream; too_big is set (and
    // nullopt answered) when it inflates to more than cap bytes.
    static std::optional<QByteArray> gunzip(const QByteArray &data, qint64 cap, bool *too_big);

    // Strict UTF-8; nullopt for invalid sequences.
    static std::optional<QString> utf8(const QByteArray &bytes);

    static QString md5_hex(const QByteArray &bytes);
    static QString sha256_hex(const QByteArray &bytes);

    // 64 hexadecimal characters: MD5(MD5(id)) followed by MD5(id).
    static QString content_password(const QString &user_id);

    struct Opened
    {
        bool ok = false;
        bool too_big = false;
        QString text;
        QString reason; // why it could not be opened
    };
    // Opens a container text with the user's password; texts over
    // max_text UTF-8 bytes answer too_big.
    static Opened open_container(const QString &zip_content, const QString &user_id, qint64 max_text);

    // The container of text for user_id; "" when the archive cannot be written.
    static QString make_container(const QString &text, const QString &user_id);

    // The first-version content form: Base64 of the gzip of the UTF-8 text.
    static QString gzip_base64(const QString &text);

    // Random bytes from the system's generator, as lower-case hex.
    static QString random_hex(int bytes);
};
