#pragma once

// The folder the desktop's file dialogs of Lumra open in: the folder of the
// last file or folder the user chose in one of them during this run, else
// the user's Documents folder, or the home folder where there is none. Qt's
// dialog given no folder, or one that does not exist, opens in the process's
// working directory instead: the folder the terminal was in, or "/" when
// Lumra was started from a launcher. GUI thread only.

#include <QList>
#include <QString>
#include <QUrl>

class QWidget;

QString wm_panel_start_folder();
// Records what a dialog answered (a file or a folder; empty: cancelled).
void wm_panel_chosen(const QString &path);
void wm_panel_chosen(const QList<QUrl> &urls);

// The save dialog's filter for a file named like proposed_name: its
// format's files first ("PDF (*.pdf)"), then all files.
QString wm_panel_filter_for(const QString &proposed_name);
// The desktop's save dialog over parent, in wm_panel_start_folder() with
// proposed_name and its format's filter; the chosen path is recorded and
// answered (empty: cancelled).
QString wm_panel_save_path(QWidget *parent, const QString &proposed_name);
