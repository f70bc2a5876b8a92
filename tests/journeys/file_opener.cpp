#include "file_opener.h"

#include <QDesktopServices>

FileOpener::FileOpener()
{
    // The desktop services call the handler by its slot's name.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
}

FileOpener::~FileOpener()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void FileOpener::open(const QUrl &url)
{
    opened << url;
}
