#pragma once

class QWidget;

// A controller registered with the interface registry (wm_NaviMgr) that owns
// its window instead of being one or being parented to one: the registry asks
// it for the window.
class wm_WindowOwner
{
public:
    virtual ~wm_WindowOwner() = default;
    virtual QWidget *owned_window() const = 0;
};
