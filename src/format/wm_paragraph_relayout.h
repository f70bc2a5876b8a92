#pragma once

#include "format/wm_layout_manager.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

// What the layout's setting of a long paragraph's lines shares between its
// files: the rule for runs without a break opportunity (wm_LongRunWrap),
// which the paragraph's own layout, a stretch of it laid out alone
// (wm_LayoutManager::relaid_lines()) and a table cell follow alike, and the
// state of a paragraph whose lines are set in steps.

// Qt lays out a word wider than its line (WrapAtWordBoundaryOrAnywhere) by
// reading on to the word's end at each line before it breaks the word
// anywhere, so a run with no break opportunity costs each of its lines the
// rest of the run: a header row's delimiter ("|-|-|…", no break before "|"
// or "-") of 200,000 characters imported as text took its thousands of
// lines seconds on the window's thread, at every layout of the paragraph.
// A line that starts further than kLongRun characters before the next break
// opportunity is laid out breaking anywhere, where Qt ends up breaking it
// too (the rest of the run is wider than any line); the lines nearer to an
// opportunity keep Qt's own rule.
class wm_LongRunWrap
{
public:
    static constexpr int kLongRun = 4096;

    // For the lines of layout, of text (a block's layout holds no text of
    // its own), whose text option is option while laid out. Nothing of the
    // text is read here: a boundary pass over all of it, before the first
    // line, was a twentieth of showing a paragraph of 2 MB; the lines read
    // what they need of it, as they are set.
    wm_LongRunWrap(QTextLayout *layout, const QString &text, const QTextOption &option)
        : m_layout(layout), m_option(option), m_text(text),
          m_on(text.size() > kLongRun && option.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere)
    {
    }
    ~wm_LongRunWrap()
    {
        if (m_anywhere)
            m_layout->setTextOption(m_option);
    }
    wm_LongRunWrap(const wm_LongRunWrap &) = delete;
    wm_LongRunWrap &operator=(const wm_LongRunWrap &) = delete;
    // The layout may be gone (its block was): it is left as it is.
    void forget() { m_anywhere = false; }

    // Before line (created, not yet given its width) is laid out.
    void before(const QTextLine &line)
    {
        if (!m_on)
            return;
        const bool anywhere = !break_near(line.textStart());
        if (anywhere == m_anywhere)
            return;
        m_anywhere = anywhere;
        QTextOption option = m_option;
        if (anywhere)
            option.setWrapMode(QTextOption::WrapAnywhere);
        m_layout->setTextOption(option);
    }

private:
    // Of the break rules, how much text around a stretch is read with it:
    // a few rules look back over a run of spaces, a few ahead a character
    // or two.
    static constexpr qsizetype kBehind = 64, kAhead = 8;
    // The first window the boundary finder reads: a few lines.
    static constexpr qsizetype kWindow = 512;

    // Whether a break opportunity lies in (at, at + kLongRun]. What was
    // found is kept: a break ahead answers the lines before it, a stretch
    // known to have none grows by what each line adds to it, so the lines
    // of a run read the run about once in all.
    bool break_near(qsizetype at)
    {
        const qsizetype size = m_text.size();
        if (m_break > at && m_break - at <= kLongRun)
            return true;
        if (!(m_free_from <= at && at < m_free_to)) {
            m_free_from = at;
            m_free_to = at + 1;
        }
        while (m_free_to <= at + kLongRun) {
            if (m_free_to >= size) {
                m_break = size; // the text's end
                return true;
            }
            const qsizetype to = std::min(size - 1, at + kLongRun);
            if (const qsizetype b = break_in(m_free_to, to); b >= 0) {
                m_break = b;
                return true;
            }
            m_free_to = to + 1;
        }
        return false;
    }
    // A break opportunity in [from, to] (from > 0, to < the text's size),
    // -1 if there is none. A word after spaces after a word (of ASCII
    // letters and digits) is one for sure and found by a scan; elsewhere
    // the boundary finder reads the stretch with what the rules read
    // around it.
    qsizetype break_in(qsizetype from, qsizetype to) const
    {
        const QChar *c = m_text.constData();
        auto alnum = [](QChar ch) {
            const char16_t u = ch.unicode();
            return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
        };
        qsizetype word_end = -1; // after the last letter or digit before the spaces at i
        for (qsizetype i = std::max<qsizetype>(1, from - kBehind); i <= to; ++i) {
            const QChar prev = c[i - 1];
            if (alnum(prev))
                word_end = i;
            else if (prev != u' ')
                word_end = -1;
            if (i >= from && word_end >= 0 && word_end < i && alnum(c[i]))
                return i;
        }
        // A window of a few lines first, larger ones after (the finder
        // reads all of its window): the last opportunity of a window
        // answers the lines up to it.
        for (qsizetype from_here = from, span = kWindow; from_here <= to; from_here += span, span *= 4) {
            const qsizetype last = std::min(to, from_here + span - 1);
            const qsizetype begin = std::max<qsizetype>(0, from_here - kBehind);
            const qsizetype end = std::min(m_text.size(), last + 1 + kAhead);
            QTextBoundaryFinder finder(QTextBoundaryFinder::Line, m_text.constData() + begin, int(end - begin));
            // The window's end is a boundary of the window only.
            finder.setPosition(int(last + 1 - begin));
            for (qsizetype b = finder.toPreviousBoundary(); b >= 0; b = finder.toPreviousBoundary()) {
                if (begin + b < from_here)
                    break;
                return begin + b;
            }
        }
        return -1;
    }

    QTextLayout *m_layout;
    QTextOption m_option;
    const QString m_text;
    const bool m_on;
    bool m_anywhere = false;
    // A break opportunity found (-1: none yet), and a stretch found to
    // hold none: (m_free_from, m_free_to).
    qsizetype m_break = -1;
    qsizetype m_free_from = 0, m_free_to = 0;
};

// A paragraph whose lines are being set: what setting the next line needs.
// A long paragraph's QTextLayout stays between beginLayout() and
// endLayout() while it waits for its next step (Qt's line creation shapes
// and breaks only as far as the lines reach).
struct wm_LayoutManager::Steps
{
    Steps(QTextLayout *tl, const QTextBlock &block, const QTextOption &opt, LineRule r)
        : number(block.blockNumber()), rule(std::move(r)), wrap(tl, block.text(), opt)
    {
    }
    int number;
    LineRule rule;
    wm_LongRunWrap wrap;
    double y = 0;
    bool first = true;
};
