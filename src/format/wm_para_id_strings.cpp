#include "format/wm_para_id_strings.h"
#include "format/wm_markdown_utils.h"

#include <algorithm>
#include <cstring>

QString wm_ParaIdStrings::make(QStringView guid, QLatin1StringView kind)
{
    const qsizetype n = guid.size() + 1 + kind.size();
    if (m_room - m_used < n + 1) {
        // Dropping the old block's reference frees it once its ids are gone.
        const qsizetype room = std::max(kBlockChars, n + 1);
        auto [header, chars] = QTypedArrayData<char16_t>::allocate(room);
        m_block = QString::DataPointer(header, chars, 0);
        m_used = 0;
        m_room = room;
    }
    char16_t *out = m_block.data() + m_used;
    // Nearly every id is made from a generated GUID: copied at its known
    // size, the copy is a few moves instead of a call.
    if (guid.size() == wm_ParaGuidSource::kLength)
        std::memcpy(out, guid.utf16(), wm_ParaGuidSource::kLength * sizeof(char16_t));
    else
        std::memcpy(out, guid.utf16(), size_t(guid.size()) * sizeof(char16_t));
    out[guid.size()] = u'_';
    char16_t *k = out + guid.size() + 1;
    for (qsizetype i = 0; i < kind.size(); ++i)
        k[i] = char16_t(kind[i].unicode());
    // What a QString's characters are expected to end with.
    out[n] = u'\0';
    m_used += n + 1;
    // The id's own reference: while the block is this one's, writing to
    // the id finds it shared and copies first.
    m_block.d_ptr()->ref();
    return QString(QString::DataPointer(m_block.d_ptr(), out, n));
}
