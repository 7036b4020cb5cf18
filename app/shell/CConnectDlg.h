#pragma once
#include "ConnectType.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QToolButton;
class UIDataServer;

// Asks, before the main window is shown, how the program is to work: without a controller
// (demo), with a controller on USB or with one on the network. On OK the facade is told
// the kind and the device; Cancel (or Escape) hands nothing over.
class CConnectDlg : public QDialog {
    Q_OBJECT
public:
    // The logo, relative to the program directory; shown only when the file exists.
    static constexpr const char* kLogoPath = "ScanLibrary/oem/logo.png";

    explicit CConnectDlg(UIDataServer& facade, const QString& programDirectory, QWidget* parent = nullptr);

    // The kind chosen now; set before the dialog runs.
    int ConnectType() const { return kind_; }
    void SetConnectType(int kind);

    QToolButton* DemoButton() const { return demo_; }
    QToolButton* UsbButton() const { return usb_; }
    QToolButton* NetworkButton() const { return network_; }
    QComboBox* UsbList() const { return usbList_; }
    QComboBox* NetworkList() const { return networkList_; }
    QLabel* Logo() const { return logo_; }  // null without a logo file

    void accept() override;

private:
    void UpdatePictures();

    UIDataServer& facade_;
    int kind_ = kConnectUsb;
    QToolButton* demo_ = nullptr;
    QToolButton* usb_ = nullptr;
    QToolButton* network_ = nullptr;
    QComboBox* usbList_ = nullptr;
    QComboBox* networkList_ = nullptr;
    QLabel* logo_ = nullptr;
};
