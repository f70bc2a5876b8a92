#pragma once

#include <QString>

// Base64, gzip and cleaning helpers of the sheet format (table text,
// flag fields). Class methods only.
class wm_TextCodec
{
public:
    // UTF-8 text of strictly decoded Base64; "" for invalid Base64 or bytes
    // that are not UTF-8.
    static QString base64_decode(const QString &text);
    // Base64 (standard alphabet, no line breaks) of the UTF-8 bytes.
    static QString base64_encode(const QString &text);
    // Base64 of the gzip stream (default level) of the UTF-8 bytes.
    static QString gzip_base64(const QString &text);
    // Blanks read as "+", Base64 decoded ignoring foreign characters, then
    // inflated when the bytes are gzip data; "" otherwise.
    static QString gunzip_base64(const QString &text);
    // Removes control (Cc) and format (Cf) characters except white space,
    // line breaks, U+200C and U+200D; removes U+FFFC.
    static QString remove_zero_width_char(const QString &text);
};
