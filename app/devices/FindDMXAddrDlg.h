#pragma once

#include <QDialog>

class QLabel;
class QSlider;
class UIDataServer;

// Lights one channel of universe 1 at full through the connected controller and steps it,
// so the user sees which fixture answers to which DMX address.
class FindDMXAddrDlg : public QDialog {
    Q_OBJECT
public:
    enum Control : int {
        IDD = 475,
        IDC_SLIDER = 1061,
        IDC_ADDRESS = 1177,
        IDC_PREV = 1178,
        IDC_NEXT = 1174,
        IDC_ON = 1175,
        IDC_OFF = 1176,
    };
    static constexpr int kChannels = 512;

    // Stops the controller's own playback and lights channel 1.
    explicit FindDMXAddrDlg(UIDataServer& facade, QWidget* parent = nullptr);

    int Address() const { return address_; }
    QSlider* Slider() const { return slider_; }

    void OnNext();
    void OnPrev();
    void OnOn();
    void OnOff();

private:
    void ShowAddress();
    // One frame of universe 1: the address at 255, or every channel dark.
    void SendFrame(bool lit);
    void OnSliderAction(int action);

    UIDataServer& facade_;
    QSlider* slider_ = nullptr;
    QLabel* addressLabel_ = nullptr;
    int address_ = 1;
};
