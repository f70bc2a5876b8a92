#pragma once

// Registers the publishing screens with the application: the preferences
// pane "pub". Called once at start.
void wm_publish_install();
