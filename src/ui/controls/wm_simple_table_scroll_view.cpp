/*
 * Sets up a scroll view whose list is resized with the viewport.
 */
#include "ui/controls/wm_simple_table_scroll_view.h"

wm_SimpleTableScrollView::wm_SimpleTableScrollView(QWidget *parent)
    : wm_ScrollView(parent)
{
    setWidgetResizable(true);
}
