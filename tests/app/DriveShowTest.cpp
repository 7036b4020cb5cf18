// A show on a drive replaced as a whole: whatever point a download stops at, the drive
// holds the old show's files or the new one's (after the next download's recovery).

#include "AppTestFiles.h"

#include <client/DriveShow.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;

// Old show on the drive; the new one has no time-trigger table (empty) and so removes
// CRON.BIN and CRONPB.BIN.
const Files kOld = {{"SC0.DAT", "old project"}, {"SCENE0.BIN", "old image"}, {"CRON.BIN", "old cron"},
                    {"CRONPB.BIN", "played"},   {"SNAME.csv", "1.Old\r\n"}};
const Files kNew = {{"SC0.DAT", "new project"}, {"SCENE0.BIN", "new image"}, {"SNAME.csv", "1.New\r\n"}};

// The drive's files, staging and journal left out.
Files DriveFiles(const fs::path& root)
{
    Files files;
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = ReadWhole(entry.path());
    return files;
}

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

}  // namespace
