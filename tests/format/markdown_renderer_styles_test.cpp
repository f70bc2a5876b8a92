#include "format/wm_code_font.h"
#include "format/wm_markdown_renderer.h"
#include "store/wm_options.h"

#include "lumra_test.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Settings changed by a test are put back, and the renderer rebuilt, after it.
class RendererStyles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_opt = wm_Options::shared_options();
        m_font = m_opt->font_name();
        m_spacing = m_opt->para_spacing();
        m_indent = m_opt->firstline_indent();
    }
    void TearDown() override
    {
        m_opt->set_font_name(m_font);
        m_opt->set_para_spacing(m_spacing);
        m_opt->set_firstline_indent(m_indent);
        R()->reset();
    }
    static wm_MarkdownRenderer *R() { return wm_MarkdownRenderer::shared_renderer(); }

    lumra_test::TempLibrary m_lib;
    wm_Options *m_opt = nullptr;
    QString m_font;
    double m_spacing = 0;
    qint64 m_indent = 0;
};

} // namespace

TEST_F(RendererStyles, ParagraphSpacingAndFirstLineIndent)
{
    struct { double spacing; qint64 indent; const char *family; } cases[] = {
        {0.04, 0, nullptr}, {0.05, 0, nullptr}, {1.0, 3, nullptr}, {0.0, 3, "PingFang SC"}, {0.0, 4, "Some Family"},
    };
    for (const auto &c : cases) {
        if (c.family)
            m_opt->set_font_name(QString::fromLatin1(c.family));
        m_opt->set_para_spacing(c.spacing);
        m_opt->set_firstline_indent(c.indent);
        R()->reset();
        const double full = R()->normal_line_full_height();
        const double want_spacing = c.spacing < 0.05 ? 0.0 : m_opt->para_spacing() * full;
        EXPECT_DOUBLE_EQ(want_spacing, R()->normal_para_style().paragraph_spacing_before) << c.spacing;
        EXPECT_DOUBLE_EQ(want_spacing, R()->normal_para_style_without_indent().paragraph_spacing_before);
        EXPECT_EQ(0.0, R()->normal_para_style_without_indent().first_line_head_indent);
        EXPECT_EQ(0.0, R()->codeblock_style().paragraph_spacing_before);
        EXPECT_EQ(0.0, R()->codeblock_style().first_line_head_indent);
        const QFont f = R()->normal_font();
        double want_indent = 0;
        if (c.indent > 0)
            want_indent = c.family && QLatin1String(c.family) == QLatin1String("PingFang SC")
                              ? wm_MarkdownRenderer::text_width(QString(int(c.indent / 2), QChar(0x6211)), f) +
                                    wm_MarkdownRenderer::text_width(QString(int(c.indent % 2), u'0'), f)
                              : wm_MarkdownRenderer::text_width(QString(int(c.indent), u'0'), f);
        EXPECT_DOUBLE_EQ(want_indent, R()->normal_para_style().first_line_head_indent) << c.indent;
        EXPECT_EQ(R()->normal_para_style(),
                  R()->normal_attributes().value(WM_ATTR_PARAGRAPH_STYLE).value<wm_ParagraphStyle>());
    }
}

// A list item rendered after the settings change takes the new paragraph
// style: the renderer keeps list items' dictionaries from line to line, and a
// rebuild of its styles drops every one of them, also the one the last item
// used (kept, that one was freed memory: the sanitizer build reports it).
TEST_F(RendererStyles, ListItemAfterRestyleTakesTheNewSpacing)
{
    const QString item = QStringLiteral("- a");
    for (const double spacing : {0.0, 1.0, 0.5, 0.0}) {
        m_opt->set_para_spacing(spacing);
        R()->reset();
        const wm_AttributedString s =
            R()->generate_content(item, wm_Range::none(), QString(), QString(), QString(), QString(), 40.0);
        const auto style = s.attribute(WM_ATTR_PARAGRAPH_STYLE, 0).value<wm_ParagraphStyle>();
        EXPECT_DOUBLE_EQ(R()->normal_para_style().paragraph_spacing_before, style.paragraph_spacing_before)
            << "spacing " << spacing;
    }
}

TEST_F(RendererStyles, FontsAndMetrics)
{
    R()->reset();
    const QFont normal = R()->normal_font();
    QFontMetricsF fm(normal);
    const double natural = fm.ascent() + fm.descent() + fm.leading();
    EXPECT_DOUBLE_EQ(m_opt->line_height() * natural, R()->normal_line_full_height());
    EXPECT_DOUBLE_EQ((R()->normal_line_full_height() - natural) * 0.5, R()->half_line_spacing());
    EXPECT_EQ(R()->heading4_font(), R()->m_heading_attr[4].value(WM_ATTR_FONT).value<QFont>());
    EXPECT_EQ(R()->heading4_font(), R()->m_chat_heading_attr[5].value(WM_ATTR_FONT).value<QFont>());
    EXPECT_EQ(normal.pixelSize(), R()->heading4_font().pixelSize());
    const QFont code = R()->m_code_attr.value(WM_ATTR_FONT).value<QFont>();
    EXPECT_EQ(normal.pixelSize() - 2, code.pixelSize());
    EXPECT_EQ(QStringLiteral("`"), R()->m_code_attr.string(WM_ATTR_FLAG));
    EXPECT_EQ(QStringLiteral("~~"), R()->m_delete_attr.string(WM_ATTR_FLAG));
    EXPECT_EQ(1, R()->m_delete_attr.value(WM_ATTR_STRIKETHROUGH).toInt());
    EXPECT_GT(R()->editor_width(), 0.0);
    EXPECT_GT(R()->ordered_flag_single_char_width(), 0.0);
    // Only the normal dictionary carries a paragraph style.
    EXPECT_FALSE(R()->m_bold_attr.contains(WM_ATTR_PARAGRAPH_STYLE));
}

// Inline code and code blocks keep a fixed-width face also on a desktop that
// has none of the code fonts the settings look for (they then name the plain
// font, and code read as ordinary text).
TEST_F(RendererStyles, CodeFontIsFixedWidthWithoutTheSettingsCodeFonts)
{
    R()->reset();
    EXPECT_TRUE(QFontInfo(R()->fixedwidth_font()).fixedPitch()) << QFontInfo(R()->fixedwidth_font()).family().toStdString();
}

// A monospace family that fontconfig gives no spacing (it also has a glyph
// of another width) is reported by Qt as proportional: the code font still
// counts it as fixed-width by its letters, so a desktop whose fixed-width
// font is such a family keeps code in it rather than in the plain font.
TEST(CodeFont, MonospaceFamilyQtDoesNotFlagIsFixedWidth)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("uneven.ttf"));
    QProcess make;
    make.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(LUMRA_TEST_DATA "/fonts/uneven_mono.py"), path});
    ASSERT_TRUE(make.waitForFinished(60000) && make.exitCode() == 0) << make.readAllStandardError().toStdString();
    const int id = QFontDatabase::addApplicationFont(path);
    ASSERT_GE(id, 0);
    const QString uneven = QStringLiteral("Lumra Uneven Mono");
    ASSERT_EQ(uneven, QFontInfo(QFont(uneven)).family());
    EXPECT_FALSE(QFontInfo(QFont(uneven)).fixedPitch()); // the machine's case
    EXPECT_TRUE(wm_is_fixed_width_family(uneven));
    EXPECT_TRUE(wm_is_fixed_width_family(QStringLiteral("DejaVu Sans Mono")));
    EXPECT_FALSE(wm_is_fixed_width_family(QStringLiteral("DejaVu Sans")));
    QFontDatabase::removeApplicationFont(id);
}
