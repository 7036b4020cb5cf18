#pragma once
#include <functional>

// Runs fn on the GUI thread while the caller waits; directly when the caller is the GUI
// thread. Returns false when nothing ran (the relay was closed). See KitRelay.
bool SendToGui(std::function<void()> fn);
// Queues fn for the GUI thread and returns at once; false without an application object.
bool PostToGui(std::function<void()> fn);
bool IsGuiThread();
