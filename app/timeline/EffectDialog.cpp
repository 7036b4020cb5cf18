/*
 * Keeps the state and behaviour that the effect dialogs have in common: toolbar, OK and Cancel,
 * effect length and preview. The constructor lays out an empty column, which a derived dialog
 * fills through MakeToolBar, Body and AddButtons. The opener stores the row with SetRow before it
 * runs the dialog; showing the dialog then calls Init, which runs the derived set-up once. Closing
 * goes through done, which ends the preview before the dialog finishes.
 */
#include "timeline/EffectDialog.h"

#include "kit/KitResources.h"
#include "client/LanguageTexts.h"
#include "client/UIDataServer.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

QString EffectText(const char* key)
{
    return LanguageTexts::Instance().GetText(key);
}

EffectDialog::EffectDialog(const EffectRowSpace& space, UIDataServer& facade, QWidget* parent)
    : QDialog(parent), facade_(facade), space_(space)
{
    m_durationMs = ClampInitialDuration(space_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    body_ = new QVBoxLayout;
    body_->setContentsMargins(10, 8, 10, 10);
    body_->setSpacing(8);
    column->addLayout(body_);
}

EffectDialog::~EffectDialog()
{
    EndPreview();
}

QToolBar* EffectDialog::MakeToolBar(std::initializer_list<ToolButton> buttons)
{
    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("59392"));  // 0xE800
    toolBar_->setIconSize(QSize(24, 24));
    toolBar_->setMovable(false);
    for (const ToolButton& button : buttons) {
        QAction* action = toolBar_->addAction(KitResources::Icon(button.commandId), QString());
        action->setObjectName(QString::number(button.commandId));
        action->setToolTip(LanguageTexts::Instance().GetControlText(button.tooltip));
        action->setText(action->toolTip());  // names the icon-only button
        action->setCheckable(button.checkable);
        action->setEnabled(false);  // until a handler is connected
        actions_[button.commandId] = action;
    }
    // The constructor installed a QVBoxLayout, which makes this cast valid. Index 0 puts the
    // toolbar above the body even when the body was filled first.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, toolBar_);
    return toolBar_;
}

void EffectDialog::AddButtons(int okId, int cancelId)
{
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    ok_ = new QPushButton(this);
    ok_->setObjectName(QString::number(okId));
    ok_->setDefault(true);
    cancel_ = new QPushButton(this);
    cancel_->setObjectName(QString::number(cancelId));
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    // The buttons land below whatever the body holds at this moment, so controls meant to stand
    // above them must be added earlier.
    body_->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void EffectDialog::ApplyButtonTexts()
{
    // AddButtons must have run before: both pointers are null until then.
    ok_->setText(EffectText("IDC_OK"));
    cancel_->setText(EffectText("IDC_CANCEL"));
}

void EffectDialog::SetRow(const std::vector<int>& ids, int metaIndex, const QString& caption)
{
    m_fixtureIds = ids;
    m_metaIndex = metaIndex;
    m_rowCaption = caption;
}

QAction* EffectDialog::Action(int commandId) const
{
    const auto it = actions_.find(commandId);
    return it == actions_.end() ? nullptr : it->second;
}

void EffectDialog::OnDuration()
{
    m_durationMs = RunDurationCommand(this, space_, m_durationMs);
    // Runs after a cancelled command too, with the length unchanged.
    DurationChanged();
}

void EffectDialog::Init()
{
    if (initialised_)
        return;
    // Set before the virtual call, so an Init nested inside the set-up returns at once.
    initialised_ = true;
    OnInitDialog();
}

void EffectDialog::showEvent(QShowEvent* event)
{
    Init();
    QDialog::showEvent(event);
}

EffectPreview& EffectDialog::MakePreview(bool live)
{
    // The preview takes the ids and channel group at construction, so SetRow has to come first.
    preview_ = std::make_unique<EffectPreview>(facade_, m_fixtureIds, m_metaIndex, live);
    return *preview_;
}

void EffectDialog::EndPreview()
{
    if (preview_)
        preview_->Close(sendBlackOnClose_);
    // With the pointer empty, a second call does nothing; done and the destructor both come here.
    preview_.reset();
}

void EffectDialog::done(int result)
{
    EndPreview();
    QDialog::done(result);
}
