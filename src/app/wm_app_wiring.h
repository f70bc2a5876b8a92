#pragma once

// Where the shell connects the layers. A lower folder never includes a higher
// one: what it needs from above it declares itself (hooks, handlers, an
// interface), and install() fills every one of them with the features' answers.
// The program calls it first thing after making its application object; test
// and benchmark programs call it too, so the code they drive runs as in the
// program. Installing again replaces what was installed.
namespace wm_app_wiring {

void install();

} // namespace wm_app_wiring
