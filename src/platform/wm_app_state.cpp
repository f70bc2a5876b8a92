/*
 * Reports whether the application is active, from Qt's state or from a replacement function kept
 * in one unlocked static shared by both calls.
 */
#include "platform/wm_app_state.h"

#include <QGuiApplication>

namespace {

std::function<bool()> &answer()
{
    static std::function<bool()> f;
    return f;
}

} // namespace

namespace wm_AppState {

bool is_active()
{
    if (answer())
        return answer()();
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void set_active_answer(std::function<bool()> a)
{
    answer() = std::move(a);
}

} // namespace wm_AppState
