// The structure parser keeps the combinations of its hooks' dictionaries
// from line to line and text to text. These parsers give it dictionaries
// that change between texts or repeat each other, where such a cache could
// hand out a stale dictionary or split a run that must stay whole.
#include "format/wm_markdown_export_doc.h"

#include <gtest/gtest.h>

namespace {

const quint16 kMark = wm_attr_key(QStringLiteral("state_cache_mark"));

// Inline dictionaries made anew for every text (their identities may be
// reused once freed), or equal in content to the paragraph's own.
class ProbeExport : public wm_MarkdownExport
{
public:
    qint64 bold_value = 0;
    bool url_like_para = false;

protected:
    bool _remove_all_flags() override { return false; }
    wm_Attributes _get_def_attr() override { return m_para; }
    wm_Attributes _get_bold_attr() override { return wm_Attributes{{kMark, bold_value}}; }
    wm_Attributes _get_url_attr() override { return url_like_para ? wm_Attributes{{kMark, 0}} : m_url; }

private:
    wm_Attributes m_para{{kMark, 0}};
    wm_Attributes m_url{{kMark, -1}};
};

QString runs_of(const wm_AttributedString &s)
{
    QString out;
    for (const auto &run : s.runs())
        out += QStringLiteral("[%1:%2]")
                   .arg(s.string().mid(run.start, run.length))
                   .arg(run.attrs.value(kMark).toLongLong());
    return out;
}

} // namespace

TEST(ParserStateCache, FreshDictionariesPerTextAreNeverConfused)
{
    // Enough different values to overflow the kept combinations, so they
    // are dropped and rebuilt, while repeated values come in dictionaries
    // that may take the place of freed ones.
    ProbeExport ex;
    for (qint64 i = 1; i <= 12000; ++i) {
        ex.bold_value = i % 2 == 0 ? i : i % 7;
        const wm_AttributedString out = ex.export_content(QStringLiteral("a **b** c\n**d**"), true);
        const QString want = QStringLiteral("[a :0][**:0][b:%1][**:0][ c\n:0][**:0][d:%1][**:0]").arg(ex.bold_value);
        ASSERT_EQ(runs_of(out), want) << "text " << i;
    }
}

TEST(ParserStateCache, EqualNeighboursStayOneRun)
{
    // An address run whose dictionary repeats the paragraph's is the same
    // run as the text around it; one that differs is a run of its own.
    struct Case
    {
        bool url_like_para;
        const char *want;
    };
    const Case cases[] = {
        {true, "[x a@b.cd y:0]"},
        {false, "[x :0][a@b.cd:-1][ y:0]"},
    };
    for (const Case &c : cases) {
        ProbeExport ex;
        ex.url_like_para = c.url_like_para;
        EXPECT_EQ(runs_of(ex.export_content(QStringLiteral("x a@b.cd y"), true)), QString::fromUtf8(c.want));
    }
}

TEST(ParserStateCache, LineParsedBeforeAnyTextHasAnEmptyParagraphId)
{
    // One line on its own, before any text set a paragraph id: the runs
    // carry an empty one, as a line of a text carries its own.
    wm_MarkdownExportDoc doc;
    const auto para = doc.proc_line_text(QStringLiteral("# a **b**"), true);
    ASSERT_TRUE(para.has_value());
    for (const auto &run : para->runs()) {
        EXPECT_EQ(run.attrs.contains(WM_ATTR_PARA_ID), true);
        EXPECT_EQ(run.attrs.string(WM_ATTR_PARA_ID), QString());
        EXPECT_EQ(run.attrs.string(WM_DOC_PARA), QStringLiteral("heading"));
    }
}
