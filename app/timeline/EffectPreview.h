#pragma once

#include "timeline/ColorHsv.h"

#include <QString>

#include <vector>

class CGroupGrid;
class UIDataServer;

// What an open effect dialog shows outside itself: the row's fixtures in the chosen
// colour on the main fixture grid (every other fixture black, cell labels hidden) and,
// on a fixture row, the colour sent live to those fixtures.
class EffectPreview {
public:
    // ids: the row's fixture ids (or its one rectangle id); live: whether colours go to
    // the fixtures and the grid (not on rectangle rows).
    EffectPreview(UIDataServer& facade, std::vector<int> ids, int metaIndex, bool live);

    // Opening: the grid shows the row in colour and the rest black.
    void Open(ColorRef color);
    // A colour chosen while open: on the grid and, when live, on the fixtures.
    void Show(ColorRef color);
    // Only the grid.
    void ShowOnGrid(ColorRef color);
    // Closing: the grid's preview is cleared; when live and sendBlack, colour 0 is sent.
    void Close(bool sendBlack);

    bool Live() const { return live_; }

private:
    CGroupGrid* Grid() const;

    UIDataServer& facade_;
    std::vector<int> ids_;
    int metaIndex_ = 0;
    bool live_ = true;
    bool open_ = false;
};

// Whether a timeline row stands for a rectangle: its caption is "Rect " and its first id.
bool IsRectRow(const QString& rowCaption, const std::vector<int>& ids);
