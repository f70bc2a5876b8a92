#pragma once

#include <QByteArray>
#include <QString>

// No private temporary folder could be had, so something that needed one was
// refused (nothing written); the window tells the user why.
inline const QString WM_NO_PRIVATE_TEMP_FOLDER_NOTIFICATION =
    QStringLiteral("WM_NO_PRIVATE_TEMP_FOLDER_NOTIFICATION");

// The folders and files Lumra keeps for this user alone. The library's data
// folder ("$XDG_DATA_HOME/lumra/") holds the sheets, the keys of the session
// and the blog accounts, attachments and previews; the temporary folder
// ("/tmp/lumra-<uid>/") holds unpacked and converted files under predictable
// names; the runtime folder holds the single-instance socket and lock. Other
// local users must neither read nor plant anything in them, so folders made
// here are 0700 and files 0600 whatever the umask, and a library made by an
// older build (0755 folders, 0644 files) is tightened when it is opened.
//
// Only files and folders owned by this user are changed; symbolic links are
// never followed. Every function may be called from any thread.
class wm_PrivateFiles
{
  public:
    // The library's data folder (ends with "/"), made 0700 when missing.
    // Its place follows XDG_DATA_HOME at each call.
    static QString data_folder();
    // Whether data_folder() found folder open to others (a library of an
    // older build), which it then narrowed; answers true once per finding.
    static bool take_data_folder_found_open(const QString &folder);

    // The private temporary folder "<temp>/lumra-<uid>/" (ends with "/"):
    // made 0700 when missing; when another user holds that name, the first
    // of "lumra-<uid>-1", "-2", … that is ours (every start finds the same
    // one), and when all are taken "lumra/tmp/" in the user's cache folder
    // (else ".tmp/" in the data folder). Never the shared temporary folder
    // itself: "" (with a warning) when no private folder can be had, and
    // whatever needs one is then refused.
    static QString temp_folder();
    // Posts WM_NO_PRIVATE_TEMP_FOLDER_NOTIFICATION (any thread).
    static void report_no_temp_folder();

    // Where the socket and the lock of the running instance live (ends with
    // "/"): XDG_RUNTIME_DIR when it is a folder of this user's that only
    // this user can enter, else the private temporary folder.
    static QString runtime_folder();
    // Whether path is a real folder (no link) owned by this user with no
    // access for group and others.
    static bool is_private_folder(const QString &path);

    // Makes path and any missing parent, each new folder 0700; the last
    // folder is made 0700 also when it existed. Answers whether it is a
    // folder now.
    static bool make_folder(const QString &path);
    // Gives a regular file of this user's the mode 0600; answers whether the
    // file is private now (false for a missing file).
    static bool keep_private(const QString &path);
    // Walks root: folders become 0700, regular files 0600. Links are neither
    // followed nor changed. Answers how many entries were changed.
    static int tighten(const QString &root);
    // Opens the lock file at path (made 0600; a link is not followed) and
    // takes its lock; the open descriptor while held, -1 when it cannot be
    // opened or another holds the lock (errno tells). The kernel gives the
    // lock back when the descriptor is closed or the process ends, however
    // it ends, so no lock is ever left stale.
    static int take_lock(const QString &path);
    // Writes bytes to path through a temporary file renamed over it, mode
    // 0600 from the start (a replaced file otherwise gets the umask's mode).
    static bool write_file(const QString &path, const QByteArray &bytes);
};
