// The real-input tests: an X server of their own before the application object, then the tests.
#include "RealInput.h"

#include "kit/KitApplication.h"

#include <gtest/gtest.h>

// The screen of the X server; a test program of small-screen tests sets its own.
#ifndef ZU_REALINPUT_SCREEN_WIDTH
#define ZU_REALINPUT_SCREEN_WIDTH 1600
#define ZU_REALINPUT_SCREEN_HEIGHT 1000
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const bool listOnly = ::testing::GTEST_FLAG(list_tests);
    const auto server = realinput::PrepareProcess(listOnly, ZU_REALINPUT_SCREEN_WIDTH, ZU_REALINPUT_SCREEN_HEIGHT);
    if (!listOnly && !server)
        return 1;
    int result = 0;
    {
        KitApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
