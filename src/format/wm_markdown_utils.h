#pragma once

#include <QFont>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <iterator>

// Paragraph ids for a whole text: random (version 4) GUIDs in the
// upper-case form of wm_GUID, drawn from a generator seeded once by the
// system, which avoids a system call per line (measured: a tenth of a large
// parse). Not thread safe: one per parser or renderer.
class wm_ParaGuidSource
{
public:
    wm_ParaGuidSource();
    QString next();
    // The next id written as its kLength characters at out, for a caller
    // that only builds a longer id from it (no string of its own).
    static constexpr qsizetype kLength = 36;
    void next_into(char16_t *out);

private:
    // xoshiro256** state: a large sheet asks for one id per line, and this
    // generator draws 128 bits in a few instructions where the library's
    // Mersenne twister refills a large state block.
    quint64 m_state[4];
    // Kept in line: called out of line, the call was a third of its cost.
    Q_ALWAYS_INLINE quint64 draw();
};

// Stateless readers and writers of the sheet text format that several parts
// need one line at a time: line classifiers, pipe-table classifiers, the
// footnote codec, the standard-link rewrite and an italic-font cache. Base of
// the renderer and of the structure parser.
class wm_MarkdownUtils
{
public:
    wm_MarkdownUtils() = default;
    virtual ~wm_MarkdownUtils() = default;

    // Trimming and numbers. chars is the set of characters to trim; max_count
    // <= 0 means no limit. trimmed_count is left alone when the string is empty
    // or all of it is trimmable (the result is then "").
    static QString string_by_trimming_leading_characters_inset(QStringView chars, qint64 max_count,
                                                               const QString &src, qint64 *trimmed_count);
    static bool is_integer_text(QStringView text);

    // Line classifiers; a line may come with or without its newline.
    static bool is_separaor(QStringView line);
    static qint64 is_unorder_list(QStringView line);
    static qint64 is_ordered_list(QStringView line);
    static QString ordered_list_text(const QString &line);
    static QString unorder_list_text(const QString &line);
    static QString heading_text(const QString &line);

    // The end of the run of underscores at position at of a line when the
    // run stands between two letters or digits, else at: such underscores
    // neither open nor close emphasis (as CommonMark reads them), so that
    // "file_name" typed stays a word in the editor and in every writer.
    static qint64 underscores_inside_word(QStringView line, qint64 at);

    // Whether a web address run of the dialect that ends at position end
    // of text ended at a pair ("__", "**", "++", "~~", "::"), which then
    // reads as a mark: escaping it would put the backslash inside the
    // address, so such an address has to be written as text.
    static bool url_ends_at_pair(QStringView text, qsizetype end);
    // An escaped address as text: the colon of its "://" escaped, so that no
    // address run starts there.
    static QString address_as_text(QString escaped);

    // Plain Markdown pipe tables (pasted or imported).
    static bool contains_unescaped_pipe(QStringView text);
    static bool is_table_header_separator(const QString &line);
    static QStringList split_markdown_row(const QString &line);
    static bool is_table_header(const QString &line, const QString &next_line_text, qint64 *col_count,
                                QStringList *header_texts);
    static bool is_table_row(const QString &line, QStringList *col_texts);

    // Footnote codec.
    static QString footnote_magic();
    static QString encode_footnote_text(const QString &text);
    static QString footnote_flag_with_text(const QString &text);
    static QString decode_footnote_text(const QString &body, bool *found_magic = nullptr);

    // The kinds of object flag, each written "![kind:…]": image, link,
    // footnote, table, AI request, AI answer, in this order. Text spelling
    // one of these openings is read as that object: whatever brings outside
    // text into a sheet, or reads a sheet's flags, asks here.
    static constexpr QStringView kFlagKinds[] = {u"img", u"lnk", u"fnt", u"tbl", u"ait", u"aic"};
    static constexpr int kFlagKindCount = int(std::size(kFlagKinds));
    // The index in kFlagKinds of the flag opening "![kind:" at i of text,
    // or -1 when none opens there.
    static int flag_kind_at(QStringView text, qsizetype i)
    {
        if (i < 0 || i + 6 > text.size() || text[i] != u'!' || text[i + 1] != u'[' || text[i + 5] != u':')
            return -1;
        // (Three characters compared in place: a library compare per kind
        // was a call each, for every flag a parse reads.)
        const QChar *kind = text.data() + i + 2;
        for (int k = 0; k < kFlagKindCount; ++k)
            if (kind[0] == kFlagKinds[k][0] && kind[1] == kFlagKinds[k][1] && kind[2] == kFlagKinds[k][2])
                return k;
        return -1;
    }

    // What stands for the "[" of a flag opening in outside text, so that the
    // text shows every character it had: an escape where escapes are read;
    // in a code span, which knows none, the span ends before the escaped "["
    // and goes on after it; in a code line, which shows a backslash, an
    // invisible joiner after the "!".
    static constexpr QStringView kEscapedFlagBracket = u"\\[";
    static constexpr QStringView kCodeSpanFlagBracket = u"`\\[`";
    static constexpr QStringView kJoinedFlagBracket = u"\u200D[";
    // Outside text (an imported file, an AI answer, a pasted page) as a
    // sheet may hold it. Text that spells one of the flag openings
    // ("![lnk:…" and the like) would become that object: a link to any
    // address at all, a picture of another sheet, a table of any size. The
    // invisible characters of t from position from on go first, by the
    // cleaning every downloaded sheet gets, and only then is the "[" of each
    // opening replaced by bracket (an empty bracket leaves the "!" out
    // instead). In the other order "!", U+200B, "[lnk:" came in as text and
    // turned into a live link wherever the text was cleaned later.
    static void clean_and_defuse_flags(QString *t, qsizetype from, QStringView bracket);
    static QString cleaned_defused_flags(QString t, QStringView bracket = kEscapedFlagBracket)
    {
        clean_and_defuse_flags(&t, 0, bracket);
        return t;
    }

    // Whether text holds "](": proc_link gives back any other text as it is.
    static bool may_hold_link(QStringView text);
    // Rewrites every standard link "[text](url "title")" into a link flag.
    static QString proc_link(const QString &text);

    // An italic font of the family and size; when the family has no italic
    // face the font asks for an oblique style, which the font engine draws
    // as a sheared upright face. Cached per instance.
    QFont create_italic_font_with_fontname(const QString &family, double size);

    // A font of the family at size (points, one point drawn as one
    // device-independent pixel, as the layout measures everything).
    static QFont font_with_family(const QString &family, double size, bool bold, bool italic);
    // Whether the family has a real face of that kind (not a synthesised one).
    static bool family_has_face(const QString &family, bool bold, bool italic);

private:
    static void defuse_flags(QString *t, qsizetype from, QStringView bracket);

    QHash<QString, QFont> m_italic_font_size;
};
