/*
 * Gives the client area a vertical layout without margins or gaps, made in the constructor so that
 * AddLayer finds layout() in place.
 */
#include "shell/CChildView.h"

#include "kit/KitIds.h"

#include <QVBoxLayout>

CChildView::CChildView(QWidget* parent) : QWidget(parent)
{
    KitIds::Set(this, kId);
    setProperty("kitRole", "childView");
    setAttribute(Qt::WA_StyledBackground);
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void CChildView::AddLayer(QWidget* layer) { layout()->addWidget(layer); }
