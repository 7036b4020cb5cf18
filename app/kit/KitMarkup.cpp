/*
 * Turns the small XML markup into Qt rich text or plain text in a single walk with a stream
 * reader. Convert does the work for all three public functions, and its result is used only when
 * the whole text parses. Otherwise the callers fall back to the text as given, escaped where rich
 * text is wanted.
 */
#include "kit/KitMarkup.h"

#include <QStringList>
#include <QXmlStreamReader>

namespace {

// Builds a CSS declaration list in attribute order; attributes it does not know add nothing.
// Foreground='#365f91' FontWeight='Bold' gives "color:#365f91;font-weight:bold".
QString RunStyle(const QXmlStreamAttributes& attributes)
{
    QStringList style;
    for (const QXmlStreamAttribute& a : attributes) {
        // Escaped because the value ends up inside a quoted style attribute, where a plain double
        // quote would end it early.
        const QString value = a.value().toString().toHtmlEscaped();
        const QString name = a.name().toString();
        if (name == QLatin1String("Foreground"))
            style << QStringLiteral("color:%1").arg(value);
        else if (name == QLatin1String("Background"))
            style << QStringLiteral("background-color:%1").arg(value);
        else if (name == QLatin1String("FontWeight"))
            style << QStringLiteral("font-weight:%1").arg(value.compare(QLatin1String("Bold"), Qt::CaseInsensitive) == 0 ? QStringLiteral("bold") : QStringLiteral("normal"));
        else if (name == QLatin1String("FontStyle") && value.compare(QLatin1String("Italic"), Qt::CaseInsensitive) == 0)
            style << QStringLiteral("font-style:italic");
        else if (name == QLatin1String("FontSize"))
            style << QStringLiteral("font-size:%1px").arg(value.toInt());
    }
    return style.join(QLatin1Char(';'));
}

// Walks the markup; false when it is not well-formed.
bool Convert(const QString& text, QString* html, QString* plain)
{
    QXmlStreamReader xml(text);
    // A stack with one entry per open element, an empty one where nothing has to be closed, so
    // that each end tag pops the entry of its own start tag. "<Bold>Hi<LineBreak/></Bold>" gives
    // "<b>Hi<br/></b>" and the plain text "Hi" with a newline.
    QStringList closers;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString name = xml.name().toString();
            QString open, close;
            if (name == QLatin1String("Bold")) {
                open = QStringLiteral("<b>"), close = QStringLiteral("</b>");
            } else if (name == QLatin1String("Italic")) {
                open = QStringLiteral("<i>"), close = QStringLiteral("</i>");
            } else if (name == QLatin1String("Underline")) {
                open = QStringLiteral("<u>"), close = QStringLiteral("</u>");
            } else if (name == QLatin1String("LineBreak")) {
                open = QStringLiteral("<br/>");
                if (plain)
                    plain->append(QLatin1Char('\n'));
            } else if (name == QLatin1String("Run") || name == QLatin1String("TextBlock")) {
                const QString style = RunStyle(xml.attributes());
                if (!style.isEmpty())
                    open = QStringLiteral("<span style=\"%1\">").arg(style), close = QStringLiteral("</span>");
            }
            // An unknown element adds an empty string here: its tag disappears but the text inside
            // it is kept.
            html->append(open);
            closers.append(close);
        } else if (xml.isEndElement()) {
            if (!closers.isEmpty())
                html->append(closers.takeLast());
        } else if (xml.isCharacters()) {
            // The reader has already decoded entities, so "&lt;" arrives as "<" and must be
            // escaped again for HTML. The plain text takes the decoded form.
            html->append(xml.text().toString().toHtmlEscaped());
            if (plain)
                plain->append(xml.text());
        }
    }
    // After an error html and plain hold whatever was converted up to that point, so callers must
    // drop them.
    return !xml.hasError();
}

}  // namespace

bool KitMarkup::IsMarkup(const QString& text)
{
    // Ordinary text is turned away here without starting the parser. Leading blanks are ignored
    // for this test only.
    if (!text.trimmed().startsWith(QLatin1Char('<')))
        return false;
    QString html;
    return Convert(text, &html, nullptr);
}

QString KitMarkup::ToHtml(const QString& text)
{
    QString html;
    if (IsMarkup(text) && Convert(text, &html, nullptr))
        return html;
    return text.toHtmlEscaped();
}

QString KitMarkup::PlainText(const QString& text)
{
    QString html, plain;
    if (IsMarkup(text) && Convert(text, &html, &plain))
        return plain;
    return text;
}
