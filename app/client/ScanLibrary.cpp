/*
 * Loads a two-level folder of model files into memory and parses them on demand. ScanFolders has
 * to run before ScanFiles, which walks the folder names collected by it. ScanFiles caches the text
 * of each file it can read, and ForEach parses from that cache without going back to the disk.
 * Reading and parsing are separate, so a file that does not parse is still listed by Folders() but
 * never reaches the visitor.
 */
#include "client/ScanLibrary.h"

#include "core/manager/FileReader.h"

#include <algorithm>
#include <cstdlib>

namespace fs = std::filesystem;

namespace {

// The folder that a pattern such as "ScanLibrary/*" enumerates.
fs::path RootOf(const std::string& pattern) {
    std::string dir = pattern;
    if (!dir.empty() && dir.back() == '*') dir.pop_back();
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir.empty() ? fs::path(".") : fs::path(dir);
}

bool EndsWithFmd(const std::string& name) {
    // The size test comes first so that the subtraction cannot wrap around for a short name. The
    // comparison is case-sensitive.
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".fmd") == 0;
}

}  // namespace

// The root is computed from the member, not from the moved-from parameter, which relies on
// rootPattern being declared before root.
ScanLibrary::ScanLibrary(std::string pattern) : rootPattern(std::move(pattern)), root(RootOf(rootPattern)) {}

ScanLibrary::~ScanLibrary() = default;

void ScanLibrary::ScanFolders() {
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code typeError;
        // An entry whose type cannot be read counts as no folder. On a repeated scan emplace
        // leaves a known folder's file list alone.
        if (it->is_directory(typeError)) folderList.emplace(it->path().filename().string(), std::vector<std::string>());
    }
}

void ScanLibrary::ScanFiles() {
    for (auto& [folder, files] : folderList) {
        std::error_code ec;
        fs::directory_iterator it(root / folder, ec);
        if (ec) return;  // the folders after this one keep empty lists
        std::vector<std::string> names;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            std::error_code typeError;
            if (!it->is_regular_file(typeError)) continue;
            std::string name = it->path().filename().string();
            if (EndsWithFmd(name)) names.push_back(std::move(name));
        }
        // The system lists a folder in no particular order.
        std::sort(names.begin(), names.end());
        std::vector<std::string> read;
        for (const std::string& name : names)
            if (ReadModelFile(folder, name)) read.push_back(name);
        files = std::move(read);
    }
}

bool ScanLibrary::ReadModelFile(const std::string& folder, const std::string& fileName) {
    // Only a regular file is read, and a FIFO or device under the name is not waited for.
    using zuvaro::dmx::FileReader;
    std::string content;
    if (FileReader::ReadWhole((root / folder / fileName).string(), FileReader::MemoryBytes(), content) !=
            zuvaro::dmx::FileRead::kRead ||
        content.empty())
        return false;
    contents[folder].emplace(fileName, std::move(content));  // an existing entry stays
    return true;
}

void ScanLibrary::ForEach(Visitor function) const {
    for (const auto& [folder, files] : folderList) {
        auto folderContents = contents.find(folder);
        if (folderContents == contents.end()) continue;
        for (const std::string& name : files) {
            auto content = folderContents->second.find(name);
            if (content == folderContents->second.end()) continue;
            std::vector<int> values;
            if (ParseModel(content->second, values)) function(folder, name, std::move(values));
        }
    }
}

bool ScanLibrary::ParseModel(const std::string& content, std::vector<int>& values) {
    int id = 0;
    size_t position = 0;
    if (!ParseModelId(content, id, position)) return false;
    // Values are appended, so the old length is kept to take back this file's id and groups if a
    // wrong character turns up. "Ixx12E313" appends 12, 3, 1, 3.
    size_t before = values.size();
    values.push_back(id);
    for (size_t i = position; i < content.size(); ++i) {
        if (content[i] == '3') {
            values.push_back(3);
        } else if (content[i] == '1') {
            values.push_back(1);
        } else {
            values.resize(before);
            return false;
        }
    }
    return true;
}

bool ScanLibrary::ParseModelId(const std::string& content, int& id, size_t& position) {
    size_t i = content.find('I');
    size_t e = content.find('E');
    // At least one id character is required: "Ixx1E" has e = 4 and passes, "IxxE" has e = 3 and
    // fails. An 'E' ahead of the 'I' fails here too, before the unsigned subtraction below.
    if (i == std::string::npos || e == std::string::npos || e < i + 4) return false;
    size_t length = e - i - 3;
    // The id field holds at most nine characters; a longer id is refused.
    if (length > kMaxIdLength) return false;
    std::string text = content.substr(i + 3, length);
    // Nine digits at most reach 999999999, which fits an int. Text that does not start with a
    // number gives 0 and is refused next.
    int value = std::atoi(text.c_str());
    if (value < 1) return false;
    id = value;
    position = e + 1;
    return true;
}
