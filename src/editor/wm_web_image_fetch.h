#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// Downloads the web images of one pasted page, all at once, each into a
// temporary file named with its sniffed picture type. Only http and https
// are spoken, also on redirects; each image may take 5 s and 20 MiB, and a
// download that is no picture is thrown away. finished() reports the files
// in the order of the addresses, an empty name for each that failed; the
// caller removes the files.
class wm_WebImageFetch : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 5000;
    static constexpr qint64 kMaxBytes = 20 * 1024 * 1024;

    explicit wm_WebImageFetch(QObject *parent = nullptr);

    void start(const QList<QUrl> &urls);
    // Stops every download; finished() follows with what was done.
    void cancel();
    bool running() const { return m_open > 0; }

Q_SIGNALS:
    void finished(const QStringList &files);

private:
    void reply_finished(QNetworkReply *reply);
    void check_size(QNetworkReply *reply, qint64 received);

    QNetworkAccessManager *m_manager;
    QHash<QNetworkReply *, qsizetype> m_index;
    QStringList m_files;
    qsizetype m_open = 0;
};
