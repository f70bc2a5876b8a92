#pragma once

#include <QString>

// Build configuration: the build flags, the product word and the server
// endpoints. The flags are constants of the build; the server host comes
// from the settings (wm_alpha_hosts.cpp).
class wm_alpha
{
public:
    // Test build: the About window shows the build number, the muse page is
    // asked for its test variant and downloaded sheet content without its
    // digest is accepted. Off in this build.
    static bool is_alpha() { return false; }
    // Updates come from the distribution's packages, so the menu's
    // update-check item stays hidden as in a store build.
    static bool is_store() { return true; }

    // Short product code; names the data folder ("…/lumra/").
    static QString code() { return QStringLiteral("lumra"); }
    // The application's build number, as server notices compare it ("build").
    static QString bundle_version() { return QStringLiteral("1"); }
    // The version shown to users.
    static QString short_version() { return QStringLiteral("0.1.0"); }

    // Server endpoints. Every host role is served by one origin: the
    // LUMRA_SERVER setting ("host:port"), else the info key "server_host",
    // else 127.0.0.1:7443. Everything goes over TLS.
    // The API host alone ("host:port", no scheme, no path); calls go to
    // "https://<host>/api/<version>/<endpoint>".
    static QString api_domain();
    // Sheet-content downloads: the stored object's name is appended
    // ("https://host:port/data_v2/").
    static QString getsheet_api_domain();
    // Sheet-content uploads are posted here as it is ("https://host:port/sheet").
    static QString updatesheet_api_domain();
    // Attachment part uploads are posted here as it is ("https://host:port/file").
    static QString upload_api_domain();
    // Attachment downloads: the attachment key is appended ("https://host:port/file/").
    static QString download_api_domain();
    // The account web site, no trailing slash: LUMRA_WEBLOGIN, else the
    // server under the name "localhost" ("https://localhost:<port>").
    static QString weblogin_domain();
    // The outside parties of the web sign-ins ("host:port", no scheme):
    // LUMRA_APPLE_HOST and LUMRA_WECHAT_HOST, else the server under the name
    // "localhost", so they differ from the API host (127.0.0.1) by name.
    static QString apple_domain();
    static QString wechat_domain();
    // The application's id with the WeChat-like party: LUMRA_WECHAT_APPID.
    static QString wechat_appid();
    static QString ai_privacy_domain() { return QStringLiteral("https://lumra.app/privacy_for_ai/"); }
    static QString revision_history_feature() { return QStringLiteral("https://lumra.app/revision_history_feature/"); }
    // The maker's pages opened from the help menu.
    static QString website() { return QStringLiteral("https://lumra.app"); }
    static QString faq() { return QStringLiteral("https://lumra.app/faq/"); }
    static QString tutorial() { return QStringLiteral("https://lumra.app/tutorial/"); }
};
