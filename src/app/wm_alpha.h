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
};
