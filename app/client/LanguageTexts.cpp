/*
 * Loads an INI-style text file into one key table per section and looks up the interface texts of
 * the current language. Load reads the bytes and Parse splits them into lines, which ProcessLine
 * turns into headers or entries. Section names and tables are parallel vectors, so one index must
 * address both. The language name doubles as the section name in GetText.
 */
#include "client/LanguageTexts.h"

#include "core/manager/FileReader.h"

#include <new>
#include <stdexcept>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string Trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

}  // namespace

LanguageTexts& LanguageTexts::Instance() {
    static LanguageTexts instance;
    return instance;
}

void LanguageTexts::Clear() {
    sectionNames.clear();
    sectionTables.clear();
}

int LanguageTexts::Load() {
    return Load(std::filesystem::path("language.ini"));
}

int LanguageTexts::Load(const std::filesystem::path& file) {
    using zuvaro::dmx::FileRead;
    using zuvaro::dmx::FileReader;
    // Cleared before reading, so each failure return below leaves no texts of an earlier load
    // behind.
    Clear();
    // Only a regular file is read, and a FIFO or device under the name is not waited for.
    std::string text;
    FileRead read = FileRead::kUnreadable;
    try {
        read = FileReader::ReadWhole(file.string(), FileReader::MemoryBytes(), text);
    } catch (const std::bad_alloc&) {
        return -4;
    } catch (const std::length_error&) {
        return -4;
    }
    switch (read) {
    case FileRead::kRead:
        break;
    case FileRead::kTooLarge:
        return -4;
    case FileRead::kChanged:
        return -5;
    default:
        return -1;
    }
    Parse(text);
    return 0;
}

// Only the first '=' splits, so "A=b=c" gives key "A" and value "b=c". Spaces around it stay: "A =
// b" gives "A " and " b".
bool LanguageTexts::SplitKeyValue(const std::string& line, std::string& key, std::string& value) {
    size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    key = line.substr(0, eq);
    value = line.substr(eq + 1);
    return true;
}

void LanguageTexts::ProcessLine(const std::string& raw, std::vector<Table>& tables) {
    std::string line = Trim(raw);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
        // The name and its table are added together; entries that follow go to the newest table.
        sectionNames.push_back(line.substr(1, line.size() - 2));
        tables.emplace_back();
        return;
    }
    std::string key;
    std::string value;
    if (!SplitKeyValue(line, key, value)) return;
    tables.back().emplace(std::move(key), std::move(value));  // the first occurrence wins
}

void LanguageTexts::Parse(const std::string& input) {
    Clear();
    // A UTF-8 byte-order mark would otherwise glue itself to the first header.
    size_t start = input.compare(0, 3, kUtf8Bom) == 0 ? 3 : 0;
    // While parsing, the table of sectionNames[i] is tables[i + 1]; erasing entry 0 at the end
    // lines the two up and drops entries that had no header.
    std::vector<Table> tables(1);  // entry 0 collects the lines before the first header
    std::string line;
    for (size_t i = start; i < input.size(); ++i) {
        char c = input[i];
        if (c != '\r' && c != '\n') {
            // Either line-end character closes a line, and the empty line between "\r" and "\n" is
            // skipped, so CRLF files need no special case.
            line.push_back(c);
        } else if (!line.empty()) {
            ProcessLine(line, tables);
            line.clear();
        }
    }
    // The last line may lack a line end.
    if (!line.empty()) ProcessLine(line, tables);
    tables.erase(tables.begin());
    sectionTables = std::move(tables);
}

int LanguageTexts::Find(const std::string& section, const std::string& key, std::string& value) const {
    for (size_t i = 0; i < sectionNames.size(); ++i) {
        if (sectionNames[i] != section) continue;
        const Table& table = sectionTables[i];
        auto it = table.find(key);
        // The search ends at the first section of that name, even if a later duplicate has the
        // key.
        if (it == table.end()) return -2;
        value = it->second;
        return 0;
    }
    return -1;
}

std::vector<std::string> LanguageTexts::SectionKeys(const std::string& section) const {
    std::vector<std::string> keys;
    for (size_t i = 0; i < sectionNames.size(); ++i) {
        if (sectionNames[i] != section) continue;
        for (const auto& entry : sectionTables[i]) keys.push_back(entry.first);
        break;
    }
    return keys;
}

void LanguageTexts::SetLanguage(const std::string& name) {
    language = name;
    // Any name but "chinese" gets the English id, while lookups still use the name as given.
    languageId = name == "chinese" ? kChineseId : kEnglishId;
}

QString LanguageTexts::GetText(const std::string& key) const {
    std::string value;
    // Both failure codes become a null QString, so callers can't tell a missing section from a
    // missing key.
    if (Find(language, key, value) != 0) return QString();
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

QString LanguageTexts::GetName(const std::string& key) const {
    QString text = GetText(key).trimmed();
    // Handles the ASCII and the full-width colon, repeated ones too. "Speed ::" becomes "Speed "
    // here, and the final trim removes the space left before the colons.
    while (text.endsWith(QLatin1Char(':')) || text.endsWith(QChar(0xFF1A)))
        text.chop(1);
    return text.trimmed();
}

QString LanguageTexts::ValueFieldName(const QString& of) const {
    const QString pattern = GetText("ACC_VALUE_FIELD");
    // The placeholder lets a translation choose the word order: "Value of %1" with "Speed" gives
    // "Value of Speed", while a plain "value" gives "Speed value".
    return pattern.contains(QStringLiteral("%1")) ? pattern.arg(of) : of + QStringLiteral(" ") + pattern;
}

