#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

class wm_DBSheets;
struct z_stream_s;

// The local sheet list that every listing sends: each sheet not deleted, as
// {"content_usn", "local_id", "usn"}, in pretty-printed JSON. A large library
// sends the whole list at every listing while only a sheet or two changed
// since the last one, so the list is kept here between listings and brought
// up to date from the store's change log: rows updated one by one are read
// again, anything else (new rows, deletions, writes to many rows, a log that
// no longer reaches back) reads the whole list.
//
// The compressed form is kept in pieces: the entries fall into buckets by
// their guid, and each bucket's text is compressed on its own (a full flush
// resets the compressor, so no piece refers back into another). The pieces
// joined between one gzip header and trailer make one ordinary gzip stream of
// the whole text, and a listing recompresses only the buckets that changed.
class wm_SheetVersionList
{
  public:
    struct Listing
    {
        qsizetype count = 0;
        // The JSON text, for a list of fewer than kCompressFrom entries (and
        // for a larger one when it could not be compressed).
        QByteArray json;
        // gzip of the JSON text, for a list of kCompressFrom entries or more.
        QByteArray gzip;
    };
    static constexpr qsizetype kCompressFrom = 5;

    wm_SheetVersionList();
    ~wm_SheetVersionList();
    wm_SheetVersionList(const wm_SheetVersionList &) = delete;
    wm_SheetVersionList &operator=(const wm_SheetVersionList &) = delete;

    // The list as db holds it now. Safe to call from any thread except the
    // store's own queue.
    Listing listing(const std::shared_ptr<wm_DBSheets> &db);
    // The whole JSON text, whatever the size (tests and measurements).
    QByteArray json(const std::shared_ptr<wm_DBSheets> &db);

  private:
    static constexpr int kBuckets = 64;
    struct Piece
    {
        QByteArray deflated;
        quint32 crc = 0;
        qint64 size = 0;
    };
    struct Bucket
    {
        std::map<QString, std::pair<qint64, qint64>> entries; // guid -> (usn, content_usn)
        Piece piece;                                          // the entries, each after ",\n"
        bool dirty = true;
    };

    void refresh(const std::shared_ptr<wm_DBSheets> &db);
    void read_all(wm_DBSheets &db);
    void read_again(wm_DBSheets &db, const QStringList &guids);
    void set(const QString &guid, qint64 usn, qint64 content_usn);
    void remove(const QString &guid);
    static int bucket_of(const QString &guid);
    // The bucket's entries; the first entry of the list opens it.
    QByteArray bucket_text(const Bucket &b, bool opens_list) const;
    QByteArray whole_text() const;
    bool deflate_piece(const QByteArray &text, Piece *out);
    QByteArray gzip_of_pieces();

    std::mutex m_lock;
    std::weak_ptr<wm_DBSheets> m_db;
    quint64 m_generation = 0;
    bool m_valid = false;
    qsizetype m_count = 0;
    std::array<Bucket, kBuckets> m_buckets;
    z_stream_s *m_zs = nullptr;
};
