// Correct Spelling Automatically on the real window when the speller
// answers late, as on a loaded machine.

#include "journey.h"

#include "held_corrections.h"

#include "editor/wm_spell_checker.h"
#include "store/wm_options.h"

#include <QScopeGuard>

namespace {
const QString kMenu = QStringLiteral("Edit");
} // namespace

// Typed in one go, the speller's answers come in after more keys: the
// corrections go in all the same, each an Undo step of its own before the
// typing after its word, and Edit > Undo never leaves half a word. A
// bracket completed before the late answer is still typed over (a second
// ")" came after the text), and "teh" typed twice before the first answer
// is corrected twice. The heading "Harbour diary", a name and British
// spellings stay as typed on an American system.
TEST_F(Journey, LateCorrectionsGoInAsStepsOfTheirOwn)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    const auto system_again = qScopeGuard([&] { QLocale::setDefault(before); });
    new_sheet();
    choose({kMenu, QStringLiteral("Spelling and Grammar"), QStringLiteral("Correct Spelling Automatically")});
    ASSERT_TRUE(wm_Options::shared_options()->spelling_correct());
    wm_SpellChecker *speller = wm_SpellChecker::shared_checker();
    {
        HeldCorrections held(speller);
        type("Harbour diary\nSiobhan and I pay and recieve (no");
        held.open();
    }
    settle();
    type(") bill. We saw teh colour of teh harbour. ");
    speller->wait_idle();
    settle();
    const QString corrected =
        QStringLiteral("Harbour diary\nSiobhan and I pay and receive (no) bill. We saw the colour of the harbour. ");
    ASSERT_EQ(corrected.toStdString(), editor_markdown().toStdString());
    snapshot(QStringLiteral("late_corrections.png"));

    QStringList undone;
    for (int i = 0; i < 30 && !editor_markdown().isEmpty(); ++i) {
        choose({kMenu, QStringLiteral("Undo")});
        undone.append(editor_markdown());
    }
    for (const QString &state : undone)
        EXPECT_TRUE(state.isEmpty() || !state.back().isLetter()) << undone.join(u'|').toStdString();
    const QString received = QStringLiteral("Harbour diary\nSiobhan and I pay and receive ");
    const qsizetype at = undone.indexOf(received);
    ASSERT_GE(at, 0) << undone.join(u'|').toStdString();
    EXPECT_EQ(QStringLiteral("Harbour diary\nSiobhan and I pay and recieve "), undone.value(at + 1));
    EXPECT_TRUE(editor_markdown().isEmpty());
}
