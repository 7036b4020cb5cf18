#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// State of the download and upload tasks: at most one task thread at a time. Created by
// the facade's initialisation and kept for the life of the program.
struct DeviceTaskState {
    std::unique_ptr<std::thread> thread;
    std::atomic<bool> stopRequested{false};
    QPointer<QObject> progressWindow;  // receives the task's lines; used on the GUI thread only
    QString uploadPath;                // the ".dmx" file an upload writes
    QString firmwarePath;              // the file a firmware update sends
    int firstUniverse = 1;             // the first universe whose show image a download sends
    bool stepUniverses = true;
    bool stepTimeTriggers = true;
    bool stepProjectFile = true;
    bool stepPortTriggers = true;
    bool stepSceneLinks = true;
    QString workDirectory;  // empty: to the controller; else the folder the files are written to
    std::vector<QString> checkedDrives;  // the drive roots a drive check looks at
    // How a download flushes a drive's files and folders (DriveShow); empty: to the disk.
    std::function<bool(const std::filesystem::path&)> driveFlush;
    std::atomic<bool> running{false};
    // What the running task is: a firmware update cannot be stopped; a transfer with a
    // controller may be in a wait that only the controller's answer ends.
    std::atomic<bool> firmware{false};
    std::atomic<bool> withController{false};
    std::atomic<int> result{0};  // the latest task's result: 0 while it runs and after success
    // The engine said that the controller did not give back a file as it was sent.
    std::atomic<bool> unproved{false};
    // The engine said that a table went out acknowledged but that the controller gives no
    // copy of it back: the step that sent it says so, and clears it.
    std::atomic<bool> notReadBack{false};
};
