#pragma once

// Sets up the process's memory allocator for Lumra's allocation pattern:
// rendering or parsing a sheet builds and later frees a hundred thousand and
// more small blocks (attribute dictionaries, run lists, short strings).
// Call first thing in main, before threads start; benches and tests call it
// too so that they measure and check what the app runs with. Calling it
// again is harmless.
void wm_configure_allocator();

// Hands the free memory of every thread's heap back to the system. The heap
// keeps what a thread frees for that thread's next blocks (see above), which
// suits work that repeats; a one-off job of many megabytes on a worker (an
// import reading, converting and writing a long file) left hundreds of
// megabytes resident that no other thread could use. Call it once such a
// job's temporaries are freed, off the GUI thread: it walks every heap.
void wm_release_free_memory();
// How many times wm_release_free_memory() ran since start (tests).
long long wm_free_memory_releases();
