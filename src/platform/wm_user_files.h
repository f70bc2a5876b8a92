#pragma once

#include <QString>

// Files written where the user chose, for the user and the programs they
// use next: an export and the pictures beside it. They take the mode the
// user's umask gives a new file (0644 under the usual 022), never the mode
// of what they were made from: a picture copied out of the library would
// otherwise keep the library's private 0600 (see wm_PrivateFiles, which is
// for the library's own files only). Any thread.
class wm_UserFiles
{
  public:
    // Copies src to a new file dest (an existing dest is left alone and the
    // copy fails). A failed copy leaves no part of dest behind.
    static bool copy(const QString &src, const QString &dest);
    // Gives path the mode a new file gets under the umask; for a file a
    // library wrote privately (a temporary file renamed into place).
    static bool give_user_mode(const QString &path);
};
