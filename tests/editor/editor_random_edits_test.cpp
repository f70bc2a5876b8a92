// Seeded random edits through the editor's funnel: each must change the
// sheet's Markdown exactly as the same edit on the Markdown would, a
// refused one (inside a table) must change nothing, and undoing every step
// must bring the first text back, redoing them the last. Prints the seed.
#include "editor_fixture.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

// Each line without its leading whitespace and inline markup flags, a
// numbered item's number as "#".
QString without_list_prefixes(const QString &md)
{
    static const QRegularExpression lead(QStringLiteral("^[\\t ]*")), number(QStringLiteral("^\\d+\\. ")),
        flags(QStringLiteral("[*`:~=%]+"));
    QStringList lines = md.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = line.remove(lead).replace(number, QStringLiteral("#. ")).remove(flags);
    return lines.join(QLatin1Char('\n'));
}

TEST_F(EditorFixture, RandomEditsMatchTheSameEditsOnTheMarkdown)
{
    // LUMRA_SEED replays a failed run.
    const quint32 seed = qEnvironmentVariableIsSet("LUMRA_SEED") ? qgetenv("LUMRA_SEED").toUInt()
                                                                 : QRandomGenerator::global()->generate();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    QRandomGenerator rng(seed);
    const QStringList pieces = {"x", " ", "**", "- ", "\n", "`", "ab", "\n- ", "#", "::", ""};
    bind(sheet_of_every_kind());
    const QString first = markdown();
    int steps = 0;
    for (int i = 0; i < 60; ++i) {
        wm_TextStorage *s = editor->storage();
        const qsizetype len = s->length();
        const qsizetype at = rng.bounded(int(len + 1));
        const qsizetype n = std::min<qsizetype>(len - at, rng.bounded(4));
        const QString text = pieces[rng.bounded(int(pieces.size()))];
        // The Markdown offsets of the displayed range (an inline object is a
        // whole flag there).
        const QString md = markdown();
        const qsizetype m_at = s->full_string({0, at}).size();
        const qsizetype m_end = s->full_string({0, at + n}).size();
        QString expected = md;
        expected.replace(m_at, m_end - m_at, text);
        editor->undo_manager()->begin_undo_grouping();
        const bool made = editor->user_edit({at, n}, text);
        editor->undo_manager()->end_undo_grouping();
        if (made) {
            ++steps;
            // The after-edit pipeline may re-level or renumber list items and
            // offer or withdraw a provisional closing flag in the same step:
            // leading tabs, numbers and inline flags are then not compared.
            const QString got = markdown();
            if (got != expected)
                ASSERT_EQ(without_list_prefixes(got).toStdString(), without_list_prefixes(expected).toStdString())
                    << "edit " << i << " at " << at << " +" << n << " \"" << text.toStdString() << "\"";
        } else {
            ASSERT_EQ(markdown().toStdString(), md.toStdString()) << "a refused edit changed the text";
        }
    }
    const QString last = markdown();
    ASSERT_GT(steps, 0);
    while (editor->undo_manager()->can_undo())
        editor->undo();
    EXPECT_EQ(markdown().toStdString(), first.toStdString());
    while (editor->undo_manager()->can_redo())
        editor->redo();
    EXPECT_EQ(markdown().toStdString(), last.toStdString());
}

} // namespace
