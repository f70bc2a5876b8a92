#pragma once

// Stands in for the desktop's handler of local files and folders while it
// lives: records what the application asks it to open (a picture's viewer,
// a folder's file manager), and opens nothing.

#include <QList>
#include <QObject>
#include <QUrl>

class FileOpener : public QObject
{
    Q_OBJECT
  public:
    FileOpener();
    ~FileOpener() override;
    QList<QUrl> opened;

  public Q_SLOTS:
    void open(const QUrl &url);
};
