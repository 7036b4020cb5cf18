#pragma once

#include <rapidjson/fwd.h>

// The JSON document and value types of the whole system, declared for headers that only
// name them. JsonTypes.h defines them.
namespace zu::json {

class Allocator;
using Pool = rapidjson::MemoryPoolAllocator<Allocator>;
using Value = rapidjson::GenericValue<rapidjson::UTF8<char>, Pool>;
using Document = rapidjson::GenericDocument<rapidjson::UTF8<char>, Pool, Allocator>;

}  // namespace zu::json
