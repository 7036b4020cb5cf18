#pragma once

#include <climits>

// The id rule shared by every map of the model: 0 or -1 asks for the largest key
// plus 1 (1 for an empty map); any other id is used as given.
namespace zuvaro::dmx {

// Resolves `id` in place. False when the next id would pass INT_MAX: the
// insertion is then refused and `id` is left as it was.
template <class Map>
bool ResolveId(const Map& map, int& id) {
    if (id != 0 && id != -1) return true;
    if (map.empty()) {
        id = 1;
        return true;
    }
    const int largest = map.rbegin()->first;
    if (largest == INT_MAX) return false;
    id = largest + 1;
    return true;
}

// Inserts `obj` under the id rule; the id used is written back to *id (also when
// the key is taken). 0 on success, 1 for a null object, a taken key or no free id.
template <class Map, class T>
int InsertById(Map& map, T* obj, int* id) {
    if (obj == nullptr) return 1;
    int key = id != nullptr ? *id : 0;
    if (!ResolveId(map, key)) return 1;
    if (id != nullptr) *id = key;
    if (!map.emplace(key, obj).second) return 1;
    obj->id = key;
    return 0;
}

}  // namespace zuvaro::dmx
