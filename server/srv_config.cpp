/*
 * Builds the server's settings from one table of options that both the parser and the usage text
 * walk, so a new entry shows up in both. Values come in layers: the member defaults, then
 * environment variables for the data folder, the port and the AI delay, then the arguments, where
 * a later one overwrites an earlier one. Each value-taking entry carries a setter that checks and
 * stores its value. The parser finds the entry by name, calls the setter and gives up with a
 * message at the first failure.
 */
#include "srv_config.h"

#include <QDir>

#include <functional>

namespace {

// One row of the table. The name is stored without its leading dashes, because parse strips them
// before it compares.
struct Option
{
    const char *name;
    const char *help;
    std::function<bool(srv_Config &, const QString &)> set; // null: a switch
};

// Both bounds are inclusive, and out is written only on success. With the bounds 0 and 65535,
// "65535" passes while "65536", "-1", "abc" and an empty text are refused.
bool to_int(const QString &v, qint64 lo, qint64 hi, qint64 *out)
{
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (!ok || n < lo || n > hi)
        return false;
    *out = n;
    return true;
}

// Makes the setter of an integer field. The returned function keeps its own copies of the member
// pointer and the bounds. The upper bound has to fit T, because the cast below does not check it:
// 1 << 30 fits an int, while a bound of qint64(1) << 34 needs a qint64 field such as max_body.
template <typename T> std::function<bool(srv_Config &, const QString &)> number(T srv_Config::*field, qint64 lo, qint64 hi)
{
    return [field, lo, hi](srv_Config &c, const QString &v) {
        qint64 n = 0;
        if (!to_int(v, lo, hi, &n))
            return false;
        c.*field = T(n);
        return true;
    };
}

// Built on the first call and kept for the life of the process, so parse may hold a pointer to an
// entry while it works.
const QList<Option> &options()
{
    static const QList<Option> list = {
        {"port", "port on 127.0.0.1 (0 takes a free one)", number(&srv_Config::port, 0, 65535)},
        {"data", "data folder",
         [](srv_Config &c, const QString &v) {
             // The text setters store the value before they judge it. That does not leak out,
             // since parse answers nullopt instead of the settings when a setter returns false.
             c.data_dir = v;
             return !v.isEmpty();
         }},
        {"cert", "PEM certificate to serve instead of the data folder's own",
         [](srv_Config &c, const QString &v) {
             c.cert_path = v;
             return !v.isEmpty();
         }},
        {"key", "PEM private key of --cert",
         [](srv_Config &c, const QString &v) {
             c.key_path = v;
             return !v.isEmpty();
         }},
        {"max-body", "largest request body in bytes", number(&srv_Config::max_body, 1024, qint64(1) << 34)},
        {"max-sheet", "largest sheet text in bytes", number(&srv_Config::max_sheet, 1, qint64(1) << 32)},
        {"quota", "attachment space of an account in bytes", number(&srv_Config::quota, 0, qint64(1) << 50)},
        {"ai-daily", "AI requests an account may send a day", number(&srv_Config::ai_daily, 0, 1 << 30)},
        {"ai-delay", "seconds an AI request waits in the queue before its answer shows (also LUMRA_SERVER_AI_DELAY)",
         number(&srv_Config::ai_delay, 0, 86400)},
        {"upload-limit", "attachments an account may upload a day (0: no limit)",
         number(&srv_Config::upload_limit, 0, 1 << 30)},
        {"max-sessions", "sign-ins an account may hold at once (0: no limit)",
         number(&srv_Config::max_sessions, 0, 1 << 30)},
        {"hash-iterations", "PBKDF2 rounds of new password hashes", number(&srv_Config::hash_iterations, 1, 1 << 30)},
        {"token-days", "days a sign-in token stays valid", number(&srv_Config::token_days, 1, 3650)},
        {"alive-ms", "keep-alive interval handed to clients, in milliseconds",
         number(&srv_Config::alive_ms, 1000, 1 << 30)},
        {"seed-user", "seed this account (EMAIL:PASSWORD) instead of serving, then exit",
         [](srv_Config &c, const QString &v) {
             c.seed_user = v;
             // There must be at least one character before the colon: "a@b:pw" has it at index 3
             // and passes, ":pw" gives 0 and a text without a colon gives -1, and both are
             // refused.
             return v.indexOf(u':') > 0;
         }},
        {"seed-sheets", "sheets to seed", number(&srv_Config::seed_sheets, 0, 10000000)},
        {"seed-folders", "folders to spread the seeded sheets over", number(&srv_Config::seed_folders, 0, 100000)},
        {"seed-size", "bytes of each seeded sheet", number(&srv_Config::seed_size, 1, 1 << 24)},
        {"blog-user", "user name of the stand-in blog (default: writer)",
         [](srv_Config &c, const QString &v) {
             c.blog_user = v;
             return !v.isEmpty();
         }},
        {"blog-password", "password of the stand-in blog (default: lumra-blog)",
         [](srv_Config &c, const QString &v) {
             c.blog_password = v;
             return !v.isEmpty();
         }},
        {"blog-categories", "the stand-in blog's categories, comma separated",
         [](srv_Config &c, const QString &v) {
             // Empty pieces are dropped, so "a,,b" gives two categories, and an empty value is
             // accepted and leaves none.
             c.blog_categories = v.split(QLatin1Char(','), Qt::SkipEmptyParts);
             return true;
         }},
        {"verbose", "log every request line", {}},
    };
    return list;
}

} // namespace

QString srv_Config::default_data_dir()
{
    // An empty variable counts as unset, otherwise the folder would end up directly under the
    // root.
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/lumra-server");
}

std::optional<srv_Config> srv_Config::parse(const QStringList &args, QString *error, bool *help)
{
    srv_Config c;
    c.data_dir = qEnvironmentVariable("LUMRA_SERVER_DATA");
    if (c.data_dir.isEmpty())
        c.data_dir = default_data_dir();
    const QString env_port = qEnvironmentVariable("LUMRA_SERVER_PORT");
    // The table's setter is rebuilt here with the same bounds as the "port" entry; change both
    // together. The AI delay below has the same tie to its entry.
    if (!env_port.isEmpty() && !number(&srv_Config::port, 0, 65535)(c, env_port)) {
        *error = QStringLiteral("LUMRA_SERVER_PORT is not a port: %1").arg(env_port);
        return std::nullopt;
    }
    const QString env_delay = qEnvironmentVariable("LUMRA_SERVER_AI_DELAY");
    if (!env_delay.isEmpty() && !number(&srv_Config::ai_delay, 0, 86400)(c, env_delay)) {
        *error = QStringLiteral("LUMRA_SERVER_AI_DELAY is not a number of seconds: %1").arg(env_delay);
        return std::nullopt;
    }
    if (help)
        *help = false;

    // Works through the arguments by index, because an option may take the argument after it as
    // its value.
    for (int i = 0; i < args.size(); ++i) {
        QString arg = args.at(i);
        // Help ends the parse at once: later arguments and the certificate pair are not looked at,
        // but a bad argument before it has already failed.
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            if (help)
                *help = true;
            return c;
        }
        if (!arg.startsWith(QLatin1String("--"))) {
            *error = QStringLiteral("unexpected argument: %1").arg(arg);
            return std::nullopt;
        }
        arg = arg.mid(2);
        QString value;
        bool has_value = false;
        // Only the first "=" splits, so a value may contain more of them: "--seed-user=a@b:x=y"
        // gives the value "a@b:x=y".
        if (const qsizetype eq = arg.indexOf(QLatin1Char('=')); eq >= 0) {
            value = arg.mid(eq + 1);
            arg = arg.left(eq);
            has_value = true;
        }
        const Option *opt = nullptr;
        for (const Option &o : options())
            if (arg == QLatin1String(o.name))
                opt = &o;
        if (!opt) {
            *error = QStringLiteral("unknown option: --%1").arg(arg);
            return std::nullopt;
        }
        if (!opt->set) {
            if (has_value) {
                *error = QStringLiteral("--%1 takes no value").arg(arg);
                return std::nullopt;
            }
            // This is reached for whichever entry has no setter. A second switch in the table
            // would also turn on verbose unless this line learns to tell them apart.
            c.verbose = true;
            continue;
        }
        if (!has_value) {
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("--%1 needs a value").arg(arg);
                return std::nullopt;
            }
            // The next argument is taken whatever it looks like, and advancing i keeps the loop
            // from reading it again as an option.
            value = args.at(++i);
        }
        if (!opt->set(c, value)) {
            *error = QStringLiteral("bad value for --%1: %2").arg(arg, value);
            return std::nullopt;
        }
    }
    // Checked after the loop because the two options may come in either order; the comparison is
    // true when exactly one path is empty.
    if (c.cert_path.isEmpty() != c.key_path.isEmpty()) {
        *error = QStringLiteral("--cert and --key go together");
        return std::nullopt;
    }
    return c;
}

QString srv_Config::usage()
{
    QString text = QStringLiteral("usage: lumra-server [options]\n\n"
                                  "The stand-in Lumra server: HTTPS on 127.0.0.1, data in one folder.\n\n");
    // Options with a setter get " N" after the name and switches get nothing, in table order.
    for (const Option &o : options())
        text += QStringLiteral("  --%1%2  %3\n")
                    .arg(QLatin1String(o.name), o.set ? QStringLiteral(" N") : QString(), QLatin1String(o.help));
    text += QStringLiteral("\nLUMRA_SERVER_PORT and LUMRA_SERVER_DATA stand in for --port and --data.\n");
    return text;
}
