#include "client/DriveShow.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The journal's last line: a journal without it was never put in place whole.
constexpr const char* kJournalEnd = ".";

}  // namespace

bool DriveShow::FlushToDisk(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Some file systems refuse to flush a folder (EINVAL): there the files' own flushes are all.
    const bool flushed = ::fsync(fd) == 0 || (errno == EINVAL && fs::is_directory(path));
    return ::close(fd) == 0 && flushed;
}

bool DriveShow::Recover(Leftover& found)
{
    found = Leftover::None;
    std::error_code error;
    const fs::path journal = root_ / kJournal;
    const fs::path staging = root_ / kStagingFolder;
    const fs::path unwritten = root_ / (std::string(kJournal) + ".TMP");
    if (fs::exists(journal, error)) {
        found = Leftover::Finished;
        if (!Replay())
            return false;
    } else if (fs::exists(staging, error) || fs::exists(unwritten, error)) {
        found = Leftover::Cleared;
    }
    fs::remove_all(staging, error);
    if (error)
        return false;
    fs::remove(unwritten, error);
    fs::remove(journal, error);
    return !error;
}

bool DriveShow::Prepare()
{
    names_.clear();
    const fs::path staging = root_ / kStagingFolder;
    std::error_code error;
    fs::remove_all(staging, error);
    return !error && fs::create_directory(staging, error) && !error;
}

std::string DriveShow::Stage(const std::string& name)
{
    names_.push_back(name);
    return (root_ / kStagingFolder / name).string();
}

bool DriveShow::Commit()
{
    const fs::path staging = root_ / kStagingFolder;
    const fs::path journal = root_ / kJournal;
    const fs::path unwritten = root_ / (std::string(kJournal) + ".TMP");
    std::error_code error;
    auto written = [&] {
        std::ofstream out(unwritten, std::ios::binary | std::ios::trunc);
        for (const std::string& name : names_) {
            const bool staged = fs::exists(staging / name, error);
            if (staged && !flush_(staging / name))
                return false;
            out << (staged ? '+' : '-') << name << '\n';
        }
        out << kJournalEnd << '\n';
        out.close();
        return out && flush_(staging) && flush_(unwritten);
    };
    if (!written()) {
        fs::remove(unwritten, error);
        return false;
    }
    fs::rename(unwritten, journal, error);
    if (error)
        return false;
    if (!flush_(root_)) {
        // Not known to be on the disk: taken back, the old show stays.
        fs::remove(journal, error);
        return false;
    }
    // From here on the new show has won.
    if (!Replay())
        return false;
    fs::remove_all(staging, error);
    fs::remove(journal, error);
    names_.clear();
    return true;
}

bool DriveShow::Committed() const
{
    std::error_code error;
    return fs::exists(root_ / kJournal, error);
}

void DriveShow::Discard()
{
    std::error_code error;
    fs::remove_all(root_ / kStagingFolder, error);
    names_.clear();
}

bool DriveShow::Replay()
{
    std::ifstream in(root_ / kJournal, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    if (lines.empty() || lines.back() != kJournalEnd)
        return true;  // never whole: nothing was moved, the staging folder just goes
    lines.pop_back();
    const fs::path staging = root_ / kStagingFolder;
    std::error_code error;
    for (const std::string& line : lines) {
        if (line.size() < 2)
            continue;
        const std::string name = line.substr(1);
        if (line[0] == '+') {
            if (!fs::exists(staging / name, error))
                continue;  // moved before
            fs::rename(staging / name, root_ / name, error);
            if (error)
                return false;
        } else if (line[0] == '-') {
            fs::remove(root_ / name, error);
        }
    }
    // The journal goes only once the moves are on the disk.
    return flush_(root_);
}
