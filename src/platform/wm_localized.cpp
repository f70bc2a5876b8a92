/*
 * Looks texts up in one table, built from JSON resources on the first lookup and kept for the rest
 * of the run. English goes in first and Simplified Chinese over it, so a key without a translation
 * still gives its English text.
 */
#include "platform/wm_localized.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMutex>

namespace {

QHash<QString, QString> load_table(const QString &path)
{
    QHash<QString, QString> table;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return table;
    // Content that is not a JSON object gives an empty object, so the file adds no texts; a value
    // that is not a string becomes an empty text.
    const QJsonObject obj = QJsonDocument::fromJson(f.readAll()).object();
    for (auto it = obj.begin(); it != obj.end(); ++it)
        table.insert(it.key(), it.value().toString());
    return table;
}

// A language's texts: <lang>.json and every file in the folder <lang>/ (one
// file per area of the program, so areas add texts without touching others').
void load_language(QHash<QString, QString> &t, const QString &lang)
{
    auto add = [&t](const QHash<QString, QString> &more) {
        for (auto it = more.begin(); it != more.end(); ++it)
            t.insert(it.key(), it.value());
    };
    add(load_table(QStringLiteral(":/strings/%1.json").arg(lang)));
    const QDir dir(QStringLiteral(":/strings/%1").arg(lang));
    // Read in name order after <lang>.json; for a duplicate key the last file read wins.
    for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        add(load_table(dir.filePath(name)));
}

const QHash<QString, QString> &strings()
{
    static QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        load_language(t, QStringLiteral("en"));
        QLocale loc;
        // zh_CN gets both languages, zh_TW (Traditional script) English alone.
        if (loc.language() == QLocale::Chinese && loc.script() != QLocale::TraditionalChineseScript)
            load_language(t, QStringLiteral("zh-Hans"));
        return t;
    }();
    return table;
}

} // namespace

QString wm_localized(const QString &key)
{
    const auto &t = strings();
    auto it = t.constFind(key);
    return it == t.constEnd() ? key : it.value();
}
