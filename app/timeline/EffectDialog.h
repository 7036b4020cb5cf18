#pragma once

#include "client/UIDataServer.h"
#include "timeline/ColorHsv.h"
#include "timeline/EffectDuration.h"
#include "timeline/EffectPreview.h"

#include <QDialog>
#include <QString>

#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

class QAction;
class QPushButton;
class QToolBar;
class QVBoxLayout;

// What the effect dialogs share: the place of the block on its row with the effect
// length, the row's ids and channel group, a toolbar of 30-pixel buttons at the top and
// the preview on the main grid, which ends whichever button closes the dialog.
class EffectDialog : public QDialog {
    Q_OBJECT
public:
    EffectDialog(const EffectRowSpace& space, UIDataServer& facade, QWidget* parent);
    ~EffectDialog() override;

    // Set by the opener before the dialog runs.
    std::vector<int> m_fixtureIds;
    int m_metaIndex = 0;
    QString m_rowCaption;
    // The effect length handed back, in ms.
    int m_durationMs = 0;
    // What the opener tells of the row: its ids, channel group and name.
    void SetRow(const std::vector<int>& ids, int metaIndex, const QString& caption);

    const EffectRowSpace& Space() const { return space_; }
    QAction* Action(int commandId) const;
    QToolBar* ToolBar() const { return toolBar_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }
    bool IsRectangleRow() const { return IsRectRow(m_rowCaption, m_fixtureIds); }
    // Runs the dialog's set-up once (showing the dialog runs it too).
    void Init();

    void done(int result) override;

protected:
    struct ToolButton {
        int commandId;
        const char* tooltip;  // language key, or a fixed text when it has no key
        bool checkable = false;
    };
    QToolBar* MakeToolBar(std::initializer_list<ToolButton> buttons);
    // OK and Cancel at the bottom right, with their control ids.
    void AddButtons(int okId = 1, int cancelId = 2);
    // Their captions in the current language.
    void ApplyButtonTexts();
    // Where the dialog's own controls go, under the toolbar.
    QVBoxLayout* Body() const { return body_; }
    // The duration command: a new length within the room on the row.
    void OnDuration();
    virtual void OnInitDialog() = 0;
    virtual void DurationChanged() {}
    // Makes the preview for the row's ids; live: colours also go to the fixtures.
    EffectPreview& MakePreview(bool live);
    EffectPreview* Preview() const { return preview_.get(); }
    // What closing sends: colour 0 on a live row unless told otherwise.
    bool sendBlackOnClose_ = true;

    void showEvent(QShowEvent* event) override;

    UIDataServer& facade_;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;

private:
    void EndPreview();

    EffectRowSpace space_;
    QToolBar* toolBar_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    std::map<int, QAction*> actions_;
    std::unique_ptr<EffectPreview> preview_;
    bool initialised_ = false;
};

// The text of a language key in the current language.
QString EffectText(const char* key);
