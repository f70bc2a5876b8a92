#pragma once

#include <QByteArray>

// PBKDF2 with HMAC-SHA1 (RFC 8018): length bytes of key from password and
// salt in the given number of rounds. It is the derivation the library's
// cipher makes from the passphrase before its first page is read; made here
// with the hash's own contexts, kept from round to round, it takes about a
// third of the time the crypto library's general derivation takes (whose
// every round goes through its provider layers): the difference is time
// before a start's first frame.
QByteArray wm_pbkdf2_hmac_sha1(const QByteArray &password, const QByteArray &salt, int rounds, int length);
