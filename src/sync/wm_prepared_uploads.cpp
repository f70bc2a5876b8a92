#include "sync/wm_prepared_uploads.h"

#include <QCryptographicHash>

namespace {

const QString *text_of(const QVariant &v)
{
    return v.typeId() == QMetaType::QString ? static_cast<const QString *>(v.constData()) : nullptr;
}

} // namespace

wm_PreparedUploads::Digest wm_PreparedUploads::digest(const QString &text)
{
    // Of the UTF-16 units as they lie: no conversion, no copy.
    const QByteArrayView units(reinterpret_cast<const char *>(text.constData()), text.size() * 2);
    return Digest{text.size(), QCryptographicHash::hash(units, QCryptographicHash::Sha256)};
}

// Field for field, texts included; a text that shares its data with the
// other (the same reading of the store handed in again) is not compared
// character by character, a long one by its digest.
bool wm_PreparedUploads::same_sheet(const Entry &kept, const QVariantMap &sheet)
{
    if (kept.sheet.size() + kept.digests.size() != sheet.size())
        return false;
    for (auto i = sheet.cbegin(); i != sheet.cend(); ++i) {
        const QString *t = text_of(i.value());
        if (const auto d = kept.digests.constFind(i.key()); d != kept.digests.cend()) {
            if (!t || t->size() != d->size || digest(*t).sha != d->sha)
                return false;
            continue;
        }
        const auto j = kept.sheet.constFind(i.key());
        if (j == kept.sheet.cend())
            return false;
        const QString *s = text_of(j.value());
        if (s && t) {
            if (s->size() == t->size() && (s->constData() == t->constData() || *s == *t))
                continue;
            return false;
        }
        if (j.value() != i.value())
            return false;
    }
    return true;
}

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
        if (e.valid && e.user_id == user_id && same_sheet(e, sheet))
            return e.body;
    }
    std::optional<Body> made = make();
    // Digested before the lock is taken: a long text's digest is a pass over it.
    Entry fresh;
    if (made) {
        fresh.user_id = user_id;
        for (auto i = sheet.cbegin(); i != sheet.cend(); ++i) {
            const QString *t = text_of(i.value());
            if (t && t->size() >= kDigestedChars)
                fresh.digests.insert(i.key(), digest(*t));
            else
                fresh.sheet.insert(i.key(), i.value());
        }
        fresh.body = *made;
        fresh.valid = true;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_made;
    entry(kind) = std::move(fresh);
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
