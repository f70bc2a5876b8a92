#pragma once

#include <QObject>

// The notices of wm_Table's readings of table texts. done() is sent by the
// thread that read (or failed to read) a table text, once the text is no
// longer being read: wm_Table::is_being_read_elsewhere() is false for it
// from then on. One who found a text being read elsewhere (the chat pane's
// count of the sheet being shown, while the start reads its tables ahead)
// listens for this rather than looking again and again; a listener made
// before it looked misses no end of a reading. Listeners on other threads
// get it queued.
class wm_TableReads : public QObject
{
    Q_OBJECT
public:
    // The one object that sends the notices (never destroyed: a worker may
    // finish a reading while the program's statics are torn down).
    static wm_TableReads *shared();

Q_SIGNALS:
    void done();
};
