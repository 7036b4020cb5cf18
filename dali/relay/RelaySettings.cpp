/*
 * Locates the relay settings file and parses its "key = value" lines. Load opens the file, checks
 * type, owner and mode on the open descriptor, reads it whole and parses into a copy that replaces
 * the caller's settings only after the last line passed. An empty path or a missing file counts as
 * success and leaves the caller's values alone.
 */
#include "RelaySettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kMaxFileBytes = 16 * 1024;

// Stripping '\r' lets files with CRLF line ends parse as well.
std::string Trim(const std::string& s) {
    const char* blanks = " \t\r";
    size_t b = s.find_first_not_of(blanks);
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}

bool ParseInt(const std::string& text, long low, long high, int& out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // *end rejects trailing text such as "80x", and errno catches values beyond long; out is
    // written only on success.
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    out = static_cast<int>(v);
    return true;
}

bool ReadAll(int fd, std::string& text) {
    char chunk[4096];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        text.append(chunk, static_cast<size_t>(n));
        // Checked after each chunk, so reading stops soon after the limit; exactly 16384 bytes
        // still pass.
        if (text.size() > kMaxFileBytes) return false;
    }
}

}  // namespace

bool RelaySettings::Complete() const {
    return !host.empty() && port > 0 && port <= 65535 && realm_id != 0 && !realm_passwd.empty();
}

std::string RelaySettings::Path() {
    // The variable is taken as it stands, even a relative path, while the two folders below count
    // only when absolute.
    if (const char* p = std::getenv(kPathVariable); p != nullptr && *p != '\0') return p;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && *x == '/')
        return std::string(x) + "/zuvaro/dali-relay.conf";
    if (const char* h = std::getenv("HOME"); h != nullptr && *h == '/')
        return std::string(h) + "/.config/zuvaro/dali-relay.conf";
    return {};
}

bool RelaySettings::Load(const std::string& path, RelaySettings& out, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error != nullptr) *error = why;
        return false;
    };
    if (path.empty()) return true;
    // O_NONBLOCK keeps the open from hanging on a FIFO before the type check can refuse it.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        return fail(std::string("cannot be opened: ") + std::strerror(errno));
    }
    struct stat st {};
    std::string text;
    bool read_ok = false;
    // Checking the descriptor rather than the path ensures the file checked is the file read. Mode
    // 0640 & 077 leaves 040 and is refused; 0600 leaves 0.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & 077) == 0)
        read_ok = ReadAll(fd, text);
    close(fd);
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    if (st.st_uid != geteuid()) return fail("owned by another user");
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
        return fail(std::string("open to group or others (mode ") + mode +
                    "); make it private with chmod 600");
    }
    if (!read_ok) return fail("cannot be read, or larger than 16 KiB");

    // Keys absent from the file keep the values the caller passed in.
    RelaySettings read = out;
    size_t line_no = 0;
    size_t pos = 0;
    // Text ending in a newline gets one last empty line, which is skipped; pos then passes size()
    // and ends the loop.
    while (pos <= text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        std::string line = Trim(text.substr(pos, eol - pos));
        pos = eol + 1;
        ++line_no;
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        // Only the first '=' splits, so a password may contain more: "realm_passwd = a=b" gives
        // "a=b".
        size_t eq = line.find('=');
        if (eq == std::string::npos) return fail("line " + std::to_string(line_no) + ": no '='");
        const std::string key = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        const std::string where = "line " + std::to_string(line_no) + ": ";
        if (key == "host") {
            read.host = value;
        } else if (key == "port") {
            if (!ParseInt(value, 1, 65535, read.port)) return fail(where + "port must be 1..65535");
        } else if (key == "realm_id") {
            if (!ParseInt(value, -2147483648L, 2147483647L, read.realm_id))
                return fail(where + "realm_id must be a whole number");
        } else if (key == "realm_passwd") {
            read.realm_passwd = value;
        } else {
            return fail(where + "unknown key \"" + key + "\"");
        }
    }
    out = read;
    return true;
}
