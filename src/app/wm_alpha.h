#pragma once

#include <QString>

// Build configuration: the product code and, later, the server endpoints.
class wm_alpha
{
public:
    // Short product code; names the data folder ("…/lumra/").
    static QString code() { return QStringLiteral("lumra"); }
    // The application's build number, as server notices compare it ("build").
    static QString bundle_version() { return QStringLiteral("1"); }
    // Updates come from the distribution, as from a store: the program
    // offers no update check of its own.
    static bool is_store() { return true; }
};
