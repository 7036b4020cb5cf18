/*
 * Keeps a numeric id as decimal text in a QObject's name and reads it back.
 */
#include "kit/KitIds.h"

void KitIds::Set(QObject* object, int id)
{
    if (object)
        object->setObjectName(QString::number(id));
}

int KitIds::Of(const QObject* object)
{
    if (!object)
        return -1;
    bool ok = false;
    const int id = object->objectName().toInt(&ok);
    return ok ? id : -1;
}
