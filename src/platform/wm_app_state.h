#pragma once

#include <functional>

// Whether Lumra is the application in front, taking the user's input. A
// click into one of its windows while another application is in front only
// brings it forward; views ask here before acting on such a click.
namespace wm_AppState {

bool is_active();

// Replaces the platform's answer (tests: the offscreen platform has no other
// application to put in front). An empty function restores it.
void set_active_answer(std::function<bool()> answer);

} // namespace wm_AppState
