#pragma once

#include <QStringView>

// Where a link's address leads, read as a browser reads it: blanks and
// control characters before the scheme, and tabs and line breaks anywhere in
// it, are dropped ("java\tscript:" is "javascript:"), and an address with no
// scheme before its first ":" (a "%6A…" spelling one included) is relative.
//
// The one list of where links may lead, for what goes out and what comes in:
// - an exported page or document may link to web, mail, in-page and
//   relative addresses (a sheet's own links are the user's);
// - a link that comes in (an imported file, a pasted page or answer) keeps
//   only web, mail and in-page addresses: a relative one leads wherever the
//   file lay when it was written, and reads from the user's disk once the
//   sheet is exported beside other files, so it stays text.
// Anything else ("javascript:", "file:", "data:", "smb:", "ssh:", …) links
// nowhere.
//
// The one rule for where a picture named by text that comes in may be read
// from is here too (picture_may_come_in). Any thread may ask.
class wm_LinkAddress
{
public:
    enum class Kind {
        Web,      // http or https
        Mail,     // mailto
        InPage,   // "#…"
        Relative, // no scheme
        Other     // any other scheme
    };

    static Kind kind(QStringView url);
    // What an export may write as a link.
    static bool may_go_out(QStringView url) { return kind(url) != Kind::Other; }
    // What a link coming in may keep.
    static bool may_come_in(QStringView url)
    {
        const Kind k = kind(url);
        return k == Kind::Web || k == Kind::Mail || k == Kind::InPage;
    }
    // Whether a picture that text from elsewhere names (a pasted or dropped
    // page or Markdown text, an AI answer) may be brought in from where it
    // names: from the web only, and there from public addresses alone
    // (wm_WebImageFetch checks them). A path or a "file:" address is never
    // read: such a text has no folder of its own, and a page could otherwise
    // copy any picture the user can read into the library, which is synced
    // and published. An imported file may also name pictures in its own
    // folder (wm_Import::store_local_image); a picture file the user pastes
    // or drops is the user's own choice and no text's.
    static bool picture_may_come_in(QStringView src) { return kind(src) == Kind::Web; }
};
