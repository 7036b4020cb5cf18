#pragma once
#include <QList>
#include <QObject>
#include <QString>

// Every control carries its numeric id as its object name, so code and tests find it.
class KitIds {
public:
    static void Set(QObject* object, int id);
    static int Of(const QObject* object);  // -1 when the name is not a number
    template <typename T = QObject>
    static T* Find(const QObject* root, int id)
    {
        return root ? root->findChild<T*>(QString::number(id)) : nullptr;
    }
    template <typename T = QObject>
    static QList<T*> FindAll(const QObject* root, int id)
    {
        return root ? root->findChildren<T*>(QString::number(id)) : QList<T*>{};
    }
};
