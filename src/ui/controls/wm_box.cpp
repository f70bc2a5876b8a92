/*
 * A QFrame set up to draw no border.
 */
#include "ui/controls/wm_box.h"

wm_Box::wm_Box(QWidget *parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
}
