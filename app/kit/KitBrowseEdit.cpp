/*
 * Pairs a line edit with a button that opens a chooser. The edit holds the one copy of the text:
 * Text and SetText go straight to it, and Browse writes its result there too, so typed and chosen
 * names are read the same way.
 */
#include "kit/KitBrowseEdit.h"

#include "kit/KitFileDialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

KitBrowseEdit::KitBrowseEdit(Mode mode, QWidget* parent) : QWidget(parent), mode_(mode)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    edit_ = new QLineEdit(this);
    button_ = new QToolButton(this);
    button_->setText(QStringLiteral("..."));
    button_->setMinimumWidth(32);
    layout->addWidget(edit_, 1);
    layout->addWidget(button_);
    connect(button_, &QToolButton::clicked, this, &KitBrowseEdit::Browse);
}

void KitBrowseEdit::SetNames(const QString& edit, const QString& button)
{
    edit_->setAccessibleName(edit);
    button_->setAccessibleName(button);
}

QString KitBrowseEdit::Text() const { return edit_->text(); }

void KitBrowseEdit::SetText(const QString& text) { edit_->setText(text); }

void KitBrowseEdit::Browse()
{
    // The present text goes along to the chooser in both modes; the filter matters for files
    // alone.
    const QString chosen = mode_ == Folder ? KitFileDialog::GetFolder(window(), QString(), Text())
                                           : KitFileDialog::GetOpenFileName(window(), filter_, Text());
    // An empty result means nothing was chosen, and the old text stays.
    if (!chosen.isEmpty())
        SetText(chosen);
}
