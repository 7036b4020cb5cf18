// The real-input tests: an X server of their own before the application object, then the tests.
#include "RealInput.h"

#include "kit/KitApplication.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const bool listOnly = ::testing::GTEST_FLAG(list_tests);
    const auto server = realinput::PrepareProcess(listOnly);
    if (!listOnly && !server)
        return 1;
    int result = 0;
    {
        KitApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
