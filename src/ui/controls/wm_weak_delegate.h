#pragma once

#include <QObject>
#include <QPointer>

// A non-owning reference to a control's action delegate. Delegate interfaces
// are plain abstract classes; when the object behind one is also a QObject the
// reference follows its lifetime (a destroyed delegate reads as null), so a
// control never calls into a window that is already gone.
template <typename T>
class wm_WeakDelegate
{
public:
    wm_WeakDelegate() = default;

    void set(T *d)
    {
        m_ptr = d;
        m_guard = d ? dynamic_cast<QObject *>(d) : nullptr;
        m_guarded = !m_guard.isNull();
    }

    T *get() const
    {
        if (!m_ptr || (m_guarded && m_guard.isNull()))
            return nullptr;
        return m_ptr;
    }

    T *operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    T *m_ptr = nullptr;
    QPointer<QObject> m_guard;
    bool m_guarded = false;
};
