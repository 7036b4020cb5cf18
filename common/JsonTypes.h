#pragma once

#include <rapidjson/document.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "JsonFwd.h"

namespace zu::json {

// Memory for every JSON document, parse and text. The library's own allocator hands back
// null when the heap is exhausted and its callers write through it; this one throws
// std::bad_alloc, so running out of memory in a parse or a reply fails the way any other
// allocation does.
class Allocator {
public:
    static const bool kNeedFree = true;

    void* Malloc(size_t size) { return size == 0 ? nullptr : Checked(std::malloc(size)); }
    void* Realloc(void* original, size_t /*original_size*/, size_t new_size) {
        if (new_size == 0) {
            std::free(original);
            return nullptr;
        }
        // On failure the original block stays with its owner, which frees it.
        return Checked(std::realloc(original, new_size));
    }
    static void Free(void* ptr) { std::free(ptr); }

private:
    static void* Checked(void* block) {
        if (block == nullptr) throw std::bad_alloc();
        return block;
    }
};

using StringBuffer = rapidjson::GenericStringBuffer<rapidjson::UTF8<>, Allocator>;
using Writer = rapidjson::Writer<StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, Allocator>;
using Reader = rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, Allocator>;

}  // namespace zu::json
