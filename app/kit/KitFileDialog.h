#pragma once
#include "kit/KitResponderScope.h"
#include <QString>
#include <functional>

class QWidget;

// File and folder choosers. Filters are written "Name(*.ext)|*.ext|All Files(*.*)|*.*||"
// (pairs of a name and its patterns). An empty answer means the user cancelled. A chooser
// given no folder starts where the program's start-folder source says (the folder of the
// last answer when it gives none). Tests install a responder that chooses instead of a
// person.
class KitFileDialog {
public:
    enum Kind { OpenFile, SaveFile, Folder };
    struct Request {
        QWidget* owner = nullptr;
        Kind kind = OpenFile;
        QString title;
        QString filter;      // as the caller wrote it
        QString directory;   // where the chooser starts
        bool confirmOverwrite = false;
    };
    using Responder = std::function<QString(const Request&)>;

    static QString GetOpenFileName(QWidget* owner, const QString& filter = QString(),
                                   const QString& directory = QString());
    static QString GetSaveFileName(QWidget* owner, const QString& filter = QString(),
                                   bool confirmOverwrite = true, const QString& directory = QString());
    static QString GetFolder(QWidget* owner, const QString& title = QString(),
                             const QString& directory = QString());

    // "DMX(*.dmx)|*.dmx|All Files(*.*)|*.*||" -> "DMX(*.dmx);;All Files(*.*)"
    static QString QtFilter(const QString& filter);

    // Where a chooser given no folder starts; it may use LastFolder. Returns the previous source.
    using FolderSource = std::function<QString()>;
    static FolderSource SetStartFolderSource(FolderSource source);
    // The folder of the last file or folder chosen in this run ("" before any).
    static QString LastFolder();

    static Responder SetResponder(Responder responder);
    using Scope = KitResponderScope<Responder, &KitFileDialog::SetResponder>;

private:
    static QString Ask(const Request& request);
    static QString Choose(const Request& request);
};
