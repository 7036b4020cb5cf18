/*
 * Loads the frames of a picture into memory and steps through them on a timer started at the first
 * show; each tick picks the frame that paintEvent then draws.
 */
#include "layout/CLoadGif.h"

#include "core/manager/FileReader.h"

#include <QImageReader>
#include <QPainter>
#include <QTimerEvent>

CLoadGif::CLoadGif(QWidget* owner) : QDialog(owner, Qt::FramelessWindowHint | Qt::Dialog)
{
    setModal(true);
    setWindowOpacity(kOpacity);
}

bool CLoadGif::LoadPicture(const QString& file)
{
    frames_.clear();
    // Only a regular file is read: a FIFO under the name would hold the window.
    if (!zuvaro::dmx::FileReader::IsReadableFile(file.toStdString()))
        return false;
    QImageReader reader(file);
    QImage frame;
    while (reader.read(&frame))
        frames_.push_back(frame);
    if (current_ >= FrameCount())
        current_ = 0;
    return !frames_.empty();
}

void CLoadGif::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The timer keeps running once started, so a later show must not start a second one.
    if (timer_ == 0)
        timer_ = startTimer(kTickMs);
    if (!placement.isEmpty())
        setGeometry(placement);
    if (frames_.empty())
        LoadPicture();
}

void CLoadGif::Tick()
{
    if (frames_.empty())
        return;
    // With three frames and current_ at 2, frame 2 is shown and current_ wraps to 0.
    shown_ = current_;
    current_ = (current_ + 1) % FrameCount();
    update();
}

void CLoadGif::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == timer_)
        Tick();
    QDialog::timerEvent(event);
}

void CLoadGif::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    // Before the first tick shown_ is -1 and only the background is painted; loading a shorter
    // picture can also leave it past the end.
    if (shown_ < 0 || shown_ >= FrameCount())
        return;
    const QImage& frame = frames_[shown_];
    painter.drawImage(QPoint((width() - frame.width()) / 2, (height() - frame.height()) / 2), frame);
}
