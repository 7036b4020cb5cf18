#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// The show files in the root of a drive, replaced as a whole: a download writes the new
// files into a staging folder on the same drive and moves them into place only when every
// one of them is written.
//
// The moves follow a journal written in one rename once the staging folder is whole: a line
// "+NAME" per file of the new show (staged) and "-NAME" per file it removes. Before the
// journal exists the drive holds the old show untouched, and what an interrupted download
// left (the staging folder, a half-written journal) is removed by the next one. Once it
// exists the new show has won: replaying it is safe at any point (a staged file that is
// gone was moved already, a removal of a missing file is nothing), and the next download
// finishes it before anything else. Each move is one rename over the old file.
//
// The staged files and the staging folder reach the disk before the journal is written,
// the journal before it is renamed into place, and the drive's folder after that rename
// and after the moves, so a power cut or a pulled drive cannot leave a journal naming data
// that never landed.
class DriveShow {
public:
    // Flushes a file or folder to the disk; false when that fails.
    using Flush = std::function<bool(const std::filesystem::path&)>;
    static bool FlushToDisk(const std::filesystem::path& path);

    static constexpr const char* kStagingFolder = "STAGORA.NEW";
    static constexpr const char* kJournal = "STAGORA.SWP";

    // What an earlier, interrupted download had left.
    enum class Leftover { None, Cleared, Finished };

    explicit DriveShow(std::filesystem::path root, Flush flush = FlushToDisk)
        : root_(std::move(root)), flush_(std::move(flush))
    {
    }

    // Finishes or clears what an interrupted download left; false when that fails.
    bool Recover(Leftover& found);
    // An empty staging folder; false when it cannot be made.
    bool Prepare();
    // Where the new file of that name is written. The name belongs to the new show: a name
    // that gets no staged file is removed from the drive when the show is put in place.
    std::string Stage(const std::string& name);
    // The name belongs to the new show, which has no such file.
    void Remove(const std::string& name) { names_.push_back(name); }
    // Puts the staged show in place; false when the staged files or the journal cannot be
    // written or flushed (the old show then stays whole) or a move fails (the next download
    // finishes it).
    bool Commit();
    // A journal is in place: the new show has won, even if not all of it was moved yet.
    bool Committed() const;
    // Forgets the staged files; the drive keeps its show.
    void Discard();

private:
    bool Replay();

    std::filesystem::path root_;
    Flush flush_;
    std::vector<std::string> names_;
};
