#pragma once
#include <QString>

// The small markup the status bar panes take, for example
//   <TextBlock VerticalAlignment='Center'><Bold><Run Foreground='#365f91'>Ready</Run></Bold></TextBlock>
// Elements: TextBlock, Bold, Italic, Underline, Run (Foreground, FontWeight, FontStyle,
// FontSize, Background) and LineBreak. Text that does not start with '<', or is not
// well-formed, is shown as it stands.
class KitMarkup {
public:
    static bool IsMarkup(const QString& text);
    static QString ToHtml(const QString& text);   // Qt rich text
    static QString PlainText(const QString& text); // what the reader sees, without styling
};
