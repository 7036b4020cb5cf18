#pragma once

#include "client/IPatchSettings.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// The program's settings file "ZuvaroOrvin.ini": UTF-8 text, section and key names
// compared without regard to case, one value per key. Every save writes the whole
// file. GUI thread only.
class AppSettings : public IPatchSettings {
public:
    static constexpr const char* kFileName = "ZuvaroOrvin.ini";

    // Sections and keys of the program.
    static constexpr const char* kConnectType = "connectType";        // key "1"
    static constexpr const char* kCurrentLanguage = "currentLanguage";  // key "language"
    static constexpr const char* kShowGuide = "showguide";            // key "show"
    static constexpr const char* kRecentFile = "recentFile";          // keys "1" to "4"
    static constexpr const char* kRecentPath = "recentPath";          // key "1"
    static constexpr const char* kUniverse = "Universe";              // key "num"

    AppSettings();
    ~AppSettings() override;
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

    // "ZuvaroOrvin.ini" in the program directory.
    static std::filesystem::path DefaultPath();

    // Reads the whole file and remembers the path for saving. A file that is missing or
    // cannot be read leaves the settings as they were and gives false.
    bool Load(const std::filesystem::path& file);
    // Writes the whole file through a temporary file beside it; false when that fails.
    bool Save() const override;
    bool Save(const std::filesystem::path& file) const;
    const std::filesystem::path& Path() const { return path; }

    std::optional<std::string> GetValue(const std::string& section, const std::string& key) const;
    // "" when missing.
    std::string GetText(const std::string& section, const std::string& key) const;
    void SetValue(const std::string& section, const std::string& key, const std::string& value);

    // connectType/1 read as a decimal number (leading digits, none gives 0); nothing when
    // missing or empty.
    std::optional<int> ConnectType() const;
    void SetConnectType(int type);

    // currentLanguage/language: a section name of the language file; "" when unset.
    std::string Language() const;
    void SetLanguage(const std::string& name);

    // showguide/show: true only when exactly "1" (the start guide stays away).
    bool GuideSwitchedOff() const;
    void SetGuideSwitchedOff(bool off);

    // recentFile/n for n = 1 to 4; "" for a free or missing entry.
    std::string RecentFile(int n) const;
    void SetRecentFile(int n, const std::string& path);

    // recentPath/1: the folder last chosen for a new project; "" when unset.
    std::string RecentPath() const;
    void SetRecentPath(const std::string& folder);

    // Universe/num with the base taken from its prefix (0x, 0, decimal); -1 when missing
    // or empty.
    int UniverseCount() const override;
    void SetUniverseCount(int count) override;

private:
    struct Store;
    std::unique_ptr<Store> store;
    std::filesystem::path path;
};
