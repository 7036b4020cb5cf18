/*
 * Edits a length of time whose master value is m_frames, in frames of 40 ms. Typing goes through
 * OnFieldChanged and the spins through Step, and both end in SetMilliseconds, which clamps the
 * frames, derives the four displayed parts and has ShowFields write them back. Writing the edits
 * fires their change signals again, so updating_ keeps that from looping.
 */
#include "timeline/CDurationDialogV2.h"

#include "client/LanguageTexts.h"
#include "timeline/FieldExchange.h"
#include "timeline/StepSpin.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>

CDurationDialogV2::CDurationDialogV2(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("478"));
    auto* column = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    const char* labels[4] = {"H", "M", "S", "MS"};
    const char* names[4] = {"ACC_HOURS", "ACC_MINUTES", "ACC_SECONDS", "ACC_MILLISECONDS"};
    const int editIds[4] = {1011, 1012, 1013, 1017};
    const int spinIds[4] = {1014, 1015, 1016, 1018};
    // The pattern also matches an empty text, so a field can be cleared before a new number is
    // typed.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    for (int i = 0; i < 4; ++i) {
        edits_[i] = new QLineEdit(this);
        edits_[i]->setObjectName(QString::number(editIds[i]));
        edits_[i]->setValidator(digits);
        edits_[i]->setAlignment(Qt::AlignRight);
        edits_[i]->setFixedWidth(52);
        edits_[i]->setAccessibleName(LanguageTexts::Instance().GetName(names[i]));
        spins_[i] = new StepSpin(this);
        spins_[i]->setObjectName(QString::number(spinIds[i]));
        spins_[i]->SetBuddy(edits_[i]);
        row->addWidget(edits_[i]);
        row->addWidget(spins_[i]);
        row->addWidget(new QLabel(QString::fromLatin1(labels[i]), this));
        row->addSpacing(6);
        connect(edits_[i], &QLineEdit::textChanged, this, [this] { OnFieldChanged(); });
    }
    // The hundredths follow the frames: only their spin changes them. A click still takes the
    // focus there, so that keys typed after it land nowhere rather than in another field.
    edits_[3]->setReadOnly(true);
    edits_[3]->setFocusPolicy(Qt::ClickFocus);
    connect(spins_[0], &StepSpin::stepped, this, &CDurationDialogV2::OnSpinHours);
    connect(spins_[1], &StepSpin::stepped, this, &CDurationDialogV2::OnSpinMinutes);
    connect(spins_[2], &StepSpin::stepped, this, &CDurationDialogV2::OnSpinSeconds);
    connect(spins_[3], &StepSpin::stepped, this, &CDurationDialogV2::OnSpinHundredths);
    column->addLayout(row);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    ok_ = new QPushButton(this);
    ok_->setObjectName(QStringLiteral("1"));
    ok_->setDefault(true);
    cancel_ = new QPushButton(this);
    cancel_->setObjectName(QStringLiteral("2"));
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    column->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, &CDurationDialogV2::accept);
    connect(cancel_, &QPushButton::clicked, this, &CDurationDialogV2::reject);
    ApplyLanguage();
}

void CDurationDialogV2::showEvent(QShowEvent* event)
{
    // The opener sets the bounds and the value after construction.
    if (!initialised_) {
        initialised_ = true;
        // Reached only if SetMilliseconds has not run yet; otherwise initialised_ is set and the
        // value already shown is kept. Showing the dialog a second time does not reset it either.
        SetMilliseconds(m_frames * 40);
    }
    QDialog::showEvent(event);
}

void CDurationDialogV2::ApplyLanguage()
{
    const LanguageTexts& texts = LanguageTexts::Instance();
    setWindowTitle(texts.GetText("IDC_DURATIONV2"));
    ok_->setText(texts.GetText("IDC_OK"));
    cancel_->setText(texts.GetText("IDC_CANCEL"));
}

void CDurationDialogV2::SetMilliseconds(int ms)
{
    initialised_ = true;
    // Part frames are dropped: 1030 ms becomes 25 frames, or 1000 ms. The upper bound is applied
    // last and wins if the bounds cross, so a maximum of 0 gives 0 frames and ShowFields disables
    // OK.
    int frames = ms / 40;
    if (frames < m_minFrames)
        frames = m_minFrames;
    if (frames > m_maxFrames)
        frames = m_maxFrames;
    m_frames = frames;
    const long long t = static_cast<long long>(frames) * 40;
    // Example: 93137 frames are 3725480 ms, so S is 3725, which splits into 1 h, 2 min and 5 s,
    // and the remaining 480 ms show as 48 hundredths. Whole frames make the hundredths a multiple
    // of 4.
    const long long S = t / 1000;
    m_hours = int(S / 3600);
    m_minutes = int((S - m_hours * 3600LL) / 60);
    m_seconds = int(S - (m_hours * 60LL + m_minutes) * 60);
    m_hundredths = int((t - S * 1000) / 10);
    ShowFields();
}

void CDurationDialogV2::ShowFields()
{
    updating_ = true;
    const int values[4] = {m_hours, m_minutes, m_seconds, m_hundredths};
    // Only edits whose text differs are written, since setText moves the cursor to the end and
    // would disturb someone typing in the field.
    for (int i = 0; i < 4; ++i)
        if (edits_[i]->text() != QString::number(values[i]))
            edits_[i]->setText(QString::number(values[i]));
    updating_ = false;
    ok_->setEnabled(m_frames >= 1);
}

void CDurationDialogV2::OnFieldChanged()
{
    if (updating_)
        return;
    int* fields[4] = {&m_hours, &m_minutes, &m_seconds, &m_hundredths};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        // Conversion also fails for a number too large for an int. Either way SetMilliseconds is
        // not reached, so m_frames keeps the last complete value.
        const int value = edits_[i]->text().toInt(&ok);
        if (!ok)
            return;  // an emptied edit waits for the next keystroke
        *fields[i] = value;
    }
    // Summed in hundredths, then times 10, in 64 bits because large typed hours would overflow an
    // int. Fields may exceed their usual range: 0 h 75 min is normalised to 1 h 15 min.
    const long long ms = ((((static_cast<long long>(m_hours) * 60 + m_minutes) * 60 + m_seconds) * 100) + m_hundredths) * 10;
    SetMilliseconds(int(std::min<long long>(ms, 0x7FFFFFFF)));
}

void CDurationDialogV2::Step(int delta, int framesPerStep)
{
    // A step below zero is ignored, not clamped: from 10 frames, one second down gives (10 - 25) *
    // 40 = -600 ms and nothing changes. A result of exactly 0 goes on and is raised to
    // m_minFrames.
    const long long ms = (static_cast<long long>(m_frames) + static_cast<long long>(delta) * framesPerStep) * 40;
    if (ms < 0)
        return;
    SetMilliseconds(int(std::min<long long>(ms, 0x7FFFFFFF)));
}

void CDurationDialogV2::accept()
{
    for (QLineEdit* edit : edits_) {
        // The number read is not used; this pass only checks that each field holds one, as
        // m_frames already follows the edits.
        int value = 0;
        if (!ReadNumberField(edit, value))
            return;  // told: the length stays as it was until the field is mended
    }
    if (m_frames < 1)
        return;  // no room: a length of nothing is not a length
    QDialog::accept();
}
