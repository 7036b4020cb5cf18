#pragma once

#include "client/TaskText.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// The show files in the root of a drive, replaced as a whole. A download builds the new
// files in a folder of its own; the commit checks that the drive has room for them beside
// the old show, copies them into a staging folder on the drive and moves them into place
// only when every one of them is there.
//
// The moves follow a journal written in one rename once the staging folder is whole: a line
// "+NAME SIZE DIGEST" per file of the new show (staged) and "-NAME" per file it removes,
// then a line ".". A journal is followed only when it is what a download writes: plain
// show-file names (no folder part), each once, the scene names among the files it adds
// (every download writes them) and no removal but the played mark of the time triggers and
// the tables a download may leave empty; a journal larger than any download's is not read.
// Before the journal exists the drive holds the old show untouched, and what an interrupted
// download left is removed by the next look at the drive. Once it exists the new show has
// won: replaying it is safe at any point, and it is followed only when every file it names,
// staged or moved, has its size and digest. A name the journal lists that is taken by
// anything but a plain file (a folder, a link) would stop the moves half-way: it blocks the
// download before anything is staged, and a replay before its first move.
//
// The drive is opened once: every file is reached from that folder, so that nothing is
// written elsewhere when the drive goes away, and every step first checks that the drive's
// path still leads to it (a drive removed, or another one mounted there, stops the work).
//
// On FAT a renamed file's directory entry reaches the disk with the file's own metadata,
// and the entry a rename removes with the folder it was in. Every folder is flushed right
// after a rename out of it, before the file: until then the file's data would be on the
// disk under both names, and a replay that renamed one over the other would free it. The
// staged files and the staging folder are flushed before the journal is written, the
// journal before the first move, and the drive's folder after the moves and after the
// journal has gone.
class DriveShow {
public:
    // Flushes a file or folder to the disk; false when that fails. The default reaches the
    // file through the drive's opened folder.
    using Flush = std::function<bool(const std::filesystem::path&)>;
    static bool FlushToDisk(const std::filesystem::path& path);

    static constexpr const char* kStagingFolder = "STAGORA.NEW";
    static constexpr const char* kJournal = "STAGORA.SWP";
    // No download's journal is larger: a line per show file, each of them once.
    static constexpr std::uint64_t kJournalLimit = 128 * 1024;

    // A name a download writes or removes in a drive's root: "SC0.DAT", "SCENEn.BIN",
    // "CRON.BIN", "CRONPB.BIN", "TRIGNODE.BIN", "SLINK.BIN" or "SNAME.csv".
    static bool IsShowFile(const std::string& name);
    // The drive holds a journal or a staging folder of an interrupted download.
    static bool HasLeftovers(const std::filesystem::path& root);

    // What a look at the drive found of an interrupted download, and what became of it.
    enum class Leftover {
        None,
        Cleared,     // staged files without a whole journal: removed, the old show stays
        Finished,    // a whole journal whose files all matched: the new show is in place
        Untrusted,   // a journal that is no download's: not followed, the show files stay
        StagedOther, // a staged name that is no plain file: not followed, the show files stay
        Damaged,     // a whole journal whose files do not match, nothing moved yet: the old show stays
        Mixed,       // the same with staged files gone: the drive may hold parts of two shows
        Blocked,     // a folder where a download keeps a file of its own, or anything but a
                     // plain file where it puts a show file: nothing touched
        Removed,     // the drive went away while it was looked at
        Failed,      // the drive could not be read or written
    };
    // The task-log line that tells what the last look found; empty for None.
    TaskText Describe(Leftover leftover) const;

    // How a commit ended.
    enum class Outcome {
        Done,       // the drive holds the new show
        Kept,       // the drive keeps its previous show, untouched
        NoRoom,     // the same: the drive has no room for the new show beside the old one
        NoEntries,  // the same: the drive's file system has no room for more files
        Blocked,    // the same: a name the download needs is taken by a folder or a link (`blocked`)
        Mixed,      // stopped among the moves: the next look at the drive finishes the new show
        Removed,    // the drive went away before the journal was written: it keeps its previous show
        RemovedWithJournal, // the drive went away once the journal was written, before the first move:
                            // the next look at it puts the new show in place
        RemovedAmongMoves,  // the drive went away while the new show was put in place
    };
    struct Result {
        Outcome outcome = Outcome::Kept;
        std::string missing;       // a file of the new show that was not written
        std::uint64_t needed = 0;  // NoRoom: bytes, NoEntries: files the new show takes on the drive
        std::uint64_t free = 0;    // NoRoom: bytes, NoEntries: files the drive has room for
        bool counted = false;      // NoEntries: the file system tells how many files it has room for
        std::string blocked;       // Blocked: the name, relative to the drive's root
    };

    // Opens the drive's folder: the drive the work is done on, whatever is mounted at `root` later.
    explicit DriveShow(std::filesystem::path root, Flush flush = {});
    ~DriveShow();
    DriveShow(const DriveShow&) = delete;
    DriveShow& operator=(const DriveShow&) = delete;

    // Finishes or clears what an interrupted download left.
    Leftover Recover();

    // A file of the new show, written into the source folder by a step; a required one that
    // is not there fails the commit, an optional one that is not there (an empty table) is
    // removed from the drive.
    void Add(const std::string& name, bool optional = false);
    // A file the new show does not have.
    void Remove(const std::string& name);

    // Puts the new show from `source` in place. `stopped` is asked until the journal is
    // written: once it says yes, the drive keeps its show.
    Result Commit(const std::filesystem::path& source, const std::function<bool()>& stopped = {});

    struct Line {
        std::string name;
        bool add = false;
        std::uint64_t size = 0;
        std::string digest;
    };
    // A journal that a download writes: see the class comment.
    static bool IsDownloadJournal(const std::vector<Line>& lines);

private:
    struct Entry {
        std::string name;
        bool optional = false;
        bool removed = false;
    };
    enum class Journal { Absent, Unwhole, Untrusted, Whole };
    Journal ReadJournal(std::vector<Line>& lines);
    Leftover Replay(const std::vector<Line>& lines);
    // Removes the staging folder and the journal and flushes the drive's folder.
    bool Clear();
    bool ClearStaging();
    bool Stage(const std::filesystem::path& source, const std::vector<Line>& lines, Result& result);
    bool WriteJournal(const std::vector<Line>& lines);
    // Moves the staged file into place: the staging folder is flushed before the file.
    bool Move(const std::string& name);
    // The drive's path still leads to the folder opened; false for good once it does not.
    bool Here();
    // Flushes a file or folder of the drive (relative to its root), the drive present before and after.
    bool Sync(const std::string& relative);
    // A folder at one of the download's own names: nothing is done, `blocked_` names it.
    bool Blocks(const std::string& relative);
    // Anything but a plain file where a show file goes (or goes away): a move or a removal
    // there would fail half-way, so nothing is done, and `blocked_` names it.
    bool BlocksShowFile(const std::string& name);

    std::filesystem::path root_;
    Flush flush_;
    int rootFd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool removed_ = false;
    bool journaled_ = false;  // the journal was put in place: the new show has won
    int moved_ = 0;  // files of the new show renamed into place
    std::string blocked_;
    std::string other_;  // StagedOther: the staged name
    std::vector<Entry> entries_;
};
