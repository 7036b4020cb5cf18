// zudmx-passwd: sets the credential that the engine's HTTP API checks in "Auth".
//
//   zudmx-passwd [--dir DIR] USER      the password is read from standard input
//
// The first line of standard input is the password (asked for without echo on a
// terminal); it never appears on the command line. The credential is written as the
// file "passwd" in DIR, or else in $ZU_CLOUD_PASSWD_DIR, or else in the program's own
// folder (where the engine library looks by default), readable by the owner only.
// Exit status: 0 written, 1 bad arguments or input, 3 the file cannot be written.
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "ZuOS.h"
#include "output/cloud/CloudCredential.h"

namespace {
int Usage() {
    std::cerr << "usage: zudmx-passwd [--dir DIR] USER   (password on standard input)\n";
    return 1;
}

std::string ReadPassword() {
    bool tty = isatty(STDIN_FILENO) != 0;
    termios saved{};
    if (tty) {
        std::cerr << "password: " << std::flush;
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << '\n';
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}
}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    std::string user;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--dir" && i + 1 < argc) dir = argv[++i];
        else if (arg == "-h" || arg == "--help") return Usage(), 0;
        else if (user.empty() && arg.rfind("-", 0) != 0) user = arg;
        else return Usage();
    }
    if (user.empty()) return Usage();
    if (dir.empty()) {
        const char* env = std::getenv("ZU_CLOUD_PASSWD_DIR");
        dir = env != nullptr && *env != '\0' ? env : ZuOSAppDir();
    }

    std::string password = ReadPassword();
    if (password.empty()) {
        std::cerr << "zudmx-passwd: empty password\n";
        return 1;
    }
    int rc = CloudCredential::Store(dir, user, password);
    std::fill(password.begin(), password.end(), '\0');
    if (rc != 0) {
        std::cerr << "zudmx-passwd: cannot store the credential in " << dir << " (" << rc << ")\n";
        return rc;
    }
    std::cerr << "credential for " << user << " written to " << CloudCredential::FilePath(dir) << '\n';
    return 0;
}
