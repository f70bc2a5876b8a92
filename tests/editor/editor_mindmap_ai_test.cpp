// The two AI requests a mind map asks of the editor: an article from the
// map's section and new children for one node. Each is checked by the
// outline it sends, where its request flag lands in the sheet, and — for a
// node — where the answer's items go.
#include "editor_fixture.h"

#include "ai/wm_ai.h"
#include "platform/wm_localized.h"
#include "store/wm_db_ai_requests.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

const QRegularExpression kFlag(QStringLiteral("!\\[(ait|aic):([0-9a-f]{32})\\?[^\\]]*\\]"));

class MindMapAI : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        wm_AI::shared_ai()->clear_cached_text_attachments();
    }
    // The Markdown with each flag's key and context left out.
    QString shape() const { return markdown().replace(kFlag, QStringLiteral("[\\1]")); }
    // The key of the last request flag (the newest here).
    QString flag_key() const
    {
        QString key;
        for (auto it = kFlag.globalMatch(markdown()); it.hasNext();)
            if (const auto m = it.next(); m.captured(1) == QLatin1String("ait"))
                key = m.captured(2);
        return key;
    }
    // The paragraph whose line holds text (the first one) and its id.
    wm_Range para_of(const QString &text) const
    {
        const QString md = markdown();
        const qsizetype at = md.indexOf(text);
        const qsizetype start = md.lastIndexOf(QLatin1Char('\n'), at) + 1;
        const qsizetype end = md.indexOf(QLatin1Char('\n'), at);
        return wm_Range(start, (end < 0 ? md.size() : end + 1) - start);
    }
    QString id_of(const QString &text) const { return editor->get_current_para_id(para_of(text).location); }
    // "type: prompt" of the queued request of the flag in the sheet.
    std::string queued() const
    {
        const auto row = wm_DBAIRequests::shared_db()->get_ai_request(flag_key());
        if (!row)
            return {};
        const QVariantList messages =
            QJsonDocument::fromJson(row->value("messages").toString().toUtf8()).array().toVariantList();
        return (row->value("type").toString() + ": " +
                (messages.isEmpty() ? QString() : messages.last().toMap().value("content").toString()))
            .toStdString();
    }
};

const QString kTree = QStringLiteral("# R\n- a\n\t- a1\n- b\n");
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kKey2 = QStringLiteral("fedcba9876543210fedcba9876543210");

TEST_F(MindMapAI, AnArticleIsAskedFromTheSectionsOutlineAndStandsAfterIt)
{
    const struct
    {
        const char *name;
        QString before, prompt, after;
    } cases[] = {
        {"heading and nested list", kTree, "# R\n- a\n\t- a1\n- b", "# R\n- a\n\t- a1\n- b\n[ait]\n"},
        {"one empty line after the heading belongs, a second ends the section", "# R\n\n- a\n\nafter\n",
         "# R\n- a", "# R\n\n- a\n[ait]\n\nafter\n"},
        {"the next heading ends the list", "# R\n- a\n# S\n- s\n", "# R\n- a", "# R\n- a\n[ait]\n# S\n- s\n"},
        {"a heading without a list: just after it", "# R\nplain\n", "# R\n", "# R\n[ait]\nplain\n"},
        {"a list without a heading", "- a\n- b", "- a\n- b", "- a\n- b\n[ait]\n"},
        // The sheet's AI flags (an answer's end, a waiting request) are not
        // sent, nor a waiting request's item as an empty one.
        {"an answer and a request in the list", "# R\n- a\n\t- x![aic:" + kKey + "?Q1]\n- ![ait:" + kKey2 + "?Q2]\n",
         "# R\n- a\n\t- x", "# R\n- a\n\t- x[aic]\n- [ait]\n[ait]\n"},
        {"a waiting request inside the list", "# R\n- a\n\t- ![ait:" + kKey2 + "?Q2]\n- b\n", "# R\n- a\n- b",
         "# R\n- a\n\t- [ait]\n- b\n[ait]\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bind(c.before);
        ASSERT_TRUE(editor->ai_gen_article(id_of(c.before.section('\n', 0, 0)), 0));
        EXPECT_EQ(shape().toStdString(), c.after.toStdString());
        EXPECT_EQ(queued(), ("gen_article: " + c.prompt).toStdString());
    }
}

TEST_F(MindMapAI, ANodeIsExtendedByAChildAfterItsLastDescendant)
{
    const QString untitled = wm_localized("default_title");
    const struct
    {
        const char *name;
        QString before, node, prompt, after;
    } cases[] = {
        {"an item with children", kTree, "- a", "# R\n- {**} a\n\t- a1\n- b",
         "# R\n- a\n\t- a1\n\t- [ait]\n- b\n"},
        {"a deepest item", kTree, "a1", "# R\n- a\n\t- {**} a1\n- b", "# R\n- a\n\t- a1\n\t\t- [ait]\n- b\n"},
        {"the heading: a top-level item at the section's end", kTree, "# R", "# {**} R\n- a\n\t- a1\n- b",
         "# R\n- a\n\t- a1\n- b\n- [ait]\n"},
        {"the heading of a section ending at a paragraph", "# R\n- a\nend\n", "# R", "# {**} R\n- a",
         "# R\n- a\n- [ait]\nend\n"},
        {"the root of a list without a heading", "- a\n- b\n", "", "# {**} " + untitled + "\n- a\n- b",
         "- a\n- b\n- [ait]\n"},
        {"an item of a list without a heading", "- a\n- b\n", "- a", "# " + untitled + "\n- {**} a\n- b",
         "- a\n\t- [ait]\n- b\n"},
        // A child still waiting for its answer is not sent, but the new
        // request comes after it.
        {"an item with a waiting child", "# R\n- a\n\t- ![ait:" + kKey2 + "?Q2]\n- b\n", "- a",
         "# R\n- {**} a\n- b", "# R\n- a\n\t- [ait]\n\t- [ait]\n- b\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bind(c.before);
        const QString id = c.node.isEmpty() ? QStringLiteral("DEFTITLE_unorderlist") : id_of(c.node);
        ASSERT_TRUE(editor->ai_ext_node(id_of(c.before.section('\n', 0, 0)), 0, id,
                                        c.node.isEmpty() ? wm_Range(0, 0) : para_of(c.node)));
        EXPECT_EQ(shape().toStdString(), c.after.toStdString());
        EXPECT_EQ(queued(), ("ext_node: " + c.prompt).toStdString());
    }
}

TEST_F(MindMapAI, ANodeOutsideTheSectionIsNotExtended)
{
    // The node stands under the next heading, or after a second heading
    // met before any item: the section does not hold it.
    for (const QString before : {QStringLiteral("# R\n- a\n# S\n- s\n"), QStringLiteral("# R\n# S\n- s\n")}) {
        SCOPED_TRACE(before.toStdString());
        bind(before);
        EXPECT_FALSE(editor->ai_ext_node(id_of("# R"), 0, id_of("- s"), para_of("- s")));
        EXPECT_EQ(markdown().toStdString(), before.toStdString());
        EXPECT_EQ(wm_DBAIRequests::shared_db()->get_need_upload_ai(), QString()) << "nothing queued";
    }
}

TEST_F(MindMapAI, TheAnswerToANodeBecomesItsChildItems)
{
    bind(kTree);
    ASSERT_TRUE(editor->ai_ext_node(id_of("# R"), 0, id_of("- a"), para_of("- a")));
    const QString key = flag_key();
    // The server's items as the AI manager processes them.
    const QVariantList messages = wm_AI::process_cur_output_content(
        {QVariantMap{{"role", "user"}, {"content", "outline"}},
         QVariantMap{{"role", "assistant"}, {"content", R"({"newly-generated result items":["x","y"]})"}}},
        "ext_node");
    const QString answer = messages.last().toMap().value("content").toString();
    wm_DBAIRequests::shared_db()->got_ai_result(key, messages);
    editor->set_ai_clock([this] { return editor->last_edited_time() + 60; });
    editor->ai_got_result(key, answer, messages);
    editor->refresh_editor();
    EXPECT_EQ(shape().toStdString(), "# R\n- a\n\t- a1\n\t- x\n\t- y[aic]\n- b\n");
}

} // namespace
