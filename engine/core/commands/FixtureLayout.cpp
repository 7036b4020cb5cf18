/*
 * Places a sorted selection of fixtures in a row, circle, ring or grid by overwriting their
 * positions in place. Each shape is first built from (0, 0) and then shifted to an origin that
 * comes from where the fixtures stood before, so the origin has to be read before a shape runs.
 * AllFound must have returned true before any other method that touches positions, because the
 * pointers are dereferenced without a check.
 */
#include "core/commands/FixtureLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/manager/DmxMng.h"
#include "core/model/Fixture.h"

namespace zuvaro::dmx {

namespace {
constexpr double kTwoPi = 6.283185307179586;
}

FixtureLayout::FixtureLayout(DmxMng* manager, std::vector<int> ids) : manager_(manager), ids_(std::move(ids)) {
    std::sort(ids_.begin(), ids_.end());
    fixtures_.reserve(ids_.size());
    for (int id : ids_) {
        Fixture* fixture = nullptr;
        manager_->FindFixture(id, fixture);
        // An id without a fixture still takes a slot, which keeps fixtures_ parallel to ids_ and
        // lets AllFound see the gap.
        fixtures_.push_back(fixture);
    }
}

bool FixtureLayout::AllFound() const {
    return std::all_of(fixtures_.begin(), fixtures_.end(), [](const Fixture* f) { return f != nullptr; });
}

FixtureLayout::Point FixtureLayout::Origin(int method) const {
    Point origin;
    if (method == 1) {
        if (!fixtures_.empty()) origin = {At(0)->pos_x, At(0)->pos_y};
    } else if (method >= 2 && method <= 4) {
        const Bounds box = PositionBounds();
        origin = {box.l, box.t};
    }
    // A shape never starts at a negative coordinate: a corner at (-20, 50) becomes (0, 50).
    origin.x = std::max(origin.x, 0.0f);
    origin.y = std::max(origin.y, 0.0f);
    return origin;
}

FixtureLayout::Bounds FixtureLayout::PositionBounds() const {
    Bounds box{99999999.0f, 99999999.0f, -99999999.0f, -99999999.0f};
    for (const Fixture* f : fixtures_) {
        box.l = std::min(box.l, f->pos_x);
        box.r = std::max(box.r, f->pos_x);
        box.t = std::min(box.t, f->pos_y);
        box.b = std::max(box.b, f->pos_y);
    }
    // Only an empty selection leaves the start values crossed; the swap turns them into one huge,
    // ordered box, whose negative corner Origin then raises to 0.
    if (box.l > box.r) std::swap(box.l, box.r);
    if (box.t > box.b) std::swap(box.t, box.b);
    return box;
}

void FixtureLayout::Row() {
    for (size_t i = 0; i < fixtures_.size(); ++i) {
        At(i)->pos_x = 30.0f * static_cast<float>(i);
        At(i)->pos_y = 0.0f;
    }
}

void FixtureLayout::Circle() {
    const size_t n = fixtures_.size();
    if (n < 4) return;
    const double step = kTwoPi / static_cast<double>(n);
    // The circumference is n * 1.75 * 40, an arc of 70 per fixture: 4 fixtures give a radius of
    // about 44.6.
    const double radius = (static_cast<double>(n) * 1.75 / kTwoPi) * 40.0;
    for (size_t i = 0; i < n; ++i) {
        At(i)->pos_x = static_cast<float>(std::cos(static_cast<double>(i) * step) * radius);
        At(i)->pos_y = static_cast<float>(std::sin(static_cast<double>(i) * step) * radius);
    }
    // The circle is centred on (0, 0) so far. Half the box's size moves it towards positive
    // coordinates: with 4 fixtures x runs from about -44.6 to 44.6 and ends up from 0 to 89.1.
    const Bounds box = PositionBounds();
    const float dx = (box.r - box.l) * 0.5f;
    const float dy = (box.b - box.t) * 0.5f;
    for (size_t i = 0; i < n; ++i) {
        At(i)->pos_x += dx;
        At(i)->pos_y += dy;
    }
}

void FixtureLayout::Ring() {
    const size_t n = fixtures_.size();
    // The remainder goes to the top first, then the bottom, then the right, so the sides add up to
    // n. Ten fixtures give top 3, right 2, bottom 3 and left 2: x is 0 to 80 along the top, the
    // right side stands at 120, and the bottom runs back from 120 to 40 at y = 80.
    const size_t q = n / 4, rem = n % 4;
    const size_t top = rem >= 1 ? q + 1 : q;
    const size_t right = rem == 3 ? q + 1 : q;
    const size_t bottom = rem >= 2 ? q + 1 : q;
    const size_t left = q;
    size_t at = 0;
    for (size_t k = 0; k < top && at < n; ++k, ++at) {
        At(at)->pos_x = 40.0f * static_cast<float>(k);
        At(at)->pos_y = 0.0f;
    }
    const float x = (at > 0 ? At(at - 1)->pos_x : 0.0f) + 40.0f;
    for (size_t k = 0; k < right && at < n; ++k, ++at) {
        At(at)->pos_x = x;
        At(at)->pos_y = 40.0f * static_cast<float>(k);
    }
    const float y = (at > 0 ? At(at - 1)->pos_y : 0.0f) + 40.0f;
    for (size_t k = 0; k < bottom && at < n; ++k, ++at) {
        At(at)->pos_x = 40.0f * static_cast<float>(bottom - k);
        At(at)->pos_y = y;
    }
    for (size_t k = 0; k < left && at < n; ++k, ++at) {
        At(at)->pos_x = 0.0f;
        At(at)->pos_y = 40.0f * static_cast<float>(left - k);
    }
}

void FixtureLayout::Grid(int rows, int cols) {
    if (rows <= 0 || cols <= 0) return;
    const int64_t n = static_cast<int64_t>(fixtures_.size());
    for (int64_t r = 0; r < rows; ++r) {
        for (int64_t c = 0; c < cols; ++c) {
            // Computed in 64 bits, so large row and column counts can't overflow. With 4 columns,
            // index 5 is row 1, column 1, at (30, 30).
            const int64_t at = r * cols + c;
            if (at >= n) return;  // cells past the selection stay empty
            At(static_cast<size_t>(at))->pos_x = 30.0f * static_cast<float>(c);
            At(static_cast<size_t>(at))->pos_y = 30.0f * static_cast<float>(r);
        }
    }
}

void FixtureLayout::Shift(Point by) {
    for (Fixture* f : fixtures_) {
        f->pos_x += by.x;
        f->pos_y += by.y;
    }
}

void FixtureLayout::Arrange(int method) {
    // Taken before the switch, since the shapes overwrite the positions it is derived from.
    const Point origin = Origin(method);
    switch (method) {
        case 1: Row(); break;
        case 2: Circle(); break;
        case 3: Ring(); break;
        default: break;
    }
    Shift(origin);
}

}  // namespace zuvaro::dmx
