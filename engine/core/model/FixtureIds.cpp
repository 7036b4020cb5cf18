/*
 * Gives a list its own storage before a change, so copies sharing it stay untouched.
 */
#include "core/model/FixtureIds.h"

#include <algorithm>

namespace zuvaro::dmx {

const std::vector<int> FixtureIds::kEmpty;

std::vector<int>& FixtureIds::Own() {
    if (!ids_)
        ids_ = std::make_shared<std::vector<int>>();
    else if (ids_.use_count() > 1)
        ids_ = std::make_shared<std::vector<int>>(*ids_);
    return *ids_;
}

void FixtureIds::Erase(int id) {
    // An absent id changes nothing, so sharing survives.
    if (std::find(begin(), end(), id) == end()) return;
    std::erase(Own(), id);
}

}  // namespace zuvaro::dmx
