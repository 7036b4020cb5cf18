#include "client/DriveShow.h"

#include <QCryptographicHash>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The journal's last line: a journal without it was never put in place whole.
constexpr const char* kJournalEnd = ".";

std::string UnwrittenJournal() { return std::string(DriveShow::kJournal) + ".TMP"; }

// A regular file itself, not a link to one.
bool IsPlainFile(const fs::path& path)
{
    std::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_type::regular;
}

// Size and SHA-256 (hex) of a file; false when it cannot be read.
bool Measure(const fs::path& path, std::uint64_t& size, std::string& digest)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> buffer(1 << 16);
    size = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = in.gcount();
        hash.addData(QByteArrayView(buffer.data(), got));
        size += static_cast<std::uint64_t>(got);
    }
    if (in.bad())
        return false;
    digest = hash.result().toHex().toStdString();
    return true;
}

bool Matches(const fs::path& path, std::uint64_t size, const std::string& digest)
{
    std::uint64_t actual = 0;
    std::string sum;
    return IsPlainFile(path) && Measure(path, actual, sum) && actual == size && sum == digest;
}

// Copies a file; false on any error, with errno in `error`.
bool CopyFile(const fs::path& from, const fs::path& to, int& error)
{
    error = 0;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = errno;
        return false;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        error = errno;
        ::close(in);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t done = 0; done < got && ok;) {
            const ssize_t n = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            if (ok)
                done += n;
        }
        if (!ok)
            break;
    }
    if (!ok)
        error = errno;
    ::close(in);
    if (::close(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    return ok;
}

std::uint64_t RoundUp(std::uint64_t bytes, std::uint64_t unit) { return unit == 0 ? bytes : (bytes + unit - 1) / unit * unit; }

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

bool DriveShow::IsShowFile(const std::string& name)
{
    for (const char* fixed : {"SC0.DAT", "CRON.BIN", "CRONPB.BIN", "TRIGNODE.BIN", "SLINK.BIN", "SNAME.csv"})
        if (name == fixed)
            return true;
    // SCENEn.BIN with n of one to three digits.
    const std::string head = "SCENE", tail = ".BIN";
    if (name.size() <= head.size() + tail.size() || name.size() > head.size() + tail.size() + 3 ||
        name.compare(0, head.size(), head) != 0 || name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    for (size_t i = head.size(); i < name.size() - tail.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

bool DriveShow::HasLeftovers(const fs::path& root)
{
    std::error_code error;
    for (const fs::path& name : {fs::path(kJournal), fs::path(kStagingFolder), fs::path(UnwrittenJournal())})
        if (fs::symlink_status(root / name, error).type() != fs::file_type::not_found && !error)
            return true;
    return false;
}

std::string DriveShow::Describe(Leftover leftover)
{
    switch (leftover) {
    case Leftover::None:
        return {};
    case Leftover::Cleared:
        return "Cleared what an interrupted download had left: the drive keeps its previous show";
    case Leftover::Finished:
        return "Put in place the show an interrupted download had written";
    case Leftover::Untrusted:
        return "The drive held a download journal it does not trust: it was not followed, the files it names "
               "are untouched";
    case Leftover::Damaged:
        return "The files an interrupted download had written are damaged: they were cleared, the drive keeps "
               "its previous show";
    case Leftover::Mixed:
        return "The files an interrupted download had written are damaged: the drive holds parts of two shows, "
               "a new download to it writes a whole one";
    case Leftover::Failed:
        return "The drive cannot be written";
    }
    return {};
}

void DriveShow::Add(const std::string& name, bool optional) { entries_.push_back({name, optional, false}); }

void DriveShow::Remove(const std::string& name) { entries_.push_back({name, false, true}); }

bool DriveShow::ReadJournal(std::vector<Line>& lines, bool& trusted) const
{
    lines.clear();
    trusted = true;
    std::ifstream in(root_ / kJournal, std::ios::binary);
    std::vector<std::string> text;
    for (std::string line; std::getline(in, line);)
        text.push_back(line);
    if (text.empty() || text.back() != kJournalEnd)
        return false;
    text.pop_back();
    for (const std::string& row : text) {
        std::istringstream fields(row);
        std::string head, digest, rest;
        fields >> head;
        Line line;
        if (head.size() < 2 || (head[0] != '+' && head[0] != '-')) {
            trusted = false;
            continue;
        }
        line.add = head[0] == '+';
        line.name = head.substr(1);
        if (line.add && !(fields >> line.size >> digest))
            trusted = false;
        line.digest = digest;
        if (fields >> rest || !IsShowFile(line.name) || (line.add && digest.size() != 64))
            trusted = false;
        lines.push_back(line);
    }
    return true;
}

DriveShow::Leftover DriveShow::Recover()
{
    std::error_code error;
    const bool journal = fs::symlink_status(root_ / kJournal, error).type() != fs::file_type::not_found;
    if (!journal)
        return !HasLeftovers(root_) ? Leftover::None : (Clear() ? Leftover::Cleared : Leftover::Failed);
    std::vector<Line> lines;
    bool trusted = true;
    if (!ReadJournal(lines, trusted))
        return Clear() ? Leftover::Cleared : Leftover::Failed;  // never whole: nothing was moved
    // Staged files are followed only from a folder of the drive itself.
    if (!trusted || fs::symlink_status(root_ / kStagingFolder, error).type() == fs::file_type::symlink)
        return Clear() ? Leftover::Untrusted : Leftover::Failed;
    const Leftover replayed = Replay(lines);
    if (replayed == Leftover::Failed)
        return replayed;
    return Clear() ? replayed : Leftover::Failed;
}

DriveShow::Leftover DriveShow::Replay(const std::vector<Line>& lines)
{
    const fs::path staging = root_ / kStagingFolder;
    // Every file is checked before the first move: a file that never reached the disk whole
    // makes no show.
    bool whole = true;
    bool moved = false;
    std::vector<const Line*> pending;
    for (const Line& line : lines) {
        if (!line.add)
            continue;
        if (IsPlainFile(staging / line.name)) {
            if (Matches(staging / line.name, line.size, line.digest))
                pending.push_back(&line);
            else
                whole = false;
        } else {
            moved = true;  // moved before, or lost: the drive's file must be the new one
            whole = whole && Matches(root_ / line.name, line.size, line.digest);
        }
    }
    if (!whole)
        return moved ? Leftover::Mixed : Leftover::Damaged;
    std::error_code error;
    for (const Line* line : pending) {
        fs::rename(staging / line->name, root_ / line->name, error);
        if (error || !flush_(root_ / line->name))
            return Leftover::Failed;
    }
    for (const Line& line : lines)
        if (!line.add) {
            fs::remove(root_ / line.name, error);
            if (error)
                return Leftover::Failed;
        }
    return flush_(root_) ? Leftover::Finished : Leftover::Failed;
}

// Removes the staging folder and the journal and flushes the drive's folder.
bool DriveShow::Clear()
{
    std::error_code error;
    fs::remove_all(root_ / kStagingFolder, error);
    if (error)
        return false;
    fs::remove(root_ / UnwrittenJournal(), error);
    if (error)
        return false;
    fs::remove(root_ / kJournal, error);
    return !error && flush_(root_);
}

bool DriveShow::Stage(const fs::path& source, const std::vector<Line>& lines, Result& result)
{
    const fs::path staging = root_ / kStagingFolder;
    std::error_code error;
    fs::remove_all(staging, error);
    if (error || !fs::create_directory(staging, error) || error)
        return false;
    for (const Line& line : lines) {
        if (!line.add)
            continue;
        int copyError = 0;
        if (!CopyFile(source / line.name, staging / line.name, copyError)) {
            if (copyError == ENOSPC || copyError == EDQUOT)
                result.outcome = Outcome::NoRoom;
            return false;
        }
        if (!flush_(staging / line.name))
            return false;
    }
    return flush_(staging);
}

bool DriveShow::WriteJournal(const std::vector<Line>& lines)
{
    const fs::path unwritten = root_ / UnwrittenJournal();
    {
        std::ofstream out(unwritten, std::ios::binary | std::ios::trunc);
        for (const Line& line : lines) {
            if (line.add)
                out << '+' << line.name << ' ' << line.size << ' ' << line.digest << '\n';
            else
                out << '-' << line.name << '\n';
        }
        out << kJournalEnd << '\n';
        out.close();
        if (!out || !flush_(unwritten))
            return false;
    }
    std::error_code error;
    fs::rename(unwritten, root_ / kJournal, error);
    // The journal's entry reaches the disk with the journal's own flush at its new name.
    return !error && flush_(root_ / kJournal) && flush_(root_);
}

DriveShow::Result DriveShow::Commit(const fs::path& source, const std::function<bool()>& stopped)
{
    Result result;
    std::vector<Line> lines;
    std::error_code error;
    for (const Entry& entry : entries_) {
        if (!IsShowFile(entry.name))
            return result;
        Line line;
        line.name = entry.name;
        line.add = !entry.removed && IsPlainFile(source / entry.name);
        if (!entry.removed && !line.add && !entry.optional) {
            result.missing = entry.name;
            return result;
        }
        if (line.add) {
            line.size = fs::file_size(source / entry.name, error);
            if (error)
                return result;
        }
        lines.push_back(line);
    }

    // Room for the new show beside the old one: its files rounded up to the drive's
    // allocation unit, and a unit each for the staging folder and the journal.
    struct statvfs drive {};
    if (::statvfs(root_.c_str(), &drive) != 0)
        return result;
    const std::uint64_t unit = drive.f_bsize != 0 ? drive.f_bsize : drive.f_frsize;
    std::uint64_t needed = 2 * unit;
    for (const Line& line : lines)
        needed += line.add ? RoundUp(line.size, unit) : 0;
    result.free = static_cast<std::uint64_t>(drive.f_bavail) * drive.f_frsize;
    result.needed = needed;
    if (needed > result.free) {
        result.outcome = Outcome::NoRoom;
        return result;
    }
    for (Line& line : lines)
        if (line.add && !Measure(source / line.name, line.size, line.digest))
            return result;

    auto keep = [&](Outcome outcome) {
        Clear();
        result.outcome = outcome;
        return result;
    };
    if (!Stage(source, lines, result))
        return keep(result.outcome == Outcome::NoRoom ? Outcome::NoRoom : Outcome::Kept);
    if ((stopped && stopped()) || !WriteJournal(lines))
        return keep(Outcome::Kept);

    // From here on the new show has won.
    result.outcome = Outcome::Mixed;
    const fs::path staging = root_ / kStagingFolder;
    for (const Line& line : lines) {
        if (!line.add)
            continue;
        fs::rename(staging / line.name, root_ / line.name, error);
        if (error || !flush_(root_ / line.name))
            return result;
    }
    for (const Line& line : lines)
        if (!line.add) {
            fs::remove(root_ / line.name, error);
            if (error)
                return result;
        }
    if (!flush_(root_))
        return result;
    // Every file of the new show is on the disk: the journal and the staging folder go (a
    // journal that stays is followed again by the next look, its files all matching).
    Clear();
    result.outcome = Outcome::Done;
    entries_.clear();
    return result;
}
