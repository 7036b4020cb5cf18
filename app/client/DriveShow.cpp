/*
 * Replaces the show files on a drive by way of a staging folder and a journal, so that an
 * interrupted download can be cleared or finished later. Add and Remove queue the changes; Commit
 * measures the source files, stages copies, puts the journal in place and then moves the files
 * into the root. The journal's rename is the turning point: moves start after it, and Recover
 * replays a whole journal but clears a partial one. The steps share the root's descriptor and the
 * notes on removal, blocking names and progress, from which the final outcome is told.
 */
#include "client/DriveShow.h"

#include <QCryptographicHash>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <set>

namespace fs = std::filesystem;

namespace {

// The journal's last line: a journal without it was never put in place whole.
constexpr const char* kJournalEnd = ".";
constexpr const char* kSceneNames = "SNAME.csv";

// The journal is written under this name and renamed when it is complete, so a half-written one
// does not bear the real name.
std::string UnwrittenJournal() { return std::string(DriveShow::kJournal) + ".TMP"; }

// The path is relative to the drive's root, the form that Sync and Blocks take.
std::string Staged(const std::string& name) { return std::string(DriveShow::kStagingFolder) + "/" + name; }

// A file descriptor, closed with the object.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Close(); }
    // Two owners would close the same number twice, and the second close could hit a descriptor
    // opened in between.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    bool Open() const { return fd_ >= 0; }
    // False when the close reports an error: written data that did not land.
    bool Close()
    {
        // The member is reset before the close, so a second Close or the destructor does nothing
        // and a failed close is not repeated: on Linux the number is released even then and may
        // already belong to another file.
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// A link under this name makes the open fail, so work meant for the drive cannot land in a folder
// elsewhere. The failure value of -1 is what Fd takes as not open.
int OpenFolder(int dir, const char* name) { return ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }

// What a name in a folder is, a link not followed: not_found when it is not there, none
// when that cannot be told.
fs::file_type KindAt(int dir, const std::string& name)
{
    struct stat info {};
    if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? fs::file_type::not_found : fs::file_type::none;
    if (S_ISREG(info.st_mode))
        return fs::file_type::regular;
    if (S_ISDIR(info.st_mode))
        return fs::file_type::directory;
    if (S_ISLNK(info.st_mode))
        return fs::file_type::symlink;
    // A pipe, socket or device: it exists, so it must not pass for a missing name.
    return fs::file_type::unknown;
}

// Size and SHA-256 (hex) of an open file from where it stands; false when it cannot be read.
bool Measure(int fd, std::uint64_t& size, std::string& digest)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> buffer(1 << 16);
    // The size is counted from the bytes read, so it belongs to the same content as the digest
    // even if the file changes meanwhile.
    size = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        hash.addData(QByteArrayView(buffer.data(), got));
        size += static_cast<std::uint64_t>(got);
    }
    // Lower-case hex of 64 characters, the form IsDigest accepts when the journal is read again.
    digest = hash.result().toHex().toStdString();
    return true;
}

// A plain file of that size and digest at `name` in the folder; a file of another size is
// not read.
bool MatchesAt(int dir, const std::string& name, std::uint64_t size, const std::string& digest)
{
    // Without O_NONBLOCK, opening a pipe under this name would wait for a writer. The kind and
    // size are then asked of the open descriptor, so they belong to the very file that is read.
    Fd file(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file.Open() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) != size)
        return false;
    std::uint64_t actual = 0;
    std::string sum;
    // The size is compared again because the file may have grown or shrunk between the look and
    // the reading.
    return Measure(file.Get(), actual, sum) && actual == size && sum == digest;
}

// One write may take less than it was given: if 40000 of 65536 bytes go out, the next round starts
// at offset 40000 with the remaining 25536.
bool WriteAll(int fd, const char* data, size_t size)
{
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Copies a file into the folder; false on any error, with errno in `error` and `created`
// telling whether the file was made.
bool CopyInto(const fs::path& from, int dir, const std::string& name, int& error, bool& created)
{
    error = 0;
    created = false;
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.Open()) {
        error = errno;
        return false;
    }
    // An older file of this name is emptied and written anew, but a link is refused and not
    // written through.
    Fd out(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!out.Open()) {
        error = errno;
        return false;
    }
    // Stage tells two kinds of full drive apart by this: an error before it means that no new file
    // could be made, one after it that the data found no room.
    created = true;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(in.Get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 || (got > 0 && !WriteAll(out.Get(), buffer.data(), static_cast<size_t>(got)))) {
            error = errno;
            return false;
        }
        if (got == 0)
            break;
    }
    // Closed here and not left to the destructor, because a file system may report a late write
    // error at the close, and the destructor would lose it.
    if (!out.Close()) {
        error = errno;
        return false;
    }
    return true;
}

// Flushes a file or a folder. A folder's own flush is what brings new, renamed and removed names
// to the disk; flushing a file covers its content.
bool FlushAt(int dir, const std::string& name)
{
    Fd file(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file.Open() || ::fstat(file.Get(), &info) != 0)
        return false;
    // Some file systems refuse to flush a folder (EINVAL): there the files' own flushes are all.
    const bool flushed = ::fsync(file.Get()) == 0 || (errno == EINVAL && S_ISDIR(info.st_mode));
    return file.Close() && flushed;
}

// A SHA-256 has 32 bytes, hence 64 digits. Capitals are refused, since digests are compared as
// text and Measure gives lower case.
bool IsDigest(const std::string& text)
{
    if (text.size() != 64)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// "+NAME SIZE DIGEST" or "-NAME"; false for anything else.
bool ParseLine(const std::string& row, DriveShow::Line& line)
{
    if (row.size() < 2 || (row[0] != '+' && row[0] != '-'))
        return false;
    line.add = row[0] == '+';
    if (!line.add) {
        line.name = row.substr(1);
        return true;
    }
    // For "+SC0.DAT 1200 " and a digest, the spaces stand at 8 and 13: the name is the 7
    // characters from 1, the size the 4 from 9, and the digest runs from 14 to the end.
    const size_t first = row.find(' '), second = first == std::string::npos ? first : row.find(' ', first + 1);
    if (second == std::string::npos)
        return false;
    line.name = row.substr(1, first - 1);
    const char* begin = row.data() + first + 1;
    const char* end = row.data() + second;
    // The conversion takes no sign or leading space and reports a number too large for 64 bits.
    // Ending exactly at the second space rules out a size such as "12x".
    const auto [at, error] = std::from_chars(begin, end, line.size);
    line.digest = row.substr(second + 1);
    return error == std::errc() && at == end && begin != end;
}

}  // namespace

// The root's device and inode are noted here as the identity that Here compares with later. If the
// folder cannot be opened or looked at, the descriptor stays -1, and Recover and Commit end before
// touching the drive.
DriveShow::DriveShow(fs::path root, Flush flush) : root_(std::move(root)), flush_(std::move(flush))
{
    rootFd_ = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info {};
    if (rootFd_ >= 0 && ::fstat(rootFd_, &info) == 0) {
        device_ = info.st_dev;
        inode_ = info.st_ino;
    } else if (rootFd_ >= 0) {
        ::close(rootFd_);
        rootFd_ = -1;
    }
}

DriveShow::~DriveShow()
{
    if (rootFd_ >= 0)
        ::close(rootFd_);
}

// The path is taken as given, not relative to a drive's descriptor.
bool DriveShow::FlushToDisk(const fs::path& path) { return FlushAt(AT_FDCWD, path.string()); }

// The closed list of names a download may write or delete. None of them holds a slash, so a
// journal line that passes cannot lead out of the folder it is applied to. Case counts.
bool DriveShow::IsShowFile(const std::string& name)
{
    for (const char* fixed : {"SC0.DAT", "CRON.BIN", "CRONPB.BIN", "TRIGNODE.BIN", "SLINK.BIN", kSceneNames})
        if (name == fixed)
            return true;
    // SCENEn.BIN with n of one to three digits.
    const std::string head = "SCENE", tail = ".BIN";
    // Head and tail make 9 characters, so 10 to 12 are accepted: "SCENE7.BIN" passes, "SCENE.BIN"
    // is too short and "SCENE1234.BIN" too long.
    if (name.size() <= head.size() + tail.size() || name.size() > head.size() + tail.size() + 3 ||
        name.compare(0, head.size(), head) != 0 || name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    for (size_t i = head.size(); i < name.size() - tail.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

// The rules a journal has to meet before files are moved or deleted on its word: show file names,
// each once, a well-formed digest for an added file, and deletion for three names alone. Commit
// applies the same test before it writes, so it does not leave a journal that Recover would refuse
// on these grounds.
bool DriveShow::IsDownloadJournal(const std::vector<Line>& lines)
{
    std::set<std::string> names;
    bool sceneNames = false;
    for (const Line& line : lines) {
        if (!IsShowFile(line.name) || !names.insert(line.name).second)
            return false;
        if (line.add) {
            if (!IsDigest(line.digest))
                return false;
            sceneNames = sceneNames || line.name == kSceneNames;
        } else if (line.name != "CRONPB.BIN" && line.name != "CRON.BIN" && line.name != "TRIGNODE.BIN") {
            return false;
        }
    }
    // The list of scene names must be among the added files, so an empty journal or one of
    // deletions alone does not pass.
    return sceneNames;
}

// A look by path that changes nothing. Links count as they are, even dangling ones; a name that
// cannot be looked at does not count.
bool DriveShow::HasLeftovers(const fs::path& root)
{
    std::error_code error;
    for (const fs::path& name : {fs::path(kJournal), fs::path(kStagingFolder), fs::path(UnwrittenJournal())})
        if (fs::symlink_status(root / name, error).type() != fs::file_type::not_found && !error)
            return true;
    return false;
}

// Turns what Recover found into a text key and its values. Two cases take their value from the
// object, so ask the same object that did the recovery.
TaskText DriveShow::Describe(Leftover leftover) const
{
    switch (leftover) {
    case Leftover::None:
        return {};
    case Leftover::Cleared:
        return {"ID_DRIVE_CLEARED", {}};
    case Leftover::Finished:
        return {"ID_DRIVE_FINISHED", {}};
    case Leftover::Untrusted:
        return {"ID_DRIVE_UNTRUSTED", {}};
    case Leftover::StagedOther:
        return {"ID_DRIVE_STAGED_OTHER", {other_}};
    case Leftover::Damaged:
        return {"ID_DRIVE_DAMAGED", {}};
    case Leftover::Mixed:
        return {"ID_DRIVE_MIXED", {}};
    case Leftover::Blocked:
        // Two situations share this outcome: a show file's name held by something that is no plain
        // file, and a folder in the way of a download's own files.
        return {IsShowFile(blocked_) ? "ID_DRIVE_BLOCKED_SHOW_FILE" : "ID_DRIVE_BLOCKED", {blocked_}};
    case Leftover::Removed:
        return {"ID_DRIVE_REMOVED_LOOK", {}};
    case Leftover::Failed:
        return {"ID_DRIVE_FAILED", {}};
    }
    return {};
}

// Only queues the entry; the drive is touched in Commit, which takes the entries in this order. An
// optional file may be absent from the source.
void DriveShow::Add(const std::string& name, bool optional) { entries_.push_back({name, optional, false}); }

void DriveShow::Remove(const std::string& name) { entries_.push_back({name, false, true}); }

bool DriveShow::Here()
{
    if (rootFd_ < 0 || removed_)
        return false;
    struct stat info {};
    // The open descriptor keeps pointing at the first file system even when the path leads
    // elsewhere, so the path is looked up anew. A different device or inode means another drive or
    // an empty mount point. The note stays set: a drive that comes back is not written to by this
    // object.
    if (::stat(root_.c_str(), &info) != 0 || info.st_dev != device_ || info.st_ino != inode_)
        removed_ = true;
    return !removed_;
}

bool DriveShow::Sync(const std::string& relative)
{
    if (!Here())
        return false;
    // A given flush function works by path and could reach whatever is mounted there by now, so
    // its success counts only when the same drive is found both before and after.
    const bool flushed = flush_ ? flush_(relative == "." ? root_ : root_ / relative) : FlushAt(rootFd_, relative);
    return Here() && flushed;
}

// A folder stops the work because a plain unlink cannot remove it and it may hold somebody's
// files. The name is kept for the report.
bool DriveShow::Blocks(const std::string& relative)
{
    if (KindAt(rootFd_, relative) != fs::file_type::directory)
        return false;
    blocked_ = relative;
    return true;
}

bool DriveShow::BlocksShowFile(const std::string& name)
{
    const fs::file_type kind = KindAt(rootFd_, name);
    // A rename would silently replace a link or a pipe and would fail on a folder, so all of these
    // are reported before a file is moved. A name whose kind cannot be told is not called blocked.
    if (kind == fs::file_type::regular || kind == fs::file_type::not_found || kind == fs::file_type::none)
        return false;
    blocked_ = name;
    return true;
}

DriveShow::Journal DriveShow::ReadJournal(std::vector<Line>& lines)
{
    lines.clear();
    Fd file(::openat(rootFd_, kJournal, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // Only a missing name means that there is no journal; a link, refused by the open, counts as
    // untrusted.
    if (!file.Open())
        return errno == ENOENT ? Journal::Absent : Journal::Untrusted;
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > kJournalLimit)
        return Journal::Untrusted;
    // Read to the limit and a byte more: a journal that grew past it is not read further.
    std::string text(kJournalLimit + 1, '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(file.Get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Journal::Untrusted;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got > kJournalLimit)
        return Journal::Untrusted;
    text.resize(got);
    std::vector<std::string> rows;
    for (size_t start = 0; start < text.size();) {
        // A last row without a newline is taken too, and a newline at the end adds no empty row:
        // "-CRON.BIN" and "." on two lines give two rows either way.
        const size_t end = text.find('\n', start);
        rows.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    if (rows.empty() || rows.back() != kJournalEnd)
        return Journal::Unwhole;
    // The end mark has to go before parsing, since ParseLine refuses a row of one character.
    rows.pop_back();
    for (const std::string& row : rows) {
        Line line;
        if (!ParseLine(row, line))
            return Journal::Untrusted;
        lines.push_back(line);
    }
    return IsDownloadJournal(lines) ? Journal::Whole : Journal::Untrusted;
}

// Settles what an earlier download left on the drive and tells what was found. A whole journal is
// replayed, the rest is cleared. When a step fails part way, the answer is the reason for that
// failure, not the state first found.
DriveShow::Leftover DriveShow::Recover()
{
    if (rootFd_ < 0)
        return Leftover::Failed;
    // What a step that did not go through means.
    auto failed = [this] {
        // Removal is asked first, because a missing drive makes the other steps fail as well.
        return removed_ ? Leftover::Removed : !blocked_.empty() ? Leftover::Blocked : Leftover::Failed;
    };
    auto cleared = [&](Leftover found) { return Clear() ? found : failed(); };
    if (!Here())
        return Leftover::Removed;
    if (Blocks(kJournal) || Blocks(UnwrittenJournal()))
        return Leftover::Blocked;
    std::vector<Line> lines;
    switch (ReadJournal(lines)) {
    case Journal::Absent:
        // Commit moves nothing before the journal has its name, so staged files without one can go
        // without harm to the show in the root.
        if (KindAt(rootFd_, kStagingFolder) == fs::file_type::not_found &&
            KindAt(rootFd_, UnwrittenJournal()) == fs::file_type::not_found)
            return Leftover::None;
        return cleared(Leftover::Cleared);
    case Journal::Unwhole:
        return cleared(Leftover::Cleared);  // never whole: nothing was moved
    case Journal::Untrusted:
        return cleared(Leftover::Untrusted);
    case Journal::Whole:
        break;
    }
    // Staged files are followed only from a folder of the drive itself.
    const fs::file_type staging = KindAt(rootFd_, kStagingFolder);
    if (staging != fs::file_type::directory && staging != fs::file_type::not_found)
        return cleared(Leftover::Untrusted);
    const Leftover replayed = Replay(lines);
    // Nothing is cleared here: the journal and the files still staged remain, and the next look
    // can carry on from them.
    if (replayed == Leftover::Failed)
        return failed();
    return cleared(replayed);
}

DriveShow::Leftover DriveShow::Replay(const std::vector<Line>& lines)
{
    Fd staging(OpenFolder(rootFd_, kStagingFolder));
    // Every file is checked before the first move: a file that never reached the disk whole
    // makes no show.
    bool whole = true;
    bool moved = false;
    std::vector<const Line*> pending;
    // Take a journal that adds SNAME.csv and SCENE1.BIN, interrupted after the first move.
    // SNAME.csv is missing from staging, so the root's copy is checked and matches; SCENE1.BIN is
    // staged and matches, so it alone is pending, and one move completes the show.
    for (const Line& line : lines) {
        if (!line.add)
            continue;
        const fs::file_type kind = staging.Open() ? KindAt(staging.Get(), line.name) : fs::file_type::not_found;
        if (kind == fs::file_type::regular) {
            if (MatchesAt(staging.Get(), line.name, line.size, line.digest))
                pending.push_back(&line);
            else
                whole = false;
        } else if (kind == fs::file_type::not_found) {
            moved = true;  // moved before, or lost: the drive's file must be the new one
            whole = whole && MatchesAt(rootFd_, line.name, line.size, line.digest);
        } else {
            // If it is a folder, ClearStaging stops at it, and Recover then answers Blocked in
            // place of this.
            other_ = Staged(line.name);
            return Leftover::StagedOther;
        }
    }
    // With every added file still in staging, nothing was moved and the root holds the previous
    // show; a missing one means that moves may have begun.
    if (!whole)
        return moved ? Leftover::Mixed : Leftover::Damaged;
    // Asked for all names before the first move, so that a name in the way does not stop the
    // replay halfway.
    for (const Line& line : lines)
        if (BlocksShowFile(line.name))
            return Leftover::Failed;
    for (const Line* line : pending)
        if (!Move(line->name))
            return Leftover::Failed;
    // Deletions follow the moves. A file already gone is no error, since an interrupted run may
    // have deleted it.
    for (const Line& line : lines)
        if (!line.add && (!Here() || (::unlinkat(rootFd_, line.name.c_str(), 0) != 0 && errno != ENOENT)))
            return Leftover::Failed;
    return Sync(".") ? Leftover::Finished : Leftover::Failed;
}

// Puts one staged file in the root. A rename within one file system swaps the name over in one
// step, so the old file stays under it until the new one takes its place.
bool DriveShow::Move(const std::string& name)
{
    Fd staging(OpenFolder(rootFd_, kStagingFolder));
    if (!Here() || !staging.Open() || ::renameat(staging.Get(), name.c_str(), rootFd_, name.c_str()) != 0)
        return false;
    // Counted before the flushes: if the drive goes during them, Commit must report a removal
    // among the moves.
    ++moved_;
    // The staged name's removal reaches the disk before the file's new entry does.
    return Sync(kStagingFolder) && Sync(name);
}

bool DriveShow::ClearStaging()
{
    const fs::file_type kind = KindAt(rootFd_, kStagingFolder);
    if (kind == fs::file_type::not_found)
        return true;
    if (kind == fs::file_type::none || !Here())
        return false;
    if (kind != fs::file_type::directory)  // a link or a file: the name alone goes
        return ::unlinkat(rootFd_, kStagingFolder, 0) == 0;
    // The listing takes over the descriptor, so closedir closes it and no Fd may hold it. If the
    // folder did not open, fdopendir gets -1 and gives null.
    DIR* listing = ::fdopendir(OpenFolder(rootFd_, kStagingFolder));
    if (listing == nullptr)
        return false;
    bool cleared = true;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // A download makes no folder there: one that is there is somebody's, and stays.
        if (Blocks(Staged(name)) || !Here() || ::unlinkat(::dirfd(listing), name.c_str(), 0) != 0) {
            cleared = false;
            break;
        }
    }
    ::closedir(listing);
    // This removes an empty folder only, so a file the listing did not show makes the clearing
    // fail.
    return cleared && ::unlinkat(rootFd_, kStagingFolder, AT_REMOVEDIR) == 0;
}

bool DriveShow::Clear()
{
    if (Blocks(kJournal) || Blocks(UnwrittenJournal()) || !ClearStaging())
        return false;
    // The journal goes last, after the staged files and the unwritten one; a name that is already
    // missing counts as cleared.
    for (const std::string& name : {UnwrittenJournal(), std::string(kJournal)})
        if (!Here() || (::unlinkat(rootFd_, name.c_str(), 0) != 0 && errno != ENOENT))
            return false;
    return Sync(".");
}

// Fills a fresh staging folder with copies of the added files. Each copy is flushed and then the
// folder, because the journal written next vouches for files that have to be on the disk by then.
// On a full drive the outcome is set for Commit to read.
bool DriveShow::Stage(const fs::path& source, const std::vector<Line>& lines, Result& result)
{
    if (!ClearStaging() || !Here())
        return false;
    if (::mkdirat(rootFd_, kStagingFolder, 0755) != 0) {
        // A folder needs little more than an entry, so a full drive at this point is reported as
        // lack of entries, not of space.
        if (errno == ENOSPC || errno == EDQUOT)
            result.outcome = Outcome::NoEntries;
        return false;
    }
    Fd staging(OpenFolder(rootFd_, kStagingFolder));
    if (!staging.Open())
        return false;
    for (const Line& line : lines) {
        if (!line.add)
            continue;
        int error = 0;
        bool created = false;
        if (!Here() || !CopyInto(source / line.name, staging.Get(), line.name, error, created)) {
            if (error == ENOSPC || error == EDQUOT)
                result.outcome = created ? Outcome::NoRoom : Outcome::NoEntries;
            return false;
        }
        if (!Sync(Staged(line.name)))
            return false;
    }
    return Sync(kStagingFolder);
}

// Writes one row per file in the form ParseLine reads, then the end mark. The content is flushed
// before the rename, so the real name does not appear ahead of the text it stands for.
bool DriveShow::WriteJournal(const std::vector<Line>& lines)
{
    std::string text;
    for (const Line& line : lines) {
        if (line.add)
            text += '+' + line.name + ' ' + std::to_string(line.size) + ' ' + line.digest + '\n';
        else
            text += '-' + line.name + '\n';
    }
    text += std::string(kJournalEnd) + '\n';
    const std::string unwritten = UnwrittenJournal();
    if (!Here())
        return false;
    Fd out(::openat(rootFd_, unwritten.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!out.Open() || !WriteAll(out.Get(), text.data(), text.size()) || !out.Close() || !Sync(unwritten))
        return false;
    if (!Here() || ::renameat(rootFd_, unwritten.c_str(), rootFd_, kJournal) != 0)
        return false;
    // Set as soon as the name is in place, before the flushes, so that a drive removed during them
    // is reported as holding a journal.
    journaled_ = true;
    // The unwritten name's removal reaches the disk before the journal's entry does.
    return Sync(".") && Sync(kJournal);
}

// Runs the whole download: checks that change nothing on the drive, then staging, the journal, the
// moves and the deletions. Until the journal is written a failure clears what was staged; once the
// moves begin, a failure leaves everything for Recover to finish. The stop request is asked once,
// just before the journal.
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
        // An optional file absent from the source becomes a deletion, so the previous show's copy
        // does not survive beside the new files. IsDownloadJournal allows that for three names, so
        // being optional is of use for those alone.
        line.add = !entry.removed && fs::symlink_status(source / entry.name, error).type() == fs::file_type::regular;
        if (!entry.removed && !line.add && !entry.optional) {
            result.missing = entry.name;
            return result;
        }
        lines.push_back(line);
    }
    // How a step that did not go through ends the commit.
    auto ended = [&](Outcome otherwise) {
        // The drive's removal outranks the other reasons, and how far the work had come decides
        // what the drive now holds: some files moved, a journal with staged files, or neither.
        if (removed_)
            result.outcome = moved_ > 0    ? Outcome::RemovedAmongMoves
                             : journaled_ ? Outcome::RemovedWithJournal
                                          : Outcome::Removed;
        else if (!blocked_.empty())
            result.outcome = Outcome::Blocked;
        else
            result.outcome = otherwise;
        result.blocked = blocked_;
        return result;
    };
    if (rootFd_ < 0)
        return result;
    if (!Here() || Blocks(kJournal) || Blocks(UnwrittenJournal()))
        return ended(Outcome::Kept);
    for (const Line& line : lines)
        if (BlocksShowFile(line.name))
            return ended(Outcome::Kept);

    // Room for the new show beside the old one: its files rounded up to the drive's
    // allocation unit, and a unit each for the staging folder and the journal; and as many
    // files more, where the file system counts them.
    struct statvfs drive {};
    if (::fstatvfs(rootFd_, &drive) != 0)
        return result;
    const std::uint64_t unit = drive.f_bsize != 0 ? drive.f_bsize : drive.f_frsize;
    // With a unit of 4096, the two extra units make 8192 bytes; one file of 5000 bytes is rounded
    // up to 8192, so 16384 bytes and 3 files are asked for. An empty file adds no bytes but still
    // counts as a file.
    std::uint64_t needed = 2 * unit, files = 2;
    for (Line& line : lines)
        if (line.add) {
            line.size = fs::file_size(source / line.name, error);
            if (error)
                return result;
            needed += unit == 0 ? line.size : (line.size + unit - 1) / unit * unit;
            ++files;
        }
    result.free = static_cast<std::uint64_t>(drive.f_bavail) * drive.f_frsize;
    result.needed = needed;
    if (needed > result.free) {
        result.outcome = Outcome::NoRoom;
        return result;
    }
    // In this outcome needed and free hold numbers of files, not bytes; counted tells whether the
    // file system keeps such a number at all.
    auto noEntries = [&] {
        result.outcome = Outcome::NoEntries;
        result.needed = files;
        result.free = drive.f_favail;
        result.counted = drive.f_files != 0;
        return result;
    };
    // A total of zero means that the file system does not count its files, so its free number says
    // nothing and a shortage shows only in Stage.
    if (drive.f_files != 0 && drive.f_favail < files)
        return noEntries();
    for (Line& line : lines) {
        if (!line.add)
            continue;
        Fd file(::open((source / line.name).c_str(), O_RDONLY | O_CLOEXEC));
        // The size is taken again along with the digest, so the journal's two values come from one
        // reading of the source.
        if (!file.Open() || !Measure(file.Get(), line.size, line.digest))
            return result;
    }
    if (!IsDownloadJournal(lines))
        return result;

    // Clears first and judges afterwards, because the clearing itself may find the drive gone or a
    // folder in the way, and the result has to tell that.
    auto keep = [&](Outcome outcome) {
        if (!removed_)
            Clear();
        return ended(outcome);
    };
    if (!Stage(source, lines, result)) {
        if (result.outcome == Outcome::NoEntries && !removed_) {
            // The staged files go before the new count, so that the free number is not lowered by
            // this attempt's own files.
            Clear();
            if (::fstatvfs(rootFd_, &drive) != 0)
                drive = {};
            return noEntries();
        }
        return keep(result.outcome == Outcome::NoRoom ? Outcome::NoRoom : Outcome::Kept);
    }
    // The last point at which a stop is honoured: the previous show is still untouched in the
    // root, and clearing the staging folder is enough to keep it.
    if ((stopped && stopped()) || !WriteJournal(lines))
        return keep(Outcome::Kept);

    // From here on the new show has won.
    for (const Line& line : lines)
        if (line.add && !Move(line.name))
            return ended(Outcome::Mixed);
    // Old files go after the new ones are in place, and one that was not there is no error.
    for (const Line& line : lines)
        if (!line.add && (!Here() || (::unlinkat(rootFd_, line.name.c_str(), 0) != 0 && errno != ENOENT)))
            return ended(Outcome::Mixed);
    if (!Sync("."))
        return ended(Outcome::Mixed);
    // Every file of the new show is on the disk: the journal and the staging folder go (a
    // journal that stays is followed again by the next look, its files all matching).
    Clear();
    result.outcome = Outcome::Done;
    // The queue is emptied on success alone; after other outcomes the entries remain.
    entries_.clear();
    return result;
}
