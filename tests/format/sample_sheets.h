#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include <map>

// The real-looking sample sheets of tests/data/sheets, by file name; a
// file that cannot be read fails the calling test.
inline std::map<QString, QString> sample_sheets()
{
    std::map<QString, QString> sheets;
    const QDir dir(QStringLiteral(LUMRA_TEST_DATA "/sheets"));
    for (const QString &name : dir.entryList({QStringLiteral("*.md")}, QDir::Files)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            sheets[name] = QString::fromUtf8(f.readAll());
        else
            ADD_FAILURE() << "cannot read " << name.toStdString();
    }
    return sheets;
}
