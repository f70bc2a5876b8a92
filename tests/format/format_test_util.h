#pragma once

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable failure messages for QString comparisons.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

// A golden test's short digest of its readable dump of one output; with
// dump_dir set, the dump is also written there (as <id>.txt, "/" as "_") to
// compare against the dumps of an older build.
inline QString golden_digest(const QString &dump, const QString &id, const QString &dump_dir)
{
    if (!dump_dir.isEmpty()) {
        QFile f(QDir(dump_dir).filePath(QString(id).replace(u'/', u'_') + QStringLiteral(".txt")));
        if (f.open(QIODevice::WriteOnly))
            f.write(dump.toUtf8());
    }
    return QString::fromLatin1(QCryptographicHash::hash(dump.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

// A sheet of random lines, each a prefix, a soup of up to max_pieces - 1
// pieces (soup(rng, n)) and a line break, all drawn from rng: the generated
// inputs of the golden tests.
template <typename Soup>
QString random_lines(QRandomGenerator &rng, int lines, const QStringList &prefixes, const QStringList &breaks,
                     int max_pieces, Soup &&soup)
{
    QString s;
    for (int i = 0; i < lines; ++i) {
        s += prefixes[rng.bounded(qsizetype(prefixes.size()))];
        s += soup(rng, int(rng.bounded(0, max_pieces)));
        s += breaks[rng.bounded(qsizetype(breaks.size()))];
    }
    return s;
}
