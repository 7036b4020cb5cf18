#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <string>
#include <vector>

// Defensive readers for JSON that comes from outside: a member of the wrong type
// counts as missing, an int must fit in 32 bits, and a value that is not an object
// has no members.
namespace zu::json {

// The member `key` of `obj`, or null when obj is not an object or has no such member.
const rapidjson::Value* Member(const rapidjson::Value& obj, const char* key);

bool Has(const rapidjson::Value& obj, const char* key);

// Typed reads: true and `out` set when the member exists with the right type.
bool ReadInt(const rapidjson::Value& obj, const char* key, int& out);
bool ReadUint(const rapidjson::Value& obj, const char* key, unsigned& out);
bool ReadInt64(const rapidjson::Value& obj, const char* key, int64_t& out);
bool ReadDouble(const rapidjson::Value& obj, const char* key, double& out);  // any number
bool ReadFloat(const rapidjson::Value& obj, const char* key, float& out);    // any number
bool ReadString(const rapidjson::Value& obj, const char* key, std::string& out);
bool ReadBool(const rapidjson::Value& obj, const char* key, bool& out);

// Value-or-default forms.
int IntOr(const rapidjson::Value& obj, const char* key, int fallback);
double DoubleOr(const rapidjson::Value& obj, const char* key, double fallback);
std::string StringOr(const rapidjson::Value& obj, const char* key, const std::string& fallback);

// Appends the int elements of array member `key`; elements of another type are skipped.
// Returns false when the member is missing or not an array.
bool AppendIntArray(const rapidjson::Value& obj, const char* key, std::vector<int>& out);
bool AppendDoubleArray(const rapidjson::Value& obj, const char* key, std::vector<double>& out);
bool AppendStringArray(const rapidjson::Value& obj, const char* key, std::vector<std::string>& out);

// Element readers for arrays of numbers.
bool AsInt(const rapidjson::Value& v, int& out);
bool AsDouble(const rapidjson::Value& v, double& out);

}  // namespace zu::json
