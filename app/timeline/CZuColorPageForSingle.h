#pragma once

#include "timeline/ColorHsv.h"

#include <QWidget>

class CZuColorSingle;
class QLabel;
class QLineEdit;
class StepSpin;

// A level page: the level bar with a "V:" edit and a spin below it. Every change of the
// level, by bar, edit or spin, is reported as the grey of that level. A number typed beyond
// the bar's maximum is refused with the range message; an emptied edit keeps the level
// until a number is typed or CommitEdit asks for one.
class CZuColorPageForSingle : public QWidget {
    Q_OBJECT
public:
    explicit CZuColorPageForSingle(QWidget* parent = nullptr);

    // Shows a level (bar and edit) without reporting it.
    void SetValue(int level);
    // The largest level (the bar's and the edit's).
    void SetMaximum(int maximum);
    // The level the edit holds, for OK: false, after the message, when it holds none.
    bool CommitEdit();
    // A colour from the bar (sender the bar) or from elsewhere (sender null).
    void OnColorChanged(ColorRef color, QWidget* sender);

    CZuColorSingle* Bar() const { return bar_; }
    QLineEdit* Edit() const { return edit_; }
    StepSpin* Spin() const { return spin_; }

    int m_value = 0;

signals:
    void colorChanged(ColorRef color, QWidget* sender);

private:
    void OnEditChanged();
    void RefreshEdit();

    CZuColorSingle* bar_ = nullptr;
    QLabel* label_ = nullptr;
    QLineEdit* edit_ = nullptr;
    StepSpin* spin_ = nullptr;
    bool refreshing_ = false;
};
