// The AI manager's one instance and what it builds when it starts.
#include "ai/wm_ai.h"

wm_AI *wm_AI::shared_ai()
{
    // Made once, on the GUI thread, and kept for the life of the process.
    static wm_AI *ai = new wm_AI();
    return ai;
}

wm_AI::wm_AI()
{
    build_tables();
    update_commands();
    load_history();
}
