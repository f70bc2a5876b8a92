// Para ids cut from shared blocks must behave as strings of their own: the
// right characters, null-terminated, a change to one never seen in another,
// and still whole when their maker and their siblings are gone.
#include "format/wm_para_id_strings.h"

#include <QList>

#include <gtest/gtest.h>

#include <memory>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

const QString kGuid = QStringLiteral("0f0e0d0c-0b0a-4908-8706-050403020100");

// The id a plain concatenation gives, as the renderer once made them.
QString expected(const QString &guid, const char *kind)
{
    return guid + u'_' + QLatin1StringView(kind);
}

// Ids of the paragraph kinds, several lines' worth, made in a row.
QList<QString> make_ids(wm_ParaIdStrings &maker, int n)
{
    static const char *const kinds[] = {"normal", "heading", "unorderlist", "orderedlist", "codeblock", "sep"};
    QList<QString> ids;
    for (int i = 0; i < n; ++i)
        ids.append(maker.make(kGuid, QLatin1StringView(kinds[i % 6])));
    return ids;
}

TEST(ParaIdStrings, IdsReadAsTheirGuidAndKindAndEndInANull)
{
    wm_ParaIdStrings maker;
    const QList<QString> ids = make_ids(maker, 60);
    static const char *const kinds[] = {"normal", "heading", "unorderlist", "orderedlist", "codeblock", "sep"};
    for (int i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ids[i], expected(kGuid, kinds[i % 6]));
        EXPECT_EQ(ids[i].utf16()[ids[i].size()], 0);
        EXPECT_EQ(qHash(ids[i]), qHash(expected(kGuid, kinds[i % 6])));
    }
}

TEST(ParaIdStrings, IdsOfNeighbouringLinesShareOneBlock)
{
    wm_ParaIdStrings maker;
    const QList<QString> ids = make_ids(maker, 4);
    for (int i = 1; i < ids.size(); ++i)
        EXPECT_TRUE(ids[i].isSharedWith(ids[0])) << i;
    // A block holds a bounded number of ids: some of many lines' ids are
    // in other blocks.
    const QList<QString> many = make_ids(maker, int(wm_ParaIdStrings::kBlockChars));
    EXPECT_FALSE(many.back().isSharedWith(ids[0]));
}

// Each way a holder may change its copy of an id, at each place in a block.
TEST(ParaIdStrings, ChangingOneIdLeavesTheOthersAsTheyWere)
{
    struct Change
    {
        const char *name;
        void (*apply)(QString &);
    };
    const Change changes[] = {
        {"append", [](QString &s) { s += QStringLiteral("_appended_and_long_enough_to_pass_the_next_id"); }},
        {"prepend", [](QString &s) { s.prepend(QStringLiteral("before_")); }},
        {"write a character", [](QString &s) { s[0] = u'X'; }},
        {"write through data()", [](QString &s) { s.data()[s.size() - 1] = u'Y'; }},
        {"clear and refill", [](QString &s) {
             s.resize(0);
             s += QStringLiteral("refilled");
         }},
        {"resize longer", [](QString &s) { s.resize(s.size() + 80, u'Z'); }},
    };
    for (const Change &change : changes) {
        for (int at : {0, 3, 7}) {
            SCOPED_TRACE(std::string(change.name) + " at " + std::to_string(at));
            wm_ParaIdStrings maker;
            QList<QString> ids = make_ids(maker, 8);
            const QList<QString> before = [&] {
                QList<QString> copies;
                for (const QString &id : ids)
                    copies.append(QString(id.constData(), id.size())); // deep copies
                return copies;
            }();
            QString changed = ids[at];
            change.apply(changed);
            ids[at] = changed;
            for (int i = 0; i < ids.size(); ++i)
                if (i != at)
                    EXPECT_EQ(ids[i], before[i]) << i;
            // Ids made after the change are whole too.
            EXPECT_EQ(maker.make(kGuid, QLatin1StringView("quote")), expected(kGuid, "quote"));
        }
    }
}

// The last holder of a block may write in place (nothing shares it): ids
// made later, in the same maker, stay as they were.
TEST(ParaIdStrings, AnIdOutlivingItsSiblingsAndMakerStaysWhole)
{
    QString kept, later;
    {
        auto maker = std::make_unique<wm_ParaIdStrings>();
        {
            QList<QString> ids = make_ids(*maker, 5);
            kept = ids[2];
        }
        maker.reset();
    }
    EXPECT_EQ(kept, expected(kGuid, "unorderlist"));
    kept += QStringLiteral("_grown_past_where_the_next_ids_were_written");
    EXPECT_EQ(kept, expected(kGuid, "unorderlist") + QStringLiteral("_grown_past_where_the_next_ids_were_written"));

    wm_ParaIdStrings maker;
    QString first = maker.make(kGuid, QLatin1StringView("normal"));
    const QString second = maker.make(kGuid, QLatin1StringView("heading"));
    first.resize(first.size() + 200, u'x'); // shared with the maker's block: copied, not written over second
    EXPECT_EQ(second, expected(kGuid, "heading"));
}

TEST(ParaIdStrings, AGuidLongerThanABlockGetsABlockOfItsOwn)
{
    wm_ParaIdStrings maker;
    const QString small = maker.make(kGuid, QLatin1StringView("normal"));
    const QString guid(wm_ParaIdStrings::kBlockChars + 10, u'g');
    const QString big = maker.make(guid, QLatin1StringView("heading"));
    EXPECT_EQ(big, expected(guid, "heading"));
    EXPECT_EQ(big.utf16()[big.size()], 0);
    EXPECT_EQ(small, expected(kGuid, "normal"));
    EXPECT_EQ(maker.make(kGuid, QLatin1StringView("sep")), expected(kGuid, "sep"));
}

} // namespace
