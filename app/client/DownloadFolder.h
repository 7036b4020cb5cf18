#pragma once

#include <filesystem>

// A folder of the program's own for one download, readable by the user alone: the copy of
// the project the download is built from and the files its steps write before they go to
// a drive. It is named "PID-XXXXXX" in the downloads folder and removed with the object;
// what a killed program left there is removed by the next start (ClearLeftovers).
class DownloadFolder {
public:
    // "stagora-downloads" in the user's runtime folder.
    static std::filesystem::path DefaultBase();
    // Removes the folders of processes that no longer run.
    static void ClearLeftovers(const std::filesystem::path& base);

    explicit DownloadFolder(const std::filesystem::path& base);
    ~DownloadFolder();
    DownloadFolder(const DownloadFolder&) = delete;
    DownloadFolder& operator=(const DownloadFolder&) = delete;

    // Empty when the folder could not be made.
    const std::filesystem::path& Path() const { return path_; }
    // A new empty file in the folder that only the user may read (the engine's save keeps
    // a file's permissions); empty when it cannot be made.
    std::filesystem::path PrivateFile(const char* name) const;

private:
    std::filesystem::path path_;
};
