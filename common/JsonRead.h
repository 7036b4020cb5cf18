#pragma once

#include "JsonTypes.h"

#include <cstdint>
#include <string>
#include <vector>

// Defensive readers for JSON that comes from outside: a member of the wrong type
// counts as missing, an int must fit in 32 bits, and a value that is not an object
// has no members.
namespace zu::json {

// The member `key` of `obj`, or null when obj is not an object or has no such member.
const Value* Member(const Value& obj, const char* key);

bool Has(const Value& obj, const char* key);

// Typed reads: true and `out` set when the member exists with the right type.
bool ReadInt(const Value& obj, const char* key, int& out);
bool ReadUint(const Value& obj, const char* key, unsigned& out);
bool ReadInt64(const Value& obj, const char* key, int64_t& out);
bool ReadDouble(const Value& obj, const char* key, double& out);  // any number
bool ReadFloat(const Value& obj, const char* key, float& out);    // any number
bool ReadString(const Value& obj, const char* key, std::string& out);
bool ReadBool(const Value& obj, const char* key, bool& out);

// Value-or-default forms.
int IntOr(const Value& obj, const char* key, int fallback);
double DoubleOr(const Value& obj, const char* key, double fallback);
std::string StringOr(const Value& obj, const char* key, const std::string& fallback);

// Appends the int elements of array member `key`; elements of another type are skipped.
// Returns false when the member is missing or not an array.
bool AppendIntArray(const Value& obj, const char* key, std::vector<int>& out);
bool AppendDoubleArray(const Value& obj, const char* key, std::vector<double>& out);
bool AppendStringArray(const Value& obj, const char* key, std::vector<std::string>& out);

// Whether `v` is a text holding a NUL character. No file name may: as a C string it would
// name the file cut at the NUL.
bool HoldsNul(const Value& v);

// Whether every text in `v`, member names included, is well-formed UTF-8.
bool AllTextUtf8(const Value& v);

// Element readers for arrays of numbers.
bool AsInt(const Value& v, int& out);
bool AsDouble(const Value& v, double& out);

}  // namespace zu::json
