#include <layout/CLoadGif.h>
#include <ZuOS.h>

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>

// The animation shipped beside the program plays frame after frame, one per tick, and starts
// over after the last.
TEST(LoadGifTest, ShippedAnimationPlaysEveryFrameInTurn)
{
    CLoadGif busy;
    const auto file = std::filesystem::path(ZuOSAppDir()) / "res" / "gif.gif";
    ASSERT_TRUE(busy.LoadPicture(QString::fromStdString(file.string())));
    const int frames = busy.FrameCount();
    ASSERT_GT(frames, 1);
    busy.resize(200, 120);
    std::vector<QImage> shown;
    for (int tick = 0; tick <= frames; ++tick) {
        busy.Tick();
        shown.push_back(busy.grab().toImage());
    }
    EXPECT_EQ(busy.CurrentFrame(), 1);
    EXPECT_NE(shown[0], shown[1]);          // the picture moves
    EXPECT_EQ(shown[0], shown[frames]);     // and comes round again
    // Drawn centred: the corners keep the window's colour, the middle shows the picture.
    const QImage& first = shown[0];
    EXPECT_EQ(first.pixel(0, 0), first.pixel(199, 119));
    bool pictureInMiddle = false;
    for (int x = 70; x < 130 && !pictureInMiddle; ++x)
        for (int y = 30; y < 90 && !pictureInMiddle; ++y)
            pictureInMiddle = first.pixel(x, y) != first.pixel(0, 0);
    EXPECT_TRUE(pictureInMiddle);
}

TEST(LoadGifTest, MissingPictureDrawsNothing)
{
    CLoadGif busy;
    EXPECT_FALSE(busy.LoadPicture(QStringLiteral("/nonexistent/gif.gif")));
    EXPECT_EQ(busy.FrameCount(), 0);
    busy.resize(100, 80);
    const QImage before = busy.grab().toImage();
    busy.Tick();
    const QImage after = busy.grab().toImage();
    EXPECT_EQ(before, after);
    EXPECT_EQ(after.pixel(50, 40), after.pixel(0, 0));
}
