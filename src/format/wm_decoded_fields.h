#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstring>

// The fields of flags decoded lately, by their encoded text: a sheet names
// the same address (and often the same link text) again and again, and each
// decode was a string of its own to make, carry and free; a field met again
// is one shared string. Long fields are decoded each time. One per thread
// (the renderer's, each thread's exporter).
class wm_DecodedFields
{
public:
    // The decoded text of field f, by decode(f, text) when it is not kept;
    // false (and nothing kept) when decode says f is no text.
    template <typename Decode> bool get(QStringView f, QString &text, Decode &&decode)
    {
        if (f.isEmpty() || f.size() > kLongest)
            return decode(f, text);
        const size_t n = size_t(f.size()) * sizeof(char16_t);
        // Two ways per set, the one used less lately making room: two
        // fields that meet in a set do not push each other out in turn.
        Set &set = m_sets[set_of(f)];
        for (int way = 0; way < 2; ++way) {
            const Slot &slot = set.ways[way];
            if (slot.used && slot.source.size() == f.size() && std::memcmp(slot.source.constData(), f.data(), n) == 0) {
                set.last = way;
                text = slot.decoded;
                return true;
            }
        }
        if (!decode(f, text))
            return false;
        set.last ^= 1;
        Slot &slot = set.ways[set.last];
        slot.decoded = text;
        slot.source.resize(0); // keeps its room
        slot.source.append(f);
        slot.used = true;
        return true;
    }

    // A hash of f's characters, eight bytes at a time, mixed so that every
    // bit of f reaches the top ones (for tables that read those).
    static quint64 hash(QStringView f)
    {
        const char *bytes = reinterpret_cast<const char *>(f.data());
        const size_t n = size_t(f.size()) * sizeof(char16_t);
        quint64 h = quint64(n), word = 0;
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::memcpy(&word, bytes + i, 8);
            h = (h ^ word) * 0x9E3779B97F4A7C15ull;
        }
        word = 0;
        std::memcpy(&word, bytes + i, n - i);
        h = (h ^ word) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        return h;
    }

private:
    static constexpr qsizetype kLongest = 256;
    static constexpr size_t kSets = 64; // the top six bits of the hash

    // The set's texts are then compared in full.
    static size_t set_of(QStringView f) { return size_t(hash(f) >> 58); }

    struct Slot
    {
        QString source, decoded;
        bool used = false;
    };
    struct Set
    {
        Slot ways[2];
        int last = 0; // the way used last
    };
    std::array<Set, kSets> m_sets;
};
