#pragma once

#include <functional>

class QFileDialog;
class QWidget;

// The directory chooser that adds an external folder, shared by the
// library's menu and the storage preferences: Qt's own dialog (so it looks
// and behaves the same on every desktop), directories only, new ones may be
// made, window-modal over parent's window. A chosen directory is stored as a
// selected, expanded root with a trailing "/" and its bookmark, then added()
// runs; cancelling adds nothing. Answers the open dialog (it deletes itself
// when it closes).
QFileDialog *wm_choose_external_folder(QWidget *parent, std::function<void()> added = {});
