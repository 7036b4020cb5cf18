#pragma once

#include "ColorHsv.h"

#include <QString>

#include <functional>
#include <vector>

class UIDataServer;

// What an open effect dialog shows outside itself: the row's fixtures in the chosen
// colour on the main fixture grid (every other fixture black, cell labels hidden) and,
// on a fixture row, the colour sent live to those fixtures.
class EffectPreview {
public:
    // The main grid as the effect dialogs see it; filled in by the main frame. An empty
    // entry does nothing.
    struct Grid {
        std::function<void(const std::vector<int>& ids, ColorRef color)> showPreview;
        std::function<void()> collectUnselected;  // every other fixture is painted black
        std::function<void()> clearPreview;       // both lists emptied, grid repainted
    };
    static Grid& MainGrid();

    // ids: the row's fixture ids (or its one rectangle id); live: whether colours go to
    // the fixtures (not on rectangle rows).
    EffectPreview(UIDataServer& facade, std::vector<int> ids, int metaIndex, bool live);

    // Opening: the grid shows the row in colour and the rest black.
    void Open(ColorRef color);
    // A colour chosen while open: on the grid and, when live, on the fixtures.
    void Show(ColorRef color);
    // Only the grid.
    void ShowOnGrid(ColorRef color);
    // Closing: the grid's preview is cleared; when live and sendBlack, colour 0 is sent.
    void Close(bool sendBlack);

    void SetIds(std::vector<int> ids) { ids_ = std::move(ids); }
    bool Live() const { return live_; }

private:
    void Output(ColorRef color);

    UIDataServer& facade_;
    std::vector<int> ids_;
    int metaIndex_ = 0;
    bool live_ = true;
    bool open_ = false;
};

// Whether a timeline row stands for a rectangle: its caption is "Rect " and its first id.
bool IsRectRow(const QString& rowCaption, const std::vector<int>& ids);
