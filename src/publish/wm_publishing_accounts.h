#pragma once

#include "store/wm_publishing_account.h"

#include <QList>
#include <QObject>

// The list of publishing accounts as loaded from the store. It follows the
// account's settings: the sync client reloads it after a settings download
// or a sign-out changed the stored accounts. GUI thread.
class wm_PublishingAccounts : public QObject
{
    Q_OBJECT
public:
    static wm_PublishingAccounts *shared_publishing_accounts();

    // Reloads the list from the store on the main queue (later, when called
    // from another thread or from inside a main-queue turn).
    void reload();
    // Loads at once (GUI thread).
    void reload_now();
    const QList<wm_PublishingAccountPtr> &accounts() const { return m_accounts; }

private:
    wm_PublishingAccounts() = default;
    QList<wm_PublishingAccountPtr> m_accounts;
};
