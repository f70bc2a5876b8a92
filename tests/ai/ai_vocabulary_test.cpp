// The AI vocabulary: actions, where answers go, menus and chat commands.
#include "ai/wm_ai.h"
#include "platform/wm_localized.h"

#include <QMenu>
#include <QSet>
#include <gtest/gtest.h>

namespace {

wm_AI *ai()
{
    return wm_AI::shared_ai();
}

} // namespace

TEST(AiVocabulary, ActionsTypesTargetsAndEmptyText)
{
    // One action per row with the lookups in both directions. Where both default columns hold the
    // same word, the type has a fixed target and ignores the default passed in; only ask_ai
    // follows the default.
    struct Row
    {
        const char *feature_id, *ai_type, *editor_default, *chat_default;
        bool allows_empty;
    };
    // The target asked with the default "editor", then with "chat".
    const Row rows[] = {
        {"ask_ai", "chat", "editor", "chat", true},
        {"ai_brainstorm", "brainstorm", "editor", "editor", true},
        {"ai_fixspelling", "fixspelling", "chat", "chat", false},
        {"ai_polish_light", "polish", "editor", "editor", false},
        {"ai_changestyle_bz", "change_style_bz", "editor", "editor", false},
        {"ai_translate_ind", "translate_ind", "editor", "editor", false},
        {"chat_shendu", "chat_shendu", "chat", "chat", false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.feature_id);
        EXPECT_EQ(ai()->get_ai_type_by_feature_id(r.feature_id), r.ai_type);
        // The way back leads to the single action, never to its group: "polish" gives
        // ai_polish_light, although ai_polish exists as a menu entry.
        EXPECT_EQ(ai()->get_feature_id_by_ai_type(r.ai_type), r.feature_id);
        EXPECT_EQ(ai()->get_result_at_by_ai_type(r.ai_type, "editor"), r.editor_default);
        EXPECT_EQ(ai()->get_result_at_by_ai_type(r.ai_type, "chat"), r.chat_default);
        EXPECT_EQ(ai()->get_ai_type_allows_empty(r.ai_type), r.allows_empty);
    }
    // The mind map's two types and unknown ones: every lookup its default.
    for (const char *type : {"gen_article", "ext_node", "nonsense", ""}) {
        // An unknown type has no target of its own, so the default passed in comes back unchanged.
        EXPECT_EQ(ai()->get_result_at_by_ai_type(type, "editor"), "editor") << type;
        EXPECT_EQ(ai()->get_feature_id_by_ai_type(type), "") << type;
        EXPECT_FALSE(ai()->get_ai_type_allows_empty(type)) << type;
    }
    EXPECT_EQ(ai()->get_ai_type_by_feature_id("ai_polish"), "") << "a group is no action";
    // A null default must come back as a non-null string, so callers can tell it from a missing
    // value.
    EXPECT_FALSE(ai()->get_result_at_by_ai_type("nonsense", QString()).isNull());
    // The 9 single and 24 grouped actions that the command test below counts again. Adding an
    // action changes both numbers.
    EXPECT_EQ(wm_AI::builtin_feature_ids().size(), 33);
}

TEST(AiVocabulary, MenuListsAndGroups)
{
    using L = QStringList;
    // The run of entries shared by both lists for non-empty text. Only the place of ai_brainstorm
    // and the presence of ask_ai differ around it.
    const L middle{"ai_polish", "ai_changetone", "ai_adjust", "ai_outline", "ai_summary", "ai_fixspelling",
                   "ai_translate"};
    // With the first flag set, only the actions that work without text are offered, the same two
    // whose allows_empty is true above.
    EXPECT_EQ(wm_AI::get_ai_menuitems_with_full_empty(true, true, true), L({"ai_brainstorm", "ask_ai"}));
    EXPECT_EQ(wm_AI::get_ai_menuitems_with_full_empty(true, false, false), L({"ai_brainstorm"}));
    EXPECT_EQ(wm_AI::get_ai_menuitems_with_full_empty(false, true, true),
              L({"ai_brainstorm", "ask_ai"}) + middle + L({"ai_review", "chat_shendu"}));
    // Without ask_ai, brainstorming moves from the front to behind the shared run, so the order
    // matters here and not just the content.
    EXPECT_EQ(wm_AI::get_ai_menuitems_with_full_empty(false, false, false),
              middle + L({"ai_brainstorm", "ai_review", "chat_shendu"}));
    EXPECT_EQ(ai()->get_ai_sub_menuitems("lumra_ai"), wm_AI::get_ai_menuitems_with_full_empty(false, false, true));
    // The "-" is an entry of the list like the others and later becomes a separator, so it counts
    // in sizes and indexes.
    EXPECT_EQ(ai()->get_ai_sub_menuitems("ai_polish"),
              L({"ai_polish_light", "ai_polish_deep", "-", "ai_polish_poetic", "ai_polish_concise"}));
    EXPECT_TRUE(ai()->get_ai_sub_menuitems("ai_changetone").endsWith("ai_changestyle_selfmedia"));
    EXPECT_EQ(ai()->get_ai_sub_menuitems("ai_translate").size(), 4);
    // A single action has no entries below it, and the empty list is what tells it from a group.
    EXPECT_TRUE(ai()->get_ai_sub_menuitems("ai_polish_light").isEmpty());
    EXPECT_EQ(ai()->get_ai_sub_menuitems().size(), 6);
}

TEST(AiVocabulary, EveryActionHasItsCommands)
{
    // 9 single actions, 24 grouped ones with three spellings each: 81.
    QSet<QString> commands;
    // Collects each spelling in a set, so two actions sharing a command would bring the total
    // below 9 + 24 * 3 = 81.
    for (const QString &id : wm_AI::builtin_feature_ids()) {
        const QString plain = ai()->get_command_by_feature_id(id);
        ASSERT_FALSE(plain.isEmpty()) << id.toStdString();
        EXPECT_EQ(ai()->get_feature_id_by_command(plain.toUpper()), id) << "ignoring case";
        commands << plain;
        if (plain.contains(u':')) {
            // Only the first colon divides group from action. The two lookups below then try the
            // spelling with a space after the colon and the one with a full-width colon.
            const QString group = plain.section(u':', 0, 0), action = plain.section(u':', 1);
            EXPECT_EQ(ai()->get_feature_id_by_command(group + ": " + action), id);
            EXPECT_EQ(ai()->get_feature_id_by_command(group + "：" + action), id);
            commands << group + ": " + action << group + "：" + action;
        }
    }
    EXPECT_EQ(commands.size(), 81);
    for (const QString &c : commands)
        EXPECT_TRUE(ai()->is_command(c)) << c.toStdString();
    EXPECT_EQ(ai()->get_command_by_feature_id("ai_polish_light"),
              wm_localized("ai_polish") + ":" + wm_localized("ai_polish_light"));
    EXPECT_EQ(ai()->get_command_by_feature_id("ai_summary"), wm_localized("ai_summary"));
    // The loop above demands a command for each built-in id, so ask_ai is not one of them: it is
    // what typed text falls back to.
    EXPECT_EQ(ai()->get_command_by_feature_id("ask_ai"), "");

    const QString summary = wm_localized("ai_summary");
    // The two lookups differ on purpose in these checks: is_command drops one leading slash but
    // minds the case, while get_feature_id_by_command ignores the case but keeps the slash and so
    // finds nothing.
    EXPECT_TRUE(ai()->is_command("/" + summary));
    EXPECT_FALSE(ai()->is_command("//" + summary)) << "only one slash comes off";
    EXPECT_FALSE(ai()->is_command(summary.toLower())) << "case matters here";
    EXPECT_EQ(ai()->get_feature_id_by_command("/" + summary), "") << "the slash stays";
}

TEST(AiVocabulary, TypedChatTextResolvesToAnAction)
{
    const QString summary = wm_localized("ai_summary");
    const QString brainstorm = wm_localized("ai_brainstorm").toLower();
    const QString polish = wm_localized("ai_polish") + ": " + wm_localized("ai_polish_deep");
    struct Case
    {
        QString typed, feature_id, command_text, input_text;
    };
    // Trailing white space is dropped and leading white space kept. A full command comes back in
    // its standard spelling, so upper case and ": " turn into the localized words joined by a bare
    // ":". Text after a command makes it a plain question, except for brainstorm, whose
    // command_text stays as typed and whose input_text loses just the slash.
    const Case cases[] = {
        {"  what is this?  \n", "ask_ai", "", "  what is this?"},
        {"/" + summary.toLower() + " \n", "ai_summary", "/" + summary, ""},
        {"/" + polish.toUpper(), "ai_polish_deep",
         "/" + wm_localized("ai_polish") + ":" + wm_localized("ai_polish_deep"), ""},
        {"/" + summary + " of this", "ask_ai", "", "/" + summary + " of this"},
        {"/" + brainstorm + " names for a cat", "ai_brainstorm", "/" + brainstorm, brainstorm + " names for a cat"},
        {"/nothing", "ask_ai", "", "/nothing"},
    };
    for (const Case &c : cases) {
        const QVariantMap d = ai()->check_ai_command(c.typed);
        EXPECT_EQ(d.value("feature_id").toString(), c.feature_id) << c.typed.toStdString();
        EXPECT_EQ(d.value("command_text").toString(), c.command_text) << c.typed.toStdString();
        EXPECT_EQ(d.value("input_text").toString(), c.input_text) << c.typed.toStdString();
    }
}

TEST(AiMenus, ItemsSeparatorsSubmenusAndInsertPosition)
{
    QMenu menu;
    menu.addAction("first");
    menu.addAction("last");
    QStringList chosen;
    // Position 1 puts the four entries between "first" and "last", which makes six actions in all.
    ai()->create_ai_menu_in(&menu, 1, {"ask_ai", "ai_polish", "-", "ai_summary"},
                            [&](wm_AIMenuItem *item) { chosen << item->feature_id(); });
    const QList<QAction *> actions = menu.actions();
    ASSERT_EQ(actions.size(), 6);
    EXPECT_EQ(actions[0]->text(), "first");
    EXPECT_EQ(actions[1]->text(), wm_localized("ask_ai") + "...");
    EXPECT_EQ(actions[2]->text(), wm_localized("ai_polish"));
    EXPECT_TRUE(actions[3]->isSeparator());
    EXPECT_EQ(actions[4]->text(), wm_localized("ai_summary"));
    EXPECT_EQ(actions[5]->text(), "last");

    // The group opens its submenu, nested groups included, and runs nothing.
    QMenu *polish = actions[2]->menu();
    ASSERT_NE(polish, nullptr);
    ASSERT_EQ(polish->actions().size(), 5);
    EXPECT_TRUE(polish->actions()[2]->isSeparator());
    // Triggering the group's own entry must leave chosen empty. Index 1 of the submenu is
    // ai_polish_deep, so the list below holds exactly the two real choices in order.
    actions[2]->trigger();
    polish->actions()[1]->trigger();
    actions[4]->trigger();
    EXPECT_EQ(chosen, QStringList({"ai_polish_deep", "ai_summary"}));

    QMenu tone;
    // The last entry of this group is itself a group, ai_changestyle_selfmedia, so its action must
    // carry a further submenu, here with four actions.
    ai()->create_ai_menu_in(&tone, 0, {"ai_changetone"}, {});
    QMenu *sub = tone.actions().value(0)->menu();
    ASSERT_NE(sub, nullptr);
    ASSERT_NE(sub->actions().last()->menu(), nullptr);
    EXPECT_EQ(sub->actions().last()->menu()->actions().size(), 4);

    QMenu appended;
    appended.addAction("x");
    // A position outside the menu, such as -3, appends instead of failing.
    ai()->create_ai_menu_in(&appended, -3, {"ai_outline"}, {});
    EXPECT_EQ(appended.actions().last()->text(), wm_localized("ai_outline"));
}
