#pragma once

#include <QString>

#include <functional>

// Shows files and folders in the desktop's file manager: over D-Bus
// (org.freedesktop.FileManager1, the file selected in its folder), else by
// opening the folder with the desktop's default handler for folders. Tests
// install a recorder instead.
namespace wm_Reveal {

// Opens the folder holding path with that file selected. Answers whether
// a file manager took it: false on a desktop that has none (no
// FileManager1 service and no application named for folders), where
// nothing would open and the caller says where the file went instead.
bool show_item(const QString &path);
// Opens the folder itself; answers as show_item.
bool show_folder(const QString &path);

// Replaces both (for tests), which then answer true; kind is "item" or
// "folder". An empty function restores the desktop's.
void set_handler(std::function<void(const QString &kind, const QString &path)> handler);
// The same with the handler's own answer: false stands for a desktop with
// no file manager.
void set_answering_handler(std::function<bool(const QString &kind, const QString &path)> handler);

} // namespace wm_Reveal
