/*
 * Keeps two version numbers per sheet guid in hash buckets and turns them into one JSON list,
 * plain or gzipped. Both public calls take the lock, bring the buckets up to date through refresh
 * and then build the text; the private methods rely on that lock and take none themselves. Row
 * updates go through set and remove, which keep the total count and mark a bucket dirty only when
 * its content changed. That flag decides whether gzip_of_pieces may reuse a packed piece, so code
 * that edits entries directly must set it too, as read_all does.
 */
#include "sync/wm_sheet_version_list.h"

#include "store/wm_db_sheets.h"
#include "sync/wm_json_writer.h"

#include <QHash>

#include <zlib.h>

namespace {

// Statements with more values than this are split.
constexpr qsizetype kGuidsPerQuery = 500;

// Least significant byte first, as the gzip trailer wants it: 0x01020304 is appended as 04 03 02
// 01.
void append_le32(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
}

} // namespace

wm_SheetVersionList::wm_SheetVersionList() = default;

wm_SheetVersionList::~wm_SheetVersionList()
{
    // Null until the first piece is packed. deflateEnd frees zlib's inner state and needs the
    // struct, so it comes before the delete.
    if (m_zs) {
        deflateEnd(m_zs);
        delete m_zs;
    }
}

int wm_SheetVersionList::bucket_of(const QString &guid)
{
    // The seed is fixed because a guid must land in the same bucket on every call; otherwise
    // remove would miss what set stored. The result lies between 0 and 63.
    return int(qHash(guid, 0) % kBuckets);
}

void wm_SheetVersionList::set(const QString &guid, qint64 usn, qint64 content_usn)
{
    Bucket &b = m_buckets[size_t(bucket_of(guid))];
    const auto value = std::make_pair(usn, content_usn);
    // An entry already there is left untouched by try_emplace, so its old pair can be compared: a
    // row read again with unchanged numbers leaves the bucket clean and its piece usable.
    const auto [it, added] = b.entries.try_emplace(guid, value);
    if (added) {
        ++m_count;
        b.dirty = true;
    } else if (it->second != value) {
        it->second = value;
        b.dirty = true;
    }
}

void wm_SheetVersionList::remove(const QString &guid)
{
    Bucket &b = m_buckets[size_t(bucket_of(guid))];
    if (b.entries.erase(guid) > 0) {
        --m_count;
        b.dirty = true;
    }
}

void wm_SheetVersionList::read_all(wm_DBSheets &db)
{
    for (Bucket &b : m_buckets) {
        b.entries.clear();
        b.dirty = true;
    }
    // Restarts at zero because set counts each guid again as it is added.
    m_count = 0;
    for (const QStringList &r : db.get_all_local_sheet_version_rows())
        set(r.value(0), wm_DBCore::int_value(r.value(1)), wm_DBCore::int_value(r.value(2)));
}

void wm_SheetVersionList::read_again(wm_DBSheets &db, const QStringList &guids)
{
    for (qsizetype from = 0; from < guids.size(); from += kGuidsPerQuery) {
        // mid stops at the end of the list: 1200 guids are asked for as 500, 500 and 200.
        const QStringList part = guids.mid(from, kGuidsPerQuery);
        QString marks;
        QVariantList bind;
        for (const QString &g : part) {
            marks += marks.isEmpty() ? QStringLiteral("?") : QStringLiteral(", ?");
            bind.append(g);
        }
        QHash<QString, std::pair<qint64, qint64>> found;
        for (const QStringList &r :
             db.query_sql(QStringLiteral("SELECT guid, version, version_content FROM sheets "
                                         "where need_sync >= 0 and guid in (%1)")
                              .arg(marks),
                          bind))
            found.insert(r.value(0), {wm_DBCore::int_value(r.value(1)), wm_DBCore::int_value(r.value(2))});
        // Goes through the guids asked for, not the rows found: one without a row is gone or has a
        // negative need_sync, and must leave the list.
        for (const QString &g : part) {
            const auto it = found.constFind(g);
            if (it == found.constEnd())
                remove(g);
            else
                set(g, it->first, it->second);
        }
    }
}

void wm_SheetVersionList::refresh(const std::shared_ptr<wm_DBSheets> &db)
{
    // The generation is taken before anything is read: a write during the
    // reading counts as one after it and is read at the next listing.
    const quint64 now = db->write_generation();
    // A weak pointer to a destroyed store locks to null, so a new store at the same address is not
    // taken for the old one.
    const bool same_store = m_valid && m_db.lock() == db;
    if (same_store && now == m_generation)
        return;
    // Generations of another store say nothing about the entries held here, so a change of store
    // forces a full read.
    const wm_DBCore::Changes changes =
        same_store ? db->changes_since(m_generation) : wm_DBCore::Changes{true, {}};
    if (changes.structural)
        read_all(*db);
    else
        read_again(*db, changes.row_guids);
    m_db = db;
    m_generation = now;
    m_valid = true;
}

QByteArray wm_SheetVersionList::bucket_text(const Bucket &b, bool opens_list) const
{
    QByteArray out;
    out.reserve(qsizetype(b.entries.size()) * 110 + 2);
    if (opens_list)
        out.append('[');
    for (const auto &[guid, v] : b.entries) {
        // A size of 1 means only the bracket is there, so the first entry gets no comma. With
        // entries A and B the opening bucket reads "[\nA,\nB", a later one ",\nA,\nB".
        out.append(opens_list && out.size() == 1 ? "\n" : ",\n");
        wm_JsonWriter::append_sheet_version(out, guid, v.first, v.second);
    }
    return out;
}

QByteArray wm_SheetVersionList::whole_text() const
{
    if (m_count == 0)
        return QByteArrayLiteral("[]\n");
    QByteArray out;
    out.reserve(m_count * 110 + 8);
    bool first = true;
    for (const Bucket &b : m_buckets) {
        if (b.entries.empty())
            continue;
        out.append(bucket_text(b, first));
        first = false;
    }
    out.append("\n]\n");
    return out;
}

bool wm_SheetVersionList::deflate_piece(const QByteArray &text, Piece *out)
{
    if (!m_zs) {
        m_zs = new z_stream{};
        // Raw deflate (the gzip framing is written around the pieces), the
        // fastest level: the list is mostly the same keys over and over,
        // which any level packs about as small.
        if (deflateInit2(m_zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            delete m_zs;
            m_zs = nullptr;
            return false;
        }
    } else if (deflateReset(m_zs) != Z_OK) {
        return false;
    }
    QByteArray deflated(qsizetype(deflateBound(m_zs, uLong(text.size()))) + 64, Qt::Uninitialized);
    m_zs->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.constData()));
    m_zs->avail_in = uInt(text.size());
    m_zs->next_out = reinterpret_cast<Bytef *>(deflated.data());
    // An output buffer filled to the end counts as failure, since zlib may still hold bytes of the
    // flush; the 64 extra bytes leave room for it.
    m_zs->avail_out = uInt(deflated.size());
    // A full flush ends the piece on a byte boundary with nothing pending.
    if (deflate(m_zs, Z_FULL_FLUSH) != Z_OK || m_zs->avail_in != 0 || m_zs->avail_out == 0)
        return false;
    deflated.resize(qsizetype(m_zs->total_out));
    // The piece is written only once packing has succeeded, so a failure leaves the caller's old
    // piece whole.
    out->deflated = std::move(deflated);
    out->crc = quint32(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(text.constData()), uInt(text.size())));
    out->size = text.size();
    return true;
}

QByteArray wm_SheetVersionList::gzip_of_pieces()
{
    // Header: gzip magic, deflate, no flags, no time, Unix.
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    uLong crc = crc32(0, nullptr, 0);
    qint64 size = 0;
    auto add = [&](const Piece &p) {
        out.append(p.deflated);
        // Derives the checksum of the joined text from the two parts' checksums and the second
        // part's length, so kept pieces need not have their text built again.
        crc = crc32_combine(crc, p.crc, z_off_t(p.size));
        size += p.size;
    };
    bool first = true;
    for (Bucket &b : m_buckets) {
        if (b.entries.empty())
            continue;
        if (first) {
            // The bucket that opens the list is packed with the opening; its
            // kept piece (entries after a separator) stays for when it is not.
            Piece opening;
            if (!deflate_piece(bucket_text(b, true), &opening))
                return {};
            add(opening);
            first = false;
            continue;
        }
        if (b.dirty) {
            if (!deflate_piece(bucket_text(b, false), &b.piece))
                return {};
            // Cleared only after success; a bucket that failed to pack is tried again at the next
            // gzip listing.
            b.dirty = false;
        }
        add(b.piece);
    }
    Piece closing;
    if (!deflate_piece(QByteArrayLiteral("\n]\n"), &closing))
        return {};
    add(closing);
    // An empty last block ends the stream; then the text's CRC and size.
    out.append("\x03\x00", 2);
    append_le32(out, quint32(crc));
    // The trailer holds the length modulo 2^32.
    append_le32(out, quint32(quint64(size) & 0xffffffffu));
    return out;
}

wm_SheetVersionList::Listing wm_SheetVersionList::listing(const std::shared_ptr<wm_DBSheets> &db)
{
    std::lock_guard<std::mutex> guard(m_lock);
    refresh(db);
    Listing out;
    out.count = m_count;
    if (m_count >= kCompressFrom)
        out.gzip = gzip_of_pieces();
    // Reached by short lists and by failed packing alike, so the caller gets text in exactly one
    // of the two forms.
    if (out.gzip.isEmpty())
        out.json = whole_text();
    return out;
}

QByteArray wm_SheetVersionList::json(const std::shared_ptr<wm_DBSheets> &db)
{
    std::lock_guard<std::mutex> guard(m_lock);
    refresh(db);
    return whole_text();
}
