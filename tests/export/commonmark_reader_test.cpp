// Markdown from elsewhere read as CommonMark with GitHub's extensions into
// the sheet dialect: each construct, real files from Debian packages and
// examples in the style of the CommonMark and GFM references, and files in
// legacy encodings.
#include "export/wm_commonmark_reader.h"
#include "export/wm_export_markdown.h"
#include "export/wm_import_markdown.h"
#include "export/wm_import_txt.h"
#include "format/wm_link_address.h"
#include "format/wm_markdown_utils.h"
#include "format/wm_table.h"
#include "store/wm_string_utils.h"

#include "export_fixture.h"

#include <gtest/gtest.h>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <iconv.h>

namespace {

QString read_md(const QString &text) { return wm_CommonMarkReader().read(text); }

QString import_md(const QString &text)
{
    wm_ImportMarkdown im;
    im.init_with_text(text);
    QString out = QStringLiteral("<failed>");
    im.import([&](bool ok, bool, const QStringList &contents) {
        if (ok)
            out = contents.value(0);
    });
    return out;
}

QString b64(const QString &s) { return wm_StringUtils::base64_encode(s); }
QString lnk(const QString &text, const QString &url, const QString &title = QString())
{
    return QStringLiteral("![lnk:%1?%2?%3]").arg(b64(text), b64(url), b64(title));
}
QString note(const QString &t) { return wm_MarkdownUtils::footnote_flag_with_text(t); }

// ---- words ----

using Words = QHash<QString, int>;

void add_words(const QString &text, Words &words)
{
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool letter = i < text.size() && text.at(i).isLetterOrNumber();
        if (letter && start < 0)
            start = i;
        if (!letter && start >= 0) {
            ++words[text.mid(start, i - start).toLower()];
            start = -1;
        }
    }
}

// The words a reader sees in a Markdown file: its text, code and HTML, link
// texts, but no addresses and no image descriptions (a picture stands for
// them).
Words source_words(const QString &markdown)
{
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser *parser = cmark_parser_new(CMARK_OPT_FOOTNOTES);
    for (const char *name : {"table", "strikethrough", "autolink", "tasklist"})
        cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
    const QByteArray utf8 = markdown.toUtf8();
    cmark_parser_feed(parser, utf8.constData(), size_t(utf8.size()));
    cmark_node *doc = cmark_parser_finish(parser);
    cmark_parser_free(parser);
    Words words;
    cmark_iter *it = cmark_iter_new(doc);
    int in_image = 0;
    for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
        cmark_node *n = cmark_iter_get_node(it);
        const cmark_node_type type = cmark_node_get_type(n);
        if (type == CMARK_NODE_IMAGE)
            in_image += ev == CMARK_EVENT_ENTER ? 1 : -1;
        if (ev != CMARK_EVENT_ENTER || in_image || !cmark_node_get_literal(n) ||
            type == CMARK_NODE_FOOTNOTE_REFERENCE || type == CMARK_NODE_FOOTNOTE_DEFINITION)
            continue;
        QString literal = QString::fromUtf8(cmark_node_get_literal(n));
        // An HTML picture is the picture, a line break the break.
        if (type == CMARK_NODE_HTML_BLOCK || type == CMARK_NODE_HTML_INLINE)
            literal.remove(QRegularExpression(QStringLiteral("<(img[^>]*|br */?)>"), QRegularExpression::CaseInsensitiveOption));
        add_words(literal, words);
        // (A quote's code is kept as its lines of text: its language is no
        // word of the quote.)
        bool quoted = false;
        for (cmark_node *up = cmark_node_parent(n); up && !quoted; up = cmark_node_parent(up))
            quoted = cmark_node_get_type(up) == CMARK_NODE_BLOCK_QUOTE;
        if (ev == CMARK_EVENT_ENTER && type == CMARK_NODE_CODE_BLOCK && !quoted)
            add_words(QString::fromUtf8(cmark_node_get_fence_info(n)), words);
    }
    cmark_iter_free(it);
    cmark_node_free(doc);
    return words;
}

// The words a sheet shows: its text with each link as its text, each
// footnote and table cell as its own text, pictures as nothing.
void sheet_words(const QString &sheet, Words &words)
{
    static const QRegularExpression flag(QStringLiteral("!\\[(lnk|fnt|tbl|img):([^\\]]*)\\]"));
    qsizetype from = 0;
    for (auto it = flag.globalMatch(sheet); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        add_words(sheet.mid(from, m.capturedStart() - from), words);
        from = m.capturedEnd();
        const QString kind = m.captured(1), body = m.captured(2);
        if (kind == QLatin1String("lnk")) {
            add_words(wm_StringUtils::base64_decode(body.section(u'?', 0, 0)), words);
        } else if (kind == QLatin1String("fnt")) {
            sheet_words(wm_MarkdownUtils::decode_footnote_text(body), words);
        } else if (kind == QLatin1String("tbl")) {
            const wm_Table t(body);
            for (qint64 r = 0; r < t.row_count(); ++r)
                for (qint64 c = 0; c < t.col_count(); ++c)
                    sheet_words(t.get_cell(r, c), words);
        }
    }
    add_words(sheet.mid(from), words);
}

Words sheet_words(const QString &sheet)
{
    Words w;
    sheet_words(sheet, w);
    return w;
}

// Words of want that have seen fewer times than in want, as a line.
std::string missing_words(const Words &want, const Words &have)
{
    QStringList missing;
    for (auto it = want.cbegin(); it != want.cend(); ++it)
        if (have.value(it.key()) < it.value())
            missing << QStringLiteral("%1 (%2 of %3)").arg(it.key()).arg(have.value(it.key())).arg(it.value());
    missing.sort();
    return missing.join(QStringLiteral(", ")).toStdString();
}

QString export_md(const QString &sheet) { return wm_ExportMarkdownCopy().export_to_copy(sheet); }

// The Markdown of each example in a file of examples as the references
// publish them: between a fence line ending in "example" and a fence line,
// a tab shown as an arrow.
QStringList reference_examples(const QString &text)
{
    static const QString fence = QString(32, u'`');
    QStringList out;
    QString current;
    bool inside = false;
    for (const QString &line : text.split(u'\n')) {
        if (!inside && line.startsWith(fence + QStringLiteral(" example"))) {
            inside = true;
            current.clear();
        } else if (inside && line == fence) {
            inside = false;
            out << current.replace(QChar(0x2192), u'\t');
        } else if (inside) {
            current += line + u'\n';
        }
    }
    return out;
}

class CommonMarkReader : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { export_test::library(); }
};

} // namespace

// Each fault of the old line reader, with the smallest text that showed it,
// and each construct the dialect holds.
TEST_F(CommonMarkReader, ConstructsBecomeTheDialect)
{
    const struct
    {
        const char *name;
        QString in;
        QString out;
    } cases[] = {
        // Words.
        {"an underscore inside a word is no emphasis", "X509_verify_cert() and snake_case_word",
         "X509\\_verify\\_cert() and snake\\_case\\_word"},
        {"brackets before words in parentheses are no link", "[text] (more words)", "[text] (more words)"},
        {"link syntax in inline code stays code", "`[a](https://x.org)` ok", "`[a](https://x.org)` ok"},
        {"a line beginning with a code span opens no fence", "```x``` is code\n\ntext", "`x` is code\n\ntext"},
        {"a backquote inside a code span", "`` a`b ``", "`a`\\``b`"},
        // Paragraphs and headings.
        {"soft-wrapped lines make one paragraph", "one\ntwo\nthree\n\nfour", "one two three\n\nfour"},
        {"wrapped Chinese joins without a blank", "\u4E2D\u6587\n\u6587\u672C", "\u4E2D\u6587\u6587\u672C"},
        {"a hard break starts a line", "a  \nb\\\nc", "a\nb\nc"},
        {"setext headings", "Title\n=====\n\nSub\n---\ntext", "# Title\n\n## Sub\n\ntext"},
        {"ATX heading with closing hashes", "### Three ###", "### Three"},
        {"thematic breaks", "a\n\n***\n\n_ _ _\n\nb", "a\n\n---\n\n---\n\nb"},
        // Emphasis by the flanking rules, in tokens the dialect reads back.
        {"emphasis and strong", "*a* _b_ **c** __d__ ~~e~~", "*a* *b* **c** **d** ~~e~~"},
        {"strong inside emphasis", "*a **b** c*", "*a __b__ c*"},
        {"emphasis inside strong", "**a *b* c**", "**a *b* c**"},
        {"intraword star is emphasis", "2*3*4", "2*3*4"},
        {"a lone star is text", "a * b", "a \\* b"},
        {"emphasis around a link reaches over it and goes on", "*see [a](https://x.org) now*",
         "*see " + lnk("a", "https://x.org") + "* now*"},
        // Text that would read as other markup keeps its characters.
        {"dialect markup escaped", "a ++ b :: c \\", "a \\++ b \\:: c \\\\"},
        {"escaped marks", "\\*not\\* \\# 1\\. x", "\\*not\\* # 1. x"},
        // The dialect makes a mark of any two tildes (or pluses, colons)
        // left side by side, so "\~~~" opened a strike: every tilde that is
        // no strike mark stands escaped, and a longer run of the others.
        {"tilde runs that strike nothing keep every tilde",
         "~one~ ~~two~~ x ~~~three~~~ ~~~~four~~~~ ~~~~~five~~~~~",
         "~~one~~ ~~two~~ x \\~\\~\\~three\\~\\~\\~ \\~\\~\\~\\~four\\~\\~\\~\\~ "
         "\\~\\~\\~\\~\\~five\\~\\~\\~\\~\\~"},
        {"tildes inside and beside a strike keep every tilde",
         "~~in ~ a ~~~ b ~~~~~ c~~ ~~x~~~y~~ No ~a~~ and b~ ~~c~~~ d",
         "~~in \\~ a \\~\\~\\~ b \\~\\~\\~\\~\\~ c~~ ~~x\\~\\~\\~y~~ No ~~a\\~\\~ and b~~ \\~\\~c\\~\\~\\~ d"},
        {"runs of pluses and colons longer than a mark", "a +++ b ::: c ++++", "a \\+\\+\\+ b \\:\\:\\: c \\+\\+\\+\\+"},
        {"a line that would be a list item", "1\\. not a list\n\n\\- nor this\n\n\\# nor a heading",
         "\\1. not a list\n\n\\- nor this\n\n\\# nor a heading"},
        {"an address keeps its underscores", "gopher://x.org/a_b c_d", "gopher://x.org/a_b c\\_d"},
        // Links.
        {"inline link with title", "[site](https://x.org \"T\")", lnk("site", "https://x.org", "T")},
        {"reference links and their definitions",
         "[a][r], [b][] and [c].\n\n[r]: https://r.org\n[b]: https://b.org \"B\"\n[c]: <https://c.org>",
         lnk("a", "https://r.org") + ", " + lnk("b", "https://b.org", "B") + " and " + lnk("c", "https://c.org") +
             "."},
        {"autolinks", "<https://x.org> www.y.org a@b.org",
         lnk("https://x.org", "https://x.org") + " " + lnk("www.y.org", "http://www.y.org") + " " +
             lnk("a@b.org", "mailto:a@b.org")},
        {"a script address keeps only its words", "[click](javascript:alert(1)) [f](file:///etc/passwd)",
         "click f"},
        {"a link's text loses its marks, not its words", "[**bold** `code`](https://x.org)",
         lnk("bold code", "https://x.org")},
        // Code.
        {"fenced code keeps its language", "```js\nlet a = 1;\n\nf(a);\n```",
         "%% js\n`` let a = 1;\n`` \n`` f(a);"},
        {"a fence's information that names no language stays with its code", "```{note} Read me\nx\n```",
         "%% `{note} Read me`\n`` x"},
        {"tilde fence and indented code", "~~~\n*x*\n~~~\n\n    y_z", "`` *x*\n\n`` y_z"},
        // Quotes and lists.
        {"quote paragraphs", "> a\n> b\n>\n> c", "> a b\n> c"},
        {"lists nest and number", "3. a\n1. b\n   - c\n     - d\n- e", "3. a\n4. b\n\t- c\n\t\t- d\n\n- e"},
        {"an item's further paragraph stays text", "- a\n\n  more\n- b", "- a\nmore\n- b"},
        {"task items keep their box", "- [ ] todo\n- [x] done", "- [ ] todo\n- [x] done"},
        {"a numbered item's link", "1. item [b](https://y.org)", "1. item " + lnk("b", "https://y.org")},
        // Raw HTML stays text.
        {"raw HTML", "<div>\n*hi*\n</div>\n\na <b> b <!-- c -->", "<div>\n\\*hi\\*\n</div>\n\na <b> b <!-- c -->"},
        // READMEs break their lines with "<br>" before the line's end.
        {"a line break written as HTML", "Type: `string`<br>\nDefault: `x`\n\n# A<br>B",
         "Type: `string`\nDefault: `x`\n\n# A B"},
        // Footnotes.
        {"footnotes at their references", "Text[^n] and[^2].\n\n[^n]: Note *one*\n    more\n\n[^2]: Two",
         "Text" + note("Note *one* more") + " and" + note("Two") + "."},
        {"numbered footnotes referred to out of order", "b[^2] a[^1] b[^2]\n\n[^1]: one\n\n[^2]: two",
         "b" + note("two") + " a" + note("one") + " b" + note("two")},
        {"an undefined footnote stays text", "Text[^x]", "Text[^x]"},
        {"a footnote nothing refers to keeps its words where it stood",
         "Text.\n\n[^a]: Unused *note*\nmore\n\n    second\n\nAfter.\n\n[^b]: last",
         "Text.\n\nUnused *note* more\n\nsecond\n\nAfter.\n\nlast"},
        {"a footnote referred to only from an unused one keeps its words",
         "[^a]: see [^b]\n\n[^b]: B words", "see [^b]\n\nB words"},
        {"a footnote definition inside code stays code", "```\n[^a]: x\n```", "`` [^a]: x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.out.toStdString(), read_md(c.in).toStdString()) << c.name;
}

// Tables become table objects whose cells hold the dialect's objects and
// marks; a table beyond the bounds stays text.
TEST_F(CommonMarkReader, TablesHoldLinksCodeAndMarks)
{
    const QString sheet = read_md(QStringLiteral("| a | [l](https://u.org) |\n|---|:-:|\n| `c` | **d** x_y |\n\nafter"));
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^!\\[tbl:([^\\]]*)\\]\n\nafter$")).match(sheet);
    ASSERT_TRUE(m.hasMatch()) << sheet.toStdString();
    const wm_Table t(m.captured(1));
    ASSERT_EQ(2, t.row_count());
    ASSERT_EQ(2, t.col_count());
    EXPECT_TRUE(t.has_row_header());
    EXPECT_EQ(lnk("l", "https://u.org").toStdString(), t.get_cell(0, 1).toStdString());
    EXPECT_EQ("`c`", t.get_cell(1, 0).toStdString());
    EXPECT_EQ("**d** x\\_y", t.get_cell(1, 1).toStdString());

    // A footnote referred to from a cell (real documentation does) showed
    // as its raw flag in the cell: the cell holds the note's words, and
    // they stand nowhere else.
    const QString noted = read_md(QStringLiteral("| a | b[^n] |\n|---|---|\n| c | d |\n\n[^n]: note words\n"));
    const QRegularExpressionMatch nm = QRegularExpression(QStringLiteral("^!\\[tbl:([^\\]]*)\\]$")).match(noted);
    ASSERT_TRUE(nm.hasMatch()) << noted.toStdString();
    const QString cell = wm_Table(nm.captured(1)).get_cell(0, 1);
    EXPECT_FALSE(cell.contains(QStringLiteral("fnt:"))) << cell.toStdString();
    EXPECT_EQ("b (note words)", cell.toStdString());

    const QString wide = "|" + QString(" c |").repeated(wm_Table::kMaxCols + 1) + "\n|" +
                         QString(" --- |").repeated(wm_Table::kMaxCols + 1);
    const QString text = read_md(wide);
    EXPECT_FALSE(text.contains("![tbl:"));
    EXPECT_TRUE(text.startsWith("| c | c |")) << text.left(40).toStdString();
}

// Hostile input: text spelling our flags stays text in prose, code spans,
// code lines and languages; nesting far deeper than any document is read
// without exhausting the stack.
TEST_F(CommonMarkReader, HostileTextStaysText)
{
    const QString flag = lnk("passwd", "file:///etc/passwd");
    const QString sheet = read_md("a " + flag + " `" + flag + "`\n\n```" + flag + "\n" + flag + "\n```\n\n!" +
                                  "[lnk:" + flag.mid(6));
    for (qsizetype i = 0; i < sheet.size(); ++i)
        ASSERT_LT(wm_MarkdownUtils::flag_kind_at(sheet, i), 0) << sheet.toStdString();

    const QString deep = QString(">").repeated(50000) + " x\n\n" + QString("- ").repeated(20000) + "y\n\n" +
                         QString("*a ").repeated(20000) + "\n\n" + QString("[").repeated(20000);
    const QString read = read_md(deep);
    EXPECT_TRUE(read.contains(u'x'));
    EXPECT_TRUE(read.contains(u'y'));

    // Footnote definitions nothing refers to, by the ten thousand, each
    // alone or between paragraphs: each keeps its words.
    const QString notes = QStringLiteral("[^n]: kept\n").repeated(10000) +
                          QStringLiteral("para\n\n[^m]: also\n\n").repeated(10000);
    const Words words = sheet_words(read_md(notes));
    EXPECT_EQ(10000, words.value(QStringLiteral("kept")));
    EXPECT_EQ(10000, words.value(QStringLiteral("also")));
}

// Words a real file holds survive the import, and a second round through
// the Markdown writer and the reader changes nothing.
TEST_F(CommonMarkReader, RealFilesKeepEveryWordAndStayStableOnARoundTrip)
{
    const QDir dir(QStringLiteral(LUMRA_TEST_DATA "/markdown_corpus"));
    const QStringList files = dir.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name);
    ASSERT_GE(files.size(), 5);
    for (const QString &name : files) {
        const QString source = QString::fromUtf8(export_test::read_file(dir.filePath(name)));
        const QString first = import_md(source);
        EXPECT_EQ("", missing_words(source_words(source), sheet_words(first))) << name.toStdString();
        const QString second = import_md(export_md(first));
        EXPECT_EQ("", missing_words(sheet_words(first), sheet_words(second))) << name.toStdString();
        EXPECT_EQ(second.toStdString(), import_md(export_md(second)).toStdString()) << name.toStdString();
    }
}

// Examples in the manner of the CommonMark and GFM references: every word
// read, and the round trip stable. Their links lead to relative addresses
// ("/uri"), which a file that comes in keeps as text (LinksComingIn… of
// import_reach_test pins that): read here as the exports' list reads them,
// so that the examples go on testing how links are read and written.
TEST_F(CommonMarkReader, ReferenceExamplesKeepEveryWord)
{
    const auto import_md = [](const QString &markdown) {
        wm_CommonMarkReader::Hooks hooks;
        hooks.image = [](const QString &) -> std::optional<QString> { return std::nullopt; };
        hooks.link_allowed = [](const QString &url) { return wm_LinkAddress::may_go_out(url); };
        return wm_CommonMarkReader(std::move(hooks)).read(markdown);
    };
    const char *examples[] = {
        "\tfoo\tbaz\t\tbim",
        "- foo\n\n\tbar",
        "\\!\\\"\\#\\$\\%\\&\\'\\(\\)\\*\\+\\,\\-\\.\\/\\:\\;\\<\\=\\>\\?\\@\\[\\\\\\]\\^\\_\\`\\{\\|\\}\\~",
        "&nbsp; &amp; &copy; &AElig; &Dcaron;\n&frac34; &HilbertSpace; &DifferentialD;",
        "+++\n\n===",
        "Foo *bar*\n=========\n\nFoo *bar*\n---------",
        "# foo *bar* \\*baz\\*",
        "    a simple\n      indented code block",
        "```\n<\n >\n```",
        "````\naaa\n```\n``````",
        "```ruby\ndef foo(x)\n  return 3\nend\n```",
        "<table><tr><td>\n<pre>\n**Hello**,\n\n_world_.\n</pre>\n</td></tr></table>",
        "[foo]: /url \"title\"\n\n[foo]",
        "> # Foo\n> bar\n> baz",
        "> foo\nbar",
        "1.  A paragraph\n    with two lines.\n\n        indented code\n\n    > A block quote.",
        "- a\n- b\n\n- c",
        "1. a\n\n   b\n\n2. c",
        "`hi`lo`",
        "*foo bar *",
        "foo*bar*",
        "_foo_bar_baz_",
        "**foo \"*bar*\" foo**",
        "[link](/uri \"title\")",
        "[link [foo [bar]]](/uri)",
        "[![moon](moon.jpg)](/uri)",
        "<http://foo.bar.baz/test?q=hello&id=22&boolean>",
        "foo <!-- this is a\ncomment - with hyphen -->",
        "foo  \nbaz",
        "| foo | bar |\n| --- | --- |\n| baz | bim |",
        "| abc | def |\n| --- | --- |\n| bar | baz |\nbar\n\nbar",
        "- [ ] foo\n- [x] bar",
        "~~Hi~~ Hello, ~there~ world!",
        "www.commonmark.org/help for more information.",
        "Here is a simple footnote[^1].\n\n[^1]: My reference.",
    };
    QStringList sources;
    for (const char *example : examples)
        sources << QString::fromUtf8(example);
    // And every example of the references themselves, as they are published.
    const QDir dir(QStringLiteral(LUMRA_TEST_DATA "/markdown_corpus/examples"));
    for (const QString &name : dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name))
        sources << reference_examples(QString::fromUtf8(export_test::read_file(dir.filePath(name))));
    ASSERT_GT(sources.size(), 600);
    for (const QString &source : std::as_const(sources)) {
        const QString first = import_md(source);
        EXPECT_EQ("", missing_words(source_words(source), sheet_words(first)))
            << source.toStdString() << "\n-> " << first.toStdString();
        const QString second = import_md(export_md(first));
        EXPECT_EQ(second.toStdString(), import_md(export_md(second)).toStdString())
            << source.toStdString() << "\nwritten: " << export_md(second).toStdString();
    }
}

// Plain text in a legacy encoding (a Mac Cyrillic note, a Big5 README) was
// refused as unreadable. It is read in the encoding the detector tells;
// bytes that are no text are still refused.
TEST_F(CommonMarkReader, FilesInLegacyEncodingsAreRead)
{
    const auto encode = [](const QString &text, const char *charset) {
        const QByteArray utf8 = text.toUtf8();
        iconv_t cd = iconv_open(charset, "UTF-8");
        EXPECT_NE(iconv_t(-1), cd) << charset;
        QByteArray out(utf8.size() * 2 + 16, '\0');
        char *in = const_cast<char *>(utf8.constData());
        char *dst = out.data();
        size_t in_left = size_t(utf8.size()), out_left = size_t(out.size());
        EXPECT_NE(size_t(-1), iconv(cd, &in, &in_left, &dst, &out_left)) << charset;
        iconv_close(cd);
        out.resize(dst - out.data());
        return out;
    };
    const struct
    {
        const char *charset;
        QString text;
    } cases[] = {
        {"MAC-CYRILLIC",
         QStringLiteral("Привет, мир! Это заметка о погоде в Москве. Сегодня тепло и солнечно, "
                        "а завтра обещают дождь. Не забудьте взять зонтик, когда пойдёте на работу.\n"
                        "Вторая строка заметки: список покупок — хлеб, молоко, сыр и яблоки.")},
        {"BIG5", QStringLiteral("這是一個說明文件。本程式用於編輯文字與管理筆記，支援表格、圖片與連結。\n"
                                "安裝方法：請先下載原始碼，然後執行設定程式。如有問題，請聯絡作者。")},
    };
    QTemporaryDir tmp;
    for (const auto &c : cases) {
        const QByteArray bytes = encode(c.text, c.charset);
        ASSERT_FALSE(bytes.isEmpty());
        EXPECT_EQ(c.text.toStdString(), wm_Import::decode_text(bytes).toStdString()) << c.charset;
        for (const char *ext : {"txt", "md"}) {
            const QString path = tmp.filePath(QStringLiteral("%1.%2").arg(QLatin1String(c.charset), QLatin1String(ext)));
            export_test::write_file(path, bytes);
            std::unique_ptr<wm_Import> im = qstrcmp(ext, "md") == 0 ? std::unique_ptr<wm_Import>(new wm_ImportMarkdown)
                                                                    : std::unique_ptr<wm_Import>(new wm_ImportTXT);
            im->init_with_fileurl(path);
            QString got;
            im->import([&](bool ok, bool, const QStringList &contents) { got = ok ? contents.value(0) : QString(); });
            EXPECT_EQ("", missing_words(sheet_words(c.text), sheet_words(got))) << c.charset << " " << ext;
        }
    }
    QByteArray binary(4096, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 7919) % 256);
    EXPECT_TRUE(wm_Import::decode_text(binary).isEmpty());
    // A UTF-8 text cut in the middle of a character keeps the rest as UTF-8.
    const QByteArray cut = QStringLiteral("Заметка о погоде в Москве: тепло и солнечно, завтра дождь.").toUtf8();
    EXPECT_TRUE(wm_Import::decode_text(cut.left(cut.size() - 1)).startsWith(QStringLiteral("Заметка о погоде")))
        << wm_Import::decode_text(cut.left(cut.size() - 1)).toStdString();
    EXPECT_EQ("a\u00E9", wm_Import::decode_text(QByteArray("\xEF\xBB\xBF" "a\xC3\xA9")).remove(QChar(0xFEFF)).toStdString());
}
