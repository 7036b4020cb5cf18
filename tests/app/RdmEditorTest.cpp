// The RDM editor against the simulated USB RDM interface with its fixtures.

#include "QStringPrinter.h"
#include "TaskLines.h"

#include <devices/CEditRdm.h>
#include <FakeHidBackend.h>
#include <devices/RdmAnswerText.h>
#include <kit/KitMessageBox.h>
#include <client/LanguageTexts.h>
#include <SimRdmInterface.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>
#include "TestPicture.h"

namespace {

// Takes the first-column text of the direct children in tree order. Deeper rows are left out, so
// the information rows under a device do not mix with the UIDs.
QStringList Children(const QTreeWidgetItem* item)
{
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts.append(item->child(i)->text(0));
    return texts;
}

// Each test starts with two simulated responders on one line: wash at address 300 with footprint
// 7, and bar with the simulator's defaults. Both pointers refer to what AddResponder returned, so
// they rely on those objects staying in place when another responder is added later.
class RdmEditor : public testing::Test {
protected:
    void SetUp() override
    {
        UseShippedEnglishTexts();
        wash = &line->AddResponder({0x7A70, 0x00000011});
        wash->startAddress = 300;
        wash->footprint = 7;
        bar = &line->AddResponder({0x7A70, 0x00000300});
    }
    // Not part of SetUp, since one test builds an editor with nothing plugged in. Where an
    // interface is wanted, call this before constructing the editor: its interface list is
    // expected to be filled before OnOpen. The port is kept so that a test can unplug it.
    void Attach() { port = hid.Attach(SimRdmInterface::kVendorId, SimRdmInterface::kProductId, line); }
    // Timer 1 until the interface has nothing more.
    void Drain(CEditRdm& editor)
    {
        // A fixed count with no check for completion: an exchange needing more than 20 polls would
        // leave the following expectations looking at a half-finished state.
        for (int i = 0; i < 20; ++i)
            editor.OnPoll();
    }
    // Looked up again at each use, so that no item pointer is held across a discovery, which
    // empties the tree.
    QTreeWidgetItem* Root(CEditRdm& editor) { return editor.Tree()->topLevelItem(0); }
    std::vector<QString> messages;
    // Keeps the text and answers Yes, so tests can compare the whole list and notice an extra
    // message. The handler writes to messages, which is declared first and therefore outlives it.
    KitMessageBox::Scope answers{[this](const KitMessageBox::Request& r) {
        messages.push_back(r.text);
        return int(KitMessageBox::AnswerYes);
    }};
    FakeHidBackend hid;
    std::shared_ptr<SimRdmInterface> line = std::make_shared<SimRdmInterface>();
    std::shared_ptr<FakeHidPort> port;
    SimRdmResponder* wash = nullptr;
    SimRdmResponder* bar = nullptr;
};

// Expected messages are looked up by key in the texts loaded by SetUp, so a reworded text does not
// break the comparison.
QString Text(const char* key) { return LanguageTexts::Instance().GetText(key); }

TEST_F(RdmEditor, FindsShowsReaddressesAndIdentifiesADevice)
{
    Attach();
    CEditRdm editor;
    auto* interfaces = editor.findChild<QComboBox*>(QStringLiteral("1202"));
    ASSERT_NE(interfaces, nullptr);
    EXPECT_EQ(interfaces->currentText(), QStringLiteral("VID=1155,PID=22352"));

    editor.OnOpen();
    ASSERT_TRUE(editor.Linked());
    EXPECT_TRUE(messages.empty());
    editor.OnFullDiscovery();
    Drain(editor);
    // A UID is written as four hex digits of the first number and eight of the second: 0x7A70 and
    // 0x11 give 0x7A7000000011.
    EXPECT_EQ(Children(Root(editor)),
              (QStringList{QStringLiteral("UID:0x7A7000000011"), QStringLiteral("UID:0x7A7000000300")}));

    // Selecting a device starts its queries; the rows and fields checked below are filled while
    // Drain polls for the answers.
    editor.Tree()->setCurrentItem(Root(editor)->child(0));
    Drain(editor);
    EXPECT_EQ(editor.FieldText(CEditRdm::IDC_SELECTED_UID), QStringLiteral("UID:0x7A7000000011"));
    EXPECT_EQ(Children(Root(editor)->child(0)),
              (QStringList{QStringLiteral("Start Address:300"), QStringLiteral("FootPrint:7")}));
    EXPECT_EQ(editor.StartAddress(), 300u);
    EXPECT_EQ(editor.FieldText(CEditRdm::IDC_PROTOCOL_VERSION), QStringLiteral("0x0100"));
    EXPECT_EQ(editor.FieldText(CEditRdm::IDC_MODEL_ID), QStringLiteral("0x0102"));
    EXPECT_EQ(editor.FieldText(CEditRdm::IDC_SOFTWARE_VERSION), QStringLiteral("0x01020304"));
    EXPECT_EQ(editor.FieldText(CEditRdm::IDC_FOOTPRINT), QStringLiteral("7"));
    EXPECT_EQ(editor.FieldText(CEditRdm::IDC_SENSORS), QStringLiteral("0x00"));
    EXPECT_EQ(editor.FieldText(CEditRdm::IDC_MANUFACTURER), QStringLiteral("Zuvaro Sim"));
    EXPECT_EQ(editor.FieldText(CEditRdm::IDC_PARAMETER_COUNT), QStringLiteral("6"));
    // Carriage returns are taken out first because the list ends its lines with CR LF, while the
    // expected text has LF alone.
    EXPECT_EQ(editor.FieldText(CEditRdm::IDC_SUPPORTED_PARAMETERS).remove(QLatin1Char('\r')),
              QStringLiteral("SUPPORTED_PARAMETERS,\nDEVICE_INFO,\nMANUFACTURER_LABEL,\nDEVICE_LABEL,\n"
                             "DMX_START_ADDRESS,\nIDENTIFY_DEVICE,\n"));
    editor.resize(900, 640);
    EXPECT_TRUE(KeepTestPicture(editor.grab(), "rdm-editor.png"));

    // A new start address.
    auto* change = editor.findChild<QPushButton*>(QStringLiteral("1197"));
    ASSERT_TRUE(change->isEnabled());
    editor.findChild<QSpinBox*>(QStringLiteral("1021"))->setValue(42);
    change->click();
    Drain(editor);
    EXPECT_EQ(wash->startAddress, 42);
    // The change must reach the selected device alone, so the other one still has its default
    // address.
    EXPECT_EQ(bar->startAddress, 1);
    EXPECT_EQ(messages, std::vector<QString>{Text("IDC_RDMCHANGESUCCE")});
    // The address row has to follow the accepted change, from 300 to 42.
    EXPECT_EQ(Root(editor)->child(0)->child(0)->text(0), QStringLiteral("Start Address:42"));

    // An information child disables Change but identify still goes to the device.
    editor.Tree()->setCurrentItem(Root(editor)->child(0)->child(1));
    EXPECT_FALSE(change->isEnabled());
    auto* identify = editor.findChild<QCheckBox*>(QStringLiteral("1068"));
    ASSERT_TRUE(identify->isEnabled());
    identify->click();
    editor.OnBlink();  // the first request switches identify off
    EXPECT_FALSE(wash->identify);
    editor.OnBlink();
    EXPECT_TRUE(wash->identify);
    // The switch-off counts as a change too, so two blinks make two.
    EXPECT_EQ(wash->identifyChanges, 2);
    EXPECT_EQ(bar->identifyChanges, 0);
}

TEST_F(RdmEditor, RediscoveryEmptiesTheTreeAndAdditiveDiscoveryAddsToIt)
{
    Attach();
    CEditRdm editor;
    editor.OnOpen();
    editor.OnFullDiscovery();
    Drain(editor);
    editor.OnFullDiscovery();
    Drain(editor);
    // Appending without emptying the tree first would give four rows here.
    EXPECT_EQ(Root(editor)->childCount(), 2);  // the same UIDs again: no doubles

    // This UID lies between the two known ones by number, yet it is expected last: additive
    // discovery appends new devices and does not sort them in.
    line->AddResponder({0x7A70, 0x00000200});
    editor.OnAdditiveDiscovery();
    Drain(editor);
    EXPECT_EQ(Children(Root(editor)),
              (QStringList{QStringLiteral("UID:0x7A7000000011"), QStringLiteral("UID:0x7A7000000300"),
                           QStringLiteral("UID:0x7A7000000200")}));
    EXPECT_EQ(editor.DeviceUids().size(), 3);
}

TEST_F(RdmEditor, RefusedAddressNoInterfaceAndALostLinkAreReported)
{
    {
        CEditRdm editor;  // nothing plugged in
        EXPECT_EQ(editor.findChild<QComboBox*>(QStringLiteral("1202"))->count(), 0);
        editor.OnOpen();
        EXPECT_FALSE(editor.Linked());
        EXPECT_EQ(messages, std::vector<QString>{Text("IDC_RDMCONNECT")});
    }
    // The connect message from the block above would otherwise spoil the exact comparison further
    // down.
    messages.clear();
    Attach();
    CEditRdm editor;
    editor.OnOpen();
    editor.OnFullDiscovery();
    Drain(editor);
    editor.Tree()->setCurrentItem(Root(editor)->child(1));
    Drain(editor);
    // Set after the device was read, so discovery and queries run as usual and just the write is
    // refused.
    bar->writeProtected = true;
    editor.findChild<QSpinBox*>(QStringLiteral("1021"))->setValue(9);
    editor.OnChange();
    Drain(editor);
    EXPECT_EQ(bar->startAddress, 1);
    EXPECT_EQ(messages, std::vector<QString>{Text("IDC_RDMCHANGEERROR")});
    // The row keeps the device's real address and not the 9 that was asked for.
    EXPECT_EQ(Root(editor)->child(1)->child(0)->text(0), QStringLiteral("Start Address:1"));

    // Unplugging alone is not expected to change the editor; the loss is checked after the next
    // poll.
    port->Unplug();
    editor.OnPoll();
    EXPECT_TRUE(editor.LinkLost());
    EXPECT_FALSE(editor.Linked());
    // With the link gone, discovery, change and blink must put nothing on the line, so the traffic
    // count stays where it was.
    const size_t after = line->LineTraffic().size();
    editor.OnFullDiscovery();
    editor.OnChange();
    editor.OnBlink();
    EXPECT_EQ(line->LineTraffic().size(), after);
}

// One character per byte.
QString Chars(std::initializer_list<int> bytes)
{
    // Built byte by byte because the data holds zeros, which would end a C string. Each value
    // becomes the character of the same code, so 0xF0 turns into U+00F0.
    QString text;
    for (int b : bytes)
        text += QChar(b);
    return text;
}

TEST(RdmAnswer, TextsComeFromThePacketAndNothingBeyondItIsRead)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> data;  // from byte 6
        uint8_t declared;           // byte 5
        QString label;
        QString parameters;
    };
    // Ids are read as two bytes, high byte first: 00 F0 and 10 00 have names, while 7F 01 has none
    // and is skipped. In the last case 00 60 gives DEVICE_INFO and the single byte left over is
    // dropped. The label is cut by the declared length, so "Ab" with length 1 gives "A".
    const Case cases[] = {
        {"exact", {'A', 'b', 'c'}, 3, QStringLiteral("Abc"), QString()},
        {"shorter than declared", {'A', 'b'}, 1, QStringLiteral("A"), QString()},
        {"named and unnamed ids", {0x00, 0xF0, 0x7F, 0x01, 0x10, 0x00}, 6, Chars({0x00, 0xF0, 0x7F, 0x01, 0x10, 0x00}),
         QStringLiteral("DMX_START_ADDRESS,\r\nIDENTIFY_DEVICE,\r\n")},
        {"odd length drops the half id", {0x00, 0x60, 0x00}, 3, Chars({0x00, 0x60, 0x00}),
         QStringLiteral("DEVICE_INFO,\r\n")},
    };
    for (const Case& c : cases) {
        uint8_t packet[64] = {0x00, 0x81, 0, 0, 0, c.declared};
        std::copy(c.data.begin(), c.data.end(), packet + 6);
        const RdmAnswerText answer(packet);
        EXPECT_EQ(answer.ManufacturerLabel(), c.label) << c.name;
        EXPECT_EQ(answer.SupportedParameters(), c.parameters) << c.name;
    }

    // A length past the packet's end stops at its last byte: guard bytes after the packet
    // are never read.
    uint8_t big[64 + 8];
    // RdmAnswerText gets a bare pointer and cannot see the array's size, so the 64-byte limit has
    // to be its own. Of the declared 200 bytes, 64 - 6 = 58 remain after the header; reading
    // further would bring '#' into the label.
    std::fill(std::begin(big), std::end(big), uint8_t('#'));
    std::fill(big, big + 64, uint8_t('x'));
    big[5] = 200;
    const RdmAnswerText answer(big);
    EXPECT_EQ(answer.DataLength(), 58);
    EXPECT_EQ(answer.ManufacturerLabel(), QString(58, QLatin1Char('x')));
}

}  // namespace
