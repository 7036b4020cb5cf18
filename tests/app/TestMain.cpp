// The GUI tests need the application object before any widget: one per test program.
#include "kit/KitApplication.h"
#include "layout/CPatchManager.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    KitApplication app(argc, argv);
    // The offscreen platform's screen is 800 x 600; dialogs that fit themselves to the
    // screen open as on a desktop one unless a test gives another.
    CPatchManager::ScreenAreaSource() = [] { return QRect(0, 0, 1920, 1050); };
    return RUN_ALL_TESTS();
}
