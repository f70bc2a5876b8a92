#pragma once

#include <QtGlobal>

#include <limits>

// A range of UTF-16 positions (location, length). not_found marks "no range",
// as the Parts' callers expect from a failed search.
struct wm_Range
{
    static constexpr qsizetype not_found = std::numeric_limits<qsizetype>::max();

    qsizetype location = 0;
    qsizetype length = 0;

    constexpr wm_Range() = default;
    constexpr wm_Range(qsizetype loc, qsizetype len) : location(loc), length(len) {}

    constexpr qsizetype end() const { return location + length; }
    constexpr bool is_found() const { return location != not_found; }
    constexpr bool contains(qsizetype pos) const { return pos >= location && pos < location + length; }
    static constexpr wm_Range none() { return {not_found, 0}; }

    // The overlap of two ranges; a zero length range at max(location) when
    // they do not overlap.
    constexpr wm_Range intersection(const wm_Range &o) const
    {
        qsizetype s = location > o.location ? location : o.location;
        qsizetype e = end() < o.end() ? end() : o.end();
        return e > s ? wm_Range(s, e - s) : wm_Range(s, 0);
    }
    constexpr wm_Range united(const wm_Range &o) const
    {
        qsizetype s = location < o.location ? location : o.location;
        qsizetype e = end() > o.end() ? end() : o.end();
        return {s, e - s};
    }
    friend constexpr bool operator==(const wm_Range &, const wm_Range &) = default;
};
