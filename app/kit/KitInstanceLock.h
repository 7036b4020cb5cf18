#pragma once
#include <QString>

// One running instance per user: an exclusive lock on a file in the user's runtime
// directory, held until Release or the end of the process (the system drops it then, even
// after a crash).
class KitInstanceLock {
public:
    // directory "": the user's runtime directory.
    explicit KitInstanceLock(const QString& name, const QString& directory = QString());
    ~KitInstanceLock();
    KitInstanceLock(const KitInstanceLock&) = delete;
    KitInstanceLock& operator=(const KitInstanceLock&) = delete;

    // True when this object now holds the lock; false when another holder has it or the
    // lock file cannot be opened.
    bool Acquire();
    void Release();
    bool IsHeld() const { return fd_ >= 0; }
    QString Path() const { return path_; }

    static QString RuntimeDirectory();

private:
    QString path_;
    int fd_ = -1;
};
