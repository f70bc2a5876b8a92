/*
 * Builds zip archives in memory from entries whose declared size and CRC are written as given, and
 * caps the address space for whoever reads them. An entry comes either from plain bytes or from a
 * run of zeros packed into a hand-made deflate stream, a bit at a time. The archive builder then
 * writes each entry's local header and data while it collects the matching directory records,
 * which follow the last entry. The cap stands apart from the archive code and acts on the whole
 * process.
 */
#include "crafted_zip.h"

#include <QFile>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define CRAFTED_ZIP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CRAFTED_ZIP_ASAN 1
#endif
#endif

namespace crafted_zip {

namespace {

// Bits packed into bytes from the lowest bit up, as deflate stores them.
class BitWriter
{
  public:
    void bits(quint32 value, int count)
    {
        for (int i = 0; i < count; ++i)
            bit((value >> i) & 1u);
    }
    // A Huffman code goes out from its highest bit.
    void code(quint32 value, int count)
    {
        for (int i = count - 1; i >= 0; --i)
            bit((value >> i) & 1u);
    }
    // Pads an unfinished last byte with zero bits. The writer is not reset, so this is the last
    // call on it.
    QByteArray take()
    {
        if (m_used)
            m_out.append(char(m_byte));
        return m_out;
    }

  private:
    void bit(quint32 b)
    {
        // m_used is the next free bit, counted from the lowest: the header bits 1, 1, 0 leave
        // m_byte at 3 and m_used at 3.
        m_byte |= quint8(b << m_used);
        if (++m_used == 8) {
            m_out.append(char(m_byte));
            m_byte = 0;
            m_used = 0;
        }
    }
    QByteArray m_out;
    quint8 m_byte = 0;
    int m_used = 0;
};

// Appends the low bytes of value, lowest first, and drops any above them: 20 in 2 bytes becomes 14
// 00 in hex.
void le(QByteArray *out, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out->append(char((value >> (8 * i)) & 0xff));
}

} // namespace

QByteArray zeros_deflated(quint64 size)
{
    BitWriter w;
    w.bits(1, 1);                          // the last block
    w.bits(1, 2);                          // fixed codes
    constexpr quint32 kLiteralZero = 0x30; // 8 bits
    constexpr quint32 kLength258 = 0xC5;   // symbol 285, 8 bits
    w.code(kLiteralZero, 8);
    // The literal comes first because a match at distance 1 needs a byte to copy. For size 600,
    // left is 599: two matches cover 516 and 83 literals the rest. Size 1 has no matches and gives
    // 18 bits, the bytes 63 00 00.
    quint64 left = size - 1;
    for (; left >= 258; left -= 258) {
        w.code(kLength258, 8);
        w.code(0, 5); // distance 1
    }
    for (; left > 0; --left)
        w.code(kLiteralZero, 8);
    w.code(0, 7); // end of block
    return w.take();
}

// One byte into a running CRC-32 (started at ~0, finished by ~).
static quint32 crc_step(quint32 crc, quint8 byte)
{
    crc ^= byte;
    // The subtraction yields all ones when the low bit is set and 0 otherwise, so the polynomial
    // is applied only when a 1 is shifted out.
    for (int k = 0; k < 8; ++k)
        crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    return crc;
}

quint32 crc32_of(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes)
        crc = crc_step(crc, quint8(c));
    return ~crc;
}

Entry stored(const QByteArray &name, const QByteArray &bytes)
{
    return {name, bytes, 0, crc32_of(bytes), quint64(bytes.size())};
}

Entry zeros(const QByteArray &name, quint64 size, quint64 declared)
{
    quint32 crc = 0;
    if (declared == size) { // an honest entry: its true CRC, a byte at a time
        crc = 0xFFFFFFFFu;
        for (quint64 i = 0; i < size; ++i)
            crc = crc_step(crc, 0);
        crc = ~crc;
    }
    return {name, zeros_deflated(size), 8, crc, declared};
}

QByteArray zip(const QList<Entry> &entries)
{
    QByteArray out;
    QByteArray central;
    for (const Entry &e : entries) {
        // Taken before the local header is appended, since the directory record must point at that
        // header's first byte.
        const quint64 offset = quint64(out.size());
        le(&out, 0x04034b50u, 4);
        le(&out, 20, 2); // version needed
        le(&out, 0, 2);  // flags
        le(&out, e.method, 2);
        le(&out, 0, 4); // time and date
        le(&out, e.crc, 4);
        le(&out, quint64(e.data.size()), 4);
        le(&out, e.declared_size, 4);
        le(&out, quint64(e.name.size()), 2);
        le(&out, 0, 2); // extra
        out.append(e.name);
        out.append(e.data);

        le(&central, 0x02014b50u, 4);
        le(&central, 20, 2); // made by
        le(&central, 20, 2); // needed
        le(&central, 0, 2);
        le(&central, e.method, 2);
        le(&central, 0, 4);
        le(&central, e.crc, 4);
        le(&central, quint64(e.data.size()), 4);
        le(&central, e.declared_size, 4);
        le(&central, quint64(e.name.size()), 2);
        le(&central, 0, 2); // extra
        le(&central, 0, 2); // comment
        le(&central, 0, 2); // disk
        le(&central, 0, 2); // internal attributes
        le(&central, 0, 4); // external attributes
        le(&central, offset, 4);
        central.append(e.name);
    }
    // Also the length of all local entries, so it must be read before the directory is appended.
    const quint64 central_offset = quint64(out.size());
    out.append(central);
    le(&out, 0x06054b50u, 4);
    le(&out, 0, 2);
    le(&out, 0, 2);
    le(&out, quint64(entries.size()), 2);
    le(&out, quint64(entries.size()), 2);
    le(&out, quint64(central.size()), 4);
    le(&out, central_offset, 4);
    le(&out, 0, 2);
    return out;
}

AddressSpaceCap::AddressSpaceCap(quint64 extra)
{
#ifndef CRAFTED_ZIP_ASAN
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly) || getrlimit(RLIMIT_AS, &m_old) != 0)
        return;
    // The first field of statm is the total mapped size in pages.
    const quint64 pages = statm.readLine().split(' ').value(0).toULongLong();
    const rlim_t cap = rlim_t(pages * quint64(sysconf(_SC_PAGESIZE)) + extra);
    // A limit already as tight is kept; m_set stays false, so the destructor changes nothing.
    if (m_old.rlim_cur != RLIM_INFINITY && m_old.rlim_cur <= cap)
        return;
    // Only the soft limit changes; the hard one is copied, which lets the destructor raise the
    // soft limit again.
    rlimit now = m_old;
    now.rlim_cur = cap;
    m_set = setrlimit(RLIMIT_AS, &now) == 0;
#else
    (void)extra;
#endif
}

AddressSpaceCap::~AddressSpaceCap()
{
    if (m_set)
        setrlimit(RLIMIT_AS, &m_old);
}

} // namespace crafted_zip
