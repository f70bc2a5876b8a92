#pragma once

#include <QSize>
#include <QString>

// A picture of a pasted page, downloaded from the web (a page reaches
// nothing of this computer: wm_LinkAddress::picture_may_come_in), made ready
// for the attachment store on a worker thread, so that the store on the GUI
// thread only copies a file. Its size is read
// from its header; a picture of more than kMaxPixels is left out unread,
// whatever else it is. One the store would shrink is read scaled down
// (a JPEG is decoded at a fraction of its size, never whole) into a
// temporary JPEG, or PNG when it has transparency, of the size the store
// gives it. Runs on any thread; reads no settings.
class wm_PastedPicture
{
  public:
    // About 256 MB decoded: a photograph of the largest cameras, no more.
    static constexpr qint64 kMaxPixels = 64LL * 1024 * 1024;

    struct Ready
    {
        // The file to store; empty when the source is no picture, or too
        // large, or cannot be read.
        QString file;
        // Whether file is a copy of ours, removed once stored.
        bool temporary = false;
        // The name the picture shows: the downloaded file's.
        QString name;
        // The size file has.
        QSize size;
    };

    // source as the store takes it: shrink makes the smaller copy (in the
    // temporary folder) when the store would shrink the picture, else the
    // file is given as it is.
    static Ready prepare(const QString &source, bool shrink);
    // The name of a file as a picture flag may hold it: its brackets would
    // end the flag, so they become parentheses.
    static QString flag_name(const QString &file_name);
};
