#pragma once

// Registers the program's own URL schemes with the web engine ("lumra" for
// the requests of its local web pages). Must run before the QApplication is
// created.
void wm_register_url_schemes();
