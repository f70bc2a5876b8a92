#include "platform/wm_attributed_string.h"
#include "counted_allocations.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

namespace {

// A value that counts its live instances, to see every entry destroyed once.
struct Counted
{
    static std::atomic<int> live;
    Counted() { ++live; }
    Counted(const Counted &) { ++live; }
    ~Counted() { --live; }
    bool operator==(const Counted &) const { return true; }
};
std::atomic<int> Counted::live{0};

QString dump(const wm_Attributes &a)
{
    QStringList out;
    for (const auto &[k, v] : a.entries())
        out << QStringLiteral("%1=%2").arg(k).arg(v.toString());
    return out.join(' ');
}

} // namespace

// Dictionaries are shared between runs and between the renderer's styles:
// a change through one copy must never show through another.
TEST(Attributes, CopiesStayIndependentAndMergeOverrides)
{
    const wm_Attributes style{{WM_ATTR_TYPE, QStringLiteral("bold")}, {WM_ATTR_FLAG, QStringLiteral("**")}};
    wm_Attributes a = style, b = style;
    EXPECT_TRUE(a.shares_with(style));
    a.set(WM_ATTR_PARA_ID, QStringLiteral("p1"));
    b.remove(WM_ATTR_FLAG);
    wm_Attributes c = style;
    c.set(WM_ATTR_TYPE, QStringLiteral("italic"));
    EXPECT_EQ(dump(style), QStringLiteral("16=bold 22=**"));
    EXPECT_EQ(dump(a), QStringLiteral("16=bold 17=p1 22=**"));
    EXPECT_EQ(dump(b), QStringLiteral("16=bold"));
    EXPECT_EQ(dump(c), QStringLiteral("16=italic 22=**"));

    // merge: the other's values win, keys stay sorted, the inputs unchanged.
    wm_Attributes base{{WM_ATTR_LEVEL, 2}, {WM_ATTR_TYPE, QStringLiteral("normal")}, {WM_ATTR_FONT, 7}};
    const wm_Attributes before = base;
    const wm_Attributes m = base.merged(a);
    EXPECT_EQ(dump(m), QStringLiteral("1=7 16=bold 17=p1 18=2 22=**"));
    EXPECT_EQ(dump(base), dump(before));
    base.merge(style);
    EXPECT_EQ(dump(base), QStringLiteral("1=7 16=bold 18=2 22=**"));
    EXPECT_EQ(dump(before), QStringLiteral("1=7 16=normal 18=2"));
    // Merging a dictionary that covers every key gives that dictionary.
    EXPECT_TRUE(b.merged(style).shares_with(style));
    EXPECT_TRUE(wm_Attributes().merged(style).shares_with(style));

    // Later entries of a literal win; an invalid value removes the key.
    const wm_Attributes lit{{WM_ATTR_TYPE, QStringLiteral("x")}, {WM_ATTR_TYPE, QStringLiteral("y")},
                            {WM_ATTR_LEVEL, QVariant()}};
    EXPECT_EQ(dump(lit), QStringLiteral("16=y"));
    EXPECT_EQ(lit.count(), 1);

    // Equality is by content, whoever holds the entries.
    wm_Attributes d{{WM_ATTR_FLAG, QStringLiteral("**")}};
    d.set(WM_ATTR_TYPE, QStringLiteral("bold"));
    EXPECT_EQ(d, style);
    EXPECT_FALSE(d.shares_with(style));
    EXPECT_NE(c, style);
    EXPECT_EQ(wm_Attributes(), wm_Attributes{});
    wm_Attributes emptied{{WM_ATTR_FLAG, 1}};
    emptied.remove(WM_ATTR_FLAG);
    EXPECT_EQ(emptied, wm_Attributes());
    EXPECT_TRUE(emptied.is_empty());
    EXPECT_EQ(emptied.find(WM_ATTR_FLAG), nullptr);
}

// A change to a shared dictionary keeps the change over it instead of a
// copy; every operation must read such a dictionary like a flat one.
TEST(Attributes, ChangesOverASharedDictionaryReadLikeCopies)
{
    const wm_Attributes style{{WM_ATTR_FONT, 1}, {WM_ATTR_FOREGROUND, 2}, {WM_ATTR_TYPE, QStringLiteral("normal")},
                              {WM_ATTR_PARAGRAPH_STYLE, 4}};
    wm_Attributes p1 = style, p2 = style;
    p1.set(WM_ATTR_PARA_ID, QStringLiteral("p1"));
    p1.set(WM_ATTR_TYPE, QStringLiteral("heading"));
    p2.set(WM_ATTR_PARA_ID, QStringLiteral("p2"));
    EXPECT_EQ(dump(p1), QStringLiteral("1=1 2=2 4=4 16=heading 17=p1"));
    EXPECT_EQ(dump(p2), QStringLiteral("1=1 2=2 4=4 16=normal 17=p2"));
    EXPECT_EQ(p1.count(), 5);
    ASSERT_EQ(p1.entries().size(), 5u);
    EXPECT_EQ(p1.entries()[3].second.toString(), QStringLiteral("heading"));
    EXPECT_EQ(p1.entries()[4].first, quint16(WM_ATTR_PARA_ID));
    EXPECT_EQ(style.entries()[3].second.toString(), QStringLiteral("normal"));
    EXPECT_EQ(p1.string(WM_ATTR_TYPE), QStringLiteral("heading"));
    EXPECT_EQ(dump(style), QStringLiteral("1=1 2=2 4=4 16=normal"));

    // Merges between dictionaries over one shared dictionary, both ways,
    // and with flat ones of every overlap.
    EXPECT_EQ(dump(p1.merged(p2)), QStringLiteral("1=1 2=2 4=4 16=normal 17=p2"));
    EXPECT_EQ(dump(p2.merged(p1)), QStringLiteral("1=1 2=2 4=4 16=heading 17=p1"));
    const wm_Attributes bold{{WM_ATTR_TYPE, QStringLiteral("bold")}, {WM_ATTR_FONT, 9}, {WM_ATTR_FOREGROUND, 8},
                             {WM_ATTR_FLAG, QStringLiteral("**")}};
    const wm_Attributes m = p2.merged(bold);
    EXPECT_EQ(dump(m), QStringLiteral("1=9 2=8 4=4 16=bold 17=p2 22=**"));
    EXPECT_EQ(dump(bold.merged(p2)), QStringLiteral("1=1 2=2 4=4 16=normal 17=p2 22=**"));
    EXPECT_EQ(dump(m.merged(p1)), QStringLiteral("1=1 2=2 4=4 16=heading 17=p1 22=**"));
    EXPECT_EQ(dump(p1.merged(m)), QStringLiteral("1=9 2=8 4=4 16=bold 17=p2 22=**"));
    EXPECT_EQ(dump(m.merged(wm_Attributes{{WM_ATTR_LEVEL, 3}})),
              QStringLiteral("1=9 2=8 4=4 16=bold 17=p2 18=3 22=**"));

    // Equal content is equal however it is held; changes and removals of
    // shared keys leave the shared dictionary alone.
    wm_Attributes flat{{WM_ATTR_FONT, 1}, {WM_ATTR_FOREGROUND, 2}, {WM_ATTR_PARAGRAPH_STYLE, 4},
                       {WM_ATTR_TYPE, QStringLiteral("normal")}, {WM_ATTR_PARA_ID, QStringLiteral("p2")}};
    EXPECT_EQ(flat, p2);
    EXPECT_EQ(p2, flat);
    EXPECT_NE(p1, p2);
    wm_Attributes r = p1;
    r.remove(WM_ATTR_FONT);
    r.remove(WM_ATTR_PARA_ID);
    EXPECT_EQ(dump(r), QStringLiteral("2=2 4=4 16=heading"));
    EXPECT_EQ(r.count(), 3);
    EXPECT_EQ(dump(p1), QStringLiteral("1=1 2=2 4=4 16=heading 17=p1"));
    EXPECT_EQ(dump(style), QStringLiteral("1=1 2=2 4=4 16=normal"));
    EXPECT_FALSE(r.contains(WM_ATTR_FONT));
    EXPECT_EQ(*p1.find(WM_ATTR_PARAGRAPH_STYLE), QVariant(4));
}

TEST(Attributes, RunsSharingOneDictionaryChangeOnlyInTheirRange)
{
    const wm_Attributes style{{WM_ATTR_TYPE, QStringLiteral("normal")}};
    wm_AttributedString s;
    s.append(QStringView(u"one "), style);
    s.append(QStringLiteral("two "), wm_Attributes{{WM_ATTR_TYPE, QStringLiteral("bold")}});
    s.append(QStringView(u"three"), style);
    ASSERT_EQ(s.runs().size(), 3u);
    EXPECT_TRUE(s.runs()[0].attrs.shares_with(s.runs()[2].attrs));
    // A writer that knows its pieces differ gets the same string.
    wm_AttributedString d;
    d.append(QStringView(u"one "), style);
    d.append_distinct(QStringView(u"two "), wm_Attributes{{WM_ATTR_TYPE, QStringLiteral("bold")}});
    d.append_distinct(QStringView(), style);
    d.append_distinct(QStringView(u"three"), style);
    EXPECT_EQ(d, s);
    // Handing dictionaries over reads the same, equal neighbours joined.
    wm_AttributedString m;
    wm_Attributes one = style, two = style, three{{WM_ATTR_TYPE, QStringLiteral("bold")}};
    m.append(QStringView(u"one "), std::move(one));
    m.append(QStringLiteral("two "), std::move(three));
    m.append_distinct(QStringView(u"thr"), std::move(two));
    m.append(QStringView(u"ee"), wm_Attributes(style));
    EXPECT_EQ(m, s);
    EXPECT_TRUE(m.runs()[0].attrs.shares_with(style));

    s.add_attribute(WM_ATTR_PARA_ID, QStringLiteral("p"), wm_Range(0, 2));
    EXPECT_EQ(s.attribute(WM_ATTR_PARA_ID, 1).toString(), QStringLiteral("p"));
    EXPECT_FALSE(s.attribute(WM_ATTR_PARA_ID, 2).isValid());
    EXPECT_FALSE(s.attribute(WM_ATTR_PARA_ID, 10).isValid());
    EXPECT_EQ(dump(style), QStringLiteral("16=normal"));

    // Appending a whole string keeps runs and merges equal neighbours.
    wm_AttributedString t("!", style);
    t.append(s);
    EXPECT_EQ(t.string(), QStringLiteral("!one two three"));
    EXPECT_EQ(t.runs().size(), 5u);
    wm_AttributedString empty;
    empty.append(t);
    EXPECT_EQ(empty, t);
}

// with() stamps one value over dictionaries of every form; flattened()
// keeps the content. Neither may change the dictionary they start from, and
// a later change to the result must not reach it either.
TEST(Attributes, WithAndFlattenedReadLikeSetOnACopy)
{
    const wm_Attributes big{{WM_ATTR_FONT, 1}, {WM_ATTR_FOREGROUND, 2}, {WM_ATTR_TYPE, QStringLiteral("normal")}};
    wm_Attributes layered = big;
    layered.set(WM_ATTR_FLAG, QStringLiteral("**"));
    const struct
    {
        const char *name;
        wm_Attributes from;
        quint16 key;
        QString expect;
    } cases[] = {
        {"empty", wm_Attributes(), WM_ATTR_PARA_ID, QStringLiteral("17=p")},
        {"small", wm_Attributes{{WM_ATTR_TYPE, QStringLiteral("bold")}}, WM_ATTR_PARA_ID, QStringLiteral("16=bold 17=p")},
        {"big, new key first", big, WM_ATTR_UNDERLINE, QStringLiteral("1=1 2=2 8=p 16=normal")},
        {"big, new key last", big, WM_ATTR_PARA_ID, QStringLiteral("1=1 2=2 16=normal 17=p")},
        {"big, key held", big, WM_ATTR_TYPE, QStringLiteral("1=1 2=2 16=p")},
        {"layered", layered, WM_ATTR_PARA_ID, QStringLiteral("1=1 2=2 16=normal 17=p 22=**")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = dump(c.from);
        wm_Attributes w = c.from.with(c.key, QStringLiteral("p"));
        EXPECT_EQ(dump(w), c.expect);
        EXPECT_EQ(w.count(), int(w.entries().size()));
        EXPECT_EQ(w.string(c.key), QStringLiteral("p"));
        wm_Attributes flat = c.from;
        flat.set(c.key, QStringLiteral("p"));
        EXPECT_EQ(w, flat);
        EXPECT_EQ(w.flattened(), w);
        EXPECT_EQ(dump(w.flattened()), c.expect);
        w.set(WM_ATTR_FONT, 7);
        w.remove(WM_ATTR_FOREGROUND);
        EXPECT_EQ(dump(c.from), before);
        EXPECT_EQ(dump(c.from.flattened()), before);
    }
    EXPECT_EQ(dump(big), QStringLiteral("1=1 2=2 16=normal"));
    EXPECT_EQ(dump(layered), QStringLiteral("1=1 2=2 16=normal 22=**"));
}

// A list of entries reads like set() calls in its order: sorted by key, a
// later entry of a key replacing the earlier one, an invalid value removing it.
TEST(Attributes, ListOfEntriesReadsLikeSetCalls)
{
    const wm_Attributes a{{WM_ATTR_TYPE, QStringLiteral("a")}, {WM_ATTR_FONT, 1},
                          {WM_ATTR_FLAG, QStringLiteral("**")}, {WM_ATTR_TYPE, QStringLiteral("b")},
                          {WM_ATTR_FOREGROUND, 2}, {WM_ATTR_FLAG, QVariant()}, {WM_ATTR_LEVEL, 3}};
    EXPECT_EQ(dump(a), QStringLiteral("1=1 2=2 16=b 18=3"));
    EXPECT_EQ(a.count(), 4);
    wm_Attributes b;
    b.set(WM_ATTR_LEVEL, 3);
    b.set(WM_ATTR_TYPE, QStringLiteral("b"));
    b.set(WM_ATTR_FOREGROUND, 2);
    b.set(WM_ATTR_FONT, 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(dump(wm_Attributes{{WM_ATTR_FLAG, QVariant()}}), QString());
}

// A dictionary made from sorted entries moves them in: it reads like the
// same set() calls, takes only the first n entries, leaves the values moved
// out of the entries and destroys each value once.
TEST(Attributes, SortedEntriesMovedInReadLikeSetCalls)
{
    auto made = [] {
        return std::array<wm_Attributes::Entry, 4>{{{WM_ATTR_FONT, 1},
                                                    {WM_ATTR_ATTACHMENT, QVariant::fromValue(Counted())},
                                                    {WM_ATTR_PARA_ID, QStringLiteral("id")},
                                                    {WM_ATTR_LEVEL, 2}}};
    };
    struct Case
    {
        size_t n;
        QString dump; // (the counted value reads as no text)
    };
    const Case cases[] = {{0, QString()}, {1, QStringLiteral("1=1")}, {3, QStringLiteral("1=1 13= 17=id")}};
    for (const Case &c : cases) {
        {
            auto entries = made();
            const wm_Attributes a = wm_Attributes::from_sorted(entries.data(), c.n);
            EXPECT_EQ(dump(a), c.dump) << "n " << c.n;
            EXPECT_EQ(a.count(), int(c.n));
            for (size_t i = 0; i < entries.size(); ++i)
                EXPECT_EQ(entries[i].second.isValid(), i >= c.n) << "n " << c.n << ", entry " << i;
            wm_Attributes b;
            const auto again = made();
            for (size_t i = 0; i < c.n; ++i)
                b.set(again[i].first, again[i].second);
            EXPECT_EQ(a, b) << "n " << c.n;
        }
        EXPECT_EQ(0, Counted::live.load()) << "n " << c.n;
    }
}

// Entries moved in over a shared dictionary read like set() calls on a
// copy of it, whatever the base (flat, layered, empty) and whether a new
// entry hides one of the base's; the base is left as it was.
TEST(Attributes, SortedEntriesOverABaseReadLikeSetCalls)
{
    const wm_Attributes flat{{WM_ATTR_FONT, 1}, {WM_ATTR_TYPE, QStringLiteral("link")}, {WM_ATTR_LEVEL, 4}};
    const wm_Attributes layered = flat.with(WM_ATTR_NUM, 9);
    struct Case
    {
        const char *name;
        wm_Attributes base;
        std::vector<std::pair<quint16, QVariant>> own;
        QString dump;
    };
    const Case cases[] = {
        {"two new keys", flat, {{WM_ATTR_PARA_ID, QStringLiteral("id")}, {WM_ATTR_CUSTOM, 7}},
         QStringLiteral("1=1 16=link 17=id 18=4 1000=7")},
        {"one hides the base's", flat, {{WM_ATTR_TYPE, QStringLiteral("image")}, {WM_ATTR_NUM, 2}},
         QStringLiteral("1=1 16=image 18=4 19=2")},
        {"layered base", layered, {{WM_ATTR_PARA_ID, QStringLiteral("id")}},
         QStringLiteral("1=1 16=link 17=id 18=4 19=9")},
        {"empty base", wm_Attributes(), {{WM_ATTR_PARA_ID, QStringLiteral("id")}}, QStringLiteral("17=id")},
        {"nothing over it", flat, {}, QStringLiteral("1=1 16=link 18=4")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString base_before = dump(c.base);
        std::vector<wm_Attributes::Entry> entries(c.own.begin(), c.own.end());
        const wm_Attributes a = wm_Attributes::from_sorted_over(c.base, entries.data(), entries.size());
        EXPECT_EQ(dump(a), c.dump);
        EXPECT_EQ(a.count(), int(c.dump.split(' ').size()));
        wm_Attributes b = c.base;
        for (const auto &[k, v] : c.own)
            b.set(k, v);
        EXPECT_EQ(a, b);
        EXPECT_EQ(a.content_hash(), b.content_hash());
        EXPECT_EQ(dump(c.base), base_before);
        // A change to it stays its own.
        wm_Attributes changed = a;
        changed.set(WM_ATTR_FONT, 5);
        EXPECT_EQ(dump(a), c.dump);
    }
}

// with_each() reads like with() on each dictionary, whichever of them share
// one allocation; results live and change independently of each other and
// may go in any order.
TEST(Attributes, WithEachReadsLikeWithOnEach)
{
    const wm_Attributes big1{{WM_ATTR_FONT, 1}, {WM_ATTR_FOREGROUND, 2}, {WM_ATTR_TYPE, QStringLiteral("normal")}};
    const wm_Attributes big2{{WM_ATTR_FONT, 3}, {WM_ATTR_FOREGROUND, 4}, {WM_ATTR_TYPE, QStringLiteral("bold")},
                             {WM_ATTR_FLAG, QStringLiteral("**")}};
    const wm_Attributes big3{{WM_ATTR_FONT, 5}, {WM_ATTR_BACKGROUND, 6}, {WM_ATTR_TYPE, QStringLiteral("code")}};
    const wm_Attributes holds_key{{WM_ATTR_FONT, 1}, {WM_ATTR_FOREGROUND, 2}, {WM_ATTR_PARA_ID, QStringLiteral("old")}};
    wm_Attributes layered = big1;
    layered.set(WM_ATTR_LEVEL, 2);
    const wm_Attributes small{{WM_ATTR_TYPE, QStringLiteral("x")}}, empty;
    const wm_Attributes *from[] = {&big1, &small, &big2, &holds_key, &layered, &empty, &big3, &big1};
    const size_t n = std::size(from);
    QStringList before;
    for (const wm_Attributes *a : from)
        before << dump(*a);

    for (size_t drop_first : {size_t(0), size_t(2), n - 1}) {
        std::vector<wm_Attributes> out(n);
        wm_Attributes::with_each(from, n, WM_ATTR_PARA_ID, QStringLiteral("p"), out.data());
        for (size_t i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            const wm_Attributes expect = from[i]->with(WM_ATTR_PARA_ID, QStringLiteral("p"));
            EXPECT_EQ(dump(out[i]), dump(expect));
            EXPECT_EQ(out[i], expect);
            EXPECT_EQ(out[i].count(), expect.count());
        }
        // Changes to one result reach neither the others nor the sources.
        out[drop_first] = wm_Attributes();
        out[(drop_first + 2) % n].set(WM_ATTR_TYPE, QStringLiteral("changed"));
        out[(drop_first + 2) % n].remove(WM_ATTR_FONT);
        for (size_t i = 0; i < n; ++i) {
            if (i == drop_first || i == (drop_first + 2) % n)
                continue;
            EXPECT_EQ(out[i], from[i]->with(WM_ATTR_PARA_ID, QStringLiteral("p"))) << i;
        }
        EXPECT_EQ(out[(drop_first + 2) % n].string(WM_ATTR_TYPE), QStringLiteral("changed"));
        // Results go one by one, from the back.
        while (!out.empty())
            out.pop_back();
    }
    QStringList after;
    for (const wm_Attributes *a : from)
        after << dump(*a);
    EXPECT_EQ(after, before);
    wm_Attributes none;
    wm_Attributes::with_each(from, 0, WM_ATTR_PARA_ID, QStringLiteral("p"), &none);
    EXPECT_TRUE(none.is_empty());
}

// A cache of what a dictionary says apart from one key is keyed by
// under(key): copies that differ only in that key share it, and any copy
// that differs in anything else must not.
TEST(Attributes, UnderAKeyIsTheSharedDictionaryOnlyWhenNothingElseDiffers)
{
    const wm_Attributes base{{WM_ATTR_FONT, 1}, {WM_ATTR_FOREGROUND, 2}, {WM_ATTR_TYPE, QStringLiteral("bold")}};
    const wm_Attributes a = base.with(WM_ATTR_PARA_ID, QStringLiteral("line 1"));
    const wm_Attributes b = base.with(WM_ATTR_PARA_ID, QStringLiteral("line 2"));
    wm_Attributes more = a;
    more.set(WM_ATTR_TYPE, QStringLiteral("italic")); // a second change over the shared one
    const wm_Attributes other_key = base.with(WM_ATTR_LEVEL, 3);
    wm_Attributes batch[2];
    const wm_Attributes *from[] = {&base, &base};
    wm_Attributes::with_each(from, 2, WM_ATTR_PARA_ID, QStringLiteral("line 3"), batch, true);
    const wm_Attributes small{{WM_ATTR_TYPE, QStringLiteral("x")}};
    const wm_Attributes small_stamped = small.with(WM_ATTR_PARA_ID, QStringLiteral("line 4"));

    const struct
    {
        const char *name;
        const wm_Attributes &dict;
        bool is_base;
    } cases[] = {
        {"stamped copy", a, true},     {"another line", b, true},       {"batch copy", batch[0], true},
        {"second change", more, false}, {"other key", other_key, false}, {"the base itself", base, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.dict.identity_under(WM_ATTR_PARA_ID) == base.identity(), c.is_base);
        const wm_Attributes under = c.dict.under(WM_ATTR_PARA_ID);
        EXPECT_EQ(under.identity(), c.dict.identity_under(WM_ATTR_PARA_ID));
        // Apart from the key, what it says is what the dictionary says.
        wm_Attributes without = c.dict;
        without.remove(WM_ATTR_PARA_ID);
        wm_Attributes under_without = under;
        under_without.remove(WM_ATTR_PARA_ID);
        EXPECT_EQ(dump(under_without), dump(without));
    }
    // A dictionary too small to be layered is its own key.
    EXPECT_EQ(small_stamped.identity_under(WM_ATTR_PARA_ID), small_stamped.identity());
    EXPECT_TRUE(wm_Attributes().under(WM_ATTR_PARA_ID).is_empty());
}

// Copies of plain, layered and batch-made dictionaries released by several
// threads at once, in any order: every entry is destroyed exactly once
// (nothing leaks, nothing is destroyed twice) whichever thread lets go last.
TEST(Attributes, ReleasedAcrossThreadsEntriesDieOnce)
{
    const int threads = 4;
    for (int round = 0; round < 200; ++round) {
        std::vector<std::vector<wm_Attributes>> copies(threads + 1);
        {
            const wm_Attributes base{{WM_ATTR_FONT, QVariant::fromValue(Counted())},
                                     {WM_ATTR_TYPE, QStringLiteral("normal")}};
            const wm_Attributes layered = base.with(WM_ATTR_LEVEL, QVariant::fromValue(Counted()));
            const wm_Attributes *from[] = {&base, &layered, &base};
            wm_Attributes batch[3];
            wm_Attributes::with_each(from, 3, WM_ATTR_PARA_ID, QVariant::fromValue(Counted()), batch);
            for (auto &c : copies)
                c = {base, layered, batch[0], batch[1], batch[2]};
        }
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&copies, t] { copies[size_t(t)].clear(); });
        copies[threads].clear();
        for (auto &w : workers)
            w.join();
        ASSERT_EQ(0, Counted::live.load()) << "round " << round;
    }
}

// A pinned dictionary reads and copies as before, a change through a copy
// stays in that copy, and copies taken before or after pinning may be let go
// by any thread in any order: its entries are kept, never destroyed twice,
// and layers made over it (with, with_each) still free their own entries.
TEST(Attributes, PinnedDictionariesOutliveEveryHolder)
{
    const int live_before = Counted::live.load();
    wm_Attributes style{{WM_ATTR_FONT, QVariant::fromValue(Counted())}, {WM_ATTR_TYPE, QStringLiteral("bold")},
                        {WM_ATTR_FLAG, QStringLiteral("**")}};
    const QString text = dump(style);
    std::vector<wm_Attributes> early(50, style);
    style.pin();
    ASSERT_TRUE(style.is_pinned());
    EXPECT_EQ(dump(style), text);

    wm_Attributes changed = style;
    changed.set(WM_ATTR_TYPE, QStringLiteral("italic"));
    EXPECT_EQ(style.string(WM_ATTR_TYPE), QStringLiteral("bold"));
    EXPECT_EQ(changed.string(WM_ATTR_TYPE), QStringLiteral("italic"));
    EXPECT_FALSE(changed.is_pinned());

    const int with_layers = Counted::live.load();
    {
        const wm_Attributes *from[] = {&style, &style, &style};
        wm_Attributes out[3];
        wm_Attributes::with_each(from, 3, WM_ATTR_PARA_ID, QVariant::fromValue(Counted()), out);
        const wm_Attributes one = style.with(WM_ATTR_LEVEL, QVariant::fromValue(Counted()));
        EXPECT_EQ(out[1].string(WM_ATTR_TYPE), QStringLiteral("bold"));
        EXPECT_TRUE(one.contains(WM_ATTR_LEVEL));
    }
    EXPECT_EQ(Counted::live.load(), with_layers); // the layers' own entries went

    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&early, &style, t] {
            std::vector<wm_Attributes> mine(200, style);
            for (size_t i = size_t(t); i < early.size(); i += 4)
                early[i] = wm_Attributes();
        });
    }
    for (auto &w : workers)
        w.join();
    early.clear();
    style = wm_Attributes();
    changed = wm_Attributes();
    // The pinned entries are kept for good: one Counted more than before.
    EXPECT_EQ(Counted::live.load(), live_before + 1);
}

// A line's text appended at once and then its runs gives the very string
// that appending piece by piece gives: equal neighbours joined, also with
// the run before the line.
TEST(AttributedString, TextThenRunsEqualsPieceByPiece)
{
    const wm_Attributes a{{WM_ATTR_TYPE, QStringLiteral("normal")}}, b{{WM_ATTR_TYPE, QStringLiteral("bold")}};
    wm_AttributedString by_piece, at_once;
    by_piece.append(QStringLiteral("ab"), a);
    at_once.append(QStringLiteral("ab"), a);
    const struct
    {
        QString text;
        const wm_Attributes *attrs;
    } pieces[] = {{"cd", &a}, {"e", &b}, {"fg", &b}, {"h", &a}};
    QString line;
    for (const auto &p : pieces) {
        by_piece.append(p.text, *p.attrs);
        line += p.text;
    }
    at_once.append_text(line);
    for (const auto &p : pieces)
        at_once.add_run(p.text.size(), *p.attrs);
    EXPECT_TRUE(at_once == by_piece);
    ASSERT_EQ(at_once.runs().size(), size_t(3));
    EXPECT_EQ(at_once.runs()[1].start, 4);
    EXPECT_EQ(at_once.runs()[1].length, 3);

    wm_AttributedString fresh;
    fresh.append_text(QStringLiteral("xy"));
    fresh.add_run_distinct(1, a);
    fresh.add_run_distinct(1, b);
    EXPECT_EQ(fresh.attributes_at(1), b);
}

// Runs whose value under the key is the same (absent included) read as one
// stretch, clipped to the range asked for; other keys do not split it.
TEST(AttributedString, EachAttributeReadsStretchesOfOneValue)
{
    const wm_Attributes normal{{WM_ATTR_TYPE, QStringLiteral("normal")}};
    const wm_Attributes normal_hidden{{WM_ATTR_TYPE, QStringLiteral("normal")},
                                      {WM_ATTR_DISPLAY, QStringLiteral("hidden")}};
    const wm_Attributes untyped{{WM_ATTR_DISPLAY, QStringLiteral("hidden")}};
    const wm_Attributes bold{{WM_ATTR_TYPE, QStringLiteral("bold")}};
    wm_AttributedString s;
    s.append(QStringLiteral("ab"), normal);
    s.append(QStringLiteral("cd"), normal_hidden);
    s.append(QStringLiteral("e"), untyped);
    s.append(QStringLiteral("f"), wm_Attributes());
    s.append(QStringLiteral("gh"), bold);
    const struct
    {
        wm_Range range;
        QString stretches;
    } cases[] = {
        {{0, 8}, "normal@0+4 @4+2 bold@6+2"},
        {{1, 6}, "normal@1+3 @4+2 bold@6+1"},
        {{4, 1}, "@4+1"},
        {{6, 9}, "bold@6+2"},
        {{8, 2}, ""},
    };
    for (const auto &c : cases) {
        QStringList got;
        s.for_each_attribute(WM_ATTR_TYPE, c.range, [&](const QVariant &v, wm_Range r) {
            got << QStringLiteral("%1@%2+%3").arg(v.toString()).arg(r.location).arg(r.length);
        });
        EXPECT_EQ(got.join(' '), c.stretches) << c.range.location << "+" << c.range.length;
    }
}

namespace {

const int kLines = 200;

// Each line's stamped copies of three shared styles, the line's id in
// LEVEL (a number to read back) and a counted value in PARA_ID.
std::vector<wm_Attributes> stamp_lines(const wm_Attributes *const *from, long *blocks)
{
    std::vector<wm_Attributes> out(size_t(kLines) * 3);
    for (int line = 0; line < kLines; ++line) {
        // Flat dictionaries of their own, as a renderer's styles are.
        wm_Attributes with_id[3];
        for (int k = 0; k < 3; ++k)
            with_id[k] = from[k]->with(WM_ATTR_LEVEL, line).flattened();
        const wm_Attributes *stamped[] = {&with_id[0], &with_id[1], &with_id[2]};
        QVariant id = QVariant::fromValue(Counted());
        *blocks += lumra_test::allocations_of(
            [&] { wm_Attributes::with_each(stamped, 3, WM_ATTR_PARA_ID, std::move(id), out.data() + 3 * line); });
    }
    return out;
}

// The orders in which made dictionaries go, and the threads.
enum Order { Forward, Backward, Alternate, OtherThread, MakerEnded };
const struct
{
    const char *name;
    Order order;
} kOrders[] = {
    {"forward", Forward},
    {"backward", Backward},
    {"every other, then the rest", Alternate},
    {"on another thread", OtherThread},
    {"after the making thread ended", MakerEnded},
};

// Drops all of out in order (the making thread is gone by then for
// MakerEnded: the caller made them on a thread of its own).
void drop_in_order(std::vector<wm_Attributes> &out, Order order)
{
    switch (order) {
    case Forward:
        for (auto &s : out)
            s = wm_Attributes();
        break;
    case Backward:
        while (!out.empty())
            out.pop_back();
        break;
    case Alternate:
        for (size_t i = 0; i < out.size(); i += 2)
            out[i] = wm_Attributes();
        out.clear();
        break;
    case OtherThread:
    case MakerEnded:
        std::thread([&] { out.clear(); }).join();
        break;
    }
}

} // namespace

// Lines stamped one after another share their allocations, and the copies
// still live and go independently, in any order and on any thread, even
// after the thread that made them has ended: every entry dies once.
TEST(AttributesStamp, LinesShareAllocationsAndGoInAnyOrder)
{
    const wm_Attributes a{{WM_ATTR_FONT, 1}, {WM_ATTR_FOREGROUND, 2}, {WM_ATTR_TYPE, QStringLiteral("normal")}};
    const wm_Attributes b{{WM_ATTR_FONT, 3}, {WM_ATTR_FOREGROUND, 4}, {WM_ATTR_TYPE, QStringLiteral("bold")}};
    const wm_Attributes c{{WM_ATTR_FONT, 5}, {WM_ATTR_BACKGROUND, 6}, {WM_ATTR_TYPE, QStringLiteral("code")}};
    const wm_Attributes *from[] = {&a, &b, &c};
    const int live_at_start = Counted::live.load(); // pinned ones of other tests stay
    for (const auto &t : kOrders) {
        SCOPED_TRACE(t.name);
        const int live_before = Counted::live.load();
        long blocks = 0;
        std::vector<wm_Attributes> out;
        if (t.order == MakerEnded)
            std::thread([&] { out = stamp_lines(from, &blocks); }).join();
        else
            out = stamp_lines(from, &blocks);
        // Far fewer blocks than lines.
        EXPECT_LT(blocks, kLines / 4);
        for (int line = 0; line < kLines; ++line) {
            for (int k = 0; k < 3; ++k) {
                const wm_Attributes &s = out[size_t(3 * line + k)];
                ASSERT_EQ(s.value(WM_ATTR_LEVEL).toInt(), line);
                ASSERT_EQ(s.string(WM_ATTR_TYPE), from[k]->string(WM_ATTR_TYPE));
                ASSERT_TRUE(s.contains(WM_ATTR_PARA_ID));
            }
        }
        // A copy kept past the rest still reads right.
        const wm_Attributes kept = out[size_t(3 * (kLines / 2) + 1)];
        drop_in_order(out, t.order);
        EXPECT_EQ(kept.value(WM_ATTR_LEVEL).toInt(), kLines / 2);
        EXPECT_EQ(kept.string(WM_ATTR_TYPE), QStringLiteral("bold"));
        EXPECT_EQ(Counted::live.load(), live_before + 1); // the kept copy's id
    }
    EXPECT_EQ(Counted::live.load(), live_at_start);
}

// Dictionaries of their own made one after another (an inline object's
// each) are cut from one room, between the stamped lines' blocks, and go
// independently as those do; a change to a copy of one is its own.
TEST(AttributesStamp, DictionariesCutFromTheRoomGoInAnyOrder)
{
    const wm_Attributes style{{WM_ATTR_FONT, 1}, {WM_ATTR_FOREGROUND, 2}, {WM_ATTR_TYPE, QStringLiteral("normal")}};
    const wm_Attributes *from[] = {&style, &style, &style};
    const int live_at_start = Counted::live.load();
    for (const auto &t : kOrders) {
        SCOPED_TRACE(t.name);
        const int live_before = Counted::live.load();
        long blocks = 0;
        std::vector<wm_Attributes> out;
        const auto make = [&] {
            for (int i = 0; i < kLines; ++i) {
                wm_Attributes::Entry entries[] = {{WM_ATTR_TYPE, QVariant::fromValue(Counted())},
                                                  {WM_ATTR_PARA_ID, QStringLiteral("id %1").arg(i)},
                                                  {WM_ATTR_LEVEL, i}};
                blocks += lumra_test::allocations_of(
                    [&] { out.push_back(wm_Attributes::from_sorted_cut(entries, 3)); });
                // Lines stamped in between cut from the same room.
                std::vector<wm_Attributes> line(3);
                wm_Attributes::with_each(from, 3, WM_ATTR_PARA_ID, QVariant(i), line.data(), true);
                for (auto &l : line)
                    out.push_back(std::move(l));
            }
        };
        out.reserve(size_t(kLines) * 4);
        if (t.order == MakerEnded)
            std::thread(make).join();
        else
            make();
        EXPECT_LT(blocks, kLines / 4); // far fewer blocks than dictionaries
        for (int i = 0; i < kLines; ++i) {
            const wm_Attributes &made = out[size_t(4 * i)];
            ASSERT_EQ(made.count(), 3);
            ASSERT_EQ(made.value(WM_ATTR_LEVEL).toInt(), i);
            ASSERT_EQ(made.string(WM_ATTR_PARA_ID), QStringLiteral("id %1").arg(i));
            ASSERT_EQ(out[size_t(4 * i + 2)].value(WM_ATTR_PARA_ID).toInt(), i);
        }
        EXPECT_EQ(Counted::live.load(), live_before + kLines);
        // A copy changed and one kept past the rest.
        wm_Attributes changed = out[4];
        changed.set(WM_ATTR_LEVEL, -1);
        changed.remove(WM_ATTR_TYPE);
        EXPECT_EQ(out[4].value(WM_ATTR_LEVEL).toInt(), 1);
        EXPECT_EQ(out[4].count(), 3);
        const wm_Attributes kept = out[size_t(4 * (kLines / 2))];
        drop_in_order(out, t.order);
        EXPECT_EQ(changed.value(WM_ATTR_LEVEL).toInt(), -1);
        EXPECT_EQ(changed.string(WM_ATTR_PARA_ID), QStringLiteral("id 1"));
        EXPECT_EQ(kept.value(WM_ATTR_LEVEL).toInt(), kLines / 2);
        EXPECT_EQ(Counted::live.load(), live_before + 1); // the kept one's
    }
    EXPECT_EQ(Counted::live.load(), live_at_start);
}
