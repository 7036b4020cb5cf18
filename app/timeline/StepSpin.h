#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// A pair of arrow buttons that only reports steps: +1 for the up arrow, -1 for the down
// arrow. It never writes into its buddy edit; the up and down keys pressed in the buddy
// step it as well.
class StepSpin : public QWidget {
    Q_OBJECT
public:
    explicit StepSpin(QWidget* parent = nullptr);
    void SetBuddy(QLineEdit* edit);
    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }

signals:
    void stepped(int delta);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
    QLineEdit* buddy_ = nullptr;
};
