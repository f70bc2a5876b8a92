#pragma once

#include <QSslConfiguration>
#include <QString>

#include <optional>

// The stand-in's TLS identity. Without a certificate of the user's own, the
// server makes a small private CA ("ca.pem", whose key stays beside it as
// "ca-key.pem") and a certificate for 127.0.0.1, ::1 and localhost signed by it
// ("server.pem", "server-key.pem") in its data folder, once; clients trust
// exactly that CA through LUMRA_SERVER_CA. Keys are P-256, which makes the
// first start take milliseconds rather than the seconds of RSA generation.
class srv_Tls
{
  public:
    static QString ca_file(const QString &data_dir);

    // Makes the CA and the server certificate when either is missing or the
    // server certificate has expired (a new one from the same CA when the CA
    // is still good). Answers the server certificate and key paths.
    static bool ensure_own_certificate(const QString &data_dir, QString *cert_path, QString *key_path,
                                       QString *error);

    // A server-side configuration for the PEM certificate (the first
    // certificate of the file; the rest form its chain) and key.
    static std::optional<QSslConfiguration> load(const QString &cert_path, const QString &key_path,
                                                 QString *error);

    // Makes a CA and a server certificate signed by it into folder (for
    // tests that need a second, untrusted identity).
    static bool make_identity(const QString &folder, QString *error);
};
