#pragma once
#include <functional>

// Waits that the program makes on purpose (a status flash, a device settling). Tests put
// their own sleeper in, so they run at full speed and can see what was waited for.
class KitSleeper {
public:
    using Function = std::function<void(int milliseconds)>;

    static void Sleep(int milliseconds);
    // Installs a sleeper (empty: the real one); returns the previous one.
    static Function Set(Function sleeper);

    // Puts a sleeper in for the life of the scope.
    class Scope {
    public:
        explicit Scope(Function sleeper) : previous_(Set(std::move(sleeper))) {}
        ~Scope() { Set(std::move(previous_)); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Function previous_;
    };
};
