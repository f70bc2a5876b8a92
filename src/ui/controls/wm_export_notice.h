#pragma once

#include <QString>

class QMessageBox;
class QWidget;

// After an export: the file (or folder) shown in the desktop's file
// manager, and where there is none to show it, a note over parent that
// says where it went, with a button that opens the folder all the same
// (a browser may show it) and the path selectable to copy. Otherwise a
// finished export would confirm nothing. GUI thread.
class wm_ExportNotice
{
  public:
    // path is the written file (item) or the folder written into. Answers
    // the note when one was opened, else null.
    static QMessageBox *reveal(QWidget *parent, const QString &path, bool item);
};
