#pragma once

// What the patch manager keeps in the program's settings: how many universe tabs it
// shows. The program's settings file implements it.
class IPatchSettings {
public:
    virtual ~IPatchSettings() = default;
    // The stored count; -1 when none is stored.
    virtual int UniverseCount() const = 0;
    virtual void SetUniverseCount(int count) = 0;
    // Writes the settings out; false when that fails.
    virtual bool Save() const = 0;
};
