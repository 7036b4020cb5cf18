#pragma once

#include <cstddef>

// One asset that the program carries in its own image (an embedded file's bytes).
struct AppAsset {
    int id;  // 0..65535
    const void* data;
    size_t size;
};

// The program's table of embedded assets, read by AppUtil::AssetToString.
class AppAssets {
public:
    // Takes the program's table, replacing an earlier one (null or 0 entries clears it).
    // The entries are copied; the bytes they point at are not and must stay valid.
    static void Register(const AppAsset* table, size_t count);
    // The first registered asset with this id; false when there is none.
    static bool Find(int id, const unsigned char*& data, size_t& size);
};
