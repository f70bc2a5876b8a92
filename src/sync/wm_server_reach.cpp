/*
 * Turns the outcome of each exchange into two running counts and one away flag. The flag is
 * swapped atomically, so when several threads report the same change, only the one that flips it
 * writes the log line.
 */
#include "sync/wm_server_reach.h"

#include <QtGlobal>

wm_ServerReach *wm_ServerReach::shared_reach()
{
    static wm_ServerReach reach;
    return &reach;
}

void wm_ServerReach::unreachable(const QString &act, const QString &reason)
{
    ++m_unreachable;
    if (m_away.exchange(true))
        return;
    // Uploads go to an address of their own and have no act.
    if (act.isEmpty())
        qWarning("lumra: the server cannot be reached: %s; trying again later", qPrintable(reason));
    else
        qWarning("lumra: the server cannot be reached (act: %s): %s; trying again later", qPrintable(act),
                 qPrintable(reason));
}

void wm_ServerReach::answered()
{
    ++m_answers;
    if (m_away.exchange(false))
        qInfo("lumra: the server answers again");
}
