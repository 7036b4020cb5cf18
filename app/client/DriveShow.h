#pragma once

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
// then a line ".". A journal names plain show-file names only (no folder part); one that
// names anything else is never followed. Before the journal exists the drive holds the old
// show untouched, and what an interrupted download left is removed by the next look at the
// drive. Once it exists the new show has won: replaying it is safe at any point, and it is
// followed only when every file it names, staged or moved, has its size and digest.
//
// On FAT a renamed file's directory entry reaches the disk with the file's own metadata,
// not with its folder's, so every file is flushed at its final name and every folder after
// its entries changed: the staged files and the staging folder before the journal is
// written, the journal at its name before the first move, each moved file after its move,
// and the drive's folder after the moves and after the journal has gone.
class DriveShow {
public:
    // Flushes a file or folder to the disk; false when that fails.
    using Flush = std::function<bool(const std::filesystem::path&)>;
    static bool FlushToDisk(const std::filesystem::path& path);

    static constexpr const char* kStagingFolder = "STAGORA.NEW";
    static constexpr const char* kJournal = "STAGORA.SWP";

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
        Untrusted,   // a journal naming files that are no show files of this drive: not followed
        Damaged,     // a whole journal whose files do not match, nothing moved yet: the old show stays
        Mixed,       // the same after some moves: the drive holds parts of two shows
        Failed,      // the drive could not be read or written
    };
    // The task-log line that tells a leftover; empty for None.
    static std::string Describe(Leftover leftover);

    // How a commit ended.
    enum class Outcome {
        Done,     // the drive holds the new show
        Kept,     // the drive keeps its previous show, untouched
        NoRoom,   // the same: the drive has no room for the new show beside the old one
        Mixed,    // stopped among the moves: the next look at the drive finishes the new show
    };
    struct Result {
        Outcome outcome = Outcome::Kept;
        std::string missing;      // a file of the new show that was not written
        std::uint64_t needed = 0;  // NoRoom: bytes the new show takes on the drive
        std::uint64_t free = 0;    // NoRoom: bytes free on the drive
    };

    explicit DriveShow(std::filesystem::path root, Flush flush = FlushToDisk)
        : root_(std::move(root)), flush_(std::move(flush))
    {
    }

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

private:
    struct Entry {
        std::string name;
        bool optional = false;
        bool removed = false;
    };
    struct Line {
        std::string name;
        bool add = false;
        std::uint64_t size = 0;
        std::string digest;
    };
    // Reads the journal: false when it is not whole (no end line); `trusted` false when it
    // is whole but holds a line that is no plain show-file line.
    bool ReadJournal(std::vector<Line>& lines, bool& trusted) const;
    Leftover Replay(const std::vector<Line>& lines);
    bool Clear();
    bool Stage(const std::filesystem::path& source, const std::vector<Line>& lines, Result& result);
    bool WriteJournal(const std::vector<Line>& lines);

    std::filesystem::path root_;
    Flush flush_;
    std::vector<Entry> entries_;
};
