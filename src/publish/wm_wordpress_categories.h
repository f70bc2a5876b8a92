#pragma once

#include <QList>
#include <QString>

// The categories of one WordPress site, kept by their term ids and arranged
// as the site's tree: every category follows its parent (children in the
// site's order), with its depth under the top. Two categories of one name
// under different parents ("2024" under "Travel" and under "Recipes") are two
// entries told apart by id; a post is filed by id, never by name.
//
// An account keeps the list and the categories last chosen as text, a line
// each: "<id>\t<parent>\t<name>" and "<id>\t<name>". Accounts stored before
// ids were kept hold bare names; they still read (an entry without id), a
// chosen name ticking the first category of that name, and are written back
// with ids once the site answered. A site's hostile answers are kept in
// bounds: names lose control characters and are cut at 200 characters (the
// site's own limit), an entry without a numeric id is left out, a repeated
// id counts once, and a parent that is missing or makes a loop puts the
// category at the top.
class wm_WordPressCategories
{
public:
    struct Category
    {
        Category() = default;
        Category(const QString &id, const QString &parent, const QString &name, int depth = 0)
            : id(id), parent(parent), name(name), depth(depth)
        {
        }
        QString id;     // the term id; empty for a name stored before ids were kept
        QString parent; // the parent's term id; "0" or "" at the top
        QString name;
        int depth = 0; // levels under the top, set by the tree
    };

    // The longest name kept, as the site allows it.
    static constexpr qsizetype k_max_name = 200;

    wm_WordPressCategories() = default;
    // The site's list in its order, arranged as its tree.
    static wm_WordPressCategories from_site(const QList<Category> &site_order);
    // A stored text (either form); bare names stay in their order, flat.
    static wm_WordPressCategories from_stored(const QString &text);
    QString stored() const;

    const QList<Category> &items() const { return m_items; }
    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    const Category &at(qsizetype i) const { return m_items.at(i); }
    // The entry of a term id, -1 when none.
    qsizetype index_of_id(const QString &id) const;
    // "Travel › 2024": the name after its parents', to tell a chosen one apart.
    QString path(qsizetype i) const;

    // The chosen categories as an account keeps them ("<id>\t<name>" lines;
    // bare names from before read with an empty id).
    static QString chosen_text(const QList<Category> &chosen);
    static QList<Category> chosen_from_text(const QString &text);
    // The entries a choice ticks, in list order: each chosen id's entry (under
    // whatever name it has now), and for a chosen bare name the first entry of
    // that name not ticked yet. A chosen id the list lacks ticks nothing.
    QList<qsizetype> rows_of(const QList<Category> &chosen) const;

    // A name as a site may send it, made fit to show and store: control
    // characters, tabs and line breaks become blanks, blanks at the ends go,
    // and it is cut at k_max_name characters.
    static QString clean_name(const QString &name);

private:
    QList<Category> m_items;
};
