#pragma once

#include "platform/wm_attributes.h"
#include "platform/wm_range.h"

#include <QString>

#include <functional>
#include <vector>

// Displayed text: a QString (positions are UTF-16 units) with runs of
// attributes covering it end to end. Adjacent runs with equal attributes are
// merged, so a run boundary always means an attribute change.
class wm_AttributedString
{
public:
    struct Run
    {
        qsizetype start;
        qsizetype length;
        wm_Attributes attrs;
    };

    wm_AttributedString() = default;
    explicit wm_AttributedString(const QString &text, const wm_Attributes &attrs = {});

    const QString &string() const { return m_text; }
    qsizetype length() const { return m_text.size(); }
    bool is_empty() const { return m_text.isEmpty(); }

    void append(const QString &text, const wm_Attributes &attrs);
    void append(const QString &text, wm_Attributes &&attrs);
    // The same without a QString of the piece first.
    void append(QStringView text, const wm_Attributes &attrs);
    // (The wm_Attributes && forms take attrs over: no reference count for a
    // writer done with them.)
    void append(QStringView text, wm_Attributes &&attrs);
    void append(const wm_AttributedString &other);
    // append() for a writer that knows attrs differ from the last run's
    // attributes: the piece starts a run of its own without a comparison.
    // (Equal neighbours must never be two runs: only for attributes known
    // to differ in content.)
    void append_distinct(QStringView text, const wm_Attributes &attrs);
    void append_distinct(QStringView text, wm_Attributes &&attrs);
    // A writer that has a whole stretch of text at hand (a line) may append
    // it at once and then give its runs: append_text() followed by add_run()
    // calls whose lengths cover exactly the text appended. Between the two
    // the string is not whole: nothing else may read or change it. Saves a
    // text append per run. add_run() joins a run equal to the last one;
    // add_run_distinct() is for attributes known to differ from it.
    void append_text(QStringView text) { m_text.append(text); }
    void add_run(qsizetype length, const wm_Attributes &attrs) { add_piece(length, attrs, false); }
    void add_run(qsizetype length, wm_Attributes &&attrs) { add_piece(length, std::move(attrs), false); }
    void add_run_distinct(qsizetype length, const wm_Attributes &attrs) { add_piece(length, attrs, true); }
    void add_run_distinct(qsizetype length, wm_Attributes &&attrs) { add_piece(length, std::move(attrs), true); }
    // Room for chars more characters and runs more runs, for a writer that
    // knows roughly how much it will append. Once, up front: each call sets
    // the room exactly, so calling it per append would copy every time.
    void reserve(qsizetype chars, size_t runs);

    // Replaces the characters in range with text; the new characters take the
    // attributes of the first replaced character (or of the character before
    // when the range is empty), as a text view's typing does.
    void replace(wm_Range range, const QString &text);
    void replace(wm_Range range, const wm_AttributedString &text);
    void insert(qsizetype pos, const wm_AttributedString &text) { replace({pos, 0}, text); }
    void remove(wm_Range range) { replace(range, QString()); }

    void set_attributes(wm_Range range, const wm_Attributes &attrs);
    void add_attributes(wm_Range range, const wm_Attributes &attrs);
    void add_attribute(quint16 key, const QVariant &value, wm_Range range);
    void remove_attribute(quint16 key, wm_Range range);

    // Attributes at pos; effective (if given) receives the run's range.
    wm_Attributes attributes_at(qsizetype pos, wm_Range *effective = nullptr) const;
    // One attribute at pos; effective (if given) receives the longest range
    // around pos over which that attribute keeps the same value.
    QVariant attribute(quint16 key, qsizetype pos, wm_Range *effective = nullptr) const;

    wm_AttributedString substring(wm_Range range) const;

    // Calls fn for each run meeting range (clipped to it), in order.
    void for_each_run(wm_Range range, const std::function<void(wm_Range, const wm_Attributes &)> &fn) const;
    // Calls fn for each maximal stretch of range over which attribute key has
    // one value (an invalid QVariant where it is absent).
    void for_each_attribute(quint16 key, wm_Range range,
                            const std::function<void(const QVariant &, wm_Range)> &fn) const;

    const std::vector<Run> &runs() const { return m_runs; }

    friend bool operator==(const wm_AttributedString &a, const wm_AttributedString &b);

private:
    // Index of the run holding pos (pos < length()).
    size_t run_index(qsizetype pos) const;
    // Makes pos a run boundary and returns the index of the run starting there
    // (m_runs.size() when pos == length()).
    size_t split_at(qsizetype pos);
    void coalesce(size_t from, size_t to);
    void restart_from(size_t index);
    template <typename F> void modify(wm_Range range, F &&fn);
    template <typename T, typename A> void append_piece(const T &text, A &&attrs, bool distinct);
    // (Forced inline: a renderer calls it once per run, and the compiler
    // left it a call.)
    template <typename A> Q_ALWAYS_INLINE void add_piece(qsizetype length, A &&attrs, bool distinct)
    {
        if (length <= 0)
            return;
        if (m_runs.empty()) {
            m_runs.push_back({0, length, std::forward<A>(attrs)});
            return;
        }
        Run &last = m_runs.back();
        if (!distinct && last.attrs == attrs)
            last.length += length;
        else
            m_runs.push_back({last.start + last.length, length, std::forward<A>(attrs)});
    }

    QString m_text;
    std::vector<Run> m_runs;
};
