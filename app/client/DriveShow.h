#pragma once

#include <filesystem>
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
class DriveShow {
public:
    static constexpr const char* kStagingFolder = "STAGORA.NEW";
    static constexpr const char* kJournal = "STAGORA.SWP";

    // What an earlier, interrupted download had left.
    enum class Leftover { None, Cleared, Finished };

    explicit DriveShow(std::filesystem::path root) : root_(std::move(root)) {}

    // Finishes or clears what an interrupted download left; false when that fails.
    bool Recover(Leftover& found);
    // An empty staging folder; false when it cannot be made.
    bool Prepare();
    // Where the new file of that name is written. The name belongs to the new show: a name
    // that gets no staged file is removed from the drive when the show is put in place.
    std::string Stage(const std::string& name);
    // The name belongs to the new show, which has no such file.
    void Remove(const std::string& name) { names_.push_back(name); }
    // Puts the staged show in place; false when the journal cannot be written (the old
    // show then stays whole) or a move fails (the next download finishes it).
    bool Commit();
    // A journal is in place: the new show has won, even if not all of it was moved yet.
    bool Committed() const;
    // Forgets the staged files; the drive keeps its show.
    void Discard();

private:
    bool Replay();

    std::filesystem::path root_;
    std::vector<std::string> names_;
};
