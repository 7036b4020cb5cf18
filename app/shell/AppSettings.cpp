/*
 * Keeps the application's settings as section and key texts in an in-memory INI store, with typed
 * accessors on top. The accessors go through GetText and SetValue, so the conversion rules for
 * missing or odd text sit in each getter. Setters change memory only; nothing reaches the disk
 * until Save is called.
 */
#include "shell/AppSettings.h"

#include "AtomicFile.h"
#include "core/manager/FileReader.h"

// Header-only use: the template bodies come from the header itself, and UTF-8 text is
// kept as it is (no wide-character side, so no conversion library).
#define SI_IMPLEMENTATION
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <ZuOS.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

struct AppSettings::Store {
    // Case-insensitive names, UTF-8, single values, no multi-line values.
    CSimpleIniA ini{true, false, false};
};

AppSettings::AppSettings() : store(std::make_unique<Store>()) {}
// Defined here, where Store is complete, because unique_ptr needs the full type to delete it.
AppSettings::~AppSettings() = default;

std::filesystem::path AppSettings::DefaultPath() {
    return std::filesystem::path(ZuOSAppDir()) / kFileName;
}

bool AppSettings::Load(const std::filesystem::path& file) {
    // The path is remembered even if loading fails, so a later Save() without an argument writes
    // to this name.
    path = file;
    // Only a regular file is read, and a FIFO or device under the name is not waited for.
    std::string bytes;
    using zuvaro::dmx::FileReader;
    if (FileReader::ReadWhole(file.string(), FileReader::MemoryBytes(), bytes) != zuvaro::dmx::FileRead::kRead)
        return false;
    // Parsing goes into a new store that replaces the old one only on success, so a failed load
    // keeps the current settings.
    auto fresh = std::make_unique<Store>();
    if (fresh->ini.LoadData(bytes.data(), bytes.size()) < 0) return false;
    store = std::move(fresh);
    return true;
}

bool AppSettings::Save() const {
    // Without a remembered path the bare file name is used, which resolves against the working
    // directory.
    return Save(path.empty() ? std::filesystem::path(kFileName) : path);
}

bool AppSettings::Save(const std::filesystem::path& file) const {
    std::string text;
    // The false leaves out the UTF-8 byte order mark.
    if (store->ini.Save(text, false) < 0) return false;
    return zu::WriteFileAtomic(file.string(), text);
}

std::optional<std::string> AppSettings::GetValue(const std::string& section, const std::string& key) const {
    // The null default tells a missing key from one with an empty value. The text is copied
    // because the pointer belongs to the store.
    const char* value = store->ini.GetValue(section.c_str(), key.c_str(), nullptr);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::string AppSettings::GetText(const std::string& section, const std::string& key) const {
    return GetValue(section, key).value_or(std::string());
}

void AppSettings::SetValue(const std::string& section, const std::string& key, const std::string& value) {
    store->ini.SetValue(section.c_str(), key.c_str(), value.c_str());
}

std::optional<int> AppSettings::ConnectType() const {
    std::string text = GetText(kConnectType, "1");
    if (text.empty()) return std::nullopt;
    // Text that doesn't start with a number gives 0, while missing or empty text gives no value.
    return std::atoi(text.c_str());
}

void AppSettings::SetConnectType(int type) {
    SetValue(kConnectType, "1", std::to_string(type));
}

std::string AppSettings::Language() const {
    return GetText(kCurrentLanguage, "language");
}

void AppSettings::SetLanguage(const std::string& name) {
    SetValue(kCurrentLanguage, "language", name);
}

bool AppSettings::GuideSwitchedOff() const {
    // Only the exact text "1" switches the guide off, so a missing entry leaves it on.
    return GetText(kShowGuide, "show") == "1";
}

void AppSettings::SetGuideSwitchedOff(bool off) {
    SetValue(kShowGuide, "show", off ? "1" : "0");
}

std::string AppSettings::RecentFile(int n) const {
    return GetText(kRecentFile, std::to_string(n));
}

void AppSettings::SetRecentFile(int n, const std::string& file) {
    SetValue(kRecentFile, std::to_string(n), file);
}

std::string AppSettings::RecentPath() const {
    return GetText(kRecentPath, "1");
}

void AppSettings::SetRecentPath(const std::string& folder) {
    SetValue(kRecentPath, "1", folder);
}

int AppSettings::UniverseCount() const {
    std::string text = GetText(kUniverse, "num");
    if (text.empty()) return -1;
    // Base 0 accepts prefixes: "0x10" reads as 16 and "010" as 8. A long can be wider than an int,
    // hence the limits below.
    long value = std::strtol(text.c_str(), nullptr, 0);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

void AppSettings::SetUniverseCount(int count) {
    SetValue(kUniverse, "num", std::to_string(count));
}
