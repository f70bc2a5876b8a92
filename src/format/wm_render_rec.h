#pragma once

#include "platform/wm_attributes.h"
#include "platform/wm_range.h"

#include <QString>

// One render record: attributes to put over a range of one line (UTF-16
// positions of the line), or the fields of an inline object flag. The
// renderer and the structure parser both fill lists of them per line.
struct wm_RenderRec
{
    wm_Attributes attr;
    wm_Range range;

    wm_RenderRec() = default;
    wm_RenderRec(const wm_Attributes &a, wm_Range r) : attr(a), range(r) {}
};

// An inline object flag the renderer's scanner recognised: its kind, where
// it stands in the line and the fields read from it, from which the
// renderer makes the object.
struct wm_ObjectRec
{
    enum class Kind { Image, Link, Footnote, Table, AI, AIConfirm };
    Kind kind = Kind::Image;
    wm_Range range;
    // Image: key, file name, size tag; link: text, URL, title; footnote
    // and table: their text; AI flags: key and context.
    QString fields[3];
    qint64 w = 0, h = 0; // an image's pixel size
};

// One record of the renderer's line assembly (paragraph and inline
// records): one of the renderer's style dictionaries (which outlive the
// line, so the record holds no reference of its own) over a range of it.
struct wm_InlineRec
{
    const wm_Attributes *attr = nullptr;
    wm_Range range;
};

// One open inline run on the scanner's stack. The token and dictionaries
// are the scanner's and the renderer's own, which outlive the line.
struct wm_InFlagRec
{
    const QString *flag = nullptr;     // the token that opened the run
    qint64 start_pos = 0;              // position of the opening token in the line
    const wm_Attributes *flag_attr = nullptr;  // attributes of the token characters
    const wm_Attributes *inner_attr = nullptr; // attributes of the run's text ("flag" set to the token)
};
