#pragma once

#include <QDialog>
#include <QImage>
#include <QRect>

#include <vector>

// A borderless, translucent modal window that plays the busy animation ("res/gif.gif" in
// the current directory) centred over a rectangle of its owner while the owner waits. Each
// frame lasts one 20 ms tick; the delays stored in the picture are not used.
class CLoadGif : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTickMs = 20;
    static constexpr double kOpacity = 180.0 / 255.0;

    explicit CLoadGif(QWidget* owner = nullptr);

    QRect placement;  // screen rectangle to cover; set before showing

    // Reads the frames of the picture; false (and no frames) when it cannot be read.
    bool LoadPicture(const QString& file = QStringLiteral("res/gif.gif"));
    int FrameCount() const { return static_cast<int>(frames_.size()); }
    int CurrentFrame() const { return current_; }
    // One timer tick: the next frame is shown.
    void Tick();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    std::vector<QImage> frames_;
    int current_ = 0;  // next frame to show
    int shown_ = -1;   // frame on screen
    int timer_ = 0;
};
