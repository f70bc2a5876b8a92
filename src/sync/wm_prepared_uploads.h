#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <mutex>
#include <optional>

// The wire bodies of the last sheet uploads that did not go through, one per
// kind of upload (a new sheet, an edited content). Packing a sheet (gzip, the
// encrypted container, Base64, JSON) costs time in proportion to its text;
// while the server cannot be reached the same sheet is tried again and again,
// so its body is kept and sent again as long as the sheet handed in is the
// same, field for field (its text included), for the same user. A long text
// is kept as its SHA-256 digest, not itself: while the server cannot be
// reached a kept sheet of 16 MB held 32 MB of text beside the editor's for
// nothing but this comparison. A body is
// dropped once the server has taken or refused its sheet for good, or when
// another sheet (or another version of it) is packed in its place.
// Safe to use from any thread.
class wm_PreparedUploads
{
  public:
    enum class Kind {
        new_sheet,
        content,
    };
    struct Body
    {
        QByteArray bytes;
        QString content_type;
        bool raw = false;
    };

    // The kept body of sheet when it is the one last packed for kind and
    // user; otherwise make()'s, kept in its place (nullopt: nothing is kept).
    std::optional<Body> body(Kind kind, const QString &user_id, const QVariantMap &sheet,
                             const std::function<std::optional<Body>()> &make);
    // The server took the sheet (or refused it for good): its body goes.
    void forget(Kind kind, const QString &guid);
    // How many bodies were handed out since start, and how many of them were
    // made anew (tests and benchmarks).
    qint64 served() const;
    qint64 made() const;

  private:
    // A text kept for the comparison as its length and digest.
    struct Digest
    {
        qsizetype size = 0;
        QByteArray sha;
    };
    struct Entry
    {
        QString user_id;
        QVariantMap sheet; // its long texts left out, in digests instead
        QHash<QString, Digest> digests;
        Body body;
        bool valid = false;
    };
    // Texts from this many characters on are kept as digests.
    static constexpr qsizetype kDigestedChars = 4096;
    static Digest digest(const QString &text);
    static bool same_sheet(const Entry &kept, const QVariantMap &sheet);
    Entry &entry(Kind kind) { return kind == Kind::new_sheet ? m_new_sheet : m_content; }

    mutable std::mutex m_lock;
    Entry m_new_sheet;
    Entry m_content;
    qint64 m_served = 0;
    qint64 m_made = 0;
};
