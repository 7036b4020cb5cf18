// The find-DMX-address dialog: the frames it sends to the controller as the address steps.

#include "QStringPrinter.h"
#include "RecordingEngine.h"

#include <devices/FindDMXAddrDlg.h>
#include <client/UIDataServer.h>

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Runs the dialog on a facade whose engine accepts both controller commands, and turns the
// recorded requests into lists of lit channels, so a test can state a frame as {2} instead of 512
// values.
class FindDmxAddress : public testing::Test {
protected:
    void SetUp() override
    {
        facade.SetEngineLink(engine);
        ASSERT_EQ(facade.Init(), 0);
        engine->Answer("DmxQControllerControl", [](EventData*) { return 0; });
        engine->Answer("DmxQControllerDisableDecode", [](EventData*) { return 0; });
    }
    // The lit channels (1-based) of every frame sent since the last call.
    std::vector<std::vector<int>> Frames()
    {
        std::vector<std::vector<int>> frames;
        // Other commands are skipped here but still erased by ClearRequests below, so a test that
        // wants to see them must ask the engine before calling Frames.
        for (const RecordingEngine::Request& r : engine->Requests()) {
            if (r.command != "DmxQControllerControl")
                continue;
            EventData request(r.json);
            std::vector<int> data;
            request.GetIntArray("light_data", data);
            // Whatever the address, a frame covers all 512 channels from 1 on; the address shows
            // only in which value is 255. Index 0 is channel 1.
            EXPECT_EQ(request.GetInt("start_addr"), 1);
            EXPECT_EQ(data.size(), 512u);
            std::vector<int> lit;
            for (size_t k = 0; k < data.size(); ++k) {
                if (data[k] != 0) {
                    EXPECT_EQ(data[k], 255);
                    lit.push_back(int(k) + 1);
                }
            }
            frames.push_back(lit);
        }
        engine->ClearRequests();
        return frames;
    }
    static QString Shown(const FindDMXAddrDlg& dialog)
    {
        // The dialog's widgets carry their control number as object name, which is how the label
        // here and the buttons in Press are found.
        return dialog.findChild<QLabel*>(QStringLiteral("1177"))->text();
    }
    static void Press(FindDMXAddrDlg& dialog, int id)
    {
        dialog.findChild<QPushButton*>(QString::number(id))->click();
    }

    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
    UIDataServer facade;
};

TEST_F(FindDmxAddress, OpeningStopsPlaybackAndLightsChannelOne)
{
    FindDMXAddrDlg dialog(facade);
    // Constructing the dialog is enough to send both commands, and the decode has to be disabled
    // before the first frame goes out.
    EXPECT_EQ(engine->Commands(), (std::vector<std::string>{"DmxQControllerDisableDecode", "DmxQControllerControl"}));
    EXPECT_EQ(Frames(), (std::vector<std::vector<int>>{{1}}));
    EXPECT_EQ(Shown(dialog), QStringLiteral("1"));
}

TEST_F(FindDmxAddress, StepsWrapAndEachSendsOneFrame)
{
    struct Step {
        int button;
        int address;
        std::vector<int> lit;  // of the one frame sent
    };
    // The steps build on each other, starting from address 1: back from 1 wraps to 512, and on
    // from 512 wraps to 1. Off sends a frame with no lit channel and keeps address 2, which On
    // lights again.
    const Step steps[] = {
        {FindDMXAddrDlg::IDC_PREV, 512, {512}}, {FindDMXAddrDlg::IDC_NEXT, 1, {1}},
        {FindDMXAddrDlg::IDC_NEXT, 2, {2}},     {FindDMXAddrDlg::IDC_OFF, 2, {}},
        {FindDMXAddrDlg::IDC_ON, 2, {2}},       {FindDMXAddrDlg::IDC_PREV, 1, {1}},
        {FindDMXAddrDlg::IDC_PREV, 512, {512}}, {FindDMXAddrDlg::IDC_PREV, 511, {511}},
    };
    FindDMXAddrDlg dialog(facade);
    // Discards the frame sent on opening, so that each step is compared with its own frame only.
    Frames();
    for (const Step& s : steps) {
        Press(dialog, s.button);
        EXPECT_EQ(dialog.Address(), s.address) << s.button;
        EXPECT_EQ(Shown(dialog), QString::number(s.address));
        EXPECT_EQ(Frames(), std::vector<std::vector<int>>{s.lit}) << s.button << " to " << s.address;
    }
    EXPECT_EQ(dialog.Slider()->value(), 1);  // the buttons leave the slider alone
}

TEST_F(FindDmxAddress, SliderTakesTheAddressOnlyWhenDraggedOrPagedAndSendsNothing)
{
    FindDMXAddrDlg dialog(facade);
    dialog.show();
    Frames();
    QSlider* slider = dialog.Slider();
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);  // a keyboard line step moves the slider only
    EXPECT_EQ(slider->value(), 2);
    EXPECT_EQ(dialog.Address(), 1);
    // Moving the position while the slider is down is how Qt reports a drag, unlike the key step
    // above.
    slider->setSliderDown(true);
    slider->setSliderPosition(100);
    slider->setSliderDown(false);
    EXPECT_EQ(dialog.Address(), 100);
    EXPECT_EQ(Shown(dialog), QStringLiteral("100"));
    slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // A page step is 16, so 100 becomes 116; the Next button then continues from there and sends
    // 117.
    EXPECT_EQ(dialog.Address(), 116);
    EXPECT_TRUE(Frames().empty());
    Press(dialog, FindDMXAddrDlg::IDC_NEXT);
    EXPECT_EQ(Frames(), (std::vector<std::vector<int>>{{117}}));
}

}  // namespace
