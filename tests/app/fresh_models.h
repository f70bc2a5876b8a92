#pragma once

// What a new process starts with: no folders or sheets loaded.

#include "library/wm_groups.h"
#include "library/wm_sheets.h"

namespace lumra_test {

// Earlier tests of this process leave their folders and sheets in the
// process-wide models, and a test on a new library would work from them: a
// new sheet went into the external folder an earlier test had selected and
// deleted, and was refused. Every test of this program starts with this
// (fresh_models.cpp), as it does in a process of its own under CTest; a
// start within a test calls it again.
inline void forget_earlier_libraries()
{
    wm_Groups::shared_groups()->clear();
    wm_Sheets::shared_sheets()->clear();
}

} // namespace lumra_test
