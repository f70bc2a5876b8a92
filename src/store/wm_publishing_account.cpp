/*
 * Overwrites one account record with another through the implicit assignment, uid included.
 */
#include "store/wm_publishing_account.h"

void wm_PublishingAccount::clone(const wm_PublishingAccount &other)
{
    *this = other;
}
