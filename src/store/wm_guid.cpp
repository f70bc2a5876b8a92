/*
 * Makes random UUID texts through QUuid, differing in separators and letter case.
 */
#include "store/wm_guid.h"

#include <QUuid>

QString wm_GUID::create_guid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString wm_GUID::create_guid_without_minus()
{
    return QUuid::createUuid().toString(QUuid::Id128).toLower();
}
