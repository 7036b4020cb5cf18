// Linked into every test program: engines created by tests listen on a free loopback
// port instead of the fixed API port, their discovery requests go to loopback only, and
// Qt draws offscreen. Values already set win. What the program keeps in the user's runtime
// folder (locks, download folders) goes to a folder of this process's own, removed at exit;
// a test program started by a test (and maybe killed) uses its parent's. So do the settings
// that Qt and the libraries keep in the user's configuration folder (the file dialog's
// history among them): the user's own settings stay as they were.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {
constexpr const char* kPrefix = "zu-runtime-";

struct TestProcessEnvironment {
    TestProcessEnvironment() {
        setenv("ZU_CLOUD_PORT", "0", 0);
        setenv("ZU_CLOUD_ADDR", "127.0.0.1", 0);
        setenv("ZU_DISCOVERY_ADDRS", "127.0.0.1", 0);
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        const char* inherited = std::getenv("XDG_RUNTIME_DIR");
        if (inherited != nullptr &&
            std::filesystem::path(inherited).filename().string().rfind(kPrefix, 0) == 0)
            return;
        std::error_code error;
        std::string pattern = (std::filesystem::temp_directory_path(error) / (std::string(kPrefix) + "XXXXXX")).string();
        if (!error && mkdtemp(pattern.data()) != nullptr) {
            runtime = pattern;
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            const std::filesystem::path config = std::filesystem::path(runtime) / "config";
            if (std::filesystem::create_directory(config, error))
                setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        }
    }
    ~TestProcessEnvironment() {
        std::error_code error;
        if (!runtime.empty()) std::filesystem::remove_all(runtime, error);
    }
    std::string runtime;
} g_test_process_environment;
}  // namespace
