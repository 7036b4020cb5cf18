/*
 * Collects one colour and a fade choice. The editor's redrawn signal copies the colour into the
 * red, green and blue members and passes it to the preview, so accept copies no colour itself and
 * just checks the typed numbers. OnInitDialog creates the preview before it loads the initial
 * colour. The opener reads the members after the dialog has run.
 */
#include "timeline/CustomColorV2Dialog.h"

#include "timeline/FadePicture.h"
#include "timeline/RgbColorEditor.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

CustomColorV2Dialog::CustomColorV2Dialog(const EffectRowSpace& space, ColorRef initialColor, QWidget* parent,
                                         UIDataServer& facade)
    : EffectDialog(space, facade, parent), m_initialColor(initialColor)
{
    setObjectName(QStringLiteral("476"));
    MakeToolBar({{32844, "ID_TIMELINE_BAR01"}, {32846, "ID_STATIC_BEAM_ON"}, {32847, "ID_STATIC_PERCENT"}});
    connect(Action(32844), &QAction::triggered, this, &CustomColorV2Dialog::OnDuration);
    Action(32844)->setEnabled(true);

    wheelBox_ = new QGroupBox(this);
    wheelBox_->setObjectName(QStringLiteral("1182"));
    auto* wheelLayout = new QVBoxLayout(wheelBox_);
    editor_ = new RgbColorEditor(wheelBox_);
    editor_->SetDigitsOnly();
    editor_->Edit(0)->setObjectName(QStringLiteral("1187"));
    editor_->Edit(1)->setObjectName(QStringLiteral("1188"));
    editor_->Edit(2)->setObjectName(QStringLiteral("1189"));
    wheelLayout->addWidget(editor_);
    Body()->addWidget(wheelBox_);

    fadeBox_ = new QGroupBox(this);
    fadeBox_->setObjectName(QStringLiteral("1280"));
    auto* fadeRow = new QHBoxLayout(fadeBox_);
    const int buttonIds[3] = {1001, 1049, 1025};
    const int labelIds[3] = {1277, 1278, 1279};
    for (int type = 0; type < 3; ++type) {
        auto* cell = new QVBoxLayout;
        fade_[type] = new QToolButton(fadeBox_);
        fade_[type]->setObjectName(QString::number(buttonIds[type]));
        fade_[type]->setAutoRaise(true);
        fadeLabels_[type] = new QLabel(fadeBox_);
        fadeLabels_[type]->setObjectName(QString::number(labelIds[type]));
        fadeLabels_[type]->setAlignment(Qt::AlignCenter);
        cell->addWidget(fade_[type], 0, Qt::AlignHCenter);
        cell->addWidget(fadeLabels_[type]);
        fadeRow->addLayout(cell);
        // The loop index is the fade type, so button, label and type share one order.
        connect(fade_[type], &QToolButton::clicked, this, [this, type] { SetFadeType(type); });
    }
    Body()->addWidget(fadeBox_);

    AddButtons();

    connect(editor_, &RgbColorEditor::redrawn, this, [this](ColorRef color) {
        m_red = RedOf(color);
        m_green = GreenOf(color);
        m_blue = BlueOf(color);
        PreviewColor(color);
    });
}

void CustomColorV2Dialog::OnInitDialog()
{
    MakePreview(!IsRectangleRow());
    editor_->SetInitialised();
    // An unknown type becomes 0, because SetFadeType uses the type as an array index.
    SetFadeType(m_fadeType == 1 || m_fadeType == 2 ? m_fadeType : 0);
    setWindowTitle(EffectText("ID_EFFECT_STATIC"));
    fadeBox_->setTitle(EffectText("IDC_SELECT_FADE"));
    fadeLabels_[0]->setText(EffectText("IDC_NO_FADE"));
    fadeLabels_[1]->setText(EffectText("IDC_HALF_FADE"));
    fadeLabels_[2]->setText(EffectText("IDC_FULL_FADE"));
    // Done after the labels have their texts, which are copied here as the names of the picture
    // buttons.
    for (int type = 0; type < 3; ++type)
        fade_[type]->setAccessibleName(fadeLabels_[type]->text());
    ApplyButtonTexts();
    editor_->SetColor(m_initialColor);
    Preview()->Open(MakeColorRef(128, 128, 128));
}

void CustomColorV2Dialog::SetFadeType(int type)
{
    // The type must be 0 to 2. The percents stop short of 0 and 100; type 1 gives 50.0, which the
    // opener stores as 50000 thousandths.
    static const double percents[3] = {0.1, 50.0, 99.999};
    // The three pictures are set again, not just the new one, so that the former choice is shown
    // as not chosen.
    for (int i = 0; i < 3; ++i) {
        const QPixmap picture = FadePicture(i, i == type);
        fade_[i]->setIcon(picture);
        fade_[i]->setIconSize(picture.size());
        fade_[i]->setFixedSize(picture.size() + QSize(6, 6));
    }
    m_fadeType = type;
    m_fadePercent = percents[type];
    update();
}

void CustomColorV2Dialog::accept()
{
    // On a failed check the dialog stays open, since the base accept is not reached.
    if (!editor_->CommitEdits())
        return;
    EffectDialog::accept();
}

void CustomColorV2Dialog::PreviewColor(ColorRef color)
{
    // With no preview the members still take the colour.
    if (Preview() != nullptr)
        Preview()->Show(color);
}
