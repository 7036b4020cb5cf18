// Linked into every test program: engines created by tests listen on a free loopback
// port instead of the fixed API port, and Qt draws offscreen. Values already set win.
#include <cstdlib>

namespace {
struct TestProcessEnvironment {
    TestProcessEnvironment() {
        setenv("ZU_CLOUD_PORT", "0", 0);
        setenv("ZU_CLOUD_ADDR", "127.0.0.1", 0);
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
} g_test_process_environment;
}  // namespace
