#pragma once

#include "timeline/EffectDialog.h"

class CZuColorPageForSingle;
class QPushButton;

// The static level dialog of a single-channel row: one level 0..255, or 0..100 percent,
// shown as grey on the main grid and sent live to the row's fixtures while open.
class CStaticSingleV2Dialog : public EffectDialog {
    Q_OBJECT
public:
    CStaticSingleV2Dialog(const EffectRowSpace& space, int initialValue, QWidget* parent = nullptr,
                          UIDataServer& facade = UIDataServer::Instance());

    // The level to send: in percent mode the page's level scaled to 0..255.
    int GetValue() const;
    void OnTogglePercent();
    // OK takes the level only while the edit holds one.
    void accept() override;

    int m_initialValue = 255;
    bool m_percentMode = false;

    CZuColorPageForSingle* Page() const { return page_; }

protected:
    void OnInitDialog() override;

private:
    void OnLevelChanged(ColorRef color);

    CZuColorPageForSingle* page_ = nullptr;
};
