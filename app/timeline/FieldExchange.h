#pragma once

class QLineEdit;

// The number fields of the effect editors, read with the kit's data exchange and its
// messages in the program's language. The value is written only when the field holds a
// whole number (within the range, when one is given).
bool ReadNumberField(QLineEdit* edit, int& value);
bool ReadNumberField(QLineEdit* edit, int& value, int minimum, int maximum);
