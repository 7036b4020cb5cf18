/*
 * Builds the RGB editor and keeps its wheel, number fields and sample on one colour. The colour is
 * held twice, as RGB and as HSV, and each input path updates both before the widgets are
 * refreshed. redrawn follows a refresh from whatever cause; colorEdited reports user input and
 * names its source, so a plain SetColor does not emit it. Until initialised_ is true, SetColor
 * only stores values, and typed or wheel input is not taken over. writing_ and redrawing_ stop the
 * editor from answering its own updates.
 */
#include "timeline/RgbColorEditor.h"

#include "kit/KitResources.h"
#include "client/LanguageTexts.h"
#include "timeline/ColorPicker.h"
#include "timeline/ColorWheelWidget.h"
#include "timeline/CZuColorFixed.h"
#include "timeline/FieldExchange.h"
#include "timeline/StepSpin.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QToolButton>

#include <algorithm>

namespace {
const ColorRef kQuickColors[6] = {MakeColorRef(255, 0, 0),   MakeColorRef(255, 0, 255), MakeColorRef(0, 0, 255),
                                  MakeColorRef(0, 255, 255), MakeColorRef(0, 255, 0),   MakeColorRef(255, 255, 0)};
}

RgbColorEditor::RgbColorEditor(QWidget* parent) : QWidget(parent)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    const LanguageTexts& texts = LanguageTexts::Instance();
    wheel_ = new ColorWheelWidget(this);
    wheel_->setAccessibleName(texts.GetName("ACC_COLOUR_WHEEL"));
    grid->addWidget(wheel_, 0, 0);
    connect(wheel_, &ColorWheelWidget::hsvPicked, this, &RgbColorEditor::OnWheel);

    auto* side = new QGridLayout;
    side->setVerticalSpacing(8);
    const char* labels[3] = {"R:", "G:", "B:"};
    // Allows a minus sign and up to six digits, so values outside 0..255 reach OnComponentChanged
    // and are clamped there.
    auto* number = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]{0,6}")), this);
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(QString::fromLatin1(labels[i]), this);
        edits_[i] = new QLineEdit(this);
        edits_[i]->setValidator(number);
        edits_[i]->setAlignment(Qt::AlignCenter);
        edits_[i]->setFixedWidth(48);
        static const char* const kNames[3] = {"IDC_RED", "IDC_GREEN", "IDC_BLUE"};
        edits_[i]->setAccessibleName(texts.GetName(kNames[i]));
        spins_[i] = new StepSpin(this);
        spins_[i]->SetBuddy(edits_[i]);
        side->addWidget(label, i, 0);
        side->addWidget(edits_[i], i, 1);
        side->addWidget(spins_[i], i, 2);
        connect(edits_[i], &QLineEdit::textChanged, this, [this, i] { OnComponentChanged(i); });
        connect(spins_[i], &StepSpin::stepped, this, [this, i](int delta) {
            // Steps start from the stored component, not the text, so an emptied field steps from
            // its last value. Setting the text then takes the same path as typing.
            const int values[3] = {m_red, m_green, m_blue};
            edits_[i]->setText(QString::number(std::clamp(values[i] + delta, 0, 255)));
        });
    }
    sample_ = new QFrame(this);
    sample_->setObjectName(QStringLiteral("1260"));
    sample_->setFixedSize(72, 40);
    sample_->setAutoFillBackground(true);
    sample_->setFrameStyle(QFrame::Box | QFrame::Plain);
    side->addWidget(sample_, 3, 0, 1, 3, Qt::AlignLeft);
    pick_ = new QToolButton(this);
    pick_->setObjectName(QStringLiteral("1002"));
    pick_->setIcon(KitResources::Icon(554));
    pick_->setIconSize(QSize(24, 24));
    pick_->setFixedSize(34, 34);
    pick_->setAccessibleName(texts.GetName("ACC_EYEDROPPER"));
    pick_->setToolTip(texts.GetName("ACC_EYEDROPPER"));
    side->addWidget(pick_, 4, 0, 1, 3, Qt::AlignLeft);
    side->setRowStretch(5, 1);
    grid->addLayout(side, 0, 1);

    auto* quick = new QHBoxLayout;
    quick->setSpacing(22);
    for (int i = 0; i < 6; ++i) {
        quick_[i] = new CZuColorFixed(this, kQuickColors[i]);
        quick_[i]->setFixedSize(32, 20);
        quick_[i]->setAccessibleName(texts.GetText("ACC_QUICK_COLOUR").arg(i + 1));
        quick->addWidget(quick_[i]);
        connect(quick_[i], &CZuColorFixed::colorChanged, this, [this](ColorRef color) {
            // SetColor comes first, so a colorEdited handler finds the editor already holding the
            // new colour.
            SetColor(color);
            emit colorEdited(color, FromQuickSwatch);
        });
    }
    quick->addStretch();
    grid->addLayout(quick, 1, 0, 1, 2);

    picker_ = new ColorPicker(this);
    connect(pick_, &QToolButton::clicked, picker_, &ColorPicker::StartPicking);
    connect(picker_, &ColorPicker::picked, this, [this](ColorRef color) {
        SetColor(color);
        emit colorEdited(color, FromPicker);
    });
}

void RgbColorEditor::SetColor(ColorRef color)
{
    m_red = RedOf(color);
    m_green = GreenOf(color);
    m_blue = BlueOf(color);
    const Hsv hsv = RgbToHsv({m_red, m_green, m_blue});
    m_hue = hsv.h;
    m_saturation = hsv.s;
    m_brightness = hsv.v;
    RedrawColor();
}

void RgbColorEditor::RedrawColor()
{
    // redrawn is emitted with the flag set, so a handler that calls SetColor stores its values
    // without starting a nested redraw.
    if (!initialised_ || redrawing_)
        return;
    redrawing_ = true;
    wheel_->SetHsv({m_hue, m_saturation, m_brightness});
    ShowComponents();
    ShowSample();
    emit redrawn(Color());
    redrawing_ = false;
}

void RgbColorEditor::ShowComponents()
{
    // The flag keeps setText from acting through OnComponentChanged. Equal text is left alone,
    // since setText would move the cursor of the field being typed in.
    writing_ = true;
    const int values[3] = {m_red, m_green, m_blue};
    for (int i = 0; i < 3; ++i)
        if (edits_[i]->text() != QString::number(values[i]))
            edits_[i]->setText(QString::number(values[i]));
    writing_ = false;
}

void RgbColorEditor::ShowSample()
{
    QPalette palette = sample_->palette();
    // Window fills the sample's background and WindowText draws its border.
    palette.setColor(QPalette::Window, QColor(m_red, m_green, m_blue));
    palette.setColor(QPalette::WindowText, Qt::black);
    sample_->setPalette(palette);
}

void RgbColorEditor::SetDigitsOnly()
{
    // Takes the place of the constructor's validator, so a minus sign can no longer be typed.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), this);
    for (QLineEdit* edit : edits_)
        edit->setValidator(digits);
}

bool RgbColorEditor::CommitEdits()
{
    for (QLineEdit* edit : edits_) {
        // The number isn't used, as OnComponentChanged handles typed values; the call only checks
        // the field, and the first failure ends the loop.
        int value = 0;
        if (!ReadNumberField(edit, value))
            return false;
    }
    return true;
}

void RgbColorEditor::OnComponentChanged(int component)
{
    if (writing_)
        return;
    bool ok = false;
    const int typed = edits_[component]->text().toInt(&ok);
    if (!ok)
        return;  // an emptied edit waits for a number
    // 300 becomes 255 and -5 becomes 0; the field is rewritten under writing_ so that the nested
    // call returns at once.
    const int value = std::clamp(typed, 0, 255);
    if (value != typed) {
        writing_ = true;
        edits_[component]->setText(QString::number(value));
        writing_ = false;
    }
    int* target[3] = {&m_red, &m_green, &m_blue};
    // Text such as 007 for a stored 7 changes nothing, so no signal goes out.
    if (value == *target[component] || !initialised_)
        return;
    *target[component] = value;
    const Hsv hsv = RgbToHsv({m_red, m_green, m_blue});
    m_hue = hsv.h;
    m_saturation = hsv.s;
    m_brightness = hsv.v;
    RedrawColor();
    emit colorEdited(Color(), FromEdit);
}

void RgbColorEditor::OnWheel(const Hsv& hsv)
{
    if (!initialised_)
        return;
    // The picked HSV is kept as given, not worked back from RGB, because a grey has no hue to
    // recover. The wheel isn't set again, as the value came from it.
    m_hue = hsv.h;
    m_saturation = hsv.s;
    m_brightness = hsv.v;
    const Rgb rgb = HsvToRgb(hsv);
    m_red = rgb.r;
    m_green = rgb.g;
    m_blue = rgb.b;
    ShowSample();
    ShowComponents();
    emit redrawn(Color());
    emit colorEdited(Color(), FromWheel);
}
