#pragma once
#include "client/ConnectType.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class UIDataServer;

// Asks, before the main window is shown, how the program is to work: without a controller
// (demo), with a controller on USB or with one on the network. On OK the facade is told
// the kind and the device the dialog shows; Cancel (or Escape) hands nothing over. While
// the scan runs the lists say so, and OK with the network kind and nothing listed yet is
// not taken: the dialog says the list is still filling. A list that fills while OK is held
// down is not taken either: the user is asked to look at it first.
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
    QPushButton* OkButton() const { return ok_; }
    // Why OK was not taken; hidden while there is nothing to say.
    QLabel* Note() const { return note_; }

    void accept() override;

    // The devices found by a scan: USB paths and network addresses.
    struct Devices {
        std::vector<std::string> usb;
        std::vector<std::string> network;
    };
    // Runs the scan on a thread of its own while the dialog is shown; its lists fill in
    // when the answers arrive. With `preferUsb` the USB kind is chosen then, when a USB
    // controller was found and nothing was clicked yet.
    void StartScan(std::function<Devices()> scan, bool preferUsb);
    bool ScanDone() const { return scanDone_; }
    // Waits for the scan (answering other events meanwhile) and gives what it found.
    const Devices& WaitForScan();
    // Hands a running scan over so that the dialog can go at once: `done` gets what it
    // found on the thread of `context` (at once when the answers are in already), and the
    // returned thread is the caller's to join. An empty thread when no scan runs.
    std::thread HandOverScan(QObject* context, std::function<void(const Devices&)> done);
    // Fills the lists; enables the kinds that have devices.
    void SetDevices(const Devices& devices);

    ~CConnectDlg() override;

private:
    void UpdatePictures();
    void ShowNote(const char* key);
    void ShowListPlaceholders();

    UIDataServer& facade_;
    int kind_ = kConnectUsb;
    QToolButton* demo_ = nullptr;
    QToolButton* usb_ = nullptr;
    QToolButton* network_ = nullptr;
    QComboBox* usbList_ = nullptr;
    QComboBox* networkList_ = nullptr;
    QLabel* logo_ = nullptr;
    QPushButton* ok_ = nullptr;
    QLabel* note_ = nullptr;
    bool filledUnderOk_ = false;  // the lists filled in while OK was held down
    // What a scan thread found and where it goes, shared with the thread.
    struct ScanResult;
    std::shared_ptr<ScanResult> scanResult_;
    std::thread scanThread_;
    bool scanDone_ = true;
    bool preferUsb_ = false;
    bool kindClicked_ = false;
    Devices devices_;
};
