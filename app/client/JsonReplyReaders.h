#pragma once

#include <string>
#include <vector>

class EventData;

// Readers for the engine's replies, used inside reply callbacks. A member that is
// missing or of another type reads as null, 0 or nothing appended.

// The member's text parsed as an address ("%p"); null when it is missing, not text or
// not an address.
void* ReadJsonPointer(const EventData* reply, const char* key);
// A number member as double (whole numbers converted); 0 when missing.
double ReadJsonDouble(const EventData* reply, const char* key);
// Appends every int element of the array member; `out` is not cleared first.
void ReadJsonIntArray(const EventData* reply, const char* key, std::vector<int>& out);
// Appends every number element of the array member as double; `out` is not cleared first.
void ReadDoubleArray(const EventData* reply, const char* key, std::vector<double>& out);
// Appends every text element of the array member; `out` is not cleared first.
void ReadJsonStringArray(const EventData* reply, const char* key, std::vector<std::string>& out);

// The value in decimal.
std::string IntToString(int value);
