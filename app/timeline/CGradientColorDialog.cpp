/*
 * Lets the user edit a colour gradient through a chooser and a band of keys that feed each other.
 * A colour change in the chooser goes to the selected key, redraws the band and reaches the
 * preview, while selecting a key sends that key's colour back into the chooser. The band control
 * holds the keys: LoadKeys fills it before the dialog runs and KeyTimes reads it afterwards. The
 * preview is made in OnInitDialog, so a colour change before that touches the keys alone.
 */
#include "timeline/CGradientColorDialog.h"

#include "client/LanguageTexts.h"
#include "timeline/CCustomStatic.h"

#include <QAction>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
ColorRef FromQColor(const QColor& c)
{
    return MakeColorRef(c.red(), c.green(), c.blue());
}
}  // namespace

CGradientColorDialog::CGradientColorDialog(const EffectRowSpace& space, ColorRef initialColor, QWidget* parent,
                                           UIDataServer& facade)
    : EffectDialog(space, facade, parent), initialColor_(initialColor)
{
    setObjectName(QStringLiteral("377"));
    MakeToolBar({{32848, "ID_GRADIENT_DELETE"}, {32849, "ID_TIMELINE_BAR01"}});
    connect(Action(32848), &QAction::triggered, this, &CGradientColorDialog::OnDeleteKey);
    connect(Action(32849), &QAction::triggered, this, &CGradientColorDialog::OnDuration);
    Action(32848)->setEnabled(true);
    Action(32849)->setEnabled(true);

    chooser_ = new QColorDialog(this);
    // QColorDialog is a window of its own by default; this flag makes it lie in the body like an
    // ordinary child widget.
    chooser_->setWindowFlags(Qt::Widget);
    // OK and Cancel belong to this dialog, so the chooser shows none. A native chooser could not
    // be embedded, and ApplyLanguage would find no child labels in it.
    chooser_->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
    // Set before currentColorChanged is connected below, so the initial colour does not pass
    // through OnColorChanged.
    chooser_->setCurrentColor(QColor(RedOf(initialColor), GreenOf(initialColor), BlueOf(initialColor)));
    chooser_->installEventFilter(this);
    Body()->addWidget(chooser_);

    keys_ = new CCustomStatic(this);
    keys_->setObjectName(QStringLiteral("1050"));
    Body()->addWidget(keys_, 0, Qt::AlignHCenter);
    hint_ = new QLabel(this);
    hint_->setObjectName(QStringLiteral("1097"));
    hint_->setWordWrap(true);
    Body()->addWidget(hint_);

    AddButtons();

    connect(chooser_, &QColorDialog::currentColorChanged, this,
            [this](const QColor& color) { OnColorChanged(FromQColor(color)); });
    // When this alters the chooser's colour, currentColorChanged runs OnColorChanged in turn,
    // which writes the colour to the selected key and shows it in the preview.
    connect(keys_, &CCustomStatic::keySelected, this, [this](ColorRef color) {
        chooser_->setCurrentColor(QColor(RedOf(color), GreenOf(color), BlueOf(color)));
    });
}

void CGradientColorDialog::LoadKeys(const std::vector<GradientKeys::Key>& keys, int effectDurationMs)
{
    keys_->m_keys.Load(keys, effectDurationMs);
    keys_->update();
}

std::vector<GradientKeys::Key> CGradientColorDialog::KeyTimes() const
{
    return keys_->m_keys.Times(m_durationMs);
}

void CGradientColorDialog::OnInitDialog()
{
    MakePreview(!IsRectangleRow());
    ApplyLanguage();
    Preview()->Open(FromQColor(chooser_->currentColor()));
}

void CGradientColorDialog::ApplyLanguage()
{
    setWindowTitle(EffectText("ID_EFFECT_GRADIENT"));
    hint_->setText(EffectText("IDC_GRADIENTTIP"));
    keys_->setAccessibleName(LanguageTexts::Instance().GetName("ACC_GRADIENT_BAND"));
    ApplyButtonTexts();
    // The chooser's own labels, where it has a counterpart.
    static const std::pair<const char*, const char*> labels[] = {
        {"Basic colors", "IDC_STATIC_BASECOLOR"}, {"Custom colors", "IDC_STATIC_CUSTOM"},
        {"Add to Custom Colors", "COLOR_ADD"},    {"Hue:", "COLOR_HUEACCEL"},
        {"Sat:", "COLOR_SATACCEL"},               {"Val:", "COLOR_LUMACCEL"},
        {"Red:", "COLOR_REDACCEL"},               {"Green:", "COLOR_GREENACCEL"},
        {"Blue:", "COLOR_BLUEACCEL"},
    };
    // Strips the mnemonic mark before comparing, so "&Basic colors" matches "Basic colors". The
    // match is on Qt's English text; a text without a counterpart gives an empty string, which
    // both loops below take as leave it alone.
    auto relabel = [](QString text) -> QString {
        text.remove(QLatin1Char('&'));
        for (const auto& [shown, key] : labels)
            if (text == QLatin1String(shown))
                return EffectText(key);
        return {};
    };
    for (QLabel* label : chooser_->findChildren<QLabel*>()) {
        const QString text = relabel(label->text());
        if (!text.isEmpty())
            label->setText(text);
    }
    for (QPushButton* button : chooser_->findChildren<QPushButton*>()) {
        const QString text = relabel(button->text());
        if (!text.isEmpty())
            button->setText(text);
    }
}

bool CGradientColorDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The filter also sees key presses that the chooser's child widgets ignored and passed up.
    // Returning true keeps Escape from the chooser's own handling.
    if (watched == chooser_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel)) {
        reject();
        return true;
    }
    return EffectDialog::eventFilter(watched, event);
}

void CGradientColorDialog::OnColorChanged(ColorRef color)
{
    keys_->m_keys.SetSelectedColor(color);
    keys_->DrawGradient();
    PreviewGradientColor(color);
}

void CGradientColorDialog::OnDeleteKey()
{
    keys_->OnDeleteKey();
}

void CGradientColorDialog::PreviewGradientColor(ColorRef color)
{
    // The chooser is connected in the constructor, before OnInitDialog makes the preview, so there
    // may be none yet.
    if (Preview() != nullptr)
        Preview()->Show(color);
}
