#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <QByteArrayView>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// What unpacking an archive may come to. The sizes are those of the
// plain (inflated) bytes. An entry's declared size is checked before
// anything is written, and reading stops at it: an entry that inflates
// past what it declares is refused, so a few kilobytes that claim a
// small file cannot fill memory and disk. The defaults only keep sizes
// within what a buffer can hold; callers that know their archives pass
// tighter limits.
struct wm_ZipLimits
{
    quint64 max_entry_size = quint64(1) << 30;
    quint64 max_total_size = quint64(4) << 30;
    quint64 max_entries = 65535;
};

// Zip archives through libzip: writing entries deflated at a chosen level,
// optionally WinZip-AES-256 encrypted under a password, and reading them back.
// Used by the single-sheet archive, DOCX packages and the upload container.
class wm_Zip
{
public:
    // An entry's bytes deflated as they were made (Deflater): the raw
    // deflate stream, with the CRC-32 and length of the bytes it came from.
    struct Deflated
    {
        QByteArray stream;
        quint32 crc = 0;
        quint64 size = 0;
    };

    struct Entry
    {
        Entry() = default;
        Entry(QString entry_name, QString path, QByteArray bytes = {}, QDateTime time = {})
            : name(std::move(entry_name)), file_path(std::move(path)), data(std::move(bytes)), mtime(std::move(time))
        {
        }
        Entry(QString entry_name, Deflated stream) : name(std::move(entry_name)), deflated(std::move(stream)) {}

        QString name;          // UTF-8 entry name, "/" separated
        QString file_path;     // the file to store, or
        QByteArray data;       // the bytes to store (when file_path is empty), or
        QDateTime mtime;       // invalid: the file's own time, or now
        std::optional<Deflated> deflated; // bytes already deflated, stored as they are
    };

    // Deflates one entry's bytes piece by piece while they are being made,
    // so a large entry never has to be held whole: only its compressed form
    // grows, and each piece is compressed while it is still in the cache.
    class Deflater
    {
    public:
        explicit Deflater(int level);
        ~Deflater();
        Deflater(const Deflater &) = delete;
        Deflater &operator=(const Deflater &) = delete;

        // False once compression failed; later pieces are then ignored.
        bool append(QByteArrayView bytes);
        // Ends the stream; nullopt when compression failed.
        std::optional<Deflated> finish();

    private:
        struct State;
        std::unique_ptr<State> m;
    };

    // Writes entries into a new archive at path (replacing any file there).
    // An empty password stores the entries unencrypted.
    static bool write(const QString &path, const QList<Entry> &entries, const QString &password = {},
                      int level = 9);

    // Entry names of an archive held in memory; nullopt when it is no zip.
    static std::optional<QStringList> entry_names(const QByteArray &archive);

    // Reads one entry of an in-memory archive; nullopt when it is missing or
    // cannot be decrypted.
    static std::optional<QByteArray> read_entry(const QByteArray &archive, const QString &name,
                                                const QString &password = {});

    // What unpacking an archive may come to (declared outside: a default
    // argument cannot use a nested class's member initializers).
    using Limits = wm_ZipLimits;

    // Reads one entry of an in-memory archive that extract_all would unpack
    // with the same accept and limits (every name and declared size is
    // checked, no other entry is inflated); nullopt otherwise, refused (when
    // given) telling why an archive past limits was refused.
    static std::optional<QByteArray> read_checked_entry(const QByteArray &archive, const QString &name,
                                                        const QString &password,
                                                        const std::function<bool(const QString &)> &accept,
                                                        const Limits &limits, QString *refused = nullptr);

    // Unpacks an in-memory archive into folder (created when missing),
    // overwriting files. Entries whose names are absolute or step outside the
    // folder ("..") are refused and make the whole call fail before anything
    // is written; accept (when given) may refuse further names. An archive
    // past limits is refused too: before anything is written when its
    // declared sizes say so, else as soon as an entry inflates past its
    // declared size, and the files already written are removed. Answers the
    // relative names written; refused (when given) tells why an archive was
    // refused, and stays "" when it is no readable archive.
    static std::optional<QStringList> extract_all(const QByteArray &archive, const QString &folder,
                                                  const QString &password = {},
                                                  const std::function<bool(const QString &)> &accept = {},
                                                  const Limits &limits = {}, QString *refused = nullptr);

    // True when name is a safe relative entry name (no absolute path, no
    // "..", no backslash, no drive letter, no empty component).
    static bool is_safe_entry_name(const QString &name);
};
