#include "timeline/TimelineBlockKey.h"

#include <QStringList>

QString TimelineBlockKey::Text() const
{
    return QStringLiteral("%1:%2:%3:%4").arg(areaId).arg(sceneId).arg(effectId).arg(metaId);
}

TimelineBlockKey TimelineBlockKey::Parse(const QString& text)
{
    // Numbers are read in order up to the first that does not parse, as a scanf would.
    TimelineBlockKey key;
    int* fields[] = {&key.areaId, &key.sceneId, &key.effectId, &key.metaId};
    const QStringList parts = text.split(QLatin1Char(':'));
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        bool ok = false;
        const int value = parts[i].trimmed().toInt(&ok);
        if (!ok)
            break;
        *fields[i] = value;
    }
    return key;
}
