// The line renderer's exact output, run by run, for generated sheets, hostile
// text and the sample sheets, pinned by digests taken from the renderer
// before its speed work (those with code or ordered lists retaken when code
// moved to the desktop's fixed-width font where the settings' code font is
// not fixed-width). Every run's range, its text and every attribute's
// key and value (objects, fonts, colours and paragraph styles by what defines
// them) must stay as they were; a failure names the input and entry point,
// and LUMRA_RENDERER_DUMP_DIR=<folder> writes the readable dumps to compare
// against those of an older build.
#include "fake_attachment_factory.h"
#include "format/wm_table.h"
#include "store/wm_string_utils.h"

#include "format_test_util.h"
#include "sample_sheets.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <map>

namespace {

// Both the generated inputs and the fake factory in the test use this key, so the two must stay
// the same. Changing it alters every input that holds an image flag and, with it, that input's
// digests.
const QString kImageKey = QStringLiteral("fedcba9876543210fedcba9876543210.jpg");

QString b64(const QString &s) { return wm_StringUtils::base64_encode(s); }

// Fills a real wm_Table and wraps its own text form in a flag, so the inputs follow whatever
// encoding get_table_text() uses. The first row sets the column count, so no later row may be
// longer. rows.value(0) gives an empty list when there are no rows, where rows[0] would be out of
// range.
QString table_flag(const QList<QStringList> &rows, bool row_header, bool col_header)
{
    // The size is set before the cells so that each set_cell() below addresses a cell that already
    // exists.
    wm_Table t;
    t.set_size(rows.size(), rows.value(0).size());
    for (qsizetype r = 0; r < rows.size(); ++r)
        for (qsizetype c = 0; c < rows[r].size(); ++c)
            t.set_cell(r, c, rows[r][c]);
    t.set_has_row_header(row_header);
    t.set_has_col_header(col_header);
    return QStringLiteral("![tbl:") + t.get_table_text() + u']';
}

// Mixed sheet text of the kind people write: every paragraph kind, inline
// runs, addresses and object flags, one paragraph per line.
QString mixed_sheet(QRandomGenerator &rng, int paragraphs)
{
    // The number and order of these words are part of the pinned input: an added word changes the
    // bound of the draw below and so the text of every mixed sheet.
    static const QStringList words = {"ink", "page", "draft", "river", "stone", "cloud", "north", "lamp",
                                      "\u4e2d\u6587", "na\u00efve", "x", "2026"};
    // Each call advances the generator shared with the caller, so an extra or dropped call shifts
    // all the text that follows, not just one word.
    auto word = [&] { return words[rng.bounded(qsizetype(words.size()))]; };
    // Joins n pieces with single spaces. Of 16 equally likely draws, 0 to 11 give a marked, linked
    // or escaped piece and 12 to 15 a bare word, so about a quarter of the pieces are plain.
    auto sentence = [&](int n) {
        QString s;
        for (int i = 0; i < n; ++i) {
            if (i)
                s += u' ';
            switch (rng.bounded(16)) {
            case 0: s += QStringLiteral("**%1 %2**").arg(word(), word()); break;
            case 1: s += QStringLiteral("_%1_").arg(word()); break;
            case 2: s += QStringLiteral("`%1[i]`").arg(word()); break;
            case 3: s += QStringLiteral("~~%1~~").arg(word()); break;
            case 4: s += QStringLiteral("::%1::").arg(word()); break;
            case 5: s += QStringLiteral("++%1++").arg(word()); break;
            case 6: s += QStringLiteral("http://site.test/%1_%2?q=1").arg(word(), word()); break;
            case 7: s += QStringLiteral("%1.%2@mail.test").arg(word(), word()); break;
            // The three fields are encoded apart and joined by '?', so a '?' in the source text
            // could not be taken for a separator. The middle field is fixed; the outer two vary.
            case 8: s += QStringLiteral("![lnk:%1?%2?%3]").arg(b64(word()), b64("https://a.test"), b64(word())); break;
            case 9: s += QStringLiteral("![fnt:%1]").arg(wm_MarkdownUtils::encode_footnote_text(word())); break;
            // The C++ literal yields a single backslash before the star, so this is an escaped
            // star with no partner to close it.
            case 10: s += QStringLiteral("\\*%1").arg(word()); break;
            case 11: s += QStringLiteral("*__%1__*").arg(word()); break;
            default: s += word(); break;
            }
        }
        return s;
    };
    QString out;
    // Draws 11 to 13 fall to the default, a plain paragraph of 5 to 29 pieces, since the upper
    // bound of bounded() is exclusive. The same holds for the list numbers, 1 to 119, and the
    // image sizes, 1 to 899.
    for (int p = 0; p < paragraphs; ++p) {
        switch (rng.bounded(14)) {
        case 0: out += QStringLiteral("# ") + sentence(3); break;
        case 1: out += QStringLiteral("### ") + sentence(4); break;
        case 2: out += QStringLiteral("- ") + sentence(7); break;
        case 3: out += QStringLiteral("\t\t* ") + sentence(5); break;
        case 4: out += QStringLiteral("%1. ").arg(rng.bounded(1, 120)) + sentence(6); break;
        case 5: out += QStringLiteral("> ") + sentence(10); break;
        // The bold marks and the "//" sit inside a code line on purpose, to pin how inline markup
        // is treated there.
        case 6: out += QStringLiteral("`` let y = %1; // **kept**").arg(rng.bounded(50)); break;
        case 7: out += QStringLiteral("%% ") + sentence(4); break;
        case 8: out += QStringLiteral("![img:%1?pic.jpg?%2x%3?medium]").arg(kImageKey).arg(rng.bounded(1, 900)).arg(rng.bounded(1, 900)); break;
        // Adds nothing here, so only the line break below is written and the sheet gets an empty
        // paragraph.
        case 9: break;
        case 10: out += QStringLiteral("***"); break;
        default: out += sentence(int(rng.bounded(5, 30))); break;
        }
        // Follows the last paragraph too, so a mixed sheet always ends in a line break.
        out += u'\n';
    }
    return out;
}

// Fragments that open, close, cross and break every kind of run and flag,
// so that random strings of them leave runs unclosed and flags malformed.
QString hostile_soup(QRandomGenerator &rng, int pieces)
{
    static const QStringList parts = {
        "**", "__", "*", "_", "++", "~~", "::", "`", "``", "\\", "\\`", "\\![", "![", "]", "?", "text", " ",
        "\t", "\u00e9", "\U0001F600", QString(QChar(0xD800)), QString(QChar(0xDFFF)), QString(QChar(0xFFFC)),
        "ftp://u.v/w_x", "://", "a@b", "q@r.s.", "@@", ".", "-", "(", ")", "{", ">", "\uFF08", "![img:",
        "![img:" + kImageKey + "?n.jpg?0x0?s]", "![img:" + kImageKey + "]", "![img:../etc/passwd?a?1x1]",
        "![lnk:" + b64("t") + "?" + b64("https://u.v") + "?]", "![lnk:***?]", "![lnk:" + b64("a") + "?\u00e9]",
        "![fnt:" + wm_MarkdownUtils::encode_footnote_text("deep *x*") + "]", "![fnt:@@]", "![fnt:]",
        "![tbl:bm9wZQ==]", "![ait:k?c]", "![aic:]", "![xyz:a]"};
    // Pieces are joined with nothing between them, so neighbours can merge into new marks: "*"
    // beside "*" reads as "**", and "![" may be followed by any fragment.
    QString s;
    for (int i = 0; i < pieces; ++i)
        s += parts[rng.bounded(qsizetype(parts.size()))];
    return s;
}

// Hands the line building to random_lines(), with hostile_soup() as the source of each line's
// text. It draws from the caller's generator, so its place in the order of calls matters.
QString hostile_sheet(QRandomGenerator &rng, int lines)
{
    // Holds valid prefixes beside near misses: seven hashes, one more than Markdown's deepest
    // heading, "#" and ">" without a space, and a list number of 21 digits, which is too large for
    // a 64-bit integer. The empty prefix stands twice, which doubles its weight in an even pick.
    static const QStringList prefixes = {"", "", "# ", "###### ", "####### ", "#", "> ", ">", "`` ", "%% ",
                                         "- ", "* ", "+ ", "    - ", "\t\t\t- ", "7. ", "  12. ", "0.",
                                         "123456789012345678901. ", "---", "___", "* * *", "-- -"};
    // Mixes the line ends of different systems with the Unicode separators and next-line
    // character. The empty entry puts no break at all between two lines, so a prefix can turn up
    // in the middle of one.
    static const QStringList breaks = {"\n", "\n", "\r\n", "\r", "\n\n\n", QString(QChar(0x2028)),
                                       QString(QChar(0x2029)), QString(QChar(0x85)), ""};
    return random_lines(rng, lines, prefixes, breaks, 40, hostile_soup);
}

// Builds the text of each case under a name that becomes the first half of its key in kExpected.
// Renaming an input therefore orphans its digests. The map keeps the names sorted, so the test
// visits them in name order, not in the order written here.
std::map<QString, QString> inputs()
{
    std::map<QString, QString> in;
    // A fixed seed makes the random inputs the same on every run. The three loops below share this
    // one generator, so their order and counts matter: a seventh mixed sheet would change every
    // hostile sheet and soup line after it. A new random input belongs after these loops or on a
    // generator of its own.
    QRandomGenerator rng(4242);
    // Each sheet gets 20 to 299 paragraphs; the hostile sheets below get 1 to 149 lines.
    for (int i = 0; i < 6; ++i)
        in[QStringLiteral("mixed%1").arg(i)] = mixed_sheet(rng, int(rng.bounded(20, 300)));
    for (int i = 0; i < 6; ++i)
        in[QStringLiteral("hostile%1").arg(i)] = hostile_sheet(rng, int(rng.bounded(1, 150)));
    for (int i = 0; i < 3; ++i) // one line of a great many records
        in[QStringLiteral("soupline%1").arg(i)] = hostile_soup(rng, 4000);
    // Seven different marks repeated 300 times put 2100 marks in a row before the only word, which
    // strains whatever the renderer keeps for open runs.
    in["deep-open"] = QStringLiteral("**__*_++~~::").repeated(300) + QStringLiteral("end");
    // The second half is the first with its marks in reverse order, so the 350 marks on the left
    // are mirrored by 350 on the right and the runs nest properly around "mid".
    in["deep-closed"] = QStringLiteral("**__++~~::*_").repeated(50) + QStringLiteral("mid") +
                        QStringLiteral("_*::~~++__**").repeated(50) + QStringLiteral("\n");
    // Runs overlap instead of nesting: the "**" run ends while "~~" is still open, and the
    // backtick opens before "::" closes, so a closing mark falls inside code.
    in["crossing"] = QStringLiteral("**a ~~b** c~~ ::d `e:: f` ++g __h++ i__ ").repeated(80);
    // Each mark has a space on both sides, so it touches no word that it could open or close on.
    in["unmatched"] = QStringLiteral("a ** b __ c ++ d ~~ e :: f ` g * h _ ").repeated(80);
    // After C++ unescaping, each copy starts and ends with a backslash. Where copies meet, the two
    // stand together, so later copies begin with two backslashes before "**" and only the first
    // with one. The very last backslash has nothing left to escape.
    in["escapes"] = QStringLiteral("\\**\\__\\`\\\\\\![img:\\![lnk:x] \\").repeated(60);
    // Addresses touch emphasis marks, angle brackets, parentheses and a closing full stop, so this
    // pins where each address is taken to start and end.
    in["addresses"] = QStringLiteral("*me@x.y* __a@b__ http://p.q/**r** <https://s.t> u@v.w. (x://y) ")
                          .repeated(60);
    // The same flags appear inside inline code, in plain text, on a code line and on a "%%" line.
    // Passing both values to one arg() call fills every %1 and %2 at once and does not scan the
    // inserted text for markers.
    in["flags-in-code"] = QStringLiteral("`![lnk:%1?%1?]` ![lnk:%1?%1?%1]`x`\n`` ![img:%2]\n%% ![img:%2]\n")
                              .arg(b64("q"), kImageKey)
                              .repeated(20);
    // 1200 flags are opened and a single bracket ends the text, so a search for the end of each
    // flag may run across the whole input.
    in["open-flags"] = QStringLiteral("![img:![lnk:![fnt:![tbl:").repeated(300) + QStringLiteral("]");
    // Places table flags alone on a line, before and after other text on one line, and behind list
    // and quote prefixes. The first table is used three times and has an empty cell as well as
    // cells with markup, an address and a link; the three tables also differ in their header
    // settings.
    in["tables"] = QStringLiteral("before\n%1\n%2after %1\n- %3\n> %1")
                       .arg(table_flag({{"h1", "**h2**"}, {"`c`", ""}, {"x@y.z", "![lnk:" + b64("l") + "?" + b64("u") + "?]"}},
                                       true, false),
                            table_flag({{"a"}}, false, true),
                            table_flag({{"p", "q", "r"}}, false, false));
    // Sets one valid pair, the emoji, among unpaired halves. No high half is directly followed by
    // a low one: "%1%1" is two high halves, and a backtick parts them from the low half in the
    // code run.
    in["surrogates"] = QStringLiteral("# \U0001F600*a%1*\n- %2**b**%1\n%1%1`%3`\n%2")
                           .arg(QChar(0xD800))
                           .arg(QChar(0xDC00))
                           .arg(QChar(0xDFFF));
    // Link fields in every Base64 form a reader may meet: canonical, unpadded,
    // over-padded, with bits left over, with foreign characters, and text
    // that is not UTF-8 or only a byte-order mark.
    QString links;
    // Each field goes into three flags: in all three places, as the only field, and between two
    // valid ones. That shows both how the field itself is read and whether a bad one spoils its
    // neighbours.
    for (const char *field : {"QQ==", "QQ", "QQ=", "QR==", "QUI=", "QUJD", "QUJD====", "=QUJ", "QU=J", "Q UJD",
                              "-_-_", "4pyTIGxh", "77u/", "77u/QQ==", "/w==", "AA==", "wA==", "Zm9vYmFy",
                              "Zm9vYg", "Zm9vYg=", "Zm9vYmE=", "\u00e9\u00e9\u00e9\u00e9"})
        links += QStringLiteral("![lnk:%1?%1?%1] ![lnk:%1] ![lnk:%2?%1?] ").arg(QString::fromUtf8(field), b64("t"));
    in["link-fields"] = links;
    // Image keys of the program's form and near misses.
    QString images;
    // Around the plain form of 32 lowercase hex digits, a dot and an extension, the list varies
    // one thing at a time: capitals, 31 or 33 digits, extensions of 0, 1, 10 and 11 characters, a
    // missing dot, a "g" among the digits and a relative path. Each key is tried with all its
    // fields and alone.
    for (const char *key : {"fedcba9876543210fedcba9876543210.jpg", "FEDCBA9876543210fedcba9876543210.jpg",
                            "fedcba9876543210fedcba987654321.jpg", "fedcba9876543210fedcba98765432100.jpg",
                            "fedcba9876543210fedcba9876543210.", "fedcba9876543210fedcba9876543210.a",
                            "fedcba9876543210fedcba9876543210.abcdefghij", "fedcba9876543210fedcba9876543210.abcdefghijk",
                            "fedcba9876543210fedcba9876543210.JPG", "fedcba9876543210fedcba9876543210.j-g",
                            "fedcba9876543210fedcba9876543210jjpg", "fedcba9876543210fedcba9876543g10.png",
                            "fedcba9876543210fedcba9876543210.p\u00e9g", "../../fedcba9876543210fedcba98765.png"})
        images += QStringLiteral("![img:%1?n.png?3x4?s] ![img:%1]\n").arg(QString::fromUtf8(key));
    in["image-keys"] = images;
    // The piece is 57 characters long, so this is a single paragraph of 228,000 characters without
    // a line break. Work that grows with the square of the line length shows here as a very slow
    // test.
    in["huge-line"] = QStringLiteral("some text with **bold**, `code`, a@b.cd and http://e.f/g ").repeated(4000);
    // Holds no text at all, only each kind of break, to pin how many empty paragraphs they make
    // and that "\r\n" is told apart from its two halves.
    in["only-breaks"] = QStringLiteral("\n\r\n\r\u2028\u2029\u0085\n\n");
    // A result with neither runs nor text dumps to an empty string, which is why all seven forms
    // share one digest for this input.
    in["empty"] = QString();
    // The samples go into the same map, so a sample named like an input above would replace it.
    for (const auto &[name, md] : sample_sheets())
        in[name] = md;
    return in;
}

// 17 significant digits are enough to tell any two different doubles apart, so even a change in
// the last bit reaches the digest. The price is output such as 0.10000000000000001 for 0.1.
QString num(double d) { return QString::number(d, 'g', 17); }

// Values by what they show, with paragraph ids (random per render) replaced
// by their order of first appearance wherever they occur.
class Describer
{
public:
    // Only the part before the first underscore is replaced; the rest is kept because it is the
    // same from render to render. If "first_normal" comes first it becomes "g0_normal", and
    // "second_heading" after it "g1_heading". An id without an underscore is replaced whole.
    QString para_id(const QString &id)
    {
        const qsizetype u = id.indexOf(u'_');
        const QString guid = u < 0 ? id : id.left(u);
        const QString rest = u < 0 ? QString() : id.mid(u);
        // The arguments are worked out before insert() runs, so a new id gets the current size of
        // the map, 0 for the first, then 1, and so on. A known id is written back with the number
        // it already had. insert() returns an iterator to the entry, and its value is the number
        // shown.
        return QStringLiteral("g%1").arg(*m_guids.insert(guid, m_guids.value(guid, int(m_guids.size())))) + rest;
    }

    // Puts every listed field in a fixed position. An empty table id is left blank instead of
    // going through para_id(), where it would take a number and shift all later ones.
    QString style(const wm_ParagraphStyle &s)
    {
        // A comma follows each stop, so no stops read as "[]" and one stop at 20 as "[20,]".
        QString tabs;
        for (double t : s.tab_stops)
            tabs += num(t) + u',';
        // Each arg() call fills the lowest markers still left, so the calls must stay in this
        // order; %10 and above are read as two-digit markers, not as %1 and a digit.
        return QStringLiteral("style(%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 [%11] %12 %13 %14 %15 %16 %17)")
            .arg(num(s.head_indent), num(s.first_line_head_indent), num(s.tail_indent), num(s.paragraph_spacing),
                 num(s.paragraph_spacing_before), num(s.line_height_multiple), num(s.minimum_line_height),
                 num(s.maximum_line_height), num(s.line_spacing))
            .arg(num(s.default_tab_interval), tabs)
            .arg(int(s.alignment))
            .arg(s.word_wrap)
            .arg(s.table_id.isEmpty() ? QString() : para_id(s.table_id))
            .arg(s.table_row)
            .arg(s.table_col)
            .arg(s.table_header);
    }

    // toString() lists the attributes the font was asked for, so the text does not depend on which
    // face the system finds to match them.
    static QString font(const QFont &f) { return QStringLiteral("font(%1)").arg(f.toString()); }

    // Describes the object by its fields and never by its address, which would differ between
    // runs. The fields common to all attachments are gathered first, then the class name is put in
    // front and the class's own fields behind.
    QString attachment(const wm_TextAttachmentPtr &a)
    {
        if (!a)
            return QStringLiteral("null-object");
        QString s = QStringLiteral("%1 key=%2 hidden=%3 single=%4 cell_font=%5")
                        .arg(a->get_text(), a->key())
                        .arg(a->hidden())
                        .arg(a->for_single_line_editor())
                        .arg(a->cell_font() ? font(*a->cell_font()) : QStringLiteral("-"));
        // The common part is joined with + and not fed through arg(), so a percent sign in an
        // attachment's text is not taken for a marker. An object of a class not tested for in this
        // chain falls to the last branch, with the common fields alone.
        if (auto *i = dynamic_cast<const wm_TextAttachmentImage *>(a.data()))
            s = QStringLiteral("Image ") + s +
                QStringLiteral(" name=%1 w=%2 h=%3 size=%4 force=%5 indent=%6 level=%7 status=%8")
                    .arg(i->original_name)
                    .arg(i->original_w)
                    .arg(i->original_h)
                    .arg(i->size, i->force_size, num(i->para_left_indent))
                    .arg(i->para_heading_level)
                    .arg(i->status());
        else if (auto *l = dynamic_cast<const wm_TextAttachmentLink *>(a.data()))
            s = QStringLiteral("Link ") + s +
                QStringLiteral(" text=%1 url=%2 title=%3 indent=%4 level=%5")
                    .arg(l->text, l->url, l->title, num(l->para_left_indent))
                    .arg(l->para_heading_level);
        else if (auto *f = dynamic_cast<const wm_TextAttachmentFootnote *>(a.data()))
            s = QStringLiteral("Footnote ") + s +
                QStringLiteral(" text=%1 number=%2 indent=%3 level=%4")
                    .arg(f->text)
                    .arg(f->number())
                    .arg(num(f->para_left_indent))
                    .arg(f->para_heading_level);
        else if (auto *ai = dynamic_cast<const wm_TextAttachmentAI *>(a.data()))
            s = QStringLiteral("AI ") + s +
                QStringLiteral(" context=%1 in_list=%2 confirm=%3")
                    .arg(ai->context)
                    .arg(ai->in_unorderlist)
                    .arg(ai->is_confirm());
        else
            s = QStringLiteral("Attachment ") + s;
        return s;
    }

    // Compares the exact stored type and never asks whether the value can be converted, as a
    // QVariant converts readily and an int turned into a double would go unseen. The key matters
    // only for strings, where it marks the paragraph ids that need renumbering.
    QString value(quint16 key, const QVariant &v)
    {
        const QMetaType t = v.metaType();
        if (t == QMetaType::fromType<QString>())
            return QStringLiteral("str:") + (key == WM_ATTR_PARA_ID ? para_id(v.toString()) : v.toString());
        if (t == QMetaType::fromType<QFont>())
            return font(v.value<QFont>());
        // HexArgb includes the alpha part, so two colours that differ only in opacity give
        // different text.
        if (t == QMetaType::fromType<QColor>())
            return QStringLiteral("color(%1)").arg(v.value<QColor>().name(QColor::HexArgb));
        if (t == QMetaType::fromType<wm_ParagraphStyle>())
            return style(v.value<wm_ParagraphStyle>());
        if (t == QMetaType::fromType<wm_TextAttachmentPtr>())
            return attachment(v.value<wm_TextAttachmentPtr>());
        // Tables, like the cells below, are held by pointer and so are described by content. A
        // null pointer gets its own text instead of being followed.
        if (t == QMetaType::fromType<wm_TextTablePtr>()) {
            const auto table = v.value<wm_TextTablePtr>();
            return table ? QStringLiteral("table(%1 rows=%2)").arg(table->table_text()).arg(table->numberOfRows())
                         : QStringLiteral("table(null)");
        }
        if (t == QMetaType::fromType<wm_TextTableBlockPtr>()) {
            const auto block = v.value<wm_TextTableBlockPtr>();
            return block ? QStringLiteral("cell(%1 %2)").arg(block->draw_header_background()).arg(block->last_cell())
                         : QStringLiteral("cell(null)");
        }
        // Handled apart from the whole numbers so that it goes through num() with full precision
        // rather than through the variant's own conversion.
        if (t == QMetaType::fromType<double>())
            return QStringLiteral("double:") + num(v.toDouble());
        // The type name is part of the text, so a true stored as bool reads "bool:true" and cannot
        // pass for an int 1.
        if (t == QMetaType::fromType<int>() || t == QMetaType::fromType<qint64>() ||
            t == QMetaType::fromType<bool>())
            return QString::fromLatin1(t.name()) + u':' + v.toString();
        // An unknown type fails the test without ending it, so the remaining inputs are still
        // checked. Only the type name is returned, so changes in such a value could not be seen; a
        // new attribute type needs a branch above.
        ADD_FAILURE() << "no stable description for a value of type " << t.name();
        return QString::fromLatin1(t.name());
    }

    // Every run with its text and attributes.
    QString dump(const wm_AttributedString &s)
    {
        QString out;
        // Runs are written in stored order as start, length and text, for example "0+5 [hello]",
        // then the attributes. Splitting one run into two equal neighbours therefore changes the
        // digest even though it would look the same on screen.
        for (const auto &run : s.runs()) {
            out += QStringLiteral("%1+%2 [%3]").arg(run.start).arg(run.length).arg(s.string().mid(run.start, run.length));
            // Entries keep the order in which the run stores them, so that order is pinned too.
            // The loop variable hides the method of the same name, hence this->value().
            for (const auto &[key, value] : run.attrs.entries())
                out += u' ' + wm_attr_name(key) + u'=' + this->value(key, value);
            out += u'\n';
        }
        // Without this line, text that had lost all its runs would dump as empty, just like no
        // output at all.
        if (s.runs().empty() && !s.string().isEmpty())
            out += QStringLiteral("text without runs: ") + s.string();
        return out;
    }

private:
    // Numbers come from the size of this map, so entries must not be removed, or a number would be
    // given out twice. Paragraph and table ids share it, so an id used for both shows the same
    // number.
    QHash<QString, int> m_guids;
};

// One way of calling the renderer. The name is the second half of the key in kExpected, as in
// "mixed0/sheet".
struct Form
{
    const char *name;
    // A plain function pointer, which a lambda converts to only if it captures nothing; the forms
    // fetch the renderer through R() for that reason.
    wm_AttributedString (*render)(const QString &md);
};

wm_MarkdownRenderer *R() { return wm_MarkdownRenderer::shared_renderer(); }

// Every input is run through each of these, so a new row needs one digest for every input. The
// arguments are part of what is pinned: changing an indent or an id here changes the digests just
// as a change in the renderer would.
const Form kForms[] = {
    {"sheet",
     [](const QString &md) {
         // Passes no range and only empty strings for the ids and prior text, the counterpart to
         // the next form, which gives them all.
         return R()->generate_content(md, wm_Range::none(), QString(), QString(), QString(), QString(), 40.0);
     }},
    // Known paragraph ids, a provisional range, a prior paragraph.
    {"edit",
     [](const QString &md) {
         // The ids have the shape that para_id() splits, so their endings stay readable in the
         // dump and show which paragraph took which id.
         return R()->generate_content(md, wm_Range(2, 5), QStringLiteral("first_normal"),
                                      QStringLiteral("second_heading"), QStringLiteral("last_quote"),
                                      QStringLiteral("- before"), 25.0);
     }},
    {"chat", [](const QString &md) { return R()->generate_chat_content(md); }},
    {"single", [](const QString &md) { return R()->generate_single_para_content(md, 13.0, QStringLiteral("one_normal")); }},
    {"cell",
     [](const QString &md) {
         // The indent is set to a value other than the default so that the dump can show whether
         // the caller's style reaches the cell's paragraphs. The centred alignment in the next
         // form serves the same end.
         wm_ParagraphStyle s;
         s.head_indent = 3;
         return R()->generate_table_content(md, true, s, QStringLiteral("tab_table"));
     }},
    {"plain",
     [](const QString &md) {
         wm_ParagraphStyle s;
         s.alignment = wm_ParagraphStyle::Alignment::Center;
         return R()->generate_content(md, std::optional<QFont>(), s, QStringLiteral("small"), false, false, true);
     }},
    // No paragraph markup, a single-line editor, a forced image size.
    {"inline-only",
     [](const QString &md) {
         return R()->generate_content(md, wm_Range::none(), QString(), QString(), QString(),
                                      QStringLiteral("large"), 17.0, true, QStringLiteral("# prior"), 10.0, false,
                                      false, false, false);
     }},
};

// Digests of the dump per input and form, as the renderer gave them before
// its speed work.
const std::map<QString, QString> kExpected = {
    {"addresses/sheet", "2a56bcad196b1138"},
    {"addresses/edit", "7091aad0a0fb4001"},
    {"addresses/chat", "2a56bcad196b1138"},
    {"addresses/single", "5da492ea6f022ec8"},
    {"addresses/cell", "4a23cf720681c721"},
    {"addresses/plain", "fc82a1c93591962f"},
    {"addresses/inline-only", "2a56bcad196b1138"},
    {"ai_and_footnotes.md/sheet", "bd9f662c7524f7d0"},
    {"ai_and_footnotes.md/edit", "c86a4635f5557773"},
    {"ai_and_footnotes.md/chat", "1403e92948557279"},
    {"ai_and_footnotes.md/single", "c233f93d6e25487b"},
    {"ai_and_footnotes.md/cell", "04f0a61ba914a66d"},
    {"ai_and_footnotes.md/plain", "c4bdcdc357c523e1"},
    {"ai_and_footnotes.md/inline-only", "62e7f218bc59758f"},
    {"crlf_and_blank.md/sheet", "d9165f99e17a3734"},
    {"crlf_and_blank.md/edit", "ff102108d050d358"},
    {"crlf_and_blank.md/chat", "d9165f99e17a3734"},
    {"crlf_and_blank.md/single", "3ddc24d4cdf1478c"},
    {"crlf_and_blank.md/cell", "fd3e00127b016f3a"},
    {"crlf_and_blank.md/plain", "2727e046ee559ebd"},
    {"crlf_and_blank.md/inline-only", "72897d9d14666896"},
    {"crossing/sheet", "279bb93234c30f23"},
    {"crossing/edit", "02e3bbe95d8606a9"},
    {"crossing/chat", "279bb93234c30f23"},
    {"crossing/single", "3961c7f1a49c60bc"},
    {"crossing/cell", "29ea26a3525b8dfb"},
    {"crossing/plain", "0179842c963e1ab6"},
    {"crossing/inline-only", "279bb93234c30f23"},
    {"deep-closed/sheet", "10d8befe878746f1"},
    {"deep-closed/edit", "aecd3ec5e4053234"},
    {"deep-closed/chat", "10d8befe878746f1"},
    {"deep-closed/single", "29aa956008213d24"},
    {"deep-closed/cell", "2cde5b83bc017c20"},
    {"deep-closed/plain", "317869485b5fdff1"},
    {"deep-closed/inline-only", "10d8befe878746f1"},
    {"deep-open/sheet", "c344ce7ea3dbbf1a"},
    {"deep-open/edit", "ed6db56ece8ae8a8"},
    {"deep-open/chat", "c344ce7ea3dbbf1a"},
    {"deep-open/single", "982c51572be5da61"},
    {"deep-open/cell", "61d83e2c4db24260"},
    {"deep-open/plain", "8c17cd16e40b01de"},
    {"deep-open/inline-only", "c344ce7ea3dbbf1a"},
    {"empty/sheet", "da39a3ee5e6b4b0d"},
    {"empty/edit", "da39a3ee5e6b4b0d"},
    {"empty/chat", "da39a3ee5e6b4b0d"},
    {"empty/single", "da39a3ee5e6b4b0d"},
    {"empty/cell", "da39a3ee5e6b4b0d"},
    {"empty/plain", "da39a3ee5e6b4b0d"},
    {"empty/inline-only", "da39a3ee5e6b4b0d"},
    {"escapes/sheet", "8d37b85e8e9202cd"},
    {"escapes/edit", "f6c35101adab6cb9"},
    {"escapes/chat", "8d37b85e8e9202cd"},
    {"escapes/single", "49b66534850b5f37"},
    {"escapes/cell", "0a11e6c22769029b"},
    {"escapes/plain", "3b560f5fba7b8b96"},
    {"escapes/inline-only", "8d37b85e8e9202cd"},
    {"flags-in-code/sheet", "d2b5914d89eac954"},
    {"flags-in-code/edit", "236941d90261c7ed"},
    {"flags-in-code/chat", "2927b8cb108a4668"},
    {"flags-in-code/single", "a353636ff85498fb"},
    {"flags-in-code/cell", "b29127490dd29e97"},
    {"flags-in-code/plain", "7ec6737f7b923e86"},
    {"flags-in-code/inline-only", "ac1e52b0a6b9418b"},
    {"hostile0/sheet", "965e8caf7b9ff23e"},
    {"hostile0/edit", "5a5596a1a5e30ee6"},
    {"hostile0/chat", "7ef6cb85f073c072"},
    {"hostile0/single", "ddbbcf7b30cb1084"},
    {"hostile0/cell", "4e86c26db520bda7"},
    {"hostile0/plain", "4f75587476a6223e"},
    {"hostile0/inline-only", "27d62278e77efe49"},
    {"hostile1/sheet", "3a620dae2f3bd74f"},
    {"hostile1/edit", "71ed11b5b1c30e81"},
    {"hostile1/chat", "e22f16faf1858078"},
    {"hostile1/single", "2fac79dfe7987cfa"},
    {"hostile1/cell", "dcbf4f7badb1e300"},
    {"hostile1/plain", "fafe32dab7b6c093"},
    {"hostile1/inline-only", "5038b9072081a730"},
    {"hostile2/sheet", "d7757521df6cb891"},
    {"hostile2/edit", "12a4311701571a9c"},
    {"hostile2/chat", "159704520b00ff2e"},
    {"hostile2/single", "74f87ea6d54e358f"},
    {"hostile2/cell", "aade27fad0e98fac"},
    {"hostile2/plain", "43e99d9fd5066065"},
    {"hostile2/inline-only", "5f7ef7a21e69e80f"},
    {"hostile3/sheet", "c6093877296eeeb8"},
    {"hostile3/edit", "a3530b3ce1c332b1"},
    {"hostile3/chat", "33986bf4694f1cec"},
    {"hostile3/single", "4df35989d4952f3b"},
    {"hostile3/cell", "1a1582a603d3b4d0"},
    {"hostile3/plain", "89c7d87daa2e45fe"},
    {"hostile3/inline-only", "6bbfe1ac235391e7"},
    {"hostile4/sheet", "67d88dd082244249"},
    {"hostile4/edit", "5d13bb0abd5bfe08"},
    {"hostile4/chat", "9ab2f92c5def5f6b"},
    {"hostile4/single", "4a48abfe797db8bb"},
    {"hostile4/cell", "579b04de47a37fc3"},
    {"hostile4/plain", "6bf7a99489b5b08f"},
    {"hostile4/inline-only", "bbe04d0c7fbad1a5"},
    {"hostile5/sheet", "325e03f0ccd4cfac"},
    {"hostile5/edit", "50e693e8af16db82"},
    {"hostile5/chat", "8d40378874ead72d"},
    {"hostile5/single", "6b2c17a7779078e7"},
    {"hostile5/cell", "a2170c93ec7c94a4"},
    {"hostile5/plain", "83e59078cee1ca6c"},
    {"hostile5/inline-only", "b5d7ec508c48a13d"},
    {"huge-line/sheet", "c719df8e2adb2ddd"},
    {"huge-line/edit", "87d0ce7eeed654cb"},
    {"huge-line/chat", "c719df8e2adb2ddd"},
    {"huge-line/single", "3e646a81f9cf83d5"},
    {"huge-line/cell", "d8a0faf8457ea383"},
    {"huge-line/plain", "16989995ed339101"},
    {"huge-line/inline-only", "c719df8e2adb2ddd"},
    {"image-keys/sheet", "db6957efd897d0c8"},
    {"image-keys/edit", "ff88abf17d823a49"},
    {"image-keys/chat", "f2da49c9cc459f5c"},
    {"image-keys/single", "da26b239c3bcea9c"},
    {"image-keys/cell", "6344aefc7c6fba1c"},
    {"image-keys/plain", "c302913348b9e69d"},
    {"image-keys/inline-only", "117a0a6bdf6cc489"},
    {"link-fields/sheet", "09ae9932c69bacab"},
    {"link-fields/edit", "ae05c7e7e88d5391"},
    {"link-fields/chat", "b44e18fad9347c68"},
    {"link-fields/single", "cbc94209da06ddff"},
    {"link-fields/cell", "8e7a88093c2f3c88"},
    {"link-fields/plain", "53f2b3087a9fcee3"},
    {"link-fields/inline-only", "988174ee0864c6f3"},
    {"mixed0/sheet", "6a5ef73799e125a0"},
    {"mixed0/edit", "3c8b4f51bb947428"},
    {"mixed0/chat", "c8a630e02f7c3697"},
    {"mixed0/single", "290d9b8fe164a60e"},
    {"mixed0/cell", "49b25626810f37e3"},
    {"mixed0/plain", "d0a51e5015095a6e"},
    {"mixed0/inline-only", "c2117afdd1c76ba4"},
    {"mixed1/sheet", "188f3f2e67650b5b"},
    {"mixed1/edit", "e2ebd8850710e237"},
    {"mixed1/chat", "cf5c827fa4fc4ae7"},
    {"mixed1/single", "65f51f06273cbcf3"},
    {"mixed1/cell", "c4181b7b5c2076e0"},
    {"mixed1/plain", "55bc754fd46b8927"},
    {"mixed1/inline-only", "baa3192e92599b42"},
    {"mixed2/sheet", "bc9b61b3b7bcb1bb"},
    {"mixed2/edit", "69ffbb253fe535c1"},
    {"mixed2/chat", "d19ac29318076b0e"},
    {"mixed2/single", "ef36025a957e6abf"},
    {"mixed2/cell", "9b7e6de20c063875"},
    {"mixed2/plain", "1e6508adc2eb1363"},
    {"mixed2/inline-only", "4563c915368aff49"},
    {"mixed3/sheet", "8a3f6a2001a0b39c"},
    {"mixed3/edit", "c9bd27e066faf654"},
    {"mixed3/chat", "0afb046fc8b03911"},
    {"mixed3/single", "9a44994ec8f18e5e"},
    {"mixed3/cell", "f38e10fde69de047"},
    {"mixed3/plain", "30e338d28a0c75b9"},
    {"mixed3/inline-only", "d3058f10247e26c6"},
    {"mixed4/sheet", "7acb71a7c0a471d1"},
    {"mixed4/edit", "17c46d4ce5e84332"},
    {"mixed4/chat", "0eec8f7553baf1bc"},
    {"mixed4/single", "6ffc69a9a5e5dc9c"},
    {"mixed4/cell", "a8631a28a302c727"},
    {"mixed4/plain", "c865f2b724c87908"},
    {"mixed4/inline-only", "1bbc7d4f74be1f25"},
    {"mixed5/sheet", "bb72e4cd82778c54"},
    {"mixed5/edit", "e2cb9a15f95c9e00"},
    {"mixed5/chat", "1478a44a5cbcfc7a"},
    {"mixed5/single", "b4796078024d5ea1"},
    {"mixed5/cell", "6af616b3bb16ff95"},
    {"mixed5/plain", "d646eeed7fc1b766"},
    {"mixed5/inline-only", "47cf2f48ad4fa8b3"},
    {"only-breaks/sheet", "7b084a3f2909003d"},
    {"only-breaks/edit", "e91fa05b76acd3fd"},
    {"only-breaks/chat", "7b084a3f2909003d"},
    {"only-breaks/single", "e2b44252e9b6d5a3"},
    {"only-breaks/cell", "07a63f91c3802dfb"},
    {"only-breaks/plain", "2202182b3d906546"},
    {"only-breaks/inline-only", "7b084a3f2909003d"},
    {"open-flags/sheet", "2d8dc05d7c68392b"},
    {"open-flags/edit", "15ddda3a432663ef"},
    {"open-flags/chat", "52bc093609742fcf"},
    {"open-flags/single", "b4e0617943c261a0"},
    {"open-flags/cell", "2187f4e4267bebbc"},
    {"open-flags/plain", "336e798aa52e28ec"},
    {"open-flags/inline-only", "485917c712e01ed5"},
    {"project_log.md/sheet", "657aaca9aeffcd74"},
    {"project_log.md/edit", "5647b3f1ede34906"},
    {"project_log.md/chat", "7fa23984a3c8b4a9"},
    {"project_log.md/single", "2c9c05239ef25158"},
    {"project_log.md/cell", "e5041620222cad8d"},
    {"project_log.md/plain", "6e9ba68cca279f80"},
    {"project_log.md/inline-only", "fbf54f65b5ce4f1c"},
    {"soupline0/sheet", "0d9b27e0ac621428"},
    {"soupline0/edit", "4694c4efe0b1b125"},
    {"soupline0/chat", "db2765b02ce945a0"},
    {"soupline0/single", "684aef0d9238af98"},
    {"soupline0/cell", "db7f568f299e9f51"},
    {"soupline0/plain", "a6e2a274a46fea0a"},
    {"soupline0/inline-only", "050212472ec15508"},
    {"soupline1/sheet", "ce1b400b91844382"},
    {"soupline1/edit", "cee5f3f81371046b"},
    {"soupline1/chat", "9d29be58b1ab85d3"},
    {"soupline1/single", "72a697331e647b51"},
    {"soupline1/cell", "c22d6fd15b78bb15"},
    {"soupline1/plain", "0d06a52354931427"},
    {"soupline1/inline-only", "bfb0e310aa220ba3"},
    {"soupline2/sheet", "e07b437e24b018ae"},
    {"soupline2/edit", "a5fe8f940c6dcccf"},
    {"soupline2/chat", "13b25aef5c8a8c46"},
    {"soupline2/single", "a82a5f551dd038e5"},
    {"soupline2/cell", "30b313cc61a34d2f"},
    {"soupline2/plain", "02dc3a54093b5f4d"},
    {"soupline2/inline-only", "7af3ac8bc2086e25"},
    {"surrogates/sheet", "b05cd8a91fd82837"},
    {"surrogates/edit", "53dd496de6101316"},
    {"surrogates/chat", "b05cd8a91fd82837"},
    {"surrogates/single", "fe97d8e1707bdedb"},
    {"surrogates/cell", "4a0023479e6bb6e2"},
    {"surrogates/plain", "825e1e61da58ae90"},
    {"surrogates/inline-only", "aa136b40ec41dc83"},
    {"tables/sheet", "cc60a8c37595a0bc"},
    {"tables/edit", "f2c1d6ed014f5a89"},
    {"tables/chat", "c6cd9363dd15a095"},
    {"tables/single", "dc4580b1ff76271a"},
    {"tables/cell", "b0ff18cfcf641749"},
    {"tables/plain", "23cb209f8a4605f1"},
    {"tables/inline-only", "5308479ec01ecd53"},
    {"trip_notes.md/sheet", "4bf449c033c72fe6"},
    {"trip_notes.md/edit", "3edc3a659dd29eac"},
    {"trip_notes.md/chat", "a6a2b51c41141f27"},
    {"trip_notes.md/single", "eaec937a91ad86f4"},
    {"trip_notes.md/cell", "9dcbbe4ae6cea013"},
    {"trip_notes.md/plain", "54cddf3328b5496e"},
    {"trip_notes.md/inline-only", "23533eb9be0c1e52"},
    {"unmatched/sheet", "4d184a7413ec737f"},
    {"unmatched/edit", "d99077f81934af0e"},
    {"unmatched/chat", "4d184a7413ec737f"},
    {"unmatched/single", "86a479c696993c30"},
    {"unmatched/cell", "bd56d0d680c9b2b2"},
    {"unmatched/plain", "5f11b567987e4606"},
    {"unmatched/inline-only", "4d184a7413ec737f"},
};

} // namespace

// Adds nothing to the fixture it derives from; it gives the test its own suite name while keeping
// the factory member used below.
class RendererGolden : public RendererFixture
{
};

// Renders each input in each form, turns the result into a dump and the dump into a digest, and
// compares that with the stored one. No check ends the loop, so one run reports every changed
// pair.
TEST_F(RendererGolden, OutputStaysAsBefore)
{
    // Set before the first render, and with the same key that the image flags in the inputs carry.
    m_factory.sized_key = kImageKey;
    m_factory.size = QSize(800, 600);
    // Empty when the variable is not set; golden_digest() receives it along with each dump.
    const QString dump_dir = qEnvironmentVariable("LUMRA_RENDERER_DUMP_DIR");
    QString table;
    for (const auto &[name, md] : inputs()) {
        for (const Form &form : kForms) {
            const QString id = name + u'/' + QLatin1String(form.name);
            // A fresh one for each dump, so numbering starts again at g0. If it were shared, the
            // ids in one dump would depend on how many the earlier inputs had used, and one change
            // would alter every later digest.
            Describer describer;
            const QString d = describer.dump(form.render(md));
            const QString digest = golden_digest(d, id, dump_dir);
            // Collected for every pair, matching or not, and laid out as source lines of
            // kExpected, so the printed table is complete and can take the place of the old
            // entries.
            table += QStringLiteral("    {\"%1\", \"%2\"},\n").arg(id, digest);
            const auto it = kExpected.find(id);
            // A pair without an entry counts as a failure, so a new input or form cannot slip in
            // unpinned.
            if (it == kExpected.end())
                ADD_FAILURE() << "no digest for " << id.toStdString();
            else
                EXPECT_EQ(it->second.toStdString(), digest.toStdString()) << "output changed for " << id.toStdString();
        }
    }
    // True also after the failure raised in value(), so an attribute type without a description
    // prints the table as well. After a pass nothing is printed.
    if (HasFailure())
        std::printf("current digests:\n%s", qPrintable(table));
}
