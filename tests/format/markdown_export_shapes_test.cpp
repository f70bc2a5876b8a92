#include "format/wm_markdown_export_doc.h"
#include "format/wm_markdown_export_mindmap.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// A line's runs as "[text]" and the run's dictionary in short: its "format"
// value, then a letter per emphasis it lies in ('b' bold, 'i' italic, 'x'
// comment, 'd' delete) and '^' for a marker. Objects show as their kind.
QString shape_of(const wm_AttributedString &s)
{
    QString out;
    for (const auto &run : s.runs()) {
        const wm_Attributes &a = run.attrs;
        out += u'[' + s.string().mid(run.start, run.length) + u']';
        out += a.string(WM_DOC_FORMAT);
        if (a.contains(WM_DOC_IN_BOLD))
            out += u'b';
        if (a.contains(WM_DOC_IN_ITALIC))
            out += u'i';
        if (a.contains(WM_DOC_COMMENT))
            out += u'x';
        if (a.contains(WM_DOC_DELETE))
            out += u'd';
        if (a.string(WM_ATTR_FLAG) == QLatin1String("1"))
            out += u'^';
        out += u' ';
    }
    return out.trimmed();
}

struct Shape
{
    const char *name;
    const char *md;
    const char *runs; // the document form's, as shape_of writes them
};

void PrintTo(const Shape &c, std::ostream *os)
{
    *os << c.name;
}

class LineShapes : public ::testing::TestWithParam<Shape>
{
};

// Shapes where what a step reads is decided by what comes after it: an
// address's end, an e-mail address found back from its "@", runs nested
// deep. Each reads as written here.
TEST_P(LineShapes, ReadAsWritten)
{
    const Shape &c = GetParam();
    wm_MarkdownExportDoc doc;
    const wm_AttributedString out = doc.export_content(QString::fromUtf8(c.md), true);
    EXPECT_EQ(shape_of(out).toStdString(), c.runs) << c.md;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineShapes,
    ::testing::Values(
        Shape{"code_span_inside_an_address", "see http://a.b/`c`d and *e*",
              "[see ] [http://a.b/]url [`]url^ [c]code [`]url^ [d]url [ and ] [*]^ [e]italici [*]^"},
        Shape{"code_spans_inside_an_address_ended_by_a_pair", "**x http://a.b/`c``d`e** f",
              "[**]^ [x http://a.b/]boldb [`]boldb^ [c]codeb [``]boldb^ [d]codeb [`]boldb^ [e]boldb "
              "[**]^ [ f]"},
        Shape{"code_span_inside_an_address_ended_by_a_link", "_x http://a.b`c`![lnk:eA==?eA==?] y_",
              "[_]^ [x http://a.b]italici [`]italici^ [c]codei [`]italici^ [L]linki [ y] [_]^"},
        Shape{"code_span_inside_an_e_mail_address", "a`b`c@d.e f", "[a`b`c@d.e]url [ f]"},
        Shape{"e_mail_address_taking_back_markup", "x a++b@c.d++ y", "[x ] [a++b@c.d]url [++ y]"},
        Shape{"e_mail_address_ending_on_a_marker", "a@b.c__ d__", "[a@b.c]url [__ d] [__]^"},
        Shape{"address_inside_an_e_mail_address", "a@b.c://d.e f", "[a@b.c://d.e f]url"},
        Shape{"runs_nested_past_sixteen_around_a_link",
              "*_*_*_*_*_*_*_*_*_*_*_*_*_*_*_*_*_*_*_*_![lnk:eA==?eA==?]",
              "[*]^ [_*_*_*_*_*_*_*_*_*_*_*_*_*_*_*_*_*_*_*_]italici^ [L]link"},
        Shape{"runs_nested_deep_around_a_link", "*_*_*_*_*_*_*_*_*_*_![lnk:eA==?eA==?]",
              "[*]^ [_*_*_*_*_*_*_*_*_*_]italici^ [L]linki"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
