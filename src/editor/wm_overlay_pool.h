#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <algorithm>

// The overlay widgets of one kind beside a text view's paragraphs, kept
// across the overlay passes. A paragraph keeps its widget while it stays in
// view; the widget of one that left the view is hidden and serves the next
// paragraph that comes into it. Scrolling through a long text so makes no
// widgets and the viewport holds about as many as it shows: Qt moves every
// child of the viewport on each scroll step and searches them on each
// show, so hidden widgets kept for paragraphs far away cost every step.
template <typename T> class wm_OverlayPool
{
public:
    // key's widget, of kind U: the one it had, else a spare one, else a new
    // child of parent. The caller sets all of its state.
    template <typename U = T> U *take(const QString &key, QWidget *parent)
    {
        QPointer<T> &slot = m_by_key[key];
        if (auto *w = dynamic_cast<U *>(slot.data()))
            return w;
        if (slot) {
            // The key's widget is of another kind (a mark changing kind).
            slot->hide();
            m_spare.append(slot);
        }
        U *w = nullptr;
        for (qsizetype i = m_spare.size() - 1; i >= 0 && !w; --i) {
            if ((w = dynamic_cast<U *>(m_spare[i].data())))
                m_spare.removeAt(i);
        }
        if (!w)
            w = new U(parent);
        slot = w;
        return w;
    }

    // Spares of kind U made ahead, up to count of them (within the spares
    // a sweep keeps), while the user reads. Each is shown once where the
    // view does not reach and hidden again: its first show polishes it,
    // makes its accessibility interface and sends its pending move and
    // resize, and the pass that first needs it (a paste's, the first
    // scroll's) made and showed a dozen (profiled: a third of that pass).
    template <typename U = T> void stock(qsizetype count, QWidget *parent)
    {
        qsizetype have = std::count_if(m_spare.begin(), m_spare.end(),
                                       [](const QPointer<T> &w) { return dynamic_cast<U *>(w.data()) != nullptr; });
        for (; have < count && m_spare.size() < kFewSpares; ++have) {
            U *w = new U(parent);
            w->setGeometry(-64, -64, 1, 1);
            w->show();
            w->hide();
            m_spare.append(w);
        }
    }

    // After a pass: the widgets it did not use are hidden and become
    // spares; spares beyond what the pass used (at least a few) go.
    void sweep(const QSet<QWidget *> &used)
    {
        qsizetype in_use = 0;
        for (auto it = m_by_key.begin(); it != m_by_key.end();) {
            T *w = it->data();
            if (w && used.contains(w)) {
                ++in_use;
                ++it;
                continue;
            }
            if (w) {
                w->hide();
                m_spare.append(w);
            }
            it = m_by_key.erase(it);
        }
        m_spare.removeIf([](const QPointer<T> &w) { return w.isNull(); });
        const qsizetype keep = std::max<qsizetype>(kFewSpares, in_use);
        // Later: the widget may be the one whose click started the pass.
        while (m_spare.size() > keep)
            m_spare.takeFirst()->deleteLater();
    }

    // Every widget goes (a theme change: they carry the old one's images).
    void clear()
    {
        for (auto &w : m_by_key)
            delete w.data();
        for (auto &w : m_spare)
            delete w.data();
        m_by_key.clear();
        m_spare.clear();
    }

    // The widgets given to a key, and the spares (tests).
    qsizetype keyed_count() const { return m_by_key.size(); }
    qsizetype spare_count() const { return m_spare.size(); }

private:
    static constexpr qsizetype kFewSpares = 16;
    QHash<QString, QPointer<T>> m_by_key;
    QList<QPointer<T>> m_spare;
};
