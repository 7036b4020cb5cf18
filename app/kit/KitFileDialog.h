#pragma once
#include "kit/KitResponderScope.h"
#include <QString>
#include <functional>

class QWidget;

// File and folder choosers. Filters are written "Name(*.ext)|*.ext|All Files(*.*)|*.*||"
// (pairs of a name and its patterns). An empty answer means the user cancelled. Tests
// install a responder that chooses instead of a person.
class KitFileDialog {
public:
    enum Kind { OpenFile, SaveFile, Folder };
    struct Request {
        QWidget* owner = nullptr;
        Kind kind = OpenFile;
        QString title;
        QString filter;      // as the caller wrote it
        QString directory;   // where the chooser starts ("" for its default)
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

    static Responder SetResponder(Responder responder);
    using Scope = KitResponderScope<Responder, &KitFileDialog::SetResponder>;

private:
    static QString Ask(const Request& request);
};
