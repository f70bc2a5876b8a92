#pragma once

#include <QString>
#include <QStringView>

// Makes the para ids of rendered lines (a GUID, "_" and the paragraph's
// kind) as strings that share one block of memory with the ids made just
// before and after them. A sheet asks for an id per line and every run of
// the line carries it: an allocation and a free of its own per id were a
// good part of rendering a line. Each id is an ordinary, null-terminated
// QString holding a reference to its block: copies share it as usual, a
// change to one detaches it (siblings are never written), and the block is
// freed with the last id in it, so an id kept alive keeps at most one
// block's worth of its siblings. One per renderer; the strings may go to
// any thread.
class wm_ParaIdStrings
{
public:
    wm_ParaIdStrings() = default;
    wm_ParaIdStrings(const wm_ParaIdStrings &) = delete;
    wm_ParaIdStrings &operator=(const wm_ParaIdStrings &) = delete;

    // guid + "_" + kind (kind is ASCII).
    QString make(QStringView guid, QLatin1StringView kind);

    // Characters of one block (the ids of a couple of dozen lines).
    static constexpr qsizetype kBlockChars = 1024;

private:
    // The block ids are being cut from; it holds a reference of its own.
    QString::DataPointer m_block;
    qsizetype m_used = 0, m_room = 0;
};
