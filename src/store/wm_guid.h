#pragma once

#include <QString>

// Identifiers of sheets, groups, history rows, attachments, AI requests and
// temporary files.
class wm_GUID
{
  public:
    // A new UUID in its usual string form: 36 upper-case hexadecimal digits
    // in groups 8-4-4-4-12 separated by "-".
    static QString create_guid();
    // A new UUID as 32 lower-case hexadecimal digits, no "-".
    static QString create_guid_without_minus();
};
