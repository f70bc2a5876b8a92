#pragma once

#include <QString>

namespace e2e {
class StandIn;
}

// The stand-in blog for a test suite: started once for the suite (its
// SetUpTestSuite), trusted by the client while a test runs, stopped with the
// suite.
class BlogSite
{
  public:
    // false when the server did not start.
    static bool start();
    static void stop();
    // The client trusts the blog's certificate authority (or no longer).
    static void trust(bool on);
    static e2e::StandIn *server();
    // "https://127.0.0.1:<port>/blog".
    static QString site();
    // The body of a page of the blog, path after site() ("/?p=3").
    static QString page(const QString &path);
};
