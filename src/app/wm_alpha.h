#pragma once

#include <QString>

// Build configuration: the product code, the build flags and the server
// endpoints. The host functions are defined with the server client
// (src/sync/wm_alpha_hosts.cpp).
class wm_alpha
{
public:
    // Short product code; names the data folder ("…/lumra/").
    static QString code() { return QStringLiteral("lumra"); }
    // The application's build number, as server notices compare it ("build").
    static QString bundle_version() { return QStringLiteral("1"); }

    // Server endpoints. Every host role is served by one origin: the
    // LUMRA_SERVER setting ("host:port"), else the info key "server_host",
    // else 127.0.0.1:7443.
    // The API host, without scheme ("host:port").
    static QString api_domain();
    // "https://host:port/data_v2/": the folder of stored sheet objects.
    static QString getsheet_api_domain();
    // "https://host:port/sheet": the content upload endpoint.
    static QString updatesheet_api_domain();
    // "https://host:port/file": the attachment part upload endpoint.
    static QString upload_api_domain();
    // "https://host:port/file/": an attachment's address is this and its key.
    static QString download_api_domain();
    // The account web site, no trailing slash: LUMRA_WEBLOGIN, else the API origin.
    static QString weblogin_domain();
    // The AI privacy page.
    static QString ai_privacy_domain();
};
