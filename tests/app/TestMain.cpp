// The GUI tests need the application object before any widget: one per test program.
#include "kit/KitApplication.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    KitApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
