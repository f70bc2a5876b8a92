#pragma once

#include <QByteArray>
#include <QList>

#include <sys/resource.h>

// Zip archives built byte by byte, as a hostile sender makes them: entries
// whose headers declare any size and CRC, whatever their data inflates to.
// No zip writer makes such files, so the tests of the readers build them
// here, small: a deflate stream of zeros costs 13 bits per 258 bytes.
namespace crafted_zip {

// A raw deflate stream (one block of fixed codes) that inflates to size zero
// bytes; size >= 1.
QByteArray zeros_deflated(quint64 size);

// The CRC-32 of bytes, as a zip header carries it.
quint32 crc32_of(const QByteArray &bytes);

struct Entry
{
    QByteArray name;
    QByteArray data;    // the bytes as stored
    quint16 method = 0; // 0 stored, 8 deflated
    quint32 crc = 0;
    quint64 declared_size = 0; // the plain size the headers claim (below 4 GiB)
};

// A stored entry holding bytes, with its true size and CRC.
Entry stored(const QByteArray &name, const QByteArray &bytes);
// A deflated entry of zeros that inflates to size bytes and declares
// declared bytes. An honest one (declared == size) carries its true CRC;
// a lying one carries 0: a reader must stop before the CRC counts.
Entry zeros(const QByteArray &name, quint64 size, quint64 declared);

// The archive of entries: local headers, data, central directory, end record.
QByteArray zip(const QList<Entry> &entries);

// Caps the process's address space while it lives (the old cap comes back
// after), so a reader that regresses into inflating without end fails on an
// allocation instead of taking the machine's memory. Builds with the address
// sanitizer reserve vast address space up front: there the cap is left off.
class AddressSpaceCap
{
  public:
    // Room for extra bytes beyond the address space in use now.
    explicit AddressSpaceCap(quint64 extra);
    ~AddressSpaceCap();
    AddressSpaceCap(const AddressSpaceCap &) = delete;
    AddressSpaceCap &operator=(const AddressSpaceCap &) = delete;

  private:
    rlimit m_old{};
    bool m_set = false;
};

} // namespace crafted_zip
