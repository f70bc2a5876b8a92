#include "platform/wm_localized.h"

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
    const QJsonObject obj = QJsonDocument::fromJson(f.readAll()).object();
    for (auto it = obj.begin(); it != obj.end(); ++it)
        table.insert(it.key(), it.value().toString());
    return table;
}

const QHash<QString, QString> &strings()
{
    static QHash<QString, QString> table = [] {
        QHash<QString, QString> t = load_table(QStringLiteral(":/strings/en.json"));
        QLocale loc;
        if (loc.language() == QLocale::Chinese && loc.script() != QLocale::TraditionalChineseScript) {
            const auto zh = load_table(QStringLiteral(":/strings/zh-Hans.json"));
            for (auto it = zh.begin(); it != zh.end(); ++it)
                t.insert(it.key(), it.value());
        }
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
