#pragma once

// Sets up the process's memory allocator for Lumra's allocation pattern:
// rendering or parsing a sheet builds and later frees a hundred thousand and
// more small blocks (attribute dictionaries, run lists, short strings).
// Call first thing in main, before threads start; benches and tests call it
// too so that they measure and check what the app runs with. Calling it
// again is harmless.
void wm_configure_allocator();
