// A show on a drive replaced as a whole: whatever point a download stops at, and whatever a
// power cut leaves of what was not yet flushed, the drive holds the old show's files or the
// new one's (after the next look at the drive), or the look says that it does not; nothing
// outside its show is touched, and a journal no download wrote is not followed.

#include "AppTestFiles.h"

#include <client/DriveShow.h>

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;
using Leftover = DriveShow::Leftover;
using Outcome = DriveShow::Outcome;

// Old show on the drive; the new one has no time-trigger table (empty) and so removes
// CRON.BIN and CRONPB.BIN.
const Files kOld = {{"SC0.DAT", "old project"}, {"SCENE0.BIN", "old image"}, {"CRON.BIN", "old cron"},
                    {"CRONPB.BIN", "played"},   {"SNAME.csv", "1.Old\r\n"}};
const Files kNew = {{"SC0.DAT", "new project"}, {"SCENE0.BIN", "new image"}, {"SNAME.csv", "1.New\r\n"}};

std::string Staged(const std::string& name) { return std::string(DriveShow::kStagingFolder) + "/" + name; }

ino_t Inode(const fs::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// What of a drive reached the disk, as the flush seam saw it, FAT-like: a flushed folder
// has the entries it had then, a flushed file its content and its own entry in its folder
// (the file's metadata holds it); anything else is as it was at the last flush. A cut
// leaves each listed file with the content flushed for that entry, or empty when its entry
// reached the disk without its data. A renamed file's clusters are on the disk under both
// its names until the folder it left is flushed: a replay that renamed one name over the
// other would free them.
class Disk {
public:
    explicit Disk(fs::path root) : root_(std::move(root))
    {
        for (const auto& entry : fs::recursive_directory_iterator(root_))
            Record(entry.path());
        Record(root_);
    }

    DriveShow::Flush Seam(std::function<void(const fs::path&)> after = {})
    {
        return [this, after](const fs::path& path) {
            const bool flushed = DriveShow::FlushToDisk(path);
            if (flushed)
                Record(path);
            if (after)
                after(path);
            return flushed;
        };
    }

    // Writes the drive as a power cut now would leave it into `into`; returns the names
    // whose clusters another name on the disk holds too.
    std::vector<std::string> Restore(const fs::path& into) const
    {
        std::map<ino_t, std::vector<std::string>> chains;
        Restore(fs::path(), into, chains);
        std::vector<std::string> shared;
        for (const auto& [inode, names] : chains)
            if (names.size() > 1)
                shared.insert(shared.end(), names.begin(), names.end());
        return shared;
    }

private:
    struct Entry {
        ino_t inode = 0;
        bool folder = false;
    };
    void Record(const fs::path& path)
    {
        const fs::path rel = path.lexically_relative(root_);
        const fs::path key = rel == "." ? fs::path() : rel;
        if (fs::is_directory(path)) {
            auto& listing = folders_[key];
            listing.clear();
            for (const auto& entry : fs::directory_iterator(path))
                listing[entry.path().filename().string()] = {Inode(entry.path()), entry.is_directory()};
            return;
        }
        files_[key] = {Inode(path), ReadWhole(path)};
        folders_[key.parent_path()][key.filename().string()] = {Inode(path), false};
    }
    void Restore(const fs::path& rel, const fs::path& into, std::map<ino_t, std::vector<std::string>>& chains) const
    {
        fs::create_directories(into / rel);
        const auto listing = folders_.find(rel);
        if (listing == folders_.end())
            return;
        for (const auto& [name, entry] : listing->second) {
            if (entry.folder) {
                Restore(rel / name, into, chains);
                continue;
            }
            const auto file = files_.find(rel / name);
            const bool landed = file != files_.end() && file->second.first == entry.inode;
            if (landed)
                chains[entry.inode].push_back((rel / name).generic_string());
            TempFolder::WriteAt(into / rel / name, landed ? file->second.second : std::string());
        }
    }

    fs::path root_;
    std::map<fs::path, std::map<std::string, Entry>> folders_;
    std::map<fs::path, std::pair<ino_t, std::string>> files_;
};

class DriveShowSwap : public testing::Test {
protected:
    void SetUp() override { Reset(); }

    void Reset()
    {
        for (const auto& entry : fs::directory_iterator(drive.path))
            fs::remove_all(entry.path());
        for (const auto& [name, bytes] : kOld)
            drive.Write(name, bytes);
        drive.Write("KEEP.TXT", "mine");
        old = DriveFiles(drive.path);
        fresh = kNew;
        fresh["KEEP.TXT"] = "mine";
        for (const auto& entry : fs::directory_iterator(built.path))
            fs::remove_all(entry.path());
        for (const auto& [name, bytes] : kNew)
            built.Write(name, bytes);
    }

    // Names the new show's files in the order a download writes them.
    static void Name(DriveShow& show)
    {
        show.Add("SC0.DAT");
        show.Add("SCENE0.BIN");
        show.Remove("CRONPB.BIN");
        show.Add("CRON.BIN", true);
        show.Add("SNAME.csv");
    }

    DriveShow::Result Commit(DriveShow::Flush flush = DriveShow::FlushToDisk, std::function<bool()> stopped = {})
    {
        DriveShow show(drive.path, std::move(flush));
        Name(show);
        return show.Commit(built.path, std::move(stopped));
    }

    static Leftover Recover(const fs::path& root)
    {
        const Leftover found = DriveShow(root).Recover();
        EXPECT_FALSE(DriveShow::HasLeftovers(root));
        return found;
    }

    TempFolder drive;
    TempFolder built;  // the download's own folder, where its steps wrote the new show
    Files old;
    Files fresh;
};

TEST_F(DriveShowSwap, CommitLeavesTheWholeNewShowOnTheDisk)
{
    Disk disk(drive.path);
    const DriveShow::Result result = Commit(disk.Seam());
    ASSERT_EQ(result.outcome, Outcome::Done);
    EXPECT_EQ(DriveFiles(drive.path), fresh);
    EXPECT_FALSE(DriveShow::HasLeftovers(drive.path));
    // A cut right after the commit: the moved files, the removals and the journal's removal
    // are on the disk.
    TempFolder cut;
    disk.Restore(cut.path);
    EXPECT_EQ(DriveFiles(cut.path), fresh);
    EXPECT_FALSE(DriveShow::HasLeftovers(cut.path));
}

// A power cut at every flush of the commit, on a FAT-like disk: no file's clusters are on
// the disk under two names, and what reached the disk is the old show with leftovers that
// the next look clears, or a journal that puts the whole new show in place. The one cut
// that loses a file is right after the staging folder was flushed for a move and before
// the moved file was: its new entry is not on the disk yet, and the look says the files
// are damaged and may be of two shows, never that it put the show in place.
TEST_F(DriveShowSwap, PowerCutAtEveryFlushLeavesOneWholeShowOrSaysItDoesNot)
{
    struct Cut {
        std::string flushed;  // what the flush before the cut wrote, relative to the drive
        bool moving = false;  // the journal was on the drive: the files were being moved
        std::vector<std::string> shared;
        Leftover found = Leftover::None;
        Files files;
    };
    Disk* recorder = nullptr;
    std::vector<Cut> cuts;
    auto cut = [&](const fs::path& path) {
        TempFolder image;
        Cut c;
        c.flushed = path.lexically_relative(drive.path).generic_string();
        c.moving = fs::exists(drive.path / DriveShow::kJournal);
        c.shared = recorder->Restore(image.path);
        c.found = Recover(image.path);
        c.files = DriveFiles(image.path);
        cuts.push_back(c);
    };
    Disk disk(drive.path);
    recorder = &disk;
    ASSERT_EQ(Commit(disk.Seam(cut)).outcome, Outcome::Done);
    ASSERT_GE(cuts.size(), 12u);
    bool sawOld = false, sawNew = false;
    for (size_t i = 0; i < cuts.size(); ++i) {
        const Cut& c = cuts[i];
        SCOPED_TRACE(std::to_string(i) + " after " + c.flushed);
        EXPECT_EQ(c.shared, std::vector<std::string>{});
        EXPECT_NE(c.found, Leftover::Failed);
        if (c.found == Leftover::Finished) {
            EXPECT_EQ(c.files, fresh);
        }
        if (c.found == Leftover::Cleared || c.found == Leftover::Damaged) {
            EXPECT_EQ(c.files, old);
        }
        if (c.moving && c.flushed == DriveShow::kStagingFolder) {
            EXPECT_EQ(c.found, Leftover::Mixed);
        } else {
            EXPECT_NE(c.found, Leftover::Mixed);
            EXPECT_TRUE(c.files == old || c.files == fresh);
        }
        sawOld = sawOld || c.files == old;
        sawNew = sawNew || c.files == fresh;
    }
    EXPECT_TRUE(sawOld && sawNew);
    EXPECT_EQ(cuts.back().files, fresh);
}

// A journal naming anything but a show file of the drive's own folder is not followed:
// the files it names stay, the old show stays, the staging folder goes.
TEST_F(DriveShowSwap, JournalNamingFilesOutsideTheShowIsNotFollowed)
{
    TempFolder outside;
    const fs::path card = outside.path / "card";
    fs::create_directories(card);
    const fs::path victim = outside.Write("victim-rel.txt", "beside the drive");
    const fs::path home = outside.Write("home/notes.txt", "in the home");
    const std::string digest(64, 'a');
    const std::vector<std::string> journals = {
        "-../victim-rel.txt\n.\n",
        "-" + home.string() + "\n.\n",
        "+../victim-rel.txt 16 " + digest + "\n.\n",
        "+SC0.DAT 11 " + digest + "\n-sub/SCENE0.BIN\n.\n",
        "-KEEP.TXT\n.\n",
        "+SC0.DAT eleven " + digest + "\n.\n",
        "-SC0.DAT\nrm -rf\n.\n",
    };
    for (const std::string& journal : journals) {
        SCOPED_TRACE(journal);
        for (const auto& [name, bytes] : kOld)
            TempFolder::WriteAt(card / name, bytes);
        TempFolder::WriteAt(card / "KEEP.TXT", "mine");
        TempFolder::WriteAt(card / "sub" / "SCENE0.BIN", "in a folder");
        TempFolder::WriteAt(card / DriveShow::kStagingFolder / "SC0.DAT", "new project");
        TempFolder::WriteAt(card / DriveShow::kJournal, journal);
        EXPECT_EQ(Recover(card), Leftover::Untrusted);
        EXPECT_EQ(DriveFiles(card), old);
        EXPECT_EQ(ReadWhole(victim), "beside the drive");
        EXPECT_EQ(ReadWhole(home), "in the home");
        EXPECT_EQ(ReadWhole(card / "sub" / "SCENE0.BIN"), "in a folder");
    }
    // Staged files are taken from the drive's own staging folder only.
    fs::create_directories(outside.path / "elsewhere");
    TempFolder::WriteAt(outside.path / "elsewhere" / "SC0.DAT", "not on the card");
    fs::create_directory_symlink(outside.path / "elsewhere", card / DriveShow::kStagingFolder);
    TempFolder::WriteAt(card / DriveShow::kJournal, "+SC0.DAT 15 " + digest + "\n+SNAME.csv 7 " + digest + "\n.\n");
    EXPECT_EQ(Recover(card), Leftover::Untrusted);
    EXPECT_EQ(ReadWhole(outside.path / "elsewhere" / "SC0.DAT"), "not on the card");
    EXPECT_EQ(ReadWhole(card / "SC0.DAT"), "old project");
}

std::string Sha256(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

// The journal a download of kNew writes: its files, and the time triggers' played mark and
// empty table removed.
std::string JournalOf(const Files& files, const std::string& also = {})
{
    std::string text;
    for (const auto& [name, bytes] : files)
        text += "+" + name + " " + std::to_string(bytes.size()) + " " + Sha256(bytes) + "\n";
    return text + "-CRONPB.BIN\n-CRON.BIN\n" + also + ".\n";
}

// Journals no download writes, found on a drive beside a whole staged new show: none is
// followed, the drive's show files stay, and what is wrong is said. One that is larger than
// any download's is not read whole.
TEST_F(DriveShowSwap, HandMadeJournalsAreFollowedOnlyWhenTheyPutAWholeShowInPlace)
{
    TempFolder outside;
    const fs::path target = outside.Write("target.txt", "beside the drive");
    Files withoutNames = kNew;
    withoutNames.erase("SNAME.csv");
    const struct {
        const char* what;
        std::function<void()> make;
        Leftover found;
        std::string told;  // the English line, when it names what is wrong
    } cases[] = {
        {"only removals",
         [&] {
             drive.Write(DriveShow::kJournal, "-SC0.DAT\n-SCENE0.BIN\n-CRON.BIN\n-CRONPB.BIN\n-SLINK.BIN\n"
                                              "-TRIGNODE.BIN\n-SNAME.csv\n.\n");
         },
         Leftover::Untrusted, ""},
        {"the scene names missing", [&] { drive.Write(DriveShow::kJournal, JournalOf(withoutNames)); },
         Leftover::Untrusted, ""},
        {"a removal no download makes", [&] { drive.Write(DriveShow::kJournal, JournalOf(kNew, "-SLINK.BIN\n")); },
         Leftover::Untrusted, ""},
        {"a file named twice",
         [&] { drive.Write(DriveShow::kJournal, JournalOf(kNew, "+SC0.DAT 11 " + Sha256("new project") + "\n")); },
         Leftover::Untrusted, ""},
        {"a digest in capitals",
         [&] {
             std::string journal = JournalOf(kNew);
             const std::string digest = Sha256("new project");
             journal.replace(journal.find(digest), digest.size(), QByteArray::fromStdString(digest).toUpper().toStdString());
             drive.Write(DriveShow::kJournal, journal);
         },
         Leftover::Untrusted, ""},
        {"1 GB without line feeds",
         [&] {
             drive.Write(DriveShow::kJournal, "");
             fs::resize_file(drive.path / DriveShow::kJournal, std::uintmax_t(1) << 30);  // sparse
         },
         Leftover::Untrusted, ""},
        {"a folder named as the journal",
         [&] { drive.Write(std::string(DriveShow::kJournal) + "/mine.txt", "the user's"); },
         Leftover::Blocked,
         "a folder named STAGORA.SWP on the drive has a name downloads keep for their own files: nothing was "
         "written, the drive keeps its show; rename or remove that folder"},
        {"a staged link",
         [&] {
             drive.Write(DriveShow::kJournal, JournalOf(kNew));
             fs::remove(drive.path / Staged("SC0.DAT"));
             fs::create_symlink(target, drive.path / Staged("SC0.DAT"));
         },
         Leftover::StagedOther,
         "The drive's staging folder holds STAGORA.NEW/SC0.DAT, which is no plain file: the download journal was "
         "not followed, the drive's show files are untouched"},
        {"whole", [&] { drive.Write(DriveShow::kJournal, JournalOf(kNew)); }, Leftover::Finished,
         "Put in place the show an interrupted download had written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        for (const auto& [name, bytes] : kNew)
            drive.Write(Staged(name), bytes);
        c.make();
        struct rusage before {};
        ::getrusage(RUSAGE_SELF, &before);
        DriveShow show(drive.path);
        EXPECT_EQ(show.Recover(), c.found);
        struct rusage after {};
        ::getrusage(RUSAGE_SELF, &after);
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);  // KiB
        if (!c.told.empty()) {
            EXPECT_EQ(show.Describe(c.found).English(), c.told);
        }
        EXPECT_EQ(DriveFiles(drive.path), c.found == Leftover::Finished ? fresh : old);
        EXPECT_EQ(ReadWhole(target), "beside the drive");
        if (c.found == Leftover::Blocked) {
            // Somebody's folder: it stays, and so does everything else of the download.
            EXPECT_EQ(ReadWhole(drive.path / DriveShow::kJournal / "mine.txt"), "the user's");
            EXPECT_TRUE(fs::exists(drive.path / Staged("SC0.DAT")));
            // A download to that drive changes nothing either, and says why.
            DriveShow next(drive.path);
            Name(next);
            const DriveShow::Result result = next.Commit(built.path);
            EXPECT_EQ(result.outcome, Outcome::Blocked);
            EXPECT_EQ(result.blocked, DriveShow::kJournal);
            EXPECT_EQ(DriveFiles(drive.path), old);
        } else {
            EXPECT_FALSE(DriveShow::HasLeftovers(drive.path));
        }
    }
}

// A folder or a link where a show file goes (or goes away) would stop the moves half-way:
// the download is refused before anything is staged, and so is the replay of an interrupted
// one before its first move; the message names it, and the drive keeps its whole show. Once
// it is gone, the next download or look puts the new show in place.
TEST_F(DriveShowSwap, NoPlainFileAtAShowFilesNameBlocksTheDownloadBeforeAnythingMoves)
{
    TempFolder outside;
    const fs::path target = outside.Write("target.txt", "beside the drive");
    fs::create_directories(outside.path / "folder");
    const struct {
        const char* kind;
        std::function<void(const fs::path&)> make;
    } kinds[] = {
        {"folder", [](const fs::path& at) { TempFolder::WriteAt(at / "mine.txt", "the user's"); }},
        {"link to a file", [&](const fs::path& at) { fs::create_symlink(target, at); }},
        {"link to a folder", [&](const fs::path& at) { fs::create_directory_symlink(outside.path / "folder", at); }},
    };
    for (const char* name : {"SC0.DAT", "SCENE0.BIN", "SNAME.csv", "CRON.BIN", "CRONPB.BIN"})
        for (const auto& kind : kinds)
            for (const bool interrupted : {false, true}) {
                SCOPED_TRACE(std::string(name) + " a " + kind.kind + (interrupted ? " beside a journal" : ""));
                Reset();
                fs::remove(drive.path / name);
                kind.make(drive.path / name);
                if (interrupted) {
                    for (const auto& [file, bytes] : kNew)
                        drive.Write(Staged(file), bytes);
                    drive.Write(DriveShow::kJournal, JournalOf(kNew));
                }
                const Files before = DriveFiles(drive.path);
                DriveShow show(drive.path);
                if (interrupted) {
                    EXPECT_EQ(show.Recover(), Leftover::Blocked);
                    EXPECT_TRUE(DriveShow::HasLeftovers(drive.path));
                } else {
                    Name(show);
                    const DriveShow::Result result = show.Commit(built.path);
                    EXPECT_EQ(result.outcome, Outcome::Blocked);
                    EXPECT_EQ(result.blocked, name);
                    EXPECT_FALSE(DriveShow::HasLeftovers(drive.path));
                }
                EXPECT_EQ(show.Describe(Leftover::Blocked).English(),
                          std::string(name) + " on the drive is no plain file, and a download keeps that name for a "
                                              "show file: nothing was written, the drive keeps its show; rename or "
                                              "remove it");
                EXPECT_EQ(DriveFiles(drive.path), before);
                EXPECT_EQ(ReadWhole(target), "beside the drive");
                EXPECT_TRUE(fs::is_empty(outside.path / "folder"));

                fs::remove_all(drive.path / name);
                if (interrupted) {
                    EXPECT_EQ(Recover(drive.path), Leftover::Finished);
                } else {
                    EXPECT_EQ(Commit().outcome, Outcome::Done);
                }
                EXPECT_EQ(DriveFiles(drive.path), fresh);
            }
}

// A journal is followed only when it is whole and every file it names matches its size and
// digest, staged or already moved.
TEST_F(DriveShowSwap, JournalWhoseFilesDoNotMatchIsNotDeclaredPutInPlace)
{
    // A real journal of the new show, as the commit writes it, kept when its moves are cut.
    std::string journal;
    {
        DriveShow show(drive.path, [&](const fs::path& path) {
            if (path == drive.path / "SC0.DAT") {
                journal = ReadWhole(drive.path / DriveShow::kJournal);
                return false;
            }
            return DriveShow::FlushToDisk(path);
        });
        Name(show);
        ASSERT_EQ(show.Commit(built.path).outcome, Outcome::Mixed);
        ASSERT_FALSE(journal.empty());
    }
    const struct {
        const char* what;
        std::function<void()> damage;
        Leftover found;
        bool oldShow;
    } cases[] = {
        {"empty journal", [&] { drive.Write(DriveShow::kJournal, ""); }, Leftover::Cleared, true},
        {"journal without its end", [&] { drive.Write(DriveShow::kJournal, journal.substr(0, journal.size() - 2)); },
         Leftover::Cleared, true},
        {"staged file of another size", [&] { drive.Write(Staged("SCENE0.BIN"), "new imag"); }, Leftover::Damaged, true},
        {"staged file of another content", [&] { drive.Write(Staged("SNAME.csv"), "1.Nex\r\n"); }, Leftover::Damaged,
         true},
        {"staged file missing", [&] { fs::remove(drive.path / Staged("SNAME.csv")); }, Leftover::Mixed, false},
        {"moved file of another content",
         [&] {
             fs::rename(drive.path / Staged("SC0.DAT"), drive.path / "SC0.DAT");
             drive.Write("SC0.DAT", "new projecT");
         },
         Leftover::Mixed, false},
        {"whole", [] {}, Leftover::Finished, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        for (const auto& [name, bytes] : kNew)
            drive.Write(Staged(name), bytes);
        drive.Write(DriveShow::kJournal, journal);
        c.damage();
        EXPECT_EQ(Recover(drive.path), c.found);
        if (c.oldShow) {
            EXPECT_EQ(DriveFiles(drive.path), old);
        } else if (c.found == Leftover::Finished) {
            EXPECT_EQ(DriveFiles(drive.path), fresh);
        }
    }
}

// A file a step was to write and did not fails the commit before the drive is touched; an
// optional one (an empty table) removes the drive's file.
TEST_F(DriveShowSwap, FileThatWasNotWrittenFailsTheCommitAndDeletesNothing)
{
    fs::remove(built.path / "SNAME.csv");
    const DriveShow::Result result = Commit();
    EXPECT_EQ(result.outcome, Outcome::Kept);
    EXPECT_EQ(result.missing, "SNAME.csv");
    EXPECT_EQ(DriveFiles(drive.path), old);
    EXPECT_FALSE(DriveShow::HasLeftovers(drive.path));

    Reset();
    ASSERT_EQ(Commit().outcome, Outcome::Done);
    EXPECT_EQ(DriveFiles(drive.path), fresh);  // CRON.BIN, optional and unwritten, is gone
}

// Stopped before the journal, or refused for room: the drive keeps its show, untouched.
// Gone once the journal was written, or among the moves (its folder moved away): the drive
// holds parts of both until the next look puts the new show in place.
TEST_F(DriveShowSwap, StopRoomAndAPulledDriveEachLeaveAKnownShow)
{
    EXPECT_EQ(Commit(DriveShow::FlushToDisk, [] { return true; }).outcome, Outcome::Kept);
    EXPECT_EQ(DriveFiles(drive.path), old);
    EXPECT_FALSE(DriveShow::HasLeftovers(drive.path));

    // A new show larger than the free room: nothing is written, and the numbers are told.
    const fs::space_info space = fs::space(drive.path);
    fs::resize_file(built.path / "SCENE0.BIN", space.available + (1u << 20));  // sparse
    const DriveShow::Result full = Commit();
    EXPECT_EQ(full.outcome, Outcome::NoRoom);
    EXPECT_GT(full.needed, full.free);
    EXPECT_GE(full.needed, space.available + (1u << 20));
    EXPECT_EQ(DriveFiles(drive.path), old);
    EXPECT_FALSE(DriveShow::HasLeftovers(drive.path));

    // Pulled after the first move: the folder is gone, every later step fails.
    Reset();
    const fs::path away = built.path.string() + "-away";
    int moved = 0;
    const DriveShow::Result pulled = Commit([&](const fs::path& path) {
        if (path.parent_path() == drive.path && DriveShow::IsShowFile(path.filename()) && ++moved == 1) {
            fs::rename(drive.path, away);
            return false;
        }
        return DriveShow::FlushToDisk(path);
    });
    EXPECT_EQ(pulled.outcome, Outcome::RemovedAmongMoves);
    fs::rename(away, drive.path);
    const Files mixed = DriveFiles(drive.path);
    EXPECT_NE(mixed, old);
    EXPECT_NE(mixed, fresh);
    EXPECT_EQ(Recover(drive.path), Leftover::Finished);
    EXPECT_EQ(DriveFiles(drive.path), fresh);

    // Pulled once the journal was written, before the first move: nothing of the new show is
    // in place yet, and the next look puts it there.
    Reset();
    const DriveShow::Result journaled = Commit([&](const fs::path& path) {
        if (path == drive.path / DriveShow::kJournal) {
            fs::rename(drive.path, away);
            return false;
        }
        return DriveShow::FlushToDisk(path);
    });
    EXPECT_EQ(journaled.outcome, Outcome::RemovedWithJournal);
    fs::rename(away, drive.path);
    Files beside = DriveFiles(drive.path);
    EXPECT_EQ(beside.erase(DriveShow::kJournal), 1u);
    EXPECT_EQ(beside, old);
    EXPECT_EQ(Recover(drive.path), Leftover::Finished);
    EXPECT_EQ(DriveFiles(drive.path), fresh);
}

// A flush that fails before the journal is on the disk keeps the old show whole.
TEST_F(DriveShowSwap, FailedFlushBeforeTheJournalKeepsTheOldShow)
{
    for (const std::string& failing : {Staged(""), std::string(DriveShow::kJournal) + ".TMP",
                                      std::string(DriveShow::kJournal), std::string(".")}) {
        SCOPED_TRACE(failing);
        Reset();
        const DriveShow::Result result = Commit([&](const fs::path& path) {
            const std::string rel = path.lexically_relative(drive.path).generic_string();
            if (rel == failing || (failing == Staged("") && rel == DriveShow::kStagingFolder))
                return false;
            return DriveShow::FlushToDisk(path);
        });
        EXPECT_EQ(result.outcome, Outcome::Kept);
        EXPECT_EQ(DriveFiles(drive.path), old);
        EXPECT_FALSE(DriveShow::HasLeftovers(drive.path));
    }
}

// A FAT image on a loop device, mounted where the kernel lets this process mount one.
class FatCard {
public:
    // Why it could not be mounted; empty once it is.
    std::string Mount(int kib)
    {
        if (!MakeFatImage(image, 12, kib))
            return "mkfs.fat of dosfstools is missing";
        fs::create_directories(root);
        return Remount();
    }
    std::string Remount()
    {
        Unmount();
        const std::string command = "mount -t vfat -o loop '" + image.string() + "' '" + root.string() + "' 2>/dev/null";
        mounted = std::system(command.c_str()) == 0;
        return mounted ? std::string() : "the kernel does not mount a FAT image here (no vfat driver or no right to mount)";
    }
    void Unmount()
    {
        if (mounted) {
            EXPECT_EQ(std::system(("umount '" + root.string() + "'").c_str()), 0);
        }
        mounted = false;
    }
    ~FatCard() { Unmount(); }

    TempFolder work;
    fs::path image = work.path / "card.img";
    fs::path root = work.path / "card";
    bool mounted = false;
};

// The commit on a real FAT file system: what it wrote is there after the card is mounted
// again, and a card with room for the new show alone, not beside the old one, keeps the old.
TEST(DriveShowOnFat, NewShowIsThereAfterARemountAndACardShortOfRoomKeepsItsShow)
{
    FatCard card;
    if (const std::string why = card.Mount(160); !why.empty())
        GTEST_SKIP() << why;
    TempFolder built;
    auto put = [&](size_t projectBytes, char fill) {
        built.Write("SC0.DAT", std::string(projectBytes, fill));
        built.Write("SCENE0.BIN", std::string(13 * 1024, fill));
        built.Write("SNAME.csv", std::string("1.") + fill + "\r\n");
        DriveShow show(card.root);
        for (const char* name : {"SC0.DAT", "SCENE0.BIN", "SNAME.csv"})
            show.Add(name);
        return show.Commit(built.path);
    };
    ASSERT_EQ(put(60 * 1024, 'o').outcome, Outcome::Done);
    ASSERT_TRUE(card.Remount().empty());
    const Files old = DriveFiles(card.root);
    ASSERT_EQ(old.at("SC0.DAT"), std::string(60 * 1024, 'o'));

    // A new show that would fit once the old one is gone, but not beside it.
    const std::uint64_t free = fs::space(card.root).available;
    const DriveShow::Result full = put(free - 4096, 'n');
    EXPECT_EQ(full.outcome, Outcome::NoRoom);
    EXPECT_GT(full.needed, full.free);
    EXPECT_EQ(full.free, free);
    ASSERT_TRUE(card.Remount().empty());
    EXPECT_EQ(DriveFiles(card.root), old);
    EXPECT_FALSE(DriveShow::HasLeftovers(card.root));

    ASSERT_EQ(put(50 * 1024, 'n').outcome, Outcome::Done);
    ASSERT_TRUE(card.Remount().empty());
    EXPECT_EQ(DriveFiles(card.root).at("SC0.DAT"), std::string(50 * 1024, 'n'));
    EXPECT_EQ(DriveFiles(card.root).at("SNAME.csv"), "1.n\r\n");
    EXPECT_FALSE(DriveShow::HasLeftovers(card.root));
}

TEST(DriveShowNames, OnlyPlainShowFileNamesAreShowFiles)
{
    for (const char* name : {"SC0.DAT", "SCENE0.BIN", "SCENE12.BIN", "CRON.BIN", "CRONPB.BIN", "TRIGNODE.BIN",
                             "SLINK.BIN", "SNAME.csv"})
        EXPECT_TRUE(DriveShow::IsShowFile(name)) << name;
    for (const char* name : {"", ".", "..", "../SC0.DAT", "/SC0.DAT", "sub/SC0.DAT", "SCENE.BIN", "SCENE1x.BIN",
                             "SCENE1234.BIN", "KEEP.TXT", "STAGORA.SWP", "sc0.dat", "SC0.DAT/"})
        EXPECT_FALSE(DriveShow::IsShowFile(name)) << name;
}

}  // namespace
