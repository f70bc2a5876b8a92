// The HTML of a WordPress post: valid HTML in the block markup the site's
// own editor writes, so that stock themes style it (a table in a paragraph,
// code lines as paragraphs inside "<pre>", a nested list beside its item and
// a back link in a paragraph of its own once drew poorly and were no HTML).
#include "publish/wm_export_wordpress.h"

#include "format/wm_markdown_utils.h"
#include "format/wm_table.h"
#include "store/wm_options.h"

#include "lumra_test.h"

#include <gtest/gtest.h>
#include <gumbo.h>

namespace {

// The post's HTML as it would be sent, nothing published.
class PostHtml : public wm_ExportWordPress
{
public:
    PostHtml() : wm_ExportWordPress(QStringLiteral("https://blog.invalid"), {}, {}, QStringLiteral("Title"), {}, {}, false, false) {}
    QString html;

protected:
    void __do_save(const QString &h, const QString &) override { html = h; }
};

// A table with a header row over one row of cells.
QString table_flag()
{
    wm_Table t{QString()};
    const QStringList cells = {QStringLiteral("Tool"), QStringLiteral("Use"), QStringLiteral("saw"), QStringLiteral("cut")};
    t.set_size(2, 2);
    t.set_has_row_header(true);
    for (int i = 0; i < cells.size(); ++i)
        t.set_cell(i / 2, i % 2, cells.at(i));
    return QStringLiteral("![tbl:%1]").arg(t.get_table_text());
}

const GumboNode *child(const GumboNode *n, unsigned i) { return static_cast<const GumboNode *>(n->v.element.children.data[i]); }

QString class_of(const GumboNode *n)
{
    const GumboAttribute *a = gumbo_get_attribute(&n->v.element.attributes, "class");
    return a ? QString::fromUtf8(a->value) : QString();
}

QString name_of(const GumboNode *n) { return QString::fromUtf8(gumbo_normalized_tagname(n->v.element.tag)); }

bool is_block(GumboTag t)
{
    switch (t) {
    case GUMBO_TAG_P: case GUMBO_TAG_DIV: case GUMBO_TAG_TABLE: case GUMBO_TAG_FIGURE: case GUMBO_TAG_UL:
    case GUMBO_TAG_OL: case GUMBO_TAG_LI: case GUMBO_TAG_PRE: case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_HR:
    case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5:
    case GUMBO_TAG_H6: case GUMBO_TAG_SECTION:
        return true;
    default:
        return false;
    }
}

// Every place where an element stands where HTML does not allow it, as
// "parent > child"; and the classes and back links met.
struct Shape
{
    QStringList misplaced;
    QStringList classes;
    QStringList backref_parents;
};

void walk(const GumboNode *n, Shape &s)
{
    if (n->type != GUMBO_NODE_ELEMENT)
        return;
    const GumboTag tag = n->v.element.tag;
    if (!class_of(n).isEmpty())
        s.classes << name_of(n) + QLatin1Char('.') + class_of(n);
    for (unsigned i = 0; i < n->v.element.children.length; ++i) {
        const GumboNode *c = child(n, i);
        if (c->type == GUMBO_NODE_ELEMENT) {
            const GumboTag ct = c->v.element.tag;
            const bool bad = (tag == GUMBO_TAG_P && is_block(ct)) || (tag == GUMBO_TAG_PRE && ct != GUMBO_TAG_CODE) ||
                             ((tag == GUMBO_TAG_UL || tag == GUMBO_TAG_OL) && ct != GUMBO_TAG_LI);
            if (bad)
                s.misplaced << name_of(n) + QStringLiteral(" > ") + name_of(c);
            if (class_of(c).contains(QLatin1String("footnote-backref")))
                s.backref_parents << name_of(n);
        } else if (c->type == GUMBO_NODE_TEXT && (tag == GUMBO_TAG_UL || tag == GUMBO_TAG_OL)) {
            s.misplaced << name_of(n) + QStringLiteral(" > text");
        }
        walk(c, s);
    }
}

} // namespace

TEST(PostHtml, IsValidHtmlInTheBlockMarkupThemesStyle)
{
    lumra_test::TempLibrary lib;
    wm_Options::shared_options()->set_export_ignore_empty_lines(true);
    const QString sheet = QStringLiteral("# Title\n## Section\nIntro with a note") +
                          wm_MarkdownUtils::footnote_flag_with_text(QStringLiteral("The note.")) +
                          QStringLiteral("\n") + table_flag() +
                          QStringLiteral("\nText ") + table_flag() + QStringLiteral(" more text\n"
                                                                                    "> quoted one\n> quoted two\n"
                                                                                    "`` int a = 1;\n`` int b = 2;\n"
                                                                                    "- item\n\t- nested\n\t\t- deeper\n- next\n"
                                                                                    "1. one\n\t1. one.one\n---\nEnd");
    PostHtml writer;
    writer.export_content(sheet, QString(), false);
    const QString &html = writer.html;
    ASSERT_FALSE(html.isEmpty());

    const QByteArray doc = "<!DOCTYPE html><html><head><title>t</title></head><body>" + html.toUtf8() + "</body></html>";
    GumboOutput *out = gumbo_parse(doc.constData());
    Shape shape;
    walk(out->root, shape);
    const unsigned errors = out->errors.length;
    gumbo_destroy_output(&kGumboDefaultOptions, out);

    EXPECT_EQ(errors, 0u) << html.toStdString();
    EXPECT_EQ(shape.misplaced, QStringList()) << html.toStdString();
    EXPECT_EQ(shape.backref_parents, QStringList{QStringLiteral("p")}) << "the back link ends the note's paragraph";
    for (const char *c : {"figure.wp-block-table", "pre.wp-block-code", "blockquote.wp-block-quote",
                          "hr.wp-block-separator", "h2.wp-block-heading"})
        EXPECT_TRUE(shape.classes.contains(QLatin1String(c))) << c << "\n" << html.toStdString();
    // Each styled block stands between the comments that mark it as one: a
    // block theme loads the styles only of the blocks it finds marked (the
    // table drew without borders, the quote as a plain paragraph).
    for (const char *block : {"table", "code", "quote", "separator"}) {
        const QString open = QStringLiteral("<!-- wp:%1 -->").arg(QLatin1String(block));
        const QString close = QStringLiteral("<!-- /wp:%1 -->").arg(QLatin1String(block));
        EXPECT_EQ(1, html.count(open)) << block << "\n" << html.toStdString();
        EXPECT_EQ(1, html.count(close)) << block;
        EXPECT_LT(html.indexOf(open), html.indexOf(close)) << block;
    }
    EXPECT_TRUE(html.contains(QLatin1String("<!-- wp:table --><figure class=\"wp-block-table\"><table>")));
    EXPECT_TRUE(html.contains(QLatin1String("</table></figure><!-- /wp:table -->")));
    // Code lines are one text, joined by line feeds.
    EXPECT_TRUE(html.contains(QLatin1String("<code>int a = 1;\nint b = 2;</code>"))) << html.toStdString();
    // Lists nest inside their items.
    EXPECT_TRUE(html.contains(QLatin1String("<li>item<ul><li>nested<ul><li>deeper</li></ul></li></ul></li><li>next</li>")))
        << html.toStdString();
}
