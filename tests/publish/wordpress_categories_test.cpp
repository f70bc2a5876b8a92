// A site's categories as the post sheet offers them: by id, as the site's
// tree, whatever the site sends; a choice that follows a category across a
// rename and tells two of one name apart; and what accounts stored before
// ids were kept.
#include "publish/wm_wordpress_categories.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

using Category = wm_WordPressCategories::Category;

// "name@depth" per entry, in list order.
QStringList shape(const wm_WordPressCategories &c)
{
    QStringList out;
    for (const Category &e : c.items())
        out << QStringLiteral("%1@%2").arg(e.name).arg(e.depth);
    return out;
}

} // namespace

TEST(WordPressCategories, TheSitesListIsShownAsItsTree)
{
    const struct
    {
        const char *what;
        QList<Category> site;
        QStringList shown;
    } cases[] = {
        {"children under their parents, in the site's order (names first, as the site sorts)",
         {{"3", "0", "2024"}, {"9", "5", "2024"}, {"5", "0", "Recipes"}, {"6", "0", "Travel"}, {"8", "6", "Cities"},
          {"7", "8", "Berlin"}, {"4", "6", "2024"}},
         {"2024@0", "Recipes@0", "2024@1", "Travel@0", "Cities@1", "Berlin@2", "2024@1"}},
        {"a parent the list lacks: at the top", {{"2", "40", "Orphan"}, {"3", "0", "Top"}}, {"Orphan@0", "Top@0"}},
        {"its own parent: at the top", {{"2", "2", "Self"}}, {"Self@0"}},
        {"a loop of parents: each once, from the first", {{"2", "3", "A"}, {"3", "2", "B"}}, {"A@0", "B@1"}},
        {"a repeated id counts once", {{"2", "0", "First"}, {"2", "0", "Again"}}, {"First@0"}},
        {"an entry without a numeric id is left out",
         {{"", "0", "None"}, {"x1", "0", "Letters"}, {"0", "0", "Zero"}, {"-4", "0", "Minus"}, {"8", "no", "Kept"}},
         {"Kept@0"}},
        {"control characters become blanks",
         {{"2", "0", QStringLiteral("Tab\tand\nline\u0001\u0085end  ")}},
         {QStringLiteral("Tab and line  end@0")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.shown.join(" | ").toStdString(),
                  shape(wm_WordPressCategories::from_site(c.site)).join(" | ").toStdString())
            << c.what;

    // A site may send a name of any length and a chain of any depth.
    const auto long_name = wm_WordPressCategories::from_site({{"2", "0", QString(5000, QLatin1Char('n'))}});
    EXPECT_EQ(wm_WordPressCategories::k_max_name, long_name.at(0).name.size());
    QList<Category> chain;
    for (int i = 1; i <= 200000; ++i)
        chain.append({QString::number(i), QString::number(i - 1), QStringLiteral("c")});
    const auto deep = wm_WordPressCategories::from_site(chain);
    ASSERT_EQ(200000, deep.size());
    EXPECT_EQ(199999, deep.at(199999).depth);
}

TEST(WordPressCategories, APathTellsTwoOfOneNameApart)
{
    const auto c = wm_WordPressCategories::from_site(
        {{"6", "0", "Travel"}, {"8", "6", "Cities"}, {"7", "8", "2024"}, {"5", "0", "Recipes"}, {"9", "5", "2024"}});
    ASSERT_EQ(5, c.size());
    EXPECT_EQ(QStringLiteral("Travel \u203a Cities \u203a 2024"), c.path(2));
    EXPECT_EQ(QStringLiteral("Recipes \u203a 2024"), c.path(4));
    EXPECT_EQ("Travel", c.path(0));
    EXPECT_EQ(2, c.index_of_id("7"));
    EXPECT_EQ(-1, c.index_of_id("70"));
}

TEST(WordPressCategories, AChoiceTicksByIdAndOldNamesByName)
{
    const auto site = wm_WordPressCategories::from_site(
        {{"3", "0", "Travel"}, {"9", "3", "2024"}, {"4", "0", "Recipes"}, {"12", "4", "2024"}});
    // (Rows: Travel 0, 2024 1, Recipes 2, 2024 3.)
    const struct
    {
        const char *what;
        QList<Category> chosen;
        QList<qsizetype> rows;
    } cases[] = {
        {"the second of two names, by its id", {{"12", "", "2024"}}, {3}},
        {"renamed on the site since: still by id", {{"9", "", "Old name"}}, {1}},
        {"deleted on the site: nothing", {{"77", "", "Travel"}}, {}},
        {"a name stored before ids: the first of it", {{"", "", "2024"}}, {1}},
        {"that name twice: both", {{"", "", "2024"}, {"", "", "2024"}}, {1, 3}},
        {"by id and by name together", {{"9", "", "2024"}, {"", "", "2024"}}, {1, 3}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.rows, site.rows_of(c.chosen)) << c.what;
}

TEST(WordPressCategories, WhatAnAccountStoresReadsBackEitherForm)
{
    const auto site = wm_WordPressCategories::from_site(
        {{"3", "0", "Travel"}, {"9", "3", "2024"}, {"4", "0", "Food & Drink"}, {"12", "4", "2024"}});
    const QString stored = site.stored();
    EXPECT_EQ("3\t0\tTravel\n9\t3\t2024\n4\t0\tFood & Drink\n12\t4\t2024", stored);
    EXPECT_EQ(shape(site), shape(wm_WordPressCategories::from_stored(stored)));

    // Stored before ids were kept: names, flat.
    const auto old = wm_WordPressCategories::from_stored("Notes\n\nTravel\n");
    EXPECT_EQ((QStringList{"Notes@0", "Travel@0"}), shape(old));
    EXPECT_EQ("", old.at(0).id);
    EXPECT_EQ("Notes\nTravel", old.stored()) << "written back as it was";

    const QList<Category> chosen{{"12", "", "2024"}, {"", "", "Notes"}};
    const QString chosen_stored = wm_WordPressCategories::chosen_text(chosen);
    EXPECT_EQ("12\t2024\nNotes", chosen_stored);
    const auto back = wm_WordPressCategories::chosen_from_text(chosen_stored);
    ASSERT_EQ(2, back.size());
    EXPECT_EQ("12", back.at(0).id);
    EXPECT_EQ("2024", back.at(0).name);
    EXPECT_EQ("", back.at(1).id);
    EXPECT_EQ("Notes", back.at(1).name);
}
