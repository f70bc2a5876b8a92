#pragma once

// Where the shell connects the layers. A lower folder never includes a higher
// one: what it needs from above it declares itself (hooks, handlers, an
// interface), and install() fills every one of them with the features' answers.
// The program calls it first thing after making its application object; test
// and benchmark programs call it too, so the code they drive runs as in the
// program. Installing again replaces what was installed.
namespace wm_app_wiring {

void install();

// Makes what the main window's first frame needs and the store does not:
// the themes' colours and icons and the installed fonts (fontconfig's list),
// each on a worker (what asks for them first waits for them), and the
// desktop's appearance (a question to the desktop's settings service). The
// program calls it while the library's key is derived beside it
// (wm_DBCore::open_ahead): its first look at the store waits for that key,
// and this work, done after it, held the first frame back by as much. It
// reads nothing from the store.
void prepare_first_frame();

} // namespace wm_app_wiring
