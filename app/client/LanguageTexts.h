#pragma once

#include <QString>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// The program's user-visible texts by key, one section per language, read once from
// "language.ini" beside the program. One instance per process, GUI thread only.
class LanguageTexts {
public:
    static LanguageTexts& Instance();

    // Reads "language.ini" from the current directory (the program directory).
    // 0 success; -1 cannot open (missing, or not a regular file); -4 no memory;
    // -5 the file changed while it was read. On failure no section is left.
    int Load();
    int Load(const std::filesystem::path& file);

    // Replaces every section with those of the whole file text.
    void Parse(const std::string& text);

    // 0 and value set when found; -1 no such section; -2 the section lacks the key.
    int Find(const std::string& section, const std::string& key, std::string& value) const;

    void SetLanguage(const std::string& name);
    std::string GetLanguage() const { return language; }
    int GetLanguageId() const { return languageId; }

    // The text of the key in the current language; empty when missing.
    QString GetText(const std::string& key) const;
    // The text of a control's name, caption or tooltip: the current language's, else the
    // built-in English text of the key (before any language applies too), else empty.
    QString GetControlText(const std::string& key) const;
    // The built-in English text of a key; null when there is none.
    static const char* BuiltInText(const std::string& key);
    static std::vector<std::string> BuiltInKeys();
    // A text as a control's accessible name: without the colon a label ends with.
    QString GetName(const std::string& key) const;
    // The accessible name of a field that shows the value of the named control.
    QString ValueFieldName(const QString& of) const;

    const std::vector<std::string>& SectionNames() const { return sectionNames; }
    // Keys of the first section of that name, in byte order; none when it is missing.
    std::vector<std::string> SectionKeys(const std::string& section) const;

    // Splits a line at its first '='; false when there is none or the key is empty.
    static bool SplitKeyValue(const std::string& line, std::string& key, std::string& value);

    static constexpr int kEnglishId = 1033;
    static constexpr int kChineseId = 2052;

private:
    using Table = std::map<std::string, std::string>;

    LanguageTexts() = default;
    LanguageTexts(const LanguageTexts&) = delete;
    LanguageTexts& operator=(const LanguageTexts&) = delete;

    void Clear();
    // Handles one non-empty line; `tables` holds the lines before the first header first.
    void ProcessLine(const std::string& line, std::vector<Table>& tables);

    std::string language;
    int languageId = 0;
    std::vector<std::string> sectionNames;
    std::vector<Table> sectionTables;
};
