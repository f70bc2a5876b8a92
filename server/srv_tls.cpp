/*
 * Makes, checks and loads the certificates the HTTPS server shows. ensure_own_certificate reads
 * the PEM files of the data folder and renews as little as it can: everything through make_all
 * when the CA will not do, otherwise at most the server's pair through issue_server_cert. load
 * turns a certificate and key file into a Qt configuration, whether they were made here or
 * supplied. Keys and certificates are held in unique_ptrs, and a null one means failure.
 */
#include "srv_tls.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslKey>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

const char *kCa = "ca.pem";
const char *kCaKey = "ca-key.pem";
const char *kCert = "server.pem";
const char *kKey = "server-key.pem";

Key new_key()
{
    return Key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
}

// The context names both certificates because "hash" is computed from cert's public key and
// "keyid" is copied from the issuer. So the public key must be set before this call, and the
// issuer must already carry its own identifier.
bool add_ext(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    // X509_add_ext stores a copy, so this one is freed whether or not it worked.
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for key, signed by issuer_key (self-signed when issuer is null).
Cert make_cert(EVP_PKEY *key, const char *common_name, int days, X509 *issuer, EVP_PKEY *issuer_key, bool ca)
{
    Cert cert(X509_new(), &X509_free);
    if (!cert)
        return Cert(nullptr, &X509_free);
    // Versions count from 0: 2 means X.509 v3, which extensions need.
    X509_set_version(cert.get(), 2);
    // Random, so that certificates reissued by the same CA under the same name differ in their
    // serial.
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7f; // positive
    BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Valid from an hour ago, so a client whose clock runs a little behind accepts it. The end
    // lies days * 86400 seconds ahead: 71280000 for 825 days.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), long(days) * 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Lumra stand-in"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(common_name), -1,
                               -1, 0);
    // Without an issuer the certificate is its own signer. The subject must be complete by now,
    // since it is copied as the issuer name.
    X509 *signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    bool ok = add_ext(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (ca) {
        // pathlen:0 lets this CA sign end certificates but no further CA.
        ok = ok && add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
             add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok = ok && add_ext(cert.get(), signer, NID_authority_key_identifier, "keyid:always") &&
             add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
             add_ext(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
             add_ext(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
             add_ext(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
    }
    // Signing comes last because the signature covers everything set above; a failed extension
    // skips it and gives null.
    if (!ok || X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) <= 0)
        return Cert(nullptr, &X509_free);
    return cert;
}

// data points into memory the BIO owns; QByteArray copies it before the BIO is freed.
QByteArray pem_of(X509 *cert)
{
    Bio bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_X509(bio.get(), cert);
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, n);
}

// The key is written without a passphrase, so it must be stored with write_file's secret flag.
QByteArray pem_of(EVP_PKEY *key)
{
    Bio bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, n);
}

// QSaveFile writes a temporary file and renames it on commit, so a failed write leaves the old
// file whole. For a secret the rights are narrowed before the first byte is written.
bool write_file(const QString &path, const QByteArray &bytes, bool secret)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (secret)
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return f.write(bytes) == bytes.size() && f.commit();
}

// Null when the file is missing or holds no PEM certificate. Only the first one is read, which in
// server.pem is the server's own. The BIO reads pem in place, so pem must outlive it.
Cert read_cert(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Cert(nullptr, &X509_free);
    const QByteArray pem = f.readAll();
    Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), &BIO_free);
    return Cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), &X509_free);
}

Key read_key(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Key(nullptr, &EVP_PKEY_free);
    const QByteArray pem = f.readAll();
    Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), &BIO_free);
    return Key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
}

// Still valid for at least a day.
bool fresh(X509 *cert)
{
    time_t tomorrow = time(nullptr) + 86400;
    // X509_cmp_time gives 1 for later, -1 for earlier or equal and 0 on error, so an unreadable
    // date counts as not fresh. A certificate with 20 hours left is not fresh either.
    return cert && X509_cmp_time(X509_get0_notAfter(cert), &tomorrow) > 0;
}

bool issue_server_cert(const QDir &dir, X509 *ca, EVP_PKEY *ca_key, QString *error)
{
    Key key = new_key();
    Cert cert = key ? make_cert(key.get(), "localhost", 825, ca, ca_key, false) : Cert(nullptr, &X509_free);
    if (!cert) {
        *error = QStringLiteral("cannot make the server certificate");
        return false;
    }
    // The CA follows the server's certificate, the order in which load hands over the chain. If
    // only the key gets written, the pair no longer matches and ensure_own_certificate issues a
    // new one next time.
    if (!write_file(dir.filePath(QLatin1String(kKey)), pem_of(key.get()), true) ||
        !write_file(dir.filePath(QLatin1String(kCert)), pem_of(cert.get()) + pem_of(ca), false)) {
        *error = QStringLiteral("cannot write the server certificate into %1").arg(dir.path());
        return false;
    }
    return true;
}

// A new CA needs a new server certificate too, as the old one was signed by the CA being replaced.
// Clients must then read ca.pem again.
bool make_all(const QDir &dir, QString *error)
{
    Key ca_key = new_key();
    Cert ca = ca_key ? make_cert(ca_key.get(), "Lumra stand-in CA", 3650, nullptr, nullptr, true)
                     : Cert(nullptr, &X509_free);
    if (!ca) {
        *error = QStringLiteral("cannot make the CA certificate");
        return false;
    }
    if (!write_file(dir.filePath(QLatin1String(kCaKey)), pem_of(ca_key.get()), true) ||
        !write_file(dir.filePath(QLatin1String(kCa)), pem_of(ca.get()), false)) {
        *error = QStringLiteral("cannot write the CA into %1").arg(dir.path());
        return false;
    }
    return issue_server_cert(dir, ca.get(), ca_key.get(), error);
}

} // namespace

QString srv_Tls::ca_file(const QString &data_dir)
{
    return QDir(data_dir).filePath(QLatin1String(kCa));
}

bool srv_Tls::ensure_own_certificate(const QString &data_dir, QString *cert_path, QString *key_path, QString *error)
{
    const QDir dir(data_dir);
    *cert_path = dir.filePath(QLatin1String(kCert));
    *key_path = dir.filePath(QLatin1String(kKey));
    Cert ca = read_cert(dir.filePath(QLatin1String(kCa)));
    Key ca_key = read_key(dir.filePath(QLatin1String(kCaKey)));
    if (!ca || !ca_key || !fresh(ca.get()) || X509_check_private_key(ca.get(), ca_key.get()) != 1)
        return make_all(dir, error);
    Cert cert = read_cert(*cert_path);
    Key key = read_key(*key_path);
    // X509_check_issued compares names and key identifiers. Each CA made here has the same name,
    // so the identifier is what gives away a certificate left from an earlier CA.
    if (cert && key && fresh(cert.get()) && X509_check_private_key(cert.get(), key.get()) == 1 &&
        X509_check_issued(ca.get(), cert.get()) == X509_V_OK)
        return true;
    return issue_server_cert(dir, ca.get(), ca_key.get(), error);
}

// Makes a new set on each call, over any files already there.
bool srv_Tls::make_identity(const QString &folder, QString *error)
{
    QDir().mkpath(folder);
    return make_all(QDir(folder), error);
}

std::optional<QSslConfiguration> srv_Tls::load(const QString &cert_path, const QString &key_path, QString *error)
{
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(cert_path, QSsl::Pem);
    if (chain.isEmpty()) {
        *error = QStringLiteral("no certificate in %1").arg(cert_path);
        return std::nullopt;
    }
    QFile kf(key_path);
    if (!kf.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(key_path);
        return std::nullopt;
    }
    const QByteArray pem = kf.readAll();
    QSslKey key;
    // QSslKey must be told the algorithm and is null when it does not fit, so they are tried in
    // turn; keys made here are EC and match first.
    for (QSsl::KeyAlgorithm alg : {QSsl::Ec, QSsl::Rsa, QSsl::Dsa}) {
        key = QSslKey(pem, alg, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            break;
    }
    if (key.isNull()) {
        *error = QStringLiteral("no private key in %1").arg(key_path);
        return std::nullopt;
    }
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificateChain(chain);
    conf.setPrivateKey(key);
    conf.setProtocol(QSsl::TlsV1_2OrLater);
    conf.setPeerVerifyMode(QSslSocket::VerifyNone); // clients carry no certificates
    return conf;
}
