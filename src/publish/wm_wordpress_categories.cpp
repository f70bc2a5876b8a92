/*
 * Turns a site's flat category list, or the text an account stored, into a parent-first tree list,
 * and matches a saved choice to its rows. Both sources pass through the same tree building, which
 * drops unusable or repeated ids and works out depths, so depth is never written to the stored
 * text. Lookups by path rely on that parent-first order. Tabs and line breaks separate the stored
 * fields, which is why names are cleaned before they enter the list.
 */
#include "publish/wm_wordpress_categories.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

bool is_term_id(const QString &id)
{
    // "0" is refused because the parent field uses it to mean the top.
    if (id.isEmpty() || id.size() > 19 || id == QLatin1String("0"))
        return false;
    return std::all_of(id.begin(), id.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

} // namespace

QString wm_WordPressCategories::clean_name(const QString &name)
{
    QString out;
    out.reserve(std::min(name.size(), k_max_name));
    for (qsizetype i = 0; i < name.size() && out.size() < k_max_name; ++i) {
        const char16_t u = name.at(i).unicode();
        const bool control = u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029;
        // A pair is kept whole or not at all.
        if (QChar::isHighSurrogate(u) && i + 1 < name.size() && QChar::isLowSurrogate(name.at(i + 1).unicode())) {
            // With 199 units kept, a pair would make 201, so the name ends at 199.
            if (out.size() + 2 > k_max_name)
                break;
            out += name.at(i);
            out += name.at(++i);
            continue;
        }
        out += control ? QChar(QLatin1Char(' ')) : name.at(i);
    }
    // Trimming comes after the cut, so leading blanks count towards the limit: 200 blanks before a
    // word leave an empty name.
    return out.trimmed();
}

wm_WordPressCategories wm_WordPressCategories::from_site(const QList<Category> &site_order)
{
    // What the site sent, in bounds: numeric ids once each, names cleaned.
    QList<Category> terms;
    // Maps an id to its index in terms; the first entry of an id wins. It must be complete before
    // parents are looked up, since a child may come before its parent.
    QHash<QString, qsizetype> at;
    for (const Category &c : site_order) {
        if (!is_term_id(c.id) || at.contains(c.id))
            continue;
        Category t{c.id, is_term_id(c.parent) ? c.parent : QStringLiteral("0"), clean_name(c.name), 0};
        at.insert(t.id, terms.size());
        terms.append(t);
    }
    QHash<QString, QList<qsizetype>> children;
    for (qsizetype i = 0; i < terms.size(); ++i) {
        const Category &t = terms.at(i);
        if (t.parent != t.id && at.contains(t.parent))
            children[t.parent].append(i);
    }
    wm_WordPressCategories out;
    out.m_items.reserve(terms.size());
    QList<bool> placed(terms.size(), false);
    // Without a stack of calls: a site may send a chain of any length.
    auto place_tree = [&](qsizetype root) {
        QList<std::pair<qsizetype, int>> stack{{root, 0}};
        while (!stack.isEmpty()) {
            const auto [i, depth] = stack.takeLast();
            // Ends loops of parents: a term already placed is not expanded again.
            if (placed.at(i))
                continue;
            placed[i] = true;
            Category t = terms.at(i);
            t.depth = depth;
            out.m_items.append(t);
            const QList<qsizetype> kids = children.value(t.id);
            // Pushed in reverse because the stack gives back the last one first: for kids 4 and 7,
            // 4 comes out first and its whole subtree is placed before 7.
            for (auto k = kids.crbegin(); k != kids.crend(); ++k)
                stack.append({*k, depth + 1});
        }
    };
    for (qsizetype i = 0; i < terms.size(); ++i) {
        const Category &t = terms.at(i);
        if (t.parent == t.id || !at.contains(t.parent))
            place_tree(i);
    }
    // Whatever a loop of parents kept from the top starts a tree of its own.
    for (qsizetype i = 0; i < terms.size(); ++i) {
        // If 5 has parent 6 and 6 has parent 5, neither was a root above; 5 now goes in at depth
        // 0, 6 at depth 1, and the way back to 5 is skipped.
        if (!placed.at(i))
            place_tree(i);
    }
    return out;
}

wm_WordPressCategories wm_WordPressCategories::from_stored(const QString &text)
{
    QList<Category> with_ids;
    QList<Category> names;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() == 3)
            with_ids.append({f.at(0), f.at(1), f.at(2), 0});
        else if (f.size() == 1 && !clean_name(line).isEmpty())
            names.append({QString(), QString(), clean_name(line), 0});
    }
    // Bare names are appended afterwards because from_site drops entries without an id; they end
    // up behind the tree at depth 0.
    wm_WordPressCategories out = from_site(with_ids);
    out.m_items.append(names);
    return out;
}

QString wm_WordPressCategories::stored() const
{
    QStringList lines;
    lines.reserve(m_items.size());
    for (const Category &c : m_items)
        lines << (c.id.isEmpty() ? c.name : QStringList{c.id, c.parent, c.name}.join(QLatin1Char('\t')));
    return lines.join(QLatin1Char('\n'));
}

qsizetype wm_WordPressCategories::index_of_id(const QString &id) const
{
    // Bare names have empty ids, so an empty id would otherwise match the first of them.
    if (id.isEmpty())
        return -1;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).id == id)
            return i;
    }
    return -1;
}

QString wm_WordPressCategories::path(qsizetype i) const
{
    if (i < 0 || i >= m_items.size())
        return {};
    // A parent stands before its children, at one level less.
    QStringList names{m_items.at(i).name};
    int depth = m_items.at(i).depth;
    // Walks back to the nearest row one level up, then on from there. With depths 0, 1, 2, 1, the
    // last row skips the two before it and takes the first as its parent.
    for (qsizetype k = i - 1; k >= 0 && depth > 0; --k) {
        if (m_items.at(k).depth == depth - 1) {
            names.prepend(m_items.at(k).name);
            --depth;
        }
    }
    return names.join(QStringLiteral(" \u203a "));
}

QString wm_WordPressCategories::chosen_text(const QList<Category> &chosen)
{
    QStringList lines;
    for (const Category &c : chosen) {
        if (!c.name.isEmpty() || !c.id.isEmpty())
            lines << (c.id.isEmpty() ? c.name : c.id + QLatin1Char('\t') + c.name);
    }
    return lines.join(QLatin1Char('\n'));
}

QList<wm_WordPressCategories::Category> wm_WordPressCategories::chosen_from_text(const QString &text)
{
    QList<Category> out;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        // A line with two fields but no valid id is dropped, not read as a bare name.
        if (f.size() == 2 && is_term_id(f.at(0)))
            out.append({f.at(0), QString(), f.at(1), 0});
        else if (f.size() == 1)
            out.append({QString(), QString(), line, 0});
    }
    return out;
}

QList<qsizetype> wm_WordPressCategories::rows_of(const QList<Category> &chosen) const
{
    QSet<qsizetype> ticked;
    QHash<QString, qsizetype> by_id;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (!m_items.at(i).id.isEmpty())
            by_id.insert(m_items.at(i).id, i);
    }
    for (const Category &c : chosen) {
        if (!c.id.isEmpty()) {
            if (const auto it = by_id.constFind(c.id); it != by_id.constEnd())
                ticked.insert(*it);
            // An id that isn't found does not fall back to its name, which could tick a different
            // category.
            continue;
        }
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            // Two chosen bare "2024" tick the first and second rows of that name, as a ticked row
            // is passed over.
            if (m_items.at(i).name == c.name && !ticked.contains(i)) {
                ticked.insert(i);
                break;
            }
        }
    }
    QList<qsizetype> rows(ticked.begin(), ticked.end());
    // The set has no order of its own; sorting restores list order.
    std::sort(rows.begin(), rows.end());
    return rows;
}
