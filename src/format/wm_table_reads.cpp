/*
 * Makes the notice sender at the first call and shares it.
 */
#include "format/wm_table_reads.h"

wm_TableReads *wm_TableReads::shared()
{
    static wm_TableReads *notices = new wm_TableReads;
    return notices;
}
