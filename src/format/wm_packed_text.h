#pragma once

#include "platform/wm_attributed_string.h"

#include <functional>
#include <memory>
#include <vector>

class wm_ParaIdTable;
class wm_TextStorage;

// Displayed text kept for later, as an undo step keeps what its edit took
// away. A short text is kept as it is. A long one is packed as it is read,
// piece by piece: its characters, its runs as a length, an attribute set
// without the para id (the few sets a text uses, kept once each) and the
// para id as a number in a table of its own (16 bytes of GUID and a kind,
// as the storage keeps them). Taken whole, a million short paragraphs held
// an attribute set and an id string each, some 280 bytes a paragraph; the
// packed form keeps about 30. unpacked() gives back the very text read
// (characters, runs, attributes, ids), built anew each time it is asked.
// Copies share what they hold: an undo step's closure may be copied freely.
class wm_PackedText
{
public:
    wm_PackedText() = default;
    // The text kept as it is.
    wm_PackedText(wm_AttributedString whole); // NOLINT: a short text converts as it is

    // A text of length characters packed as it is read: piece(range) gives
    // the text's characters in range, asked in order, at most piece_chars
    // at a time, so the text is never whole.
    static wm_PackedText read(qsizetype length, qsizetype piece_chars,
                              const std::function<wm_AttributedString(wm_Range)> &piece);
    // text packed (read through in pieces as above).
    static wm_PackedText packed(const wm_AttributedString &text, qsizetype piece_chars);
    // The storage's text in range packed as the storage reads it out (see
    // wm_TextStorage::read_runs): no attribute set or id string is made
    // for each paragraph, as reading it in pieces made them.
    static wm_PackedText of_storage(const wm_TextStorage &storage, wm_Range range);

    // The characters of range (clamped to the text), kept as this text is:
    // a packed text's part shares its attribute sets and ids.
    wm_PackedText mid(wm_Range range) const;

    qsizetype length() const { return string().size(); }
    bool is_empty() const { return length() == 0; }
    bool is_packed() const { return m_packed != nullptr; }
    // The characters alone, without unpacking.
    const QString &string() const;
    // The attributes of the first character (none for an empty text).
    wm_Attributes first_attributes() const;
    // The text as it was read (or a part of it, as it was).
    wm_AttributedString unpacked() const;
    // Whether the paragraph break between two characters may part the text
    // (their attributes, without the para id): false keeps their paragraphs
    // in one part (a table's cell paragraphs, rendered from one flag).
    using MayPart = std::function<bool(const wm_Attributes &before, const wm_Attributes &after)>;
    // The text unpacked a part at a time, in order, each part handed to
    // take and let go before the next is made: a part ends with a paragraph
    // break where may_part allows, once it holds max_chars characters or
    // max_paragraphs paragraph breaks; the last part ends where the text
    // does (a text kept as it is, being short, is one part). A text given
    // back whole unpacked every paragraph's attribute set
    // and id string at once, some 280 bytes a paragraph.
    void unpack_in_parts(qsizetype max_chars, qsizetype max_paragraphs, const MayPart &may_part,
                         const std::function<void(wm_AttributedString part)> &take) const;
    // The same parts, one asked for at a time: a caller that writes them
    // back across turns of the event loop keeps this between them (copies
    // share where they are).
    class Parts
    {
    public:
        Parts(const wm_PackedText &text, qsizetype max_chars, qsizetype max_paragraphs, MayPart may_part);
        // The next part; false once the last was handed out.
        bool next(wm_AttributedString *part);
        // Whether the last part was handed out.
        bool at_end() const;

    private:
        struct State;
        std::shared_ptr<State> m_state;
    };

    // The packed form (named here for the packer that fills it).
    struct Packed;
    struct Tables;

private:
    wm_AttributedString m_whole;
    std::shared_ptr<const Packed> m_packed; // copies share it

};
