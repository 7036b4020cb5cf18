#pragma once

#include <QString>

// The text by which a timeline block names its engine effect: "area:scene:effect:meta".
// Read back with the same format; a number that is missing reads as -1.
struct TimelineBlockKey {
    int areaId = -1;
    int sceneId = -1;
    int effectId = -1;
    int metaId = -1;

    QString Text() const;
    static TimelineBlockKey Parse(const QString& text);
};
