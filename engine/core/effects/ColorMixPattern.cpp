/*
 * Computes the colour of one fixture position in a moving light pattern at a time fraction.
 * ColorAt resolves the position, branches on the pattern type and tests the position against a
 * window that moves with time; the helpers supply plain, block or blended colours. Three of the
 * types share color_cache, which is filled only when empty. After a change of colours, size or
 * fixtures it must therefore be cleared before those types show the change.
 */
#include "core/effects/ColorMixPattern.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/effects/PatternRandom.h"

namespace zuvaro::dmx {

namespace {

constexpr double kPi = 3.14159265358979323846;

// x mod n in 0..n-1, for n > 0.
int64_t Wrap(int64_t x, int64_t n) {
    // The % operator keeps the sign of x: -1 % 5 is -1, which becomes 4 here, so the result can
    // serve as an index.
    const int64_t m = x % n;
    return m < 0 ? m + n : m;
}

int RoundHalfAway(double value) {
    // NaN passes through clamp unchanged, and converting it or an out-of-range double to int is
    // undefined, so both are dealt with before the cast. 2.5 gives 3 and -2.5 gives -3.
    if (std::isnan(value)) return 0;
    return static_cast<int>(std::round(std::clamp(value, -2.0e9, 2.0e9)));
}

// Whether p lies in the window [lo, hi), given in either order.
bool InWindow(double a, double b, double p, double& lo, double& hi) {
    // lo and hi are set even when the answer is false; the wave patterns read hi afterwards to
    // decide on a second try.
    lo = std::min(a, b);
    hi = std::max(a, b);
    return lo <= p && p < hi;
}

}  // namespace

// Leaves the fixture and colour lists alone. The cache has to go because its entries were computed
// for the previous type.
void ColorMixPattern::Reset(int type) {
    color_mixing_type = type;
    dir = 0;
    size = 0;
    speed_preview = 1;
    random_slot = 0;
    color_cache.clear();
}

void ColorMixPattern::ClampSpeed() { speed_preview = std::clamp(speed_preview, 1, 10); }

RgbaColor BlendColors(const RgbaColor& a, const RgbaColor& b, double f) {
    f = std::clamp(f, 0.0, 1.0);
    RgbaColor out;
    out.r = static_cast<uint8_t>(static_cast<int>(a.r * (1.0 - f) + b.r * f));
    out.g = static_cast<uint8_t>(static_cast<int>(a.g * (1.0 - f) + b.g * f));
    out.b = static_cast<uint8_t>(static_cast<int>(a.b * (1.0 - f) + b.b * f));
    return out;
}

bool RangeOverlaps(double lo, double hi, double a, double b) {
    const double a1 = std::min(a, b);
    const double b1 = std::max(a, b);
    // Touching ends are ruled out first, since the tests below would accept some of them: window 0
    // to 0.25 and span 0.25 to 0.5 do not overlap.
    if (a1 == hi || b1 == lo) return false;
    return (lo <= a1 && a1 < hi) || (lo <= b1 && b1 < hi) || (a1 <= lo && lo < b1) || (a1 <= hi && hi < b1);
}

RgbaColor ColorMixPattern::Colour(int c) const {
    RgbaColor out;
    // The length of rs alone decides how many colours exist.
    if (c < 0 || c >= ColourCount()) return out;
    const size_t at = static_cast<size_t>(c);
    out.r = static_cast<uint8_t>(rs[at] & 0xFF);
    out.g = static_cast<uint8_t>(at < gs.size() ? gs[at] & 0xFF : 0);
    out.b = static_cast<uint8_t>(at < bs.size() ? bs[at] & 0xFF : 0);
    return out;
}

int ColorMixPattern::BlockLength() const {
    const int colours = ColourCount();
    unsigned m = colours > 0 ? static_cast<unsigned>(PositionCount()) / static_cast<unsigned>(colours) : 0;
    // With 10 fixtures and 3 colours, 3 becomes 2, so a block has two equal halves. A result of 0
    // is raised to 1 because callers divide by it.
    if (m % 2 == 1) m -= 1;
    return std::max(static_cast<int>(m), 1);
}

RgbaColor ColorMixPattern::BlockColor(int i) const {
    if (ColourCount() == 0) return RgbaColor{0, 0, 0, 255};
    return Colour(static_cast<int>(Wrap(i / BlockLength(), ColourCount())));
}

RgbaColor ColorMixPattern::CentreColor(int i) const {
    const int colours = ColourCount();
    if (colours == 0) return RgbaColor{0, 0, 0, 255};
    const double centre = PositionCount() * 0.5;
    // The extra 1 on the left side makes both sides mirror each other: with 8 fixtures, positions
    // 3 and 4 both have distance 0. With size 4 the step s is 2, so distance 1 is halfway between
    // colours 0 and 1.
    const int d = RoundHalfAway(centre > i ? centre - i - 1.0 : i - centre);
    const int s = std::max(size / 2, 1);
    const int c = static_cast<int>(Wrap(d / s, colours));
    const int c2 = c + 1 >= colours ? 0 : c + 1;
    const double f = static_cast<double>(d % s) / s;
    return BlendColors(Colour(c), Colour(c2), f);
}

RgbaColor ColorMixPattern::RainbowColor(int i) const {
    const int colours = ColourCount();
    if (colours == 0 || size < 1) return RgbaColor{0, 0, 0, 255};
    // Multiplied in 64 bits so that a large size cannot overflow. With 3 colours and size 4 the
    // band is 12, and position 5 is a quarter of the way from colour 1 to colour 2.
    const int64_t band = std::max<int64_t>(static_cast<int64_t>(colours) * size, 1);
    const int64_t q = Wrap(i, band);
    const int c = static_cast<int>(Wrap(q / size, colours));
    const int c2 = c + 1 >= colours ? 0 : c + 1;
    const double f = static_cast<double>(q % size) / size;
    return BlendColors(Colour(c), Colour(c2), f);
}

RgbaColor ColorMixPattern::SinePulse(double lo, double hi, double p) const {
    // Needs hi above lo. Callers ensure it by calling only after InWindow has found p inside,
    // which an empty window never allows.
    const double f = std::sin((p - lo) / (hi - lo) * kPi);
    return BlendColors(Colour(0), Colour(1), f);
}

// Fills a list with fixed shares of each colour, then draws from it without putting back, so only
// the order is random. For 10 positions, size 3 and 3 colours: 3 of colour 0, 3 each of the
// others, and the one left over takes the last colour. A single colour is padded with black, which
// also avoids dividing by colours - 1.
void ColorMixPattern::BuildShuffle() {
    const int n = PositionCount();
    const int colours = ColourCount();
    // More lead entries than positions would never be read.
    const int lead = std::clamp(size, 0, n);
    std::vector<RgbaColor> list(static_cast<size_t>(lead), Colour(0));
    if (colours == 1) {
        list.resize(static_cast<size_t>(n), RgbaColor{0, 0, 0, 255});
    } else {
        const int per = lead >= n ? 0 : (n - lead) / (colours - 1);
        for (int c = 1; c < colours; ++c) list.insert(list.end(), static_cast<size_t>(per), Colour(c));
        if (list.size() < static_cast<size_t>(n)) list.resize(static_cast<size_t>(n), Colour(colours - 1));
    }
    color_cache.clear();
    color_cache.reserve(list.size());
    while (!list.empty()) {
        const size_t at = static_cast<size_t>(PatternRandom::Next()) % list.size();
        color_cache.push_back(list[at]);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

void ColorMixPattern::ColorAt(int id_or_index, bool by_id, float t, int& r, int& g, int& b) {
    int i = id_or_index;
    if (by_id) {
        i = PositionOf(id_or_index);
        if (i == -1) return;
    }
    const int n = PositionCount();
    const int colours = ColourCount();
    // Past this point n and colours are divisors, so neither may be 0.
    if (i < 0 || n == 0 || colours == 0) return;

    const double dn = n;
    RgbaColor colour;
    bool lit = false;
    switch (color_mixing_type) {
        case 1: {  // Chaser
            if (size < 1 || colours < 2) return;
            const int q = i % size;
            const float s = dir == 1 ? 1.0f : -1.0f;
            // With dir 1, size 4 and t 0.5, position 1 gives 0.75 and colour 1, while position 3
            // gives 1.25, wrapped to 0.25, and colour 0.
            float v = s * static_cast<float>(q) / static_cast<float>(size) + t;
            while (v > 1.0f) v -= 1.0f;
            while (v < 0.0f) v += 1.0f;
            colour = Colour(v > 0.5f ? 1 : 0);
            lit = true;
            break;
        }
        case 2: {  // Effect 1: blocks lit from their middle outwards and back
            if (color_cache.empty())
                for (int k = 0; k < n; ++k) color_cache.push_back(BlockColor(k));
            const int L = BlockLength();
            const int64_t base = static_cast<int64_t>(i / L) * L;
            int L2 = L - 2, a = L / 2, h = L2 / 2;
            if (L2 < 0) L2 = a = h = 1;
            int k = RoundHalfAway(t / (1.0 / L2));
            if (k >= L2) k = 0;
            if (k >= h) k = L2 - k;
            // k rises to the block's half and falls again, moving a bar of at most size positions,
            // mirrored in the other half. For L 10 and size 2, t 0 lights 0, 1, 8 and 9 of the
            // block, and t 0.5 lights 4 and 5.
            const int64_t lo = std::min(k, a);
            const int64_t hi = std::min<int64_t>(std::max(k, a), lo + size);
            const bool inside = (base + lo <= i && i < base + hi) || (base + L - hi - 1 < i && i <= base + L - lo - 1);
            if (inside && i < n) {
                colour = color_cache[static_cast<size_t>(i)];
                lit = true;
            }
            break;
        }
        case 3: {  // Effect 2: lights on one after the other, then off in the same order
            // Each position owns a slice of 0 to 0.5. With 4 fixtures, t 0.2 and dir not 1,
            // positions 0 and 1 are on; at t 0.7 the same two are off. Dir 1 begins at the last
            // position.
            const double lo = i / (2.0 * dn);
            const double hi = lo + 1.0 / (2.0 * dn);
            const int s = std::max(size / 2, 1);
            const int c = static_cast<int>(Wrap(i / s, colours));
            if (t < 0.5f) {
                const bool on = dir == 1 ? RangeOverlaps(0.5 - t, 0.5, lo, hi) : RangeOverlaps(0.0, t, lo, hi);
                lit = on;
            } else {
                const double u = static_cast<float>(t - 0.5);
                const bool on = dir == 1 ? RangeOverlaps(0.5 - u, 0.5, lo, hi) : RangeOverlaps(0.0, u, lo, hi);
                lit = !on;
            }
            if (lit) colour = Colour(c);
            break;
        }
        case 4: {  // Effect 3: a band opening from the middle and closing again
            const double lo = i / dn;
            const double hi = lo + 1.0 / dn;
            const double d = t < 0.5f ? 0.5 - t : t - 0.5;
            double wlo = std::min(d, 1.0 - d), whi = std::max(d, 1.0 - d);
            // At d 0.5 the window would be empty, so it is widened slightly to keep the middle
            // lit. With 8 fixtures, t 0.25 gives 0.25 to 0.75, positions 2 to 5.
            if (wlo == whi) {
                wlo = d - 0.001;
                whi = d + 0.001;
            }
            if (RangeOverlaps(wlo, whi, lo, hi)) {
                colour = CentreColor(i);
                lit = true;
            }
            break;
        }
        case 5: {  // Knight Rider
            if (colours < 2) return;
            colour = Colour(0);
            lit = true;
            const double p = i / (2.0 * dn);
            const double w = size * 0.5 * (1.0 / (2.0 * dn));
            // The centre runs up to 0.5 and back. With 8 fixtures, size 4 and t 0.25 the window is
            // 0.125 to 0.375: position 4 shows full colour 1, and position 2, on the edge, still
            // colour 0.
            const double centre = t < 0.5f ? static_cast<double>(t) : static_cast<double>(static_cast<float>(1 - t));
            double lo, hi;
            if (InWindow(centre - w, centre + w, p, lo, hi)) colour = SinePulse(lo, hi, p);
            break;
        }
        case 6: {  // Rainbow
            if (size < 1) return;
            if (color_cache.empty())
                for (int k = 0; k < n; ++k) color_cache.push_back(RainbowColor(k));
            double p = i / dn;
            if (dir != 1) p = -p;
            float v = static_cast<float>(t + p);
            if (v >= 1.0f) v = std::fmod(v, 1.0f);
            if (v < 0.0f) {
                v = std::fmod(v, 1.0f);
                if (v < 0.0f) v += 1.0f;
            }
            // Adding 1 to a tiny negative v can round to exactly 1, which would index n; Wrap
            // turns that into 0.
            const int64_t j = Wrap(static_cast<int64_t>(v / (1.0 / dn)), n);
            colour = color_cache[static_cast<size_t>(j)];
            lit = true;
            break;
        }
        case 7: {  // Random
            if (color_cache.empty()) BuildShuffle();
            if (i < n && static_cast<size_t>(i) < color_cache.size()) {
                colour = color_cache[static_cast<size_t>(i)];
                lit = true;
            }
            const double slot_d = t / (1.0 / dn);
            const int slot = std::isnan(slot_d) ? 0 : static_cast<int>(std::clamp(slot_d, -2.0e9, 2.0e9));
            // Each run of t is cut into n slots. Emptying the cache on a slot change makes the
            // next call draw a new shuffle, which later positions then share.
            if (slot != random_slot) {
                color_cache.clear();
                random_slot = slot;
            }
            break;
        }
        case 8:
        case 9:
        case 10:
        case 11: {  // Sinus Wave, Sinus Wave2, Square Wave, Square Wave2
            if (colours < 2) return;
            colour = Colour(0);
            lit = true;
            const float c = dir == 1 ? static_cast<float>(1.0 - t) : t;
            const double w = size * 0.5 * (1.0 / dn);
            const double p = i / dn;
            const bool pulse = color_mixing_type == 8 || color_mixing_type == 9;
            const bool wraps = color_mixing_type == 9 || color_mixing_type == 11;
            double lo, hi;
            bool in = InWindow(c - w, c + w, p, lo, hi);
            // A window running past the end also covers the start. With 8 fixtures, size 4 and
            // centre 0.875, it spans 0.625 to 1.125, and the shifted one, -0.375 to 0.125, catches
            // position 0. InWindow refills lo and hi, so the pulse follows the shifted window.
            if (!in && wraps && hi >= 1.0) {
                // The same window around the centre one whole pattern back.
                const double back = c - 1.0;
                in = InWindow(back - w, back + w, p, lo, hi);
            }
            if (in) colour = pulse ? SinePulse(lo, hi, p) : Colour(1);
            break;
        }
        default:
            return;
    }
    if (!lit) return;
    r = colour.r;
    g = colour.g;
    b = colour.b;
}

}  // namespace zuvaro::dmx
