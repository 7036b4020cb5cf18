/*
 * Helps find a device's DMX address by lighting one channel at a time. The address in address_ is
 * what the label shows and what SendFrame lights; the buttons and some slider actions change it.
 * Opening the dialog sends one command and then a first lit frame. After that only the four
 * buttons send, so moving the slider changes the address but not the output until a button is
 * pressed.
 */
#include "devices/FindDMXAddrDlg.h"

#include "kit/KitIds.h"
#include "client/JsonRequest.h"
#include "client/UIDataServer.h"

#include <QAbstractSlider>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <vector>

FindDMXAddrDlg::FindDMXAddrDlg(UIDataServer& facade, QWidget* parent) : QDialog(parent), facade_(facade)
{
    KitIds::Set(this, IDD);
    setWindowTitle(QStringLiteral("Dialog"));

    auto* note = new QLabel(QStringLiteral("Note: Please plugin the device in Port1 "), this);
    auto* caption = new QLabel(QStringLiteral("Current DMX Address:"), this);
    addressLabel_ = new QLabel(this);
    KitIds::Set(addressLabel_, IDC_ADDRESS);
    QFont big = addressLabel_->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    addressLabel_->setFont(big);
    addressLabel_->setMinimumWidth(60);
    slider_ = new QSlider(Qt::Horizontal, this);
    KitIds::Set(slider_, IDC_SLIDER);
    slider_->setRange(1, kChannels);
    slider_->setPageStep(16);
    slider_->setMinimumWidth(360);
    slider_->setAccessibleName(QStringLiteral("DMX Address"));

    struct Button {
        int id;
        const char* text;
        void (FindDMXAddrDlg::*handler)();
    };
    const Button buttons[] = {{IDC_PREV, "Prev", &FindDMXAddrDlg::OnPrev},
                              {IDC_NEXT, "Next", &FindDMXAddrDlg::OnNext},
                              {IDC_ON, "On", &FindDMXAddrDlg::OnOn},
                              {IDC_OFF, "Off", &FindDMXAddrDlg::OnOff}};
    auto* row = new QHBoxLayout();
    for (const Button& b : buttons) {
        auto* button = new QPushButton(QString::fromLatin1(b.text), this);
        KitIds::Set(button, b.id);
        // In a QDialog push buttons are auto-default, so without this the Enter key could press
        // one and send a frame.
        button->setAutoDefault(false);
        button->setMinimumWidth(80);
        connect(button, &QPushButton::clicked, this, b.handler);
        row->addWidget(button);
    }

    auto* address = new QHBoxLayout();
    address->addWidget(caption);
    address->addWidget(addressLabel_);
    address->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(note);
    layout->addLayout(address);
    layout->addWidget(slider_);
    layout->addLayout(row);

    // The slider and the label both start from address_, so they agree before any action is taken.
    slider_->setValue(address_);
    ShowAddress();
    // Dragging, releasing the thumb and page clicks take the address; keyboard line steps
    // and Home/End move only the slider.
    connect(slider_, &QAbstractSlider::actionTriggered, this, &FindDMXAddrDlg::OnSliderAction);
    connect(slider_, &QAbstractSlider::sliderReleased, this, [this] {
        address_ = slider_->value();
        ShowAddress();
    });

    facade_.Send("DmxQControllerDisableDecode", "{}");
    SendFrame(true);
}

void FindDMXAddrDlg::OnSliderAction(int action)
{
    switch (action) {
    case QAbstractSlider::SliderMove:
    case QAbstractSlider::SliderPageStepAdd:
    case QAbstractSlider::SliderPageStepSub:
        // The position the action leads to.
        address_ = slider_->sliderPosition();
        ShowAddress();
        break;
    default:
        break;
    }
}

void FindDMXAddrDlg::ShowAddress()
{
    addressLabel_->setText(QString::number(address_));
}

void FindDMXAddrDlg::SendFrame(bool lit)
{
    // Each frame carries every channel, so the one lit before goes dark without a message of its
    // own.
    std::vector<int> channels(kChannels, 0);
    if (lit)
        channels[size_t(address_ - 1)] = 255;
    JsonRequest frame;
    frame.AddInt("start_addr", 1);
    frame.AddIntArray("light_data", channels);
    facade_.Send("DmxQControllerControl", frame);
}

void FindDMXAddrDlg::OnNext()
{
    // Wraps around: after kChannels comes 1, so repeated presses walk through all addresses
    // without leaving the range.
    address_ = address_ >= kChannels ? 1 : address_ + 1;
    ShowAddress();
    SendFrame(true);
}

void FindDMXAddrDlg::OnPrev()
{
    // The mirror of OnNext: from 1 it goes to kChannels, never to 0.
    address_ = address_ <= 1 ? kChannels : address_ - 1;
    ShowAddress();
    SendFrame(true);
}

void FindDMXAddrDlg::OnOn()
{
    SendFrame(true);
}

void FindDMXAddrDlg::OnOff()
{
    // Sends all channels as 0 but keeps address_, so On lights the same channel again.
    SendFrame(false);
}
