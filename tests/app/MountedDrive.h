#pragma once

#include "AppTestFiles.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

// A small drive of its own: a memory file system mounted in the test's folder, and mounted
// again where the program sees it (`root`). Pulling it takes it away from `root` only, as a
// removed card goes while the program may still hold it open; what it held stays readable
// at `device`, as the card would be when put back.
class MountedDrive {
public:
    // Why it could not be mounted; empty once it is.
    std::string Mount(int kib, int files)
    {
        std::filesystem::create_directories(device);
        std::filesystem::create_directories(root);
        const std::string options = "size=" + std::to_string(kib) + "k,nr_inodes=" + std::to_string(files);
        if (::mount("stagora-test", device.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return std::string("this process may not mount a file system: ") + std::strerror(errno);
        deviceMounted_ = true;
        if (::mount(device.c_str(), root.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return std::string("no bind mount: ") + std::strerror(errno);
        rootMounted_ = true;
        return {};
    }
    // The drive leaves `root`; the folder it was mounted on stays.
    void Pull()
    {
        if (rootMounted_)
            ::umount2(root.c_str(), MNT_DETACH);
        rootMounted_ = false;
    }
    ~MountedDrive()
    {
        Pull();
        if (deviceMounted_)
            ::umount2(device.c_str(), MNT_DETACH);
    }

    TempFolder work;
    std::filesystem::path device = work.path / "device";
    std::filesystem::path root = work.path / "root";

private:
    bool deviceMounted_ = false;
    bool rootMounted_ = false;
};
