// A show on a drive replaced as a whole: whatever point a download stops at, the drive
// holds the old show's files or the new one's (after the next download's recovery).

#include "AppTestFiles.h"

#include <client/DriveShow.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;

// Old show on the drive; the new one has no time-trigger table (empty) and so removes
// CRON.BIN and CRONPB.BIN.
const Files kOld = {{"SC0.DAT", "old project"}, {"SCENE0.BIN", "old image"}, {"CRON.BIN", "old cron"},
                    {"CRONPB.BIN", "played"},   {"SNAME.csv", "1.Old\r\n"}};
const Files kNew = {{"SC0.DAT", "new project"}, {"SCENE0.BIN", "new image"}, {"SNAME.csv", "1.New\r\n"}};

class DriveShowSwap : public testing::Test {
protected:
    void SetUp() override
    {
        for (const auto& [name, bytes] : kOld)
            drive.Write(name, bytes);
        drive.Write("KEEP.TXT", "mine");
        old = DriveFiles(drive.path);
        fresh = kNew;
        fresh["KEEP.TXT"] = "mine";
    }

    // Stages the new show into a prepared staging folder, in the order a download writes it.
    void StageNew(DriveShow& show, size_t files = kNew.size())
    {
        ASSERT_TRUE(show.Prepare());
        size_t written = 0;
        for (const char* name : {"SC0.DAT", "SCENE0.BIN", "CRONPB.BIN", "CRON.BIN", "SNAME.csv"}) {
            if (std::string(name) == "CRONPB.BIN") {
                show.Remove(name);
                continue;
            }
            const std::string path = show.Stage(name);
            auto it = kNew.find(name);
            if (it != kNew.end() && written++ < files)
                drive.Write(fs::path(path).lexically_relative(drive.path), it->second);
        }
    }

    DriveShow::Leftover Recover()
    {
        DriveShow next(drive.path);
        DriveShow::Leftover found = DriveShow::Leftover::None;
        EXPECT_TRUE(next.Recover(found));
        EXPECT_FALSE(fs::exists(drive.path / DriveShow::kStagingFolder));
        EXPECT_FALSE(fs::exists(drive.path / DriveShow::kJournal));
        return found;
    }

    TempFolder drive;
    Files old;
    Files fresh;
};

TEST_F(DriveShowSwap, CommitPutsTheWholeNewShowInPlace)
{
    DriveShow show(drive.path);
    StageNew(show);
    EXPECT_EQ(DriveFiles(drive.path), old);  // nothing of the new show before the commit
    ASSERT_TRUE(show.Commit());
    EXPECT_EQ(DriveFiles(drive.path), fresh);
    EXPECT_FALSE(fs::exists(drive.path / DriveShow::kStagingFolder));
    EXPECT_EQ(Recover(), DriveShow::Leftover::None);
}

// Stopped or killed while the files are written, or before the journal is whole: the old
// show stays, and the next download clears what was left.
TEST_F(DriveShowSwap, InterruptedBeforeTheJournalLeavesTheOldShow)
{
    for (size_t written = 0; written <= kNew.size(); ++written) {
        SCOPED_TRACE(written);
        DriveShow show(drive.path);
        StageNew(show, written);
        EXPECT_EQ(DriveFiles(drive.path), old);
        EXPECT_EQ(Recover(), DriveShow::Leftover::Cleared);
        EXPECT_EQ(DriveFiles(drive.path), old);
    }
    // A journal being written when the program died.
    DriveShow show(drive.path);
    StageNew(show);
    drive.Write(std::string(DriveShow::kJournal) + ".TMP", "+SC0.DAT\n+SCENE0");
    EXPECT_EQ(Recover(), DriveShow::Leftover::Cleared);
    EXPECT_EQ(DriveFiles(drive.path), old);

    DriveShow stopped(drive.path);
    StageNew(stopped);
    stopped.Discard();
    EXPECT_EQ(DriveFiles(drive.path), old);
    EXPECT_FALSE(fs::exists(drive.path / DriveShow::kStagingFolder));
}

// A swap that stops after any number of its moves (here: a move that fails) is finished by
// the next download: the drive then holds the whole new show.
TEST_F(DriveShowSwap, SwapCutAfterAnyMoveIsFinishedByTheNextDownload)
{
    for (const char* blocked : {"SC0.DAT", "SCENE0.BIN", "SNAME.csv"}) {
        SCOPED_TRACE(blocked);
        for (const auto& entry : fs::directory_iterator(drive.path))
            fs::remove_all(entry.path());
        SetUp();
        DriveShow show(drive.path);
        StageNew(show);
        // A folder of that name cannot be replaced by a file: the move stops there.
        fs::remove(drive.path / blocked);
        drive.Write(fs::path(blocked) / "in the way", "x");
        EXPECT_FALSE(show.Commit());
        EXPECT_TRUE(show.Committed());
        fs::remove_all(drive.path / blocked);
        EXPECT_EQ(Recover(), DriveShow::Leftover::Finished);
        EXPECT_EQ(DriveFiles(drive.path), fresh);
    }
}

// What the drive held each time a commit flushed something to the disk.
struct Flushed {
    std::string what;  // the name in the drive, "." for the drive's folder
    bool journal;      // the journal was in place
    bool moved;        // the staged files had been moved
};

// Every staged file and the staging folder reach the disk before the journal is written,
// the journal before its rename, and the drive's folder after the rename and after the moves.
TEST_F(DriveShowSwap, CommitFlushesTheShowBeforeTheJournalAndTheMovesAfter)
{
    std::vector<Flushed> flushed;
    DriveShow show(drive.path, [&](const fs::path& path) {
        const fs::path staging = drive.path / DriveShow::kStagingFolder;
        flushed.push_back({path.lexically_relative(drive.path).generic_string(),
                           fs::exists(drive.path / DriveShow::kJournal), !fs::exists(staging / "SC0.DAT")});
        return DriveShow::FlushToDisk(path);
    });
    StageNew(show);
    ASSERT_TRUE(show.Commit());
    EXPECT_EQ(DriveFiles(drive.path), fresh);

    const std::string staged = std::string(DriveShow::kStagingFolder) + "/";
    const std::vector<std::string> expected = {staged + "SC0.DAT",
                                               staged + "SCENE0.BIN",
                                               staged + "SNAME.csv",
                                               DriveShow::kStagingFolder,
                                               std::string(DriveShow::kJournal) + ".TMP",
                                               ".",
                                               "."};
    std::vector<std::string> order;
    for (const Flushed& f : flushed)
        order.push_back(f.what);
    ASSERT_EQ(order, expected);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_FALSE(flushed[i].journal || flushed[i].moved) << order[i];
    EXPECT_TRUE(flushed[5].journal && !flushed[5].moved);  // the journal's rename
    EXPECT_TRUE(flushed[6].journal && flushed[6].moved);   // the moves, before the journal goes
}

// A flush that fails before the new show has won fails the commit with the old show kept
// and nothing of the new one left once discarded; one after the moves leaves the journal,
// and the next download finishes the new show.
TEST_F(DriveShowSwap, FailedFlushKeepsTheOldShowOrLeavesTheSwapToTheNextDownload)
{
    const std::string staged = std::string(DriveShow::kStagingFolder) + "/";
    const struct {
        std::string what;
        int nth;  // which flush of that name fails
        bool committed;
    } cases[] = {
        {staged + "SC0.DAT", 1, false},  {staged + "SNAME.csv", 1, false},
        {DriveShow::kStagingFolder, 1, false}, {std::string(DriveShow::kJournal) + ".TMP", 1, false},
        {".", 1, false},                 {".", 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what + " #" + std::to_string(c.nth));
        for (const auto& entry : fs::directory_iterator(drive.path))
            fs::remove_all(entry.path());
        SetUp();
        int seen = 0;
        DriveShow show(drive.path, [&](const fs::path& path) {
            if (path.lexically_relative(drive.path).generic_string() == c.what && ++seen == c.nth)
                return false;
            return DriveShow::FlushToDisk(path);
        });
        StageNew(show);
        EXPECT_FALSE(show.Commit());
        EXPECT_EQ(show.Committed(), c.committed);
        EXPECT_FALSE(fs::exists(drive.path / (std::string(DriveShow::kJournal) + ".TMP")));
        if (c.committed) {
            EXPECT_EQ(Recover(), DriveShow::Leftover::Finished);
            EXPECT_EQ(DriveFiles(drive.path), fresh);
        } else {
            EXPECT_EQ(DriveFiles(drive.path), old);
            show.Discard();
            EXPECT_EQ(Recover(), DriveShow::Leftover::None);
            EXPECT_EQ(DriveFiles(drive.path), old);
        }
    }
}

}  // namespace
