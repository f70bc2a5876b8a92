#pragma once

// The keys an open command popup takes from the editor while it is open:
// its controller (registered as the window registry's cur_insight_vc)
// implements this; the editor's key filter sends the keys here instead of
// moving its caret.
class wm_InsightKeys
{
public:
    virtual ~wm_InsightKeys() = default;
    virtual void key_right() = 0;
    virtual void key_left() = 0;
    virtual void key_down() = 0;
    virtual void key_up() = 0;
    virtual void key_confirm() = 0;
    virtual void key_cancel() = 0;
    virtual void key_home() = 0;
    virtual void key_end() = 0;
};
