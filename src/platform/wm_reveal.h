#pragma once

#include <QString>

#include <functional>

// Shows files and folders in the desktop's file manager: over D-Bus
// (org.freedesktop.FileManager1, the file selected in its folder), else by
// opening the folder with the desktop's default handler. Tests install a
// recorder instead.
namespace wm_Reveal {

// Opens the folder holding path with that file selected.
void show_item(const QString &path);
// Opens the folder itself.
void show_folder(const QString &path);

// Replaces both (for tests); kind is "item" or "folder". An empty function
// restores the desktop's.
void set_handler(std::function<void(const QString &kind, const QString &path)> handler);

} // namespace wm_Reveal
