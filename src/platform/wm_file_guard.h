#pragma once

#include <QString>
#include <QStringList>

// Keeps other programs from changing a file while Lumra works on an unpacked
// copy of it. Linux offers the immutable attribute only to privileged
// processes, so a guarded file loses its write permission bits and carries an
// advisory exclusive lock (flock) instead; both go away on release.
//
// Every file made read-only is written to a small record in the application
// data folder, so that a run which ended without releasing (a crash, a kill)
// can be repaired by the next start-up: restore_left_over() gives such files
// their permission bits back, but only when the very same file (device and
// inode) still carries exactly the bits the program gave it. Files the program
// did not change are never touched.
//
// Several owners may guard one path (an object being released while its
// successor already unpacked the same file): the file is given back when the
// last owner releases it. Thread-safe.
class wm_FileGuard
{
  public:
    // Guards the file now standing at path for owner. Calling it again after
    // the program replaced the file under the same path (an archive rewritten
    // by rename) guards the new file and gives it, on release, the permission
    // bits the first call found. Answers whether the file is read-only and
    // recorded now; a file that cannot be changed (not ours, missing) is left
    // as it is.
    static bool protect(const QString &path, const void *owner);
    // Owner lets go of path; the last owner gives the file its permission bits
    // back (unless someone else changed or replaced it meanwhile) and drops
    // the lock. Nothing happens for a path owner never guarded.
    static void release(const QString &path, const void *owner);
    // Releases every guarded file (quitting).
    static void release_all();

    static bool is_protected(const QString &path);
    // Whether this process holds the advisory lock of path.
    static bool is_locked(const QString &path);

    // Start-up repair of files a previous run left read-only; answers the
    // paths whose bits were given back. Records of files on a folder that is
    // not there now (a drive not mounted) are kept for a later start.
    static QStringList restore_left_over();

    // The record of guarded files: "<data folder>/lumra/guarded_files.json".
    static QString record_file();
};
