#pragma once

#include <QString>

// File names from titles, free names for new files and folders, directory
// path joining and splitting, and the temporary folder in which downloaded,
// converted and unpacked files are kept under GUID names. Paths are plain
// absolute texts; directory paths built here end with "/".
class wm_FilePathUtils
{
  public:
    // The process-wide instance, created on first use.
    static wm_FilePathUtils *shared_filepath();

    // The temporary folder (ends with "/"): a folder of this user's own
    // (wm_PrivateFiles::temp_folder, asked at each call so that a folder
    // removed under a long run is made again), "" when none can be had; the
    // user is then told (WM_NO_PRIVATE_TEMP_FOLDER_NOTIFICATION) and the
    // caller refuses what needed it. Never build a path on "": it names the
    // working folder.
    QString get_temp_path() const;
    // A new path inside the temporary folder named by a fresh GUID (36
    // upper-case characters) followed by suffix, "" without a temporary
    // folder. Nothing is created.
    QString get_temp_file(const QString &suffix = QString()) const;

    // A title turned into a file name: drops : * ? " < > | \ / and control
    // characters, keeps at most 80 UTF-16 units (never half a character), and
    // answers default_name instead of "", "." or "..".
    static QString get_valid_filename(const QString &title,
                                      const QString &default_name = QStringLiteral("Untitled"));
    // The path with a trailing "/" ("" gives "/").
    static QString add_path_char(const QString &path);
    // The path without its last component, ending with "/".
    static QString get_parent_path(const QString &path);

    // The path itself when nothing exists there, otherwise the first free
    // "<path without extension><begin_sym> N<end_sym>.<extension>" for
    // N = 2, 3, …
    static QString get_unique_filename(const QString &path, const QString &begin_sym = QString(),
                                       const QString &end_sym = QString());
    // The same for folders: "/x/Notes/" becomes "/x/Notes 2/".
    static QString get_unique_directory(const QString &path, const QString &begin_sym = QString(),
                                        const QString &end_sym = QString());

    // Something exists at the path and its size is not zero.
    static bool file_real_exists(const QString &path);

    // Whether a file or folder exists at the path.
    static bool path_exists(const QString &path);

    // Removes a work folder with everything in it, unless the path itself is
    // a symbolic link or no folder of this user: removing through a link
    // would empty the folder it names. Links inside are removed, never
    // followed. True when nothing is left at the path.
    static bool remove_work_folder(const QString &path);

  private:
    wm_FilePathUtils() = default;
};
