#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/model/FixtureIds.h"
#include "core/model/FixtureIndex.h"

namespace zuvaro::dmx {

// The parameters of one curve (one channel's shape over the effect time).
class EffectCurveParams {
public:
    // Sets the curve type and puts the shape back to its defaults: y_offset 0 for the
    // constant (0) and exponential (6) curves, mid-level 127 for the others.
    void Reset(int type);
    // Position of the fixture in this curve's own list, -1 when absent.
    int IndexOfFixture(int fixture_id) const { return fixture_index_.Find(fixture_ids, fixture_id); }

    FixtureIds fixture_ids;
    double x_offset = 0.0;
    double y_offset = 0.0;
    double x_scale = 30.0;
    double amplitude = 255.0;
    double phasing = 0.0;
    int curve_type = 0;

    // What the levels at the last x work from, the same for every fixture, and the shape
    // and x they were worked for, bit for bit. Made on the first level worked out: a
    // curve that is never played costs one pointer.
    struct Shape {
        uint64_t scope = 0;             // the frozen scope they were worked in, 0 none
        std::array<uint64_t, 5> key{};  // x_offset, y_offset, x_scale, amplitude, phasing
        double base = 0.0;              // the angle term of position 0
        double step = 0.0;              // what each position adds to it
        double hump = 0.0;              // the pulse curves' hump
        int type = 0;
        uint32_t x = 0;
        float level = 0.0f;  // the level of position 0, for a curve without phasing
    };
    // The shape kept, null when none.
    const Shape* KeptShape() const { return shape_.shape.get(); }
    // The shape to keep terms in, made on first use.
    Shape& ShapeToKeep() const {
        if (!shape_.shape) shape_.shape = std::make_unique<Shape>();
        return *shape_.shape;
    }

private:
    // A copy starts without a shape and works it out anew: the same terms from the same fields.
    struct ShapeHolder {
        ShapeHolder() = default;
        ShapeHolder(const ShapeHolder&) {}
        ShapeHolder& operator=(const ShapeHolder&) {
            shape.reset();
            return *this;
        }
        std::unique_ptr<Shape> shape;
    };

    mutable ShapeHolder shape_;
    FixtureIndex fixture_index_;
};

}  // namespace zuvaro::dmx
