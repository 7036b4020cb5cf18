#pragma once

#include <cstddef>
#include <vector>

class DmxMng;

namespace zuvaro::dmx {

class Fixture;

// Arranges a selection of fixtures on the layout plane: a row, a circle, a ring around
// a rectangle or a grid. Lives for one command.
class FixtureLayout {
public:
    // ids are sorted ascending (duplicates stay); every shape places in that order.
    FixtureLayout(DmxMng* manager, std::vector<int> ids);

    // Whether every id names a fixture of the registry.
    bool AllFound() const;

    struct Point {
        float x = 0.0f;
        float y = 0.0f;
    };
    struct Bounds {
        float l, t, r, b;
    };

    // Where the new shape goes: the smallest id's position (method 1), the corner of
    // the positions' bounds (methods 2, 3, 4), else (0, 0); never below 0.
    Point Origin(int method) const;
    // The box of the fixtures' positions (sizes do not count).
    Bounds PositionBounds() const;

    // Shapes placed from (0, 0).
    void Row();
    void Circle();
    void Ring();
    void Grid(int rows, int cols);
    void Shift(Point by);
    // Methods 1 row, 2 circle, 3 ring, moved to the origin; other methods move nothing.
    void Arrange(int method);

    const std::vector<int>& ids() const { return ids_; }

private:
    Fixture* At(size_t i) const { return fixtures_[i]; }

    DmxMng* manager_;
    std::vector<int> ids_;
    std::vector<Fixture*> fixtures_;  // by position in ids_, null when absent
};

}  // namespace zuvaro::dmx
