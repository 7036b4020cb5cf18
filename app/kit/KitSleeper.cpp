/*
 * Waits through an installed function or, when there is none, by really sleeping; a mutex guards
 * the shared pointer to that function.
 */
#include "kit/KitSleeper.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace {
std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}
std::shared_ptr<KitSleeper::Function>& Current()
{
    static std::shared_ptr<KitSleeper::Function> current;
    return current;
}
}  // namespace

void KitSleeper::Sleep(int milliseconds)
{
    std::shared_ptr<Function> sleeper;
    {
        std::lock_guard<std::mutex> hold(Lock());
        sleeper = Current();
    }
    // Called after the lock is released, so the function may itself use KitSleeper; the local
    // pointer keeps it alive if Set replaces it meanwhile.
    if (sleeper && *sleeper)
        (*sleeper)(milliseconds);
    else if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

KitSleeper::Function KitSleeper::Set(Function sleeper)
{
    std::lock_guard<std::mutex> hold(Lock());
    Function previous = Current() ? *Current() : Function();
    Current() = sleeper ? std::make_shared<Function>(std::move(sleeper)) : nullptr;
    return previous;
}
