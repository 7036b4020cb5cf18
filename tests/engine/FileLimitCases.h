#pragma once

// The engine commands that read a file a request names, and the files none of them may take
// whole: a sparse 1 TB file, one a byte past the largest file of the command's format, and
// one that grows while it is read. Shared by the tests that send them through the HTTP API
// and through the test host.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "ShowImageTestUtil.h"
#include "core/manager/DmxMng.h"
#include "output/controller/VantoDevice.h"
#include "output/light/HidLightDevice.h"
#include "output/links/DeviceFrame.h"
#include "output/showimage/ShowFileReader.h"

namespace file_limits {

// What a command takes when the file stays as it is.
enum class Content { kBytes, kImage, kProject };

struct FileCommand {
    const char* command;
    // The request's members: "@" stands for the file read, "#" for the folder (with its
    // closing "/", or empty for a path relative to the folder).
    std::string members;
    uint64_t largest;  // the largest file it reads
    int refused;       // its code for a file it does not read
    Content content;

    // The request for the file at `file` in `folder`.
    std::string Request(const std::string& folder, const std::string& file) const {
        std::string out;
        for (const char c : members) {
            if (c == '@') out += folder + file;
            else if (c == '#') out += folder;
            else out += c;
        }
        return "{" + out + "}";
    }
};

inline std::vector<FileCommand> FileCommands() {
    const uint64_t project = DmxMng::LargestProjectFile();
    return {
        {"PlayHexFile", R"("path":"@")", ShowFileReader::kLargestImage, 1, Content::kImage},
        {"HexFile2TickFile", R"("path":"@")", ShowFileReader::kLargestImage, 1, Content::kImage},
        {"DmxQControllerDownload", R"("universe_id":2,"path":"@")", DeviceFrame::kMaxTransferBytes, 1,
         Content::kBytes},
        {"DmxQControllerUpdateFirmware", R"("path":"@")", VantoDevice::kMaxFirmwareBytes, 1, Content::kBytes},
        {"DmxQControllerDownloadProjectFile", R"("proj_path":"@")",
         std::min<uint64_t>(DeviceFrame::kMaxTransferBytes, project), 1, Content::kBytes},
        {"DmxQControllerDownloadProjectFile", R"("proj_path":"@","path":"#SC0.DAT")", project, 1, Content::kBytes},
        {"DmxLightDownload", R"("path":"@")", HidLightDevice::kMaxTransferBytes, 1, Content::kBytes},
        {"LoadFromFile", R"("path":"@")", project, zu::kBadDocument, Content::kProject},
    };
}

enum class Hostile { kTerabyte, kPastLargest, kGrowing };

struct HostileFile {
    const char* name;
    Hostile kind;
};

inline const HostileFile kHostileFiles[] = {
    {"a sparse 1 TB file", Hostile::kTerabyte},
    {"a file a byte past the largest", Hostile::kPastLargest},
    {"a file that grows while read", Hostile::kGrowing},
};

// A file the command would take: a show image of one section, a project or plain bytes.
inline std::string ValidContent(Content content) {
    switch (content) {
        case Content::kImage: {
            const std::vector<uint8_t> image = ImageOf({Section("")});
            return std::string(image.begin(), image.end());
        }
        case Content::kProject: return R"({"doctype":"zudmxproj","versioncode":1})";
        case Content::kBytes: break;
    }
    return std::string(3000, 'x');
}

// Makes the file of one case at path: sparse ones take no room. False when the file system
// cannot hold a file of that size.
inline bool MakeHostile(const std::string& path, const FileCommand& c, Hostile kind) {
    ::unlink(path.c_str());
    if (kind == Hostile::kGrowing) {
        std::ofstream(path, std::ios::binary) << ValidContent(c.content);
        return true;
    }
    const uint64_t size = kind == Hostile::kTerabyte ? uint64_t{1} << 40 : c.largest + 1;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool made = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    if (fd >= 0) ::close(fd);
    return made;
}

// Grows the file at path by 1 MiB, a hole that takes no room.
inline void GrowFile(const char* path) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0) (void)!::ftruncate(fd, info.st_size + (1 << 20));
    if (fd >= 0) ::close(fd);
}

// The peak resident memory of a process in kB, counted again from now on.
inline void ResetPeak(const std::string& pid = "self") {
    std::ofstream("/proc/" + pid + "/clear_refs") << "5";
}
inline long PeakKb(const std::string& pid = "self") {
    std::ifstream in("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 6, "VmHWM:") == 0) return std::stol(line.substr(6));
    return -1;
}
// What a command that reads no file whole may add to the peak: a piece of a file and the
// engine's own work, less than the smallest largest file (a firmware image). Under a
// sanitizer its shadow memory counts too: a looser bound, still far below a file read whole.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kPeakSlackKb = 24 * 1024;
#else
constexpr long kPeakSlackKb = 4 * 1024;
#endif

}  // namespace file_limits
