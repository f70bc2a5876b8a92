// Seeded random edits of the text storage, each checked against the same
// edit applied to the Markdown: after every step full_string must equal the
// edited Markdown, and a render of that Markdown must show exactly the
// storage's text. Edits are typed through a text view or written with
// replace_characters, at positions drawn mostly from the places where text
// is easiest to lose: run boundaries (hidden syntax, inline markup), inline
// objects, table cells and the lines around tables, CR LF line ends.
//
// A failure names its seed; LUMRA_EDIT_SEED=<n> runs that seed alone and
// prints every step.
#include "format/wm_markdown_chunks.h"
#include "format/wm_text_attachment.h"
#include "format/wm_text_storage.h"
#include "format/wm_text_view.h"
#include "format_test_util.h"
#include "storage_test_util.h"
#include "lumra_test.h"

#include <QApplication>
#include <QKeyEvent>
#include <QRandomGenerator>
#include <QTest>
#include <QTextCursor>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <vector>

namespace {

using namespace storage_test;

// The sheets the edits start from: hidden prefixes, inline runs, objects,
// tables (one of a single cell, two in a row, one ending the sheet), CR LF
// and the other newline characters. A table flag is always followed by a
// newline character, as every writer writes it.
QStringList base_sheets()
{
    const QString table = table_flag(2, 2, {"h1", "h2", "c1", "c2"});
    const QString single = table_flag(1, 1, {"only"});
    const QString link = link_flag("site", "https://lumra.app");
    const QString note = footnote_flag("a *note*");
    return {
        "# Title\r\nSome **bold** and `code` with " + link + " and a note" + note + ".\n- item " + link +
            " one\n\t- nested *it*\n" + table + "\nafter the table\r\n> quote\n",
        "intro\n" + table + "\n" + single + "\r\nend " + note + "\n",
        "text before\n" + table + "\n",
        link + note + "\r\n\r\n``code block\n%% comment\n1. first\n" + single +
            QString::fromUtf16(u"\u2028") + "last",
    };
}

// What typing may bring: markup, prefixes and plain letters, line ends.
// No "!", "[" or "]": a flag completed by typing becomes its object, whose
// own Markdown (a footnote's text encoded afresh) is not the typed flag.
const QStringList kPieces = {"x",  "ab", " ",  "*",  "**", "_",  "`",    "# ",   "- ",  "> ",
                             "\t", "1. ", "~~", "::", "++", "\\", "é",    "\n",   "\r\n", "q\nr",
                             "%% ", "``", QString::fromUtf16(u"\u2028"), QString::fromUtf16(u"\u0085")};

struct TableSpan
{
    qsizetype start, end; // [start, end): its cells, the closing newline included
};

// The storage's text laid against its Markdown: where each displayed
// position stands in the Markdown (-1 inside a table, where no edit may
// start or end but at the edges the change guard allows), and the tables.
struct Shape
{
    std::vector<qsizetype> md_at; // by displayed position, length + 1 entries
    std::vector<TableSpan> tables;
};

Shape shape_of(const wm_AttributedString &text)
{
    Shape shape;
    shape.md_at.assign(size_t(text.length()) + 1, -1);
    const quint16 table_key = wm_MarkdownRenderer::keys().text_table;
    qsizetype md = 0;
    const wm_TextTable *open = nullptr;
    for (const auto &run : text.runs()) {
        const auto *table = run.attrs.value(table_key).value<wm_TextTablePtr>().data();
        if (table && table == open) {
            shape.tables.back().end = run.start + run.length;
            continue;
        }
        if (open) {
            // The table just passed: its flag and newline in the Markdown.
            const TableSpan &t = shape.tables.back();
            const qsizetype flag = QStringLiteral("![tbl:]\n").size() + open->table_text().size();
            shape.md_at[size_t(t.end - 1)] = md + flag - 1;
            md += flag;
            open = nullptr;
        }
        if (table) {
            open = table;
            shape.tables.push_back({run.start, run.start + run.length});
            shape.md_at[size_t(run.start)] = md;
            continue;
        }
        const auto object = run.attrs.value(WM_ATTR_ATTACHMENT).value<wm_TextAttachmentPtr>();
        for (qsizetype i = run.start; i < run.start + run.length; ++i) {
            shape.md_at[size_t(i)] = md;
            md += object ? object->get_text().size() : 1;
        }
    }
    if (open) {
        const TableSpan &t = shape.tables.back();
        const qsizetype flag = QStringLiteral("![tbl:]\n").size() + open->table_text().size();
        shape.md_at[size_t(t.end - 1)] = md + flag - 1;
        md += flag;
    }
    shape.md_at.back() = md;
    return shape;
}

// The editor's change guard for tables, for an edit of [at, at + n) (a
// selection when selected): whole tables may go, a range may run from
// before a table to its last character or beyond, nothing may start inside
// a table or end inside one. Stricter than the editor's rule where that one
// would let a range cut into a second table.
bool guard_allows(const std::vector<TableSpan> &tables, qsizetype at, qsizetype n, bool selected)
{
    auto table_at = [&](qsizetype p) -> const TableSpan * {
        for (const auto &t : tables)
            if (t.start <= p && p < t.end)
                return &t;
        return nullptr;
    };
    // Every table the range meets is taken whole, or from before its start
    // to its last character, or not at all. (A range from its very first
    // character that leaves its line break is a replacement in its first
    // cell, which only the find bar makes, writing the cell's model too.)
    auto taken = [at, n](const TableSpan &t) { return at <= t.start && at + n >= t.end - (t.start > at ? 1 : 0); };
    for (const auto &t : tables) {
        const bool meets = at < t.end && at + n > t.start;
        if (meets && !taken(t))
            return false;
    }
    const TableSpan *first = table_at(at);
    if (first && first->start == at && n >= first->end - first->start)
        return true;
    if (n > 0) {
        const TableSpan *last = table_at(at + n - 1);
        if (last && taken(*last))
            return true;
    }
    if (first)
        return false;
    if (selected)
        return !table_at(at + n - 1);
    return true;
}

class EditRun
{
public:
    EditRun(quint32 seed, bool verbose) : m_rng(seed), m_verbose(verbose)
    {
        const QStringList sheets = base_sheets();
        const QString md = sheets.at(m_rng.bounded(qsizetype(sheets.size())));
        m_md = with_lf_newlines(md);
        const bool opened = seed % 2 == 0;
        m_storage = opened ? std::make_unique<wm_TextStorage>() : std::make_unique<wm_TextStorage>(render(md));
        // Chunks a few characters long, so edits meet their edges all the
        // time; one kept in step with every edit, one read every few edits.
        m_chunks = std::make_unique<wm_MarkdownChunks>(m_storage.get(), 6);
        m_chunks_later = std::make_unique<wm_MarkdownChunks>(m_storage.get(), 11);
        if (opened) {
            // Opened as a sheet is, in pieces: the chunks take the pieces'
            // own Markdown where a worker finds it serves, the check coming
            // back before the edits or among them.
            m_storage->set_rendering_steps({2, 32, 1000, 64, 0});
            m_storage->set_full_string(md);
            m_storage->finish_rendering();
            if (seed % 4 == 0)
                EXPECT_TRUE(lumra_test::wait_until(
                    [&] { return !m_chunks->is_checking() && !m_chunks_later->is_checking(); }));
        }
        m_view.set_text_storage(m_storage.get());
        m_view.resize(500, 400);
    }
    ~EditRun() { m_view.set_text_storage(nullptr); }

    // Runs steps edits; stops at the first mismatch (a fatal failure).
    void run(int steps)
    {
        check("start");
        for (int step = 0; step < steps && !::testing::Test::HasFatalFailure(); ++step)
            one_edit(step);
    }

private:
    // A position near where text is easiest to lose, or anywhere.
    qsizetype position(const Shape &shape)
    {
        const qsizetype len = m_storage->length();
        if (m_rng.bounded(10) < 3)
            return m_rng.bounded(len + 1);
        std::vector<qsizetype> edges;
        const wm_AttributedString shown = m_storage->attributed_string();
        for (const auto &run : shown.runs())
            edges.push_back(run.start);
        for (const auto &t : shape.tables)
            for (qsizetype p : {t.start, t.end - 1, t.end})
                edges.push_back(p);
        edges.push_back(len);
        const qsizetype p = edges[size_t(m_rng.bounded(qsizetype(edges.size())))] + m_rng.bounded(3) - 1;
        return std::clamp<qsizetype>(p, 0, len);
    }

    QString typed_text()
    {
        QString text;
        const int pieces = int(m_rng.bounded(1, 3));
        for (int i = 0; i < pieces; ++i)
            text += kPieces.at(m_rng.bounded(qsizetype(kPieces.size())));
        return text;
    }

    void one_edit(int step)
    {
        const Shape shape = shape_of(m_storage->attributed_string());
        const qsizetype len = m_storage->length();
        const qsizetype at = position(shape);
        const int kind = int(m_rng.bounded(3)); // insert, delete, replace
        qsizetype n = kind == 0 ? 0 : std::min<qsizetype>(len - at, m_rng.bounded(1, 8));
        if (kind != 0 && n == 0)
            return;
        // Now and then the edit reaches exactly to the next edge.
        if (kind != 0 && m_rng.bounded(3) == 0) {
            const qsizetype to = position(shape);
            if (to > at)
                n = to - at;
        }
        QString text = kind == 1 ? QString() : typed_text();
        const bool through_view = m_rng.bounded(2) == 0;
        // The view types characters, Return (LF) and Shift+Return (U+2028);
        // CR and U+0085 come through the storage.
        if (through_view)
            text.remove(u'\r').remove(QChar(0x0085));
        if (n == 0 && text.isEmpty())
            return;
        // A deletion without a selection is one Backspace or Delete.
        const bool key_delete = through_view && kind == 1 && n == 1 && m_rng.bounded(2) == 0;
        const bool selected = n > 0 && !key_delete;
        if (!guard_allows(shape.tables, at, n, selected))
            return;
        const qsizetype from_md = shape.md_at[size_t(at)], to_md = shape.md_at[size_t(at + n)];
        if (from_md < 0 || to_md < from_md)
            return;

        // Now and then the storage is told the text is provisional, as the
        // editor tells it of a closing flag it offers.
        const bool provisional = !through_view && !text.isEmpty() && m_rng.bounded(3) == 0;
        const QString what = QStringLiteral("step %1: %2 [%3, %4) by %5 with \"%6\"")
                                 .arg(step)
                                 .arg(kind == 0 ? "insert" : kind == 1 ? "delete" : "replace")
                                 .arg(at)
                                 .arg(at + n)
                                 .arg(through_view ? (key_delete ? "a key" : "the view")
                                                   : provisional ? "the storage, provisional" : "the storage")
                                 .arg(QString(text).replace("\n", "\\n").replace("\r", "\\r"));
        if (m_verbose)
            std::printf("%s\n", qPrintable(what));
        m_md = m_md.left(from_md) + with_lf_newlines(text) + m_md.mid(to_md);
        if (!through_view) {
            if (provisional)
                m_storage->prepare_for_auto_inserting(text);
            m_storage->replace_characters({at, n}, text);
        } else if (key_delete) {
            QTextCursor c(m_storage->document());
            const bool backspace = m_rng.bounded(2) == 0;
            c.setPosition(int(backspace ? at + 1 : at));
            m_view.setTextCursor(c);
            QTest::keyClick(&m_view, backspace ? Qt::Key_Backspace : Qt::Key_Delete);
        } else {
            QTextCursor c(m_storage->document());
            c.setPosition(int(at));
            c.setPosition(int(at + n), QTextCursor::KeepAnchor);
            m_view.setTextCursor(c);
            if (text.isEmpty())
                QTest::keyClick(&m_view, Qt::Key_Delete);
            for (const QChar ch : text) {
                if (ch == u'\n' || ch == QChar(0x2028)) {
                    const auto mods = ch == u'\n' ? Qt::NoModifier : Qt::ShiftModifier;
                    QTest::keyClick(&m_view, Qt::Key_Return, mods);
                } else {
                    // As a keyboard sends it (QTest spells out ASCII only).
                    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
                    QApplication::sendEvent(&m_view, &press);
                }
            }
        }
        if (m_verbose) {
            std::printf("  now \"%s\"\n", qPrintable(m_storage->full_string().replace("\n", "\\n")));
            const wm_AttributedString all = m_storage->attributed_string();
            all.for_each_attribute(WM_ATTR_ND, {0, all.length()}, [&](const QVariant &v, wm_Range r) {
                if (v.toString() == "1")
                    std::printf("  nd [%lld,%lld) \"%s\" para %s\n", (long long)r.location, (long long)r.end(),
                                qPrintable(all.string().mid(r.location, r.length).replace("\n", "\\n")),
                                qPrintable(all.attributes_at(r.location).string(WM_ATTR_PARA_ID)));
            });
            std::printf("  shown \"%s\"\n", qPrintable(m_storage->string().replace("\n", "\\n").replace(QChar(0x200B), "~")));
        }
        check(what);
    }

    void check(const QString &what)
    {
        SCOPED_TRACE(what.toStdString());
        ASSERT_EQ(m_storage->full_string(), m_md);
        ASSERT_EQ(m_storage->string(), with_lf_newlines(render(m_md).string()));
        ASSERT_EQ(m_md, m_chunks->text()) << "the Markdown kept in chunks";
        // A range read between edits takes the chunks it covers as kept and
        // writes the dirty ones and its edges.
        QRandomGenerator pick{quint32(m_checks)};
        const qsizetype len = m_storage->length();
        const qsizetype at = pick.bounded(int(len + 1)), n = pick.bounded(int(len - at + 1));
        ASSERT_EQ(m_storage->full_string(wm_Range(at, n)), m_chunks_later->text(wm_Range(at, n)))
            << "a range of the chunks, " << at << " +" << n;
        if (++m_checks % 3 == 0) {
            // Its head first, which writes only the chunks it reads.
            const qsizetype want = qsizetype(m_rng.bounded(int(m_md.size()) + 1));
            const QString head = m_chunks_later->head(want);
            ASSERT_TRUE(m_md.startsWith(head)) << "a head of the Markdown kept in chunks: " << head.toStdString();
            ASSERT_GE(head.size(), std::min(want, m_md.size()));
            ASSERT_EQ(m_md, m_chunks_later->text()) << "the Markdown kept in chunks, read every third edit";
        } else {
            m_chunks_later->write_for(0); // a pass of the warm-up cut short at once
        }
    }

    QRandomGenerator m_rng;
    bool m_verbose;
    QString m_md; // the Markdown, every newline character written as "\n"
    std::unique_ptr<wm_TextStorage> m_storage;
    std::unique_ptr<wm_MarkdownChunks> m_chunks, m_chunks_later;
    int m_checks = 0;
    wm_TextView m_view;
};

} // namespace

TEST(TextStorageRandomEdits, EveryEditMatchesTheSameEditOnTheMarkdown)
{
    const QByteArray one = qgetenv("LUMRA_EDIT_SEED");
    std::vector<quint32> seeds;
    if (!one.isEmpty())
        seeds.push_back(one.toUInt());
    else
        for (quint32 seed = 1; seed <= 40; ++seed)
            seeds.push_back(seed);
    for (const quint32 seed : seeds) {
        SCOPED_TRACE(QStringLiteral("seed %1 (LUMRA_EDIT_SEED=%1 repeats it)").arg(seed).toStdString());
        EditRun(seed, !one.isEmpty()).run(100);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}
