#include "store/wm_mac_address.h"

#include <QNetworkInterface>

QString wm_MACAddress::get_mac_address()
{
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : all) {
        if (iface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const QString hw = iface.hardwareAddress();
        // Qt writes "AA:BB:…"; anything but six bytes (tunnels, empty
        // addresses, all zeroes) cannot identify the device.
        const QStringList bytes = hw.split(QLatin1Char(':'));
        if (bytes.size() != 6 || hw == QStringLiteral("00:00:00:00:00:00"))
            continue;
        return hw.toLower();
    }
    return QString();
}
