/*
 * Asks the user for a file or folder through Qt's dialogs, or through an installed responder. The
 * three Get functions each fill a Request and hand it to Ask, which settles the starting folder,
 * calls Choose and remembers where the answer was. The responder, the start-folder source and the
 * last folder are function-local statics, so they are shared by the whole program and last for the
 * run.
 */
#include "kit/KitFileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

namespace {
KitFileDialog::Responder& CurrentResponder()
{
    static KitFileDialog::Responder responder;
    return responder;
}

KitFileDialog::FolderSource& StartFolderSource()
{
    static KitFileDialog::FolderSource source;
    return source;
}

QString& LastChosenFolder()
{
    static QString folder;
    return folder;
}
}  // namespace

// Takes the parts two by two, name then patterns. For "DMX(*.dmx)|*.dmx||" the split gives four
// parts: the first pair becomes an entry, and the empty pair left by the closing bars is skipped.
// An odd part at the end has no partner and is ignored.
QString KitFileDialog::QtFilter(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString name = parts[i].trimmed();
        QString patterns = parts[i + 1].trimmed();
        if (name.isEmpty() || patterns.isEmpty())
            continue;
        // Qt separates patterns with spaces. The change is made before the comparison below, so
        // "Images(*.png;*.jpg)" no longer matches "*.png *.jpg" and becomes "Images(*.png;*.jpg)
        // (*.png *.jpg)", while "DMX(*.dmx)" matches and is kept as it is.
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // Qt reads the patterns from the last parentheses of an entry.
        if (name.endsWith(QLatin1Char(')')) && name.contains(QLatin1Char('(')) &&
            name.mid(name.lastIndexOf(QLatin1Char('(')) + 1).chopped(1).simplified() == patterns.simplified())
            entries << name;
        else
            entries << QStringLiteral("%1 (%2)").arg(name, patterns);
    }
    return entries.join(QStringLiteral(";;"));
}

KitFileDialog::Responder KitFileDialog::SetResponder(Responder responder)
{
    // The old responder is moved out before the slot is overwritten, so the caller can put it back
    // later.
    Responder previous = std::move(CurrentResponder());
    CurrentResponder() = std::move(responder);
    return previous;
}

KitFileDialog::FolderSource KitFileDialog::SetStartFolderSource(FolderSource source)
{
    FolderSource previous = std::move(StartFolderSource());
    StartFolderSource() = std::move(source);
    return previous;
}

QString KitFileDialog::LastFolder() { return LastChosenFolder(); }

QString KitFileDialog::Ask(const Request& asked)
{
    Request request = asked;
    // A folder given by the caller wins. Otherwise an installed source decides, and LastFolder is
    // used when no source is installed.
    if (request.directory.isEmpty())
        request.directory = StartFolderSource() ? StartFolderSource()() : LastFolder();
    const QString answer = Choose(request);
    // A cancelled chooser leaves the remembered folder alone. A file answer "/data/show/a.dmx"
    // stores "/data/show"; a folder answer "/data/show/" is stored without its trailing slash.
    // Answers from a responder count too.
    if (!answer.isEmpty())
        LastChosenFolder() = request.kind == Folder ? QDir::cleanPath(answer) : QFileInfo(answer).absolutePath();
    return answer;
}

QString KitFileDialog::Choose(const Request& request)
{
    // Works on a copy, so the running function stays alive even if it installs another responder.
    // It sees the starting folder Ask settled and the filter as the caller wrote it.
    if (const Responder responder = CurrentResponder())
        return responder(request);
    switch (request.kind) {
    case OpenFile:
        return QFileDialog::getOpenFileName(request.owner, request.title, request.directory, QtFilter(request.filter));
    case SaveFile:
        return QFileDialog::getSaveFileName(request.owner, request.title, request.directory, QtFilter(request.filter),
                                            nullptr,
                                            request.confirmOverwrite ? QFileDialog::Options()
                                                                     : QFileDialog::DontConfirmOverwrite);
    case Folder:
    default:
        return QFileDialog::getExistingDirectory(request.owner, request.title, request.directory);
    }
}

QString KitFileDialog::GetOpenFileName(QWidget* owner, const QString& filter, const QString& directory)
{
    Request request;
    request.owner = owner;
    request.kind = OpenFile;
    request.filter = filter;
    request.directory = directory;
    return Ask(request);
}

QString KitFileDialog::GetSaveFileName(QWidget* owner, const QString& filter, bool confirmOverwrite,
                                       const QString& directory)
{
    Request request;
    request.owner = owner;
    request.kind = SaveFile;
    request.filter = filter;
    request.directory = directory;
    request.confirmOverwrite = confirmOverwrite;
    return Ask(request);
}

QString KitFileDialog::GetFolder(QWidget* owner, const QString& title, const QString& directory)
{
    Request request;
    request.owner = owner;
    request.kind = Folder;
    request.title = title;
    request.directory = directory;
    return Ask(request);
}
