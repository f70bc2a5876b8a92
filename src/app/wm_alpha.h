#pragma once

#include <QString>

// Build configuration: the build flags, the product word and the server
// endpoints. Every answer is a constant of the build.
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

    // The API host alone (no scheme, no path); calls go to
    // "https://<host>/api/<version>/<endpoint>".
    static QString api_domain() { return QStringLiteral("api.lumra.app"); }
    // Attachment uploads are posted here as it is.
    static QString upload_api_domain() { return QStringLiteral("https://upload.lumra.app/file"); }
    // Attachment downloads: the attachment key is appended. Over TLS like
    // every other endpoint: the files are the user's own images.
    static QString download_api_domain() { return QStringLiteral("https://files.lumra.app/file/"); }
    // Sheet-content downloads: the stored object's name is appended.
    static QString getsheet_api_domain() { return QStringLiteral("https://sheets.lumra.app/data_v2/"); }
    // Sheet-content uploads are posted here as it is.
    static QString updatesheet_api_domain() { return QStringLiteral("https://upload.lumra.app/sheet"); }
    // The account web site, no trailing slash.
    static QString weblogin_domain() { return QStringLiteral("https://account.lumra.app"); }
    static QString ai_privacy_domain() { return QStringLiteral("https://lumra.app/privacy_for_ai/"); }
    static QString revision_history_feature() { return QStringLiteral("https://lumra.app/revision_history_feature/"); }
    // The maker's pages opened from the help menu.
    static QString website() { return QStringLiteral("https://lumra.app"); }
    static QString faq() { return QStringLiteral("https://lumra.app/faq/"); }
    static QString tutorial() { return QStringLiteral("https://lumra.app/tutorial/"); }
};
