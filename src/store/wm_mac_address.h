#pragma once

#include <QString>

// The hardware address that serves as the device identity when none is stored.
class wm_MACAddress
{
  public:
    // The address of the first interface that is not loopback and has a
    // hardware address, as "xx:xx:xx:xx:xx:xx" in lower case; a null text
    // when there is none.
    static QString get_mac_address();
};
