/*
 * Checks the program's folder, the identity texts and the network device list against the running
 * machine.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "ZuOS.h"

TEST(ZuOS, AppDirIsTheExecutablesFolder) {
    char buf[4096];
    ASSERT_TRUE(ZuOSGetAppDir(buf, sizeof buf));
    EXPECT_EQ(std::filesystem::path(buf), std::filesystem::read_symlink("/proc/self/exe").parent_path());
    EXPECT_NE(buf[std::strlen(buf) - 1], '/');
}

TEST(ZuOS, AppDirThatDoesNotFitIsEmptyNotCut) {
    std::string dir = ZuOSAppDir();
    // The buffer holds the path but not its terminator. Filling it with 'x' proves that the call
    // itself writes the empty text.
    std::vector<char> small(dir.size(), 'x');  // one byte short of the terminator
    EXPECT_FALSE(ZuOSGetAppDir(small.data(), small.size()));
    EXPECT_EQ(small[0], '\0');
}

TEST(ZuOS, IdentityTextsAndNetDevices) {
    EXPECT_GT(std::strlen(ZuOSGetSN()), 0u);
    EXPECT_GT(std::strlen(ZuOSGetCompileVersion()), 0u);
    EXPECT_STREQ(ZuOSGetIMEI(), "");
    std::vector<std::string> names, addrs;
    EXPECT_EQ(ZuOSGetAllNetDevices(&names, &addrs, nullptr), 0);
    // The two lists run in parallel: one index names a device and its address.
    EXPECT_EQ(names.size(), addrs.size());
    for (const auto& a : addrs) EXPECT_NE(a, "127.0.0.1");
}
