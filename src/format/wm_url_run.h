#pragma once

#include <QStringView>

// Where a bare address typed in running text ends. The run goes on to a
// space or a bracket, but the sentence's own punctuation after it is not part
// of the address: "see https://example.com." links "https://example.com".
namespace wm_url_run {

inline bool is_trailing_punctuation(QChar c)
{
    switch (c.unicode()) {
    case '.': case ',': case ';': case ':': case '!': case '?': case '\'': case '"':
    case 0x3001: case 0x3002: case 0xFF01: case 0xFF0C: case 0xFF1A: case 0xFF1B: case 0xFF1F:
        return true;
    default:
        return false;
    }
}

// The end of the address run [start, end) of line, its trailing
// punctuation left out.
inline qint64 end_of(QStringView line, qint64 start, qint64 end)
{
    while (end > start && is_trailing_punctuation(line[end - 1]))
        --end;
    return end;
}

// Whether c may stand in the local part of a bare e-mail address besides
// letters and digits. (A table look-up: both readers ask it for every
// character before an "@", where a search of the set was a library call.)
inline bool is_email_local(QChar c)
{
    static constexpr auto kLocal = [] {
        struct Set
        {
            bool has[128] = {};
        } set;
        for (const char *p = ".!#$%&+-/=?^_`{|}~"; *p; ++p)
            set.has[static_cast<unsigned char>(*p)] = true;
        return set;
    }();
    return c.unicode() < 128 && kLocal.has[c.unicode()];
}

} // namespace wm_url_run
