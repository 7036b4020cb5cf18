#pragma once

#include "client/TimelineRowInfo.h"

#include <QPoint>
#include <QString>

#include <map>
#include <string>

// The record of one effect dropped from the effects list onto the timeline.
struct EffectDropInfo {
    QPoint point;              // screen, then track-control client pixels
    QString text;              // the effect kind, as the language text of its key
    std::string key;           // the kind's language key; empty: found from the text
    int position = 0;          // frames
    int areaId = -1;
    int sceneId = -1;
    int length = 0;            // ms, set after the dialog's OK
    std::map<int, TimelineRowInfo> rows;  // the row map at the time of the drop
};
