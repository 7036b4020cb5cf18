// The files the program reads by name, each given a FIFO under that name: the read fails at
// once, as for a missing file, instead of waiting for a writer.
#include <client/LanguageTexts.h>
#include <client/ScanLibrary.h>
#include <layout/CLoadGif.h>
#include <shell/AppSettings.h>

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

TEST(FifoNames, ReadersRefuseAFifoWithoutWaiting)
{
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    std::filesystem::create_directories(folder.path / "library" / "lights");
    const std::string fifo = folder / "pipe";
    const std::string model = (folder.path / "library" / "lights" / "pipe.fmd").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(model.c_str(), 0600), 0);
    CLoadGif busy;
    const struct {
        const char* name;
        std::string path;
        std::function<bool()> read;  // true when the reader took the file
    } cases[] = {
        {"busy animation", fifo, [&] { return busy.LoadPicture(QString::fromStdString(fifo)); }},
        {"settings", fifo, [&] { return AppSettings().Load(fifo); }},
        {"language texts", fifo, [&] { return LanguageTexts::Instance().Load(fifo) == 0; }},
        {"fixture model", model,
         [&] {
             ScanLibrary library((folder.path / "library" / "*").string());
             library.ScanFolders();
             library.ScanFiles();
             bool any = false;
             library.ForEach([&](const std::string&, const std::string&, std::vector<int>) { any = true; });
             return any;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = std::async(std::launch::async, c.read);
        if (read.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "waited for a writer";
            const int fd = ::open(c.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // lets it go
            if (fd >= 0)
                ::close(fd);
        }
        EXPECT_FALSE(read.get());
    }
}
