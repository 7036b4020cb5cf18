#pragma once
#include "kit/KitResponderScope.h"
#include <QList>
#include <QPoint>
#include <QString>
#include <functional>

class QWidget;

// A popup menu that returns the id of the chosen entry (0 when none was chosen). Tests
// install a responder that chooses instead of a person.
class KitContextMenu {
public:
    struct Entry {
        int id = 0;
        QString caption;
        bool enabled = true;  // shown greyed when false
    };
    using Responder = std::function<int(const QList<Entry>& entries, QPoint screenPoint)>;

    static int Exec(QWidget* owner, QPoint screenPoint, const QList<Entry>& entries);
    static Responder SetResponder(Responder responder);  // returns the previous one

    using Scope = KitResponderScope<Responder, &KitContextMenu::SetResponder>;
};
