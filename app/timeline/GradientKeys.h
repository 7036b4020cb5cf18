#pragma once

#include "timeline/ColorHsv.h"

#include <QImage>
#include <QPoint>

#include <map>
#include <vector>

// The colour keys of a gradient on its 420-pixel preview: the band lies at x 10..410,
// y 50..100, key markers above it at y 40..50, the ruler above them. The two end keys
// stand at x 5 (the start) and x 415 (the end) and stay there; inner keys at 10..410 stand
// for the time (x - 10) / 400 of the effect's length.
class GradientKeys {
public:
    static constexpr int kStartX = 5;
    static constexpr int kEndX = 415;
    static constexpr int kWidth = 421;
    static constexpr int kHeight = 101;

    using Keys = std::multimap<int, ColorRef>;

    struct Key {
        int t;  // ms
        ColorRef color;
        bool operator==(const Key&) const = default;
    };

    // Black at the start, white at the end, the start selected.
    GradientKeys();

    // From an effect's keys over its length: t 0 and t = length colour the end keys.
    void Load(const std::vector<Key>& keys, int durationMs);
    // The keys in x order as times over a length.
    std::vector<Key> Times(int durationMs) const;

    // Adds a key inside the band (x 10..409, y 50..99) with the colour shown there; it
    // becomes the selected one. False outside the band.
    bool AddAt(QPoint point);
    // Selects the key whose marker holds the point; false when none.
    bool SelectAt(QPoint point);
    // Moves the selected inner key to x when x lies in 10..410; end keys stay.
    bool DragTo(int x);
    // Removes the selected inner key and selects the key after it; end keys stay.
    bool DeleteSelected();
    void SetSelectedColor(ColorRef color);

    const Keys& All() const { return keys_; }
    Keys::const_iterator Selected() const { return selected_; }
    ColorRef SelectedColor() const { return selected_->second; }
    bool IsEndKey(Keys::const_iterator key) const;

    // The preview: ruler, markers (the selected one in red) and the band.
    QImage Draw() const;

private:
    Keys keys_;
    Keys::iterator selected_;
};
