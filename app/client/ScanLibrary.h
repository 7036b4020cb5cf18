#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Reads the fixture library: one sub-folder per group of models, one ".fmd" file per
// model. A model file holds the model id and one character per channel group:
//   'I', two characters that are not read, the decimal id, 'E', then '3' (RGB) or
//   '1' (single channel) for every group, nothing else (no line break).
// Folders and files are walked in ascending byte order of their names.
class ScanLibrary {
public:
    // folder, file name, parsed values: the model id, then 3 or 1 per channel group.
    using Visitor = std::function<void(const std::string&, const std::string&, std::vector<int>)>;

    static constexpr size_t kMaxIdLength = 9;

    // rootPattern names the library's sub-folders, such as "ScanLibrary/*".
    explicit ScanLibrary(std::string rootPattern);
    virtual ~ScanLibrary();

    void ScanFolders();
    void ScanFiles();
    // Calls the function for every model that parses, on this thread.
    void ForEach(Visitor function) const;

    bool ReadModelFile(const std::string& folder, const std::string& fileName);
    static bool ParseModel(const std::string& content, std::vector<int>& values);
    // Writes the id and the position of the first channel-group character.
    static bool ParseModelId(const std::string& content, int& id, size_t& position);

    // Folder name -> the model files read from it.
    const std::map<std::string, std::vector<std::string>>& Folders() const { return folderList; }

private:
    std::string rootPattern;
    std::filesystem::path root;
    std::map<std::string, std::vector<std::string>> folderList;
    std::map<std::string, std::map<std::string, std::string>> contents;
};
