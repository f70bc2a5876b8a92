#pragma once

#include <cstddef>

// Tells the system that a large buffer about to be filled from start to end
// would best be backed by huge pages: filling tens of megabytes page by
// small page costs a fault every few kilobytes, which for a parser's result
// outweighs the parsing itself. Only whole huge pages inside the buffer are
// advised; a no-op for small buffers and where the system has no such
// advice.
void wm_advise_huge_pages(const void *data, size_t bytes);
