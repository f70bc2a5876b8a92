// A factory may render text of its own with the shared renderer while the
// renderer is making an object of a line (a rich footnote preview, say).
// The line in assembly must come out as with a factory that renders nothing,
// however many list styles the inner renders add.
#include "fake_attachment_factory.h"

#include <gtest/gtest.h>

namespace {

class RenderingFactory : public FakeAttachmentFactory
{
public:
    int rendered = 0;
    wm_TextAttachmentPtr get_text_attachment_for_footnote(const QString &text, double font_size,
                                                          double para_left_indent,
                                                          qint64 heading_para_level) override
    {
        // List items of many indents and numbers: each a list style of its own.
        QString inner;
        for (int i = 0; i < 1200; ++i)
            inner += QStringLiteral("%1. item\n- **b**\n").arg(i + 1);
        wm_MarkdownRenderer::shared_renderer()->generate_content(inner, wm_Range::none(), QString(), QString(),
                                                                 QString(), QString(), 7.0 + rendered);
        ++rendered;
        return FakeAttachmentFactory::get_text_attachment_for_footnote(text, font_size, para_left_indent,
                                                                       heading_para_level);
    }
};

// Runs with their attributes, objects by their flag, para ids left out.
QString shape(const wm_AttributedString &s)
{
    QString out;
    for (const auto &run : s.runs()) {
        out += QStringLiteral("[%1]").arg(s.string().mid(run.start, run.length));
        for (const auto &[key, value] : run.attrs.entries()) {
            if (key == WM_ATTR_PARA_ID)
                continue;
            const auto obj = value.value<wm_TextAttachmentPtr>();
            out += u' ' + wm_attr_name(key) + u'=' +
                   (obj ? obj->get_text() : QString::fromLatin1(value.typeName()) + u':' + value.toString());
        }
        out += u'\n';
    }
    return out;
}

} // namespace

TEST(RendererReentry, ObjectsThatRenderLeaveTheirLineIntact)
{
    wm_MarkdownRenderer *r = wm_MarkdownRenderer::shared_renderer();
    const QString fn = QStringLiteral("![fnt:%1]").arg(wm_MarkdownUtils::encode_footnote_text(QStringLiteral("n")));
    const QString sheet = QStringLiteral("- item %1 **bold** tail\n\t3. num %1 `c`\n# head %1\n").arg(fn);
    auto render = [&] {
        return r->generate_content(sheet, wm_Range::none(), QString(), QString(), QString(), QString(), 40.0);
    };
    FakeAttachmentFactory plain;
    r->set_attachment_factory(&plain);
    const QString expected = shape(render());
    RenderingFactory rendering;
    r->set_attachment_factory(&rendering);
    const QString got = shape(render());
    r->set_attachment_factory(nullptr);
    EXPECT_EQ(3, rendering.rendered);
    EXPECT_EQ(expected.toStdString(), got.toStdString());
}
