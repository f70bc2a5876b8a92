#include "sync/wm_prepared_uploads.h"

namespace {

// Field for field, texts included; a text that shares its data with the
// other (the same reading of the store handed in again) is not compared
// character by character.
bool same_sheet(const QVariantMap &a, const QVariantMap &b)
{
    if (a.size() != b.size())
        return false;
    for (auto i = a.cbegin(), j = b.cbegin(); i != a.cend(); ++i, ++j) {
        if (i.key() != j.key())
            return false;
        const QVariant &x = i.value();
        const QVariant &y = j.value();
        if (x.typeId() == QMetaType::QString && y.typeId() == QMetaType::QString) {
            const QString &s = *static_cast<const QString *>(x.constData());
            const QString &t = *static_cast<const QString *>(y.constData());
            if (s.size() == t.size() && (s.constData() == t.constData() || s == t))
                continue;
            return false;
        }
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

std::optional<wm_PreparedUploads::Body>
wm_PreparedUploads::body(Kind kind, const QString &user_id, const QVariantMap &sheet,
                         const std::function<std::optional<Body>()> &make)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_served;
        const Entry &e = entry(kind);
        // The whole map is compared, text included: a comparison of the text
        // costs a fraction of packing it, and no edit can slip through
        // under an unchanged time stamp.
        if (e.valid && e.user_id == user_id && same_sheet(e.sheet, sheet))
            return e.body;
    }
    std::optional<Body> made = make();
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_made;
    Entry &e = entry(kind);
    e = Entry();
    if (made) {
        e.user_id = user_id;
        e.sheet = sheet;
        e.body = *made;
        e.valid = true;
    }
    return made;
}

void wm_PreparedUploads::forget(Kind kind, const QString &guid)
{
    std::lock_guard<std::mutex> guard(m_lock);
    Entry &e = entry(kind);
    if (e.valid && e.sheet.value(QStringLiteral("local_id")).toString() == guid)
        e = Entry();
}

qint64 wm_PreparedUploads::served() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_served;
}

qint64 wm_PreparedUploads::made() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_made;
}
