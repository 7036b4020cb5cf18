/*
 * Signals first, so a directly connected slot can fill the list before it opens.
 */
#include "kit/KitComboBox.h"

void KitComboBox::showPopup()
{
    emit AboutToDropDown();
    QComboBox::showPopup();
}
