#include "format/wm_markdown_export_doc.h"
#include "format_test_util.h"
#include "counted_allocations.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <ostream>

namespace {

using lumra_test::allocations_of;

struct DeepLine
{
    const char *name;
    const char *piece; // repeated to make one line whose runs never close
};

void PrintTo(const DeepLine &c, std::ostream *os) { *os << c.name; }

class DeepLines : public ::testing::TestWithParam<DeepLine>
{
};

// A line whose runs never close nests as deep as it is long. Its export
// goes by per-key claims, whose own bookkeeping must not grow by a block
// per claim: all it allocates is its buffers and the output, whose text and
// run list grow by doubling.
TEST_P(DeepLines, AllocateAFewBlocksWhateverTheirLength)
{
    const DeepLine &c = GetParam();
    const int reps = 20000;
    const QString line = QString::fromUtf8(c.piece).repeated(reps);
    wm_MarkdownExportDoc doc;
    doc.export_content(QString::fromUtf8(c.piece).repeated(40), true); // the exporter's own setup
    wm_AttributedString out;
    const long made = allocations_of([&] { out = doc.export_content(line, true); });
    EXPECT_EQ(out.string(), line);
    EXPECT_LT(made, reps / 20) << c.name << ": " << made << " blocks";
}

INSTANTIATE_TEST_SUITE_P(Cases, DeepLines,
                         ::testing::Values(DeepLine{"emphases-between-code-spans", "*_`"},
                                           DeepLine{"open-emphases-between-words", "*a _b "},
                                           DeepLine{"open-emphases", "*_"},
                                           DeepLine{"open-runs-of-every-kind", "**__++~~::*_x"}),
                         [](const auto &info) {
                             std::string n = info.param.name;
                             for (char &ch : n)
                                 if (ch == '-')
                                     ch = '_';
                             return n;
                         });

} // namespace
