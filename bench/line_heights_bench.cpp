// The editor's line heights on one long paragraph: a line of link chips
// and words, as an imported or pasted file of many pictures' and links'
// brackets makes, laid out with the editor's line-height rule against the
// same paragraph laid out without it (the layout's own work), at growing
// lengths. The ratio must stay flat as the paragraph grows: the rule once
// copied the paragraph's text and walked its pieces from the start at every
// line, and a 240 KB paragraph kept the window from answering for minutes.
#include "app/wm_app_wiring.h"
#include "editor/wm_editor_line_heights.h"
#include "format/wm_layout_manager.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_text_storage.h"
#include "platform/wm_allocator.h"
#include "store/wm_string_utils.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextDocument>

#include <cstdio>
#include <memory>

namespace {

// A paragraph of `chips` link chips, each between two words.
QString paragraph(int chips)
{
    const QString chip = "![lnk:" + wm_StringUtils::base64_encode("title") + '?' +
                         wm_StringUtils::base64_encode("https://example.org") + "?]";
    QString md;
    for (int i = 0; i < chips; ++i)
        md += "word " + chip + " more ";
    return md + '\n';
}

// Milliseconds one whole layout of the paragraph takes, the rule on or off:
// the best of three.
double layout_ms(const QString &md, wm_LineHeightDelegate *rule)
{
    double best = -1;
    for (int run = 0; run < 3; ++run) {
        auto storage = std::make_unique<wm_TextStorage>(wm_MarkdownRenderer::shared_renderer()->generate_content(
            md, wm_Range::none(), QString(), QString(), QString(), QString(), 40.0));
        storage->document()->setTextWidth(600);
        wm_LayoutManager *lm = storage->layout_manager();
        lm->set_line_height_delegate(rule);
        QElapsedTimer t;
        t.start();
        lm->ensure_layout_all();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (best < 0 || ms < best)
            best = ms;
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    wm_configure_allocator();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QApplication app(argc, argv); // fonts are measured
    wm_app_wiring::install();
    std::printf("one paragraph of link chips laid out, the editor's line heights against none (target: flat as it grows, "
                "at most 4x)\n");
    for (const int chips : {500, 2000, 8000}) {
        const QString md = paragraph(chips);
        const double with_rule = layout_ms(md, wm_EditorLineHeights::shared());
        const double without = layout_ms(md, nullptr);
        std::printf("%6d chips (%7lld characters): %9.1f ms with the rule, %8.1f ms without, ratio %.2f\n", chips,
                    static_cast<long long>(md.size()), with_rule, without, with_rule / without);
    }
    return 0;
}
