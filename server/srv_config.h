#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// How one stand-in server runs: where it keeps its data, which port it takes
// and the limits it enforces. Read from the command line, with the port and
// data folder also taken from LUMRA_SERVER_PORT and LUMRA_SERVER_DATA; the
// command line wins.
struct srv_Config
{
    int port = 7443; // 0 takes a free port
    QString data_dir;
    QString cert_path; // empty: the data folder's own certificate
    QString key_path;
    bool verbose = false;

    qint64 max_body = qint64(32) << 20;  // bytes of one request body
    qint64 max_sheet = qint64(16) << 20; // UTF-8 bytes of one sheet's text
    qint64 quota = qint64(1) << 30;      // attachment bytes per account
    int ai_daily = 100;                  // AI requests per account and day
    int ai_delay = 0;                    // seconds an AI request stays queued before it is answered
    int upload_limit = 0;                // attachments per account and day; 0: no limit
    int max_sessions = 0;                // live sign-ins per account; 0: no limit
    int hash_iterations = 200000;        // PBKDF2 rounds of new password hashes
    int token_days = 365;
    // Keep-alive interval handed to clients: two devices of an account see
    // each other online (and sync every 10 to 12 s) within half a minute.
    int alive_ms = 30000;

    // Seeding instead of serving: an account (made when missing) given
    // sheets of about seed_size bytes spread over seed_folders folders.
    QString seed_user; // "email:password"
    int seed_sheets = 0;
    int seed_folders = 0;
    int seed_size = 2048;

    // The stand-in WordPress blog under "/blog/": its one user and categories.
    QString blog_user = QStringLiteral("writer");
    QString blog_password = QStringLiteral("lumra-blog");
    // Its second user, an author: may not add categories, may remove only
    // what is its own.
    QString blog_author = QStringLiteral("author");
    QString blog_author_password = QStringLiteral("author-blog");
    // Its third, a contributor: may write drafts only, and upload nothing.
    QString blog_contributor = QStringLiteral("contributor");
    QString blog_contributor_password = QStringLiteral("contributor-blog");
    QStringList blog_categories = {QStringLiteral("Notes"), QStringLiteral("Travel"), QStringLiteral("Food & Drink")};

    // The default data folder: $XDG_DATA_HOME/lumra-server (or ~/.local/share).
    static QString default_data_dir();

    // Parses arguments (without the program name). Answers nullopt with the
    // reason in error for unknown options or bad values; help is set when
    // --help was asked for.
    static std::optional<srv_Config> parse(const QStringList &args, QString *error, bool *help = nullptr);

    static QString usage();
};
