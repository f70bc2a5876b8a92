#include "format/wm_link_address.h"

#include <iterator>

namespace {

bool is_scheme_char(QChar c, bool first)
{
    const char16_t u = c.unicode();
    const bool alpha = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
    if (first)
        return alpha;
    return alpha || (u >= '0' && u <= '9') || u == '+' || u == '-' || u == '.';
}

} // namespace

wm_LinkAddress::Kind wm_LinkAddress::kind(QStringView url)
{
    // Most addresses start "https://" or "http://": read in place (an export
    // asks for every link of a sheet).
    auto starts = [&](const char *w) {
        qsizetype k = 0;
        for (; w[k]; ++k)
            if (k >= url.size() || url[k].unicode() != char16_t(w[k]))
                return false;
        return true;
    };
    if (starts("https://") || starts("http://"))
        return Kind::Web;
    // Browsers drop tabs and line breaks anywhere in an address and leading
    // controls and blanks, so the scheme is read as they read it (skipping
    // those characters in place: most addresses hold none).
    auto dropped = [](QChar c) {
        return c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
    };
    qsizetype b = 0;
    while (b < url.size() && url[b].unicode() <= 0x20)
        ++b;
    if (b < url.size() && url[b] == QLatin1Char('#'))
        return Kind::InPage;
    char16_t scheme[8];
    qsizetype n = 0, i = b;
    for (; i < url.size(); ++i) {
        const QChar c = url[i];
        if (dropped(c))
            continue;
        if (!is_scheme_char(c, n == 0))
            break;
        // (Scheme characters are ASCII: lower case by one bit, compared
        // below in place.)
        const char16_t u = c.unicode();
        if (n < qsizetype(std::size(scheme)))
            scheme[n] = u >= 'A' && u <= 'Z' ? char16_t(u + 32) : u;
        ++n;
    }
    if (n == 0 || i >= url.size() || url[i] != QLatin1Char(':'))
        return Kind::Relative;
    if (n > qsizetype(std::size(scheme)))
        return Kind::Other;
    auto is = [&](const char16_t *word) {
        qsizetype k = 0;
        while (k < n && word[k] && word[k] == scheme[k])
            ++k;
        return k == n && !word[k];
    };
    if (is(u"http") || is(u"https"))
        return Kind::Web;
    if (is(u"mailto"))
        return Kind::Mail;
    return Kind::Other;
}
