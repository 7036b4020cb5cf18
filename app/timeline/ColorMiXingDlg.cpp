/*
 * Edits a colour pattern effect: its type, colour count, size, speed, direction and a palette of
 * up to ten swatches. OnInitDialog sets defaults and then loads m_params if it holds a type;
 * accept writes the controls back to it. In between, the RGB editor recolours the selected swatch,
 * and size and speed determine the length. Swatches are deleted and rebuilt when the count
 * changes, so m_paletteColors carries their colours across.
 */
#include "timeline/ColorMiXingDlg.h"

#include "client/LanguageTexts.h"
#include "timeline/CZuColorFixed.h"
#include "timeline/FixtureOrder.h"
#include "timeline/RgbColorEditor.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// One entry of the pattern list. Its position plus one is the type number stored in m_params, so
// inserting or reordering entries changes the meaning of stored effects.
struct PatternType {
    const char* text;  // list text, or language key in matrix mode
    int fixedCount;    // 0: one to ten colours
    bool direction;
};

// LoadColorMixing repeats the colour counts and direction flags of this table by type number, so
// both have to be changed together.
const PatternType kColorMixingTypes[] = {
    {"Chaser", 2, true},       {"Effect 1", 0, false},    {"Effect 2", 0, true},      {"Effect 3", 0, false},
    {"Knight Rider", 2, false}, {"Rainbow", 0, true},     {"Random", 0, false},       {"Sinus Wave", 2, true},
    {"Sinus Wave2", 2, true},  {"Square Wave", 2, true},  {"Square Wave2", 2, true},
};
// LoadMatrix repeats these counts and direction flags by type number in the same way.
const PatternType kMatrixTypes[] = {
    {"ID_MATRIX_EFFECT_CIRDE", 0, true}, {"ID_MATRIX_EFFECT_SQUARE", 0, true}, {"ID_MATRIX_EFFECT_RAIN", 2, false},
    {"ID_MATRIX_EFFECT_BUTTERFLY", 2, true}, {"ID_MATRIX_EFFECT_LINES", 3, true},
};
// Length factor by list index (the same in both modes).
const double kLengthFactors[11] = {0.4, 0.8, 0.8, 0.8, 0.4, 0.8, 0.8, 0.4, 0.4, 0.4, 0.4};

// Starting colours, copied into m_paletteColors by InitControls; one for each position the count
// slider can reach.
const ColorRef kDefaultPalette[10] = {
    MakeColorRef(0, 57, 229),    MakeColorRef(0, 229, 229),  MakeColorRef(76, 254, 121), MakeColorRef(191, 255, 127),
    MakeColorRef(255, 197, 25),  MakeColorRef(255, 25, 25),  MakeColorRef(255, 0, 255),  MakeColorRef(0, 128, 128),
    MakeColorRef(76, 254, 121),  MakeColorRef(76, 121, 254),
};

QString ThreeDigits(int value)
{
    return QStringLiteral("%1").arg(value, 3, 10, QLatin1Char('0'));
}

}  // namespace

ColorMiXingDlg::ColorMiXingDlg(const EffectRowSpace& space, QWidget* parent, UIDataServer& facade)
    : EffectDialog(space, facade, parent)
{
    setObjectName(QStringLiteral("509"));
    MakeToolBar({{32966, "ID_LEFT", true}, {32971, "ID_RIGHT", true}, {32973, "ID_GROUPS_FIXTURES_ORDER"}});
    connect(Action(32966), &QAction::triggered, this, &ColorMiXingDlg::OnDirectionLeft);
    connect(Action(32971), &QAction::triggered, this, &ColorMiXingDlg::OnDirectionRight);
    connect(Action(32973), &QAction::triggered, this, &ColorMiXingDlg::OnFixtureOrder);
    for (int id : {32966, 32971, 32973})
        Action(id)->setEnabled(true);

    QFont large = font();
    large.setPointSize(12);

    auto* top = new QHBoxLayout;
    auto* settings = new QGridLayout;
    const int boxIds[5] = {1219, 1220, 1221, 1222, 1223};
    for (int i = 0; i < 5; ++i) {
        boxes_[i] = new QGroupBox(this);
        boxes_[i]->setObjectName(QString::number(boxIds[i]));
    }
    type_ = new QComboBox(boxes_[0]);
    type_->setObjectName(QStringLiteral("1229"));
    type_->setMinimumWidth(170);
    (new QVBoxLayout(boxes_[0]))->addWidget(type_);
    length_ = new QLabel(QStringLiteral("00:00:00"), boxes_[1]);
    length_->setObjectName(QStringLiteral("1232"));
    length_->setFont(large);
    length_->setAlignment(Qt::AlignCenter);
    (new QVBoxLayout(boxes_[1]))->addWidget(length_);
    // The slider and edit members are passed by reference because they are assigned in here. The
    // connected lambdas copy the pointers, so the connections must come after the assignments.
    auto sliderRow = [&](QGroupBox* box, QSlider*& slider, QLineEdit*& edit, int sliderId, int editId) {
        auto* row = new QHBoxLayout(box);
        slider = new QSlider(Qt::Horizontal, box);
        slider->setObjectName(QString::number(sliderId));
        slider->setMinimumWidth(140);
        edit = new QLineEdit(box);
        edit->setObjectName(QString::number(editId));
        edit->setReadOnly(true);
        edit->setAlignment(Qt::AlignCenter);
        edit->setFont(large);
        edit->setFixedWidth(56);
        row->addWidget(slider);
        row->addWidget(edit);
        connect(slider, &QSlider::valueChanged, this, [this, slider, edit](int value) {
            edit->setText(ThreeDigits(value));
            // During a drag only the number follows, and the palette or length is updated once on
            // release. Changes by key or wheel have no release, so they are handled at once.
            if (!slider->isSliderDown())
                OnSliderEnd(slider);
        });
        connect(slider, &QSlider::sliderReleased, this, [this, slider] { OnSliderEnd(slider); });
    };
    sliderRow(boxes_[2], count_, countEdit_, 1230, 1231);
    sliderRow(boxes_[3], size_, sizeEdit_, 1227, 1018);
    sliderRow(boxes_[4], speed_, speedEdit_, 1228, 1019);
    settings->addWidget(boxes_[0], 0, 0);
    settings->addWidget(boxes_[1], 0, 1);
    settings->addWidget(boxes_[2], 1, 0, 1, 2);
    settings->addWidget(boxes_[3], 2, 0, 1, 2);
    settings->addWidget(boxes_[4], 3, 0, 1, 2);
    settings->setRowStretch(4, 1);
    top->addLayout(settings);

    rgbBox_ = new QGroupBox(QStringLiteral("RGB"), this);
    rgbBox_->setObjectName(QStringLiteral("1226"));
    editor_ = new RgbColorEditor(rgbBox_);
    const char* editIds[3] = {"1255", "1254", "1253"};
    for (int i = 0; i < 3; ++i)
        editor_->Edit(i)->setObjectName(QLatin1String(editIds[i]));
    (new QVBoxLayout(rgbBox_))->addWidget(editor_);
    top->addWidget(rgbBox_);
    Body()->addLayout(top);

    paletteBox_ = new QGroupBox(this);
    paletteBox_->setObjectName(QStringLiteral("1233"));
    paletteArea_ = new QWidget(paletteBox_);
    // Ten cells of 42 pixels and a margin: ShowPalette puts the tenth swatch at x 5 + 42 * 9 =
    // 383, ending at 408 of 430.
    paletteArea_->setFixedSize(10 + 42 * 10, 66);
    paletteArea_->installEventFilter(this);
    auto* paletteLayout = new QHBoxLayout(paletteBox_);
    paletteLayout->addWidget(paletteArea_);
    paletteLayout->addStretch();
    Body()->addWidget(paletteBox_);

    AddButtons();

    // activated comes only from a choice by the user, so the setCurrentIndex calls made while
    // initialising or loading do not run OnTypeChanged.
    connect(type_, &QComboBox::activated, this, &ColorMiXingDlg::OnTypeChanged);
    connect(editor_, &RgbColorEditor::colorEdited, this, &ColorMiXingDlg::OnColorEdited);
    connect(editor_, &RgbColorEditor::redrawn, this, &ColorMiXingDlg::PreviewColor);
}

bool ColorMiXingDlg::IsMatrixMode() const
{
    // The mode is recognised by its translated text, so m_modeText has to be in the language that
    // EffectText returns.
    return !m_modeText.isEmpty() && m_modeText == EffectText("ID_EFFECT_MATRIX");
}

void ColorMiXingDlg::OnInitDialog()
{
    // Must come first: it fills the type list and m_paletteColors, which ShowPalette and the
    // loaders below rely on.
    InitControls();
    ShowDuration();  // the length the block gets until size or speed move
    MakePreview(!IsRectangleRow());
    editor_->SetInitialised();
    editor_->SetColor(MakeColorRef(128, 128, 128));
    ApplyLanguage();
    // Five matches the count slider's starting value; a stored effect that has colours replaces
    // these swatches.
    ShowPalette(5, false);
    Preview()->Open(MakeColorRef(128, 128, 128));
    // Type 0 stands for no stored pattern: the defaults remain, no type is selected and OK stays
    // disabled until one is chosen.
    if (m_params.type != 0) {
        if (IsMatrixMode()) {
            LoadMatrix();
        } else {
            LoadColorMixing();
            if (!m_params.rs.empty() && !m_params.gs.empty() && !m_params.bs.empty())
                Preview()->ShowOnGrid(MakeColorRef(m_params.rs[0], m_params.gs[0], m_params.bs[0]));
        }
        ok_->setEnabled(true);
    }
    // Taken after loading, because the loaders may rebuild the palette and delete the swatches
    // made above.
    selected_ = palette_[0];
    if (IsRectangleRow())
        Action(32973)->setEnabled(false);
}

void ColorMiXingDlg::InitControls()
{
    // Without the blockers, setRange and setValue could emit valueChanged and run OnSliderEnd,
    // rebuilding the palette or recomputing the length halfway through. The price is that the
    // number edits must be filled by hand.
    const QSignalBlocker holdCount(count_);
    const QSignalBlocker holdSize(size_);
    const QSignalBlocker holdSpeed(speed_);
    count_->setRange(1, 10);
    count_->setValue(5);
    countEdit_->setText(ThreeDigits(5));
    // The largest size is the number of fixtures, or in matrix mode the rows, and on a rectangle
    // row the cells, of the first fixture.
    int sizeMax = int(m_fixtureIds.size());
    if (IsMatrixMode() && !m_fixtureIds.empty())
        sizeMax = facade_.GetRectRowCount(m_fixtureIds.front());
    else if (IsRectangleRow())
        sizeMax = facade_.GetRectCellCount(m_fixtureIds.front());
    size_->setRange(1, std::max(1, sizeMax));
    size_->setValue(1);
    sizeEdit_->setText(ThreeDigits(1));
    speed_->setRange(1, 10);
    speed_->setValue(10);
    speedEdit_->setText(ThreeDigits(10));
    SetDirection(0);
    type_->clear();
    if (IsMatrixMode()) {
        Action(32973)->setEnabled(false);
        for (const PatternType& type : kMatrixTypes)
            type_->addItem(EffectText(type.text));
    } else {
        for (const PatternType& type : kColorMixingTypes)
            type_->addItem(QString::fromLatin1(type.text));
    }
    // QComboBox selects the first item added to an empty list. Clearing that lets accept tell that
    // no pattern has been chosen.
    type_->setCurrentIndex(-1);
    std::copy(std::begin(kDefaultPalette), std::end(kDefaultPalette), m_paletteColors);
    ok_->setEnabled(false);
}

void ColorMiXingDlg::ApplyLanguage()
{
    setWindowTitle(EffectText("ID_EFFECT_COLORMIXING"));
    ApplyButtonTexts();
    const char* keys[5] = {"ID_EFFECT", "ID_SCENES_COLUMNS02", "ID_EFFECT_NUMBER", "ID_FIXTRUES_NUM", "ID_EFFECT_SPEED"};
    for (int i = 0; i < 5; ++i)
        boxes_[i]->setTitle(EffectText(keys[i]));
    paletteBox_->setTitle(EffectText("COLOR_SOLID_LEFT"));
    Action(32966)->setToolTip(EffectText("ID_LEFT"));
    Action(32971)->setToolTip(EffectText("ID_RIGHT"));
    Action(32973)->setToolTip(EffectText("ID_GROUPS_FIXTURES_ORDER"));
    for (int id : {32966, 32971, 32973})
        Action(id)->setText(Action(id)->toolTip());
    // Accessible names are built from the box titles, so they have to follow the titles set above.
    type_->setAccessibleName(boxes_[0]->title());
    const LanguageTexts& texts = LanguageTexts::Instance();
    for (auto [box, edit] : {std::pair{boxes_[2], countEdit_}, std::pair{boxes_[3], sizeEdit_}, std::pair{boxes_[4], speedEdit_}})
        edit->setAccessibleName(texts.ValueFieldName(box->title()));
}

// setRange pulls the value into the new bounds, so a count of 5 becomes 2 for the range 2 to 2.
// The signal is blocked, hence the edit is written here. Widening to 1 to 10 leaves the value as
// it was. Rebuilding the palette is left to the caller.
void ColorMiXingDlg::SetCountRange(int low, int high)
{
    const QSignalBlocker hold(count_);
    count_->setRange(low, high);
    if (low == high)
        countEdit_->setText(ThreeDigits(low));
}

void ColorMiXingDlg::SetDirectionEnabled(bool enabled)
{
    Action(32966)->setEnabled(enabled);
    Action(32971)->setEnabled(enabled);
}

void ColorMiXingDlg::SetDirection(int direction)
{
    // 1 is left and 0 is right. Setting both checks keeps exactly one on, even when a click has
    // just toggled off the action that was already active.
    m_direction = direction;
    Action(32966)->setChecked(direction == 1);
    Action(32971)->setChecked(direction == 0);
}

void ColorMiXingDlg::OnDirectionLeft()
{
    SetDirection(1);
}

void ColorMiXingDlg::OnDirectionRight()
{
    SetDirection(0);
}

void ColorMiXingDlg::OnTypeChanged()
{
    m_showSelection = false;
    const int index = type_->currentIndex();
    if (index < 0)
        return;
    const PatternType& type = IsMatrixMode() ? kMatrixTypes[index] : kColorMixingTypes[index];
    SetDirectionEnabled(type.direction);
    // A pattern with an open count keeps the swatches on show: coming from a two-colour pattern,
    // it starts with two until the count slider is moved.
    if (type.fixedCount == 0) {
        SetCountRange(1, 10);
        RememberPaletteColors();
    } else {
        SetCountRange(type.fixedCount, type.fixedCount);
        // Has to run before ShowPalette, which deletes the swatches that hold the edited colours.
        RememberPaletteColors();
        ShowPalette(type.fixedCount, false);
    }
    ok_->setEnabled(true);
    paletteArea_->update();
}

// Entries without a swatch keep their earlier colour, so lowering the count from 5 to 2 and
// raising it again brings colours 3 to 5 back.
void ColorMiXingDlg::RememberPaletteColors()
{
    for (int i = 0; i < 10; ++i)
        if (palette_[i] != nullptr)
            m_paletteColors[i] = palette_[i]->m_color;
}

void ColorMiXingDlg::OnSliderEnd(QSlider* slider)
{
    if (slider == count_) {
        RememberPaletteColors();
        ShowPalette(count_->value(), false);
    } else if (slider == size_ || slider == speed_) {
        UpdatePreviewDuration();
    }
}

void ColorMiXingDlg::UpdatePreviewDuration()
{
    m_showSelection = true;
    const int index = type_->currentIndex();
    // With no pattern chosen there is no length factor, and the length stays as it is. The upper
    // bound matches the eleven factors.
    if (index >= 0 && index <= 10) {
        // Seconds grow with size and shrink with speed: size 10, factor 0.8 and speed 4 give 2 s,
        // while size 1 at speed 10 gives at most 0.08 s and is raised to 0.8 s.
        float t = float(size_->value() * kLengthFactors[index] / speed_->value());
        if (t < 0.8f)
            t = 0.8f;
        // The cap below is applied after the minimum, so a short room wins: with 10 frames of 40
        // ms left, the length is 400 ms rather than 800.
        const float ms = t * 1000.0f / 40.0f * 40.0f;
        // The length never reaches past the room on the row.
        m_durationMs = std::min(int(ms), Space().RoomFrames() * 40);
        ShowDuration();
    }
    paletteArea_->update();
}

void ColorMiXingDlg::ShowDuration()
{
    length_->setText(EffectLengthText(m_durationMs));
}

int ColorMiXingDlg::PaletteCount() const
{
    // ShowPalette fills the slots from the front without gaps, so the first null marks the end.
    int n = 0;
    while (n < 10 && palette_[n] != nullptr)
        ++n;
    return n;
}

CZuColorFixed* ColorMiXingDlg::PaletteSwatch(int index) const
{
    return index >= 0 && index < 10 ? palette_[index] : nullptr;
}

void ColorMiXingDlg::ShowPalette(int count, bool fromEffect)
{
    m_showSelection = false;
    for (int i = 0; i < 10; ++i) {
        delete palette_[i];
        delete paletteLabels_[i];
        // Null marks a slot without a swatch; RememberPaletteColors, PaletteCount and accept all
        // test for it.
        palette_[i] = nullptr;
        paletteLabels_[i] = nullptr;
    }
    for (int i = 0; i < std::min(count, 10); ++i) {
        ColorRef color = m_paletteColors[i];
        // The three stored channel lists may differ in length, so the index is checked against
        // each. If one is too short, the remembered colour is used.
        if (fromEffect && i < int(m_params.rs.size()) && i < int(m_params.gs.size()) && i < int(m_params.bs.size()))
            color = MakeColorRef(m_params.rs[i], m_params.gs[i], m_params.bs[i]);
        palette_[i] = new CZuColorFixed(paletteArea_, color);
        palette_[i]->setGeometry(5 + 42 * i, 30, 25, 25);
        palette_[i]->setAccessibleName(LanguageTexts::Instance().GetText("ACC_PALETTE_COLOUR").arg(i + 1));
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        palette_[i]->show();
        CZuColorFixed* swatch = palette_[i];
        connect(swatch, &CZuColorFixed::colorChanged, this,
                [this, swatch](ColorRef c) { OnPaletteSwatch(swatch, c); });
        paletteLabels_[i] = new QLabel(QString::number(i + 1), paletteArea_);
        paletteLabels_[i]->setGeometry(10 + 42 * i, 8, 18, 18);
        paletteLabels_[i]->show();
    }
    paletteArea_->update();
}

bool ColorMiXingDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Draws the red frame on the plain area widget without subclassing it. Returning true ends the
    // handling of this paint event; the swatches are child widgets and paint themselves
    // afterwards. The frame reaches just outside the selected swatch, so it remains visible around
    // it.
    if (watched == paletteArea_ && event->type() == QEvent::Paint && m_showSelection && selected_ != nullptr) {
        QPainter painter(paletteArea_);
        painter.setPen(QPen(Qt::red, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(selected_->geometry().adjusted(-2, -2, 1, 1));
        return true;
    }
    return EffectDialog::eventFilter(watched, event);
}

void ColorMiXingDlg::ApplyColorToSelectedSwatch()
{
    if (selected_ != nullptr)
        selected_->SetColor(editor_->Color());
}

void ColorMiXingDlg::OnColorEdited(ColorRef, int source)
{
    // Typing a number brings the selection frame back, showing which swatch is being changed;
    // other sources leave the frame as it is.
    if (source == RgbColorEditor::FromEdit) {
        m_showSelection = true;
        paletteArea_->update();
    }
    ApplyColorToSelectedSwatch();
}

// Loads the pressed swatch's colour into the editor and makes that swatch the target, so later
// edits return to it through ApplyColorToSelectedSwatch.
void ColorMiXingDlg::OnPaletteSwatch(CZuColorFixed* swatch, ColorRef color)
{
    editor_->SetColor(color);
    selected_ = swatch;
    m_showSelection = true;
    paletteArea_->update();
}

void ColorMiXingDlg::PreviewColor(ColorRef color)
{
    // The editor is connected in the constructor but the preview is set up in OnInitDialog, so an
    // early redraw may find none.
    if (Preview() != nullptr)
        Preview()->Show(color);
}

void ColorMiXingDlg::SetSlider(QSlider* slider, QLineEdit* edit, int value)
{
    const QSignalBlocker hold(slider);
    slider->setValue(value);
    // The text is read back from the slider because the slider clamps: a stored size of 200 with a
    // maximum of 100 shows as 100.
    edit->setText(ThreeDigits(slider->value()));
}

void ColorMiXingDlg::LoadColorMixing()
{
    const int type = m_params.type;
    type_->setCurrentIndex(type - 1);
    // Type numbers are list positions plus one, so these are the entries of kColorMixingTypes
    // whose fixedCount is 0.
    const bool open = type == 2 || type == 3 || type == 4 || type == 6 || type == 7;
    SetCountRange(open ? 1 : 2, open ? 10 : 2);
    SetDirectionEnabled(!(type == 2 || type == 4 || type == 5 || type == 7));
    if (m_params.dir != 0)
        SetDirection(1);
    if (!m_params.rs.empty()) {
        SetSlider(count_, countEdit_, int(m_params.rs.size()));
        ShowPalette(int(m_params.rs.size()), true);
    }
    if (m_params.size != 0)
        SetSlider(size_, sizeEdit_, m_params.size);
    if (m_params.speedPreview != 0)
        SetSlider(speed_, speedEdit_, m_params.speedPreview);
    // Comes last because it reads the type, size and speed set above; the length is computed anew
    // from them. It also turns the selection frame back on after ShowPalette has turned it off.
    UpdatePreviewDuration();
}

void ColorMiXingDlg::LoadMatrix()
{
    const int type = m_params.type;
    type_->setCurrentIndex(type - 1);
    SetDirectionEnabled(type != 3);
    if (m_params.dir != 0)
        SetDirection(1);
    if (!m_params.rs.empty()) {
        SetSlider(count_, countEdit_, int(m_params.rs.size()));
        ShowPalette(int(m_params.rs.size()), true);
        // Narrowing the range after the stored count is set pulls the slider to 2 or 3 and
        // rewrites the number to match.
        if (type == 3 || type == 4)
            SetCountRange(2, 2);
        else if (type == 5)
            SetCountRange(3, 3);
    }
    if (m_params.size != 0)
        SetSlider(size_, sizeEdit_, m_params.size);
    if (m_params.speedPreview != 0)
        SetSlider(speed_, speedEdit_, m_params.speedPreview);
    UpdatePreviewDuration();
}

void ColorMiXingDlg::OnFixtureOrder()
{
    std::vector<int> input = m_fixtureIds;
    // An order already held in m_params is the starting point if it has as many entries as there
    // are fixtures; otherwise the current order is recorded there. m_fixtureIds changes only when
    // RunFixtureOrder returns true.
    if (!m_params.fixtureIds.empty() && m_params.fixtureIds.size() == m_fixtureIds.size())
        input = m_params.fixtureIds;
    else
        m_params.fixtureIds = m_fixtureIds;
    if (RunFixtureOrder(this, facade_, input))
        m_fixtureIds = input;
}

void ColorMiXingDlg::accept()
{
    // Both checks stand before the clearing below, so a refused OK keeps the dialog open and
    // leaves the stored effect untouched.
    if (!editor_->CommitEdits())
        return;
    if (type_->currentIndex() < 0)
        return;  // no pattern chosen yet
    m_params.fixtureIds.clear();
    m_params.rs.clear();
    m_params.gs.clear();
    m_params.bs.clear();
    m_params.type = type_->currentIndex() + 1;
    m_params.dir = m_direction;
    m_params.speedPreview = speed_->value();
    m_params.size = size_->value();
    // A rectangle row stores cell numbers counted from 1 instead of fixture ids: three cells give
    // 1, 2, 3.
    if (IsRectangleRow()) {
        const int cells = facade_.GetRectCellCount(m_fixtureIds.front());
        for (int i = 1; i <= cells; ++i)
            m_params.fixtureIds.push_back(i);
    } else {
        m_params.fixtureIds = m_fixtureIds;
    }
    // The count slider stays within 1 to 10, so i stays inside the palette array. A position
    // without a swatch takes its remembered colour.
    for (int i = 0; i < count_->value(); ++i) {
        const ColorRef color = palette_[std::min(i, 9)] != nullptr ? palette_[i]->m_color : m_paletteColors[std::min(i, 9)];
        m_params.rs.push_back(RedOf(color));
        m_params.gs.push_back(GreenOf(color));
        m_params.bs.push_back(BlueOf(color));
    }
    // The base class takes over only once m_params is complete.
    EffectDialog::accept();
}
