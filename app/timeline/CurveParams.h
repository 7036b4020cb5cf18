#pragma once

// One channel's curve: its type and shape, as the curve dialogs edit them.
struct CurveParams {
    int curveType = 0;   // 0..7
    int xScale = 30;     // 1..100
    int yOffset = 0;     // 0..255
    int amplitude = 255; // 0..510
    int xOffset = 0;     // 0..100
    int phasing = 0;     // 0..100
    bool operator==(const CurveParams&) const = default;
};
