#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "TempFolder.h"

inline std::string ReadWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Formats a new image file with a FAT file system of 12, 16 or 32 bits, as a card would
// hold it (mkfs.fat of dosfstools); false when that cannot be done.
// `kib` 0 gives a size that suits the kind.
inline bool MakeFatImage(const std::filesystem::path& file, int bits, int kib = 0) {
    std::string tool;
    for (const char* candidate : {"/usr/sbin/mkfs.fat", "/sbin/mkfs.fat", "/usr/bin/mkfs.fat"})
        if (std::filesystem::exists(candidate)) {
            tool = candidate;
            break;
        }
    if (tool.empty()) return false;
    if (kib == 0) kib = bits == 12 ? 1024 : bits == 16 ? 16384 : 40960;
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::remove(file);
    const std::string command = tool + " -C -F " + std::to_string(bits) + " '" + file.string() + "' " +
                                std::to_string(kib) + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The regular files directly in a folder (a drive's show; staging folders left out): name to
// content.
inline std::map<std::string, std::string> DriveFiles(const std::filesystem::path& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(root))
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = ReadWhole(entry.path());
    return files;
}
