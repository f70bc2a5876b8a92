#include "app/wm_main_window_controller.h"

#include <QMainWindow>

wm_MainWindowController::wm_MainWindowController(QObject *parent)
    : QObject(parent), m_window(std::make_unique<QMainWindow>())
{
}

wm_MainWindowController::~wm_MainWindowController() = default;
