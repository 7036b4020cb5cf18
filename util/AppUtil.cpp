/*
 * Implements general helpers on Linux calls: the program's folder, file lists, embedded assets, a
 * time stamp and a console marker. The calls do not depend on each other, and the once-only
 * console flag is the only state kept here. The folder and asset calls report failure as false and
 * leave the output alone. GetFiles reads a directory in full, sorts it and only then filters it,
 * so its result does not depend on the order on disk.
 */
#include "AppUtil.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "AppAssets.h"

namespace {

std::atomic<bool> g_consoleOpened{false};

// Full path of the running program; "" when it cannot be read.
std::string ProgramPath() {
    std::string path(256, '\0');
    for (;;) {
        // readlink adds no NUL and cuts a long path without an error, so a result that fills the
        // buffer may be incomplete. A path of 300 bytes fills 256, then fits in 512.
        ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < path.size()) {
            path.resize(static_cast<size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// Changes only a to z, whatever the locale, so the bytes of UTF-8 names pass unchanged.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Wildcard match ('*' any run, '?' any one byte), letters compared without case.
bool WildcardMatch(const std::string& pattern, const std::string& name) {
    // Only the latest star is remembered. On a mismatch it takes one more byte of the name, and
    // matching starts again behind it. With `*.fmd` and `a.b.fmd` the star first takes `a`, fails
    // at `b` against `f`, and grows to `a.b`, after which the rest fits.
    size_t p = 0, n = 0, starP = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || Upper(pattern[p]) == Upper(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::string Trimmed(const std::string& text) {
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    size_t e = text.find_last_not_of(" \t");
    return text.substr(b, e - b + 1);
}

}  // namespace

AppUtil& AppUtil::operator=(const AppUtil&) { return *this; }

bool AppUtil::platform_GetAppDirectory(std::string& dir) {
    std::string path = ProgramPath();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    // For a program directly in the root the slash is at 0, and substr would give an empty name.
    dir = slash == 0 ? std::string("/") : path.substr(0, slash);
    return true;
}

bool AppUtil::platform_GetAppDirectory(char* buffer, int32_t size) {
    if (buffer == nullptr || size < 1) return false;
    std::string path = ProgramPath();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    path.resize(slash + 1);
    // The slash stays in the result: `/opt/app/run` becomes `/opt/app/`, 9 bytes, so size must be
    // at least 10 for the NUL.
    if (path.size() >= static_cast<size_t>(size)) return false;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}

void AppUtil::OpenConsole() {
    // exchange reads and sets the flag in one step, so only one of several threads goes on to
    // print.
    if (g_consoleOpened.exchange(true)) return;
    // The program's standard streams are its console here: no window to create or move.
    std::fputs("====== start here ======\n", stdout);
    std::fflush(stdout);
}

bool AppUtil::platform_CreateDir(const char* path) {
    if (path == nullptr || *path == '\0') return false;
    // An existing folder and a missing parent both count as failure. The process's umask may
    // narrow the mode.
    return mkdir(path, 0777) == 0;
}

std::string AppUtil::getCurTimeString() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[48];
    // tm_year counts from 1900 and tm_mon from 0. Nanoseconds are cut, not rounded: 999,999,999
    // gives 999, so the last field never needs a fourth digit.
    std::snprintf(text, sizeof text, "%04d%02d%02d_%02d%02d%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
    return text;
}

bool AppUtil::AssetToString(int id, std::string& text, int skip) {
    const unsigned char* data = nullptr;
    size_t size = 0;
    if (!AppAssets::Find(id & 0xFFFF, data, size)) return false;
    // The negative case is tested first, because the cast would turn it into a huge number. A skip
    // equal to the size is allowed and gives an empty text.
    if (skip < 0 || static_cast<size_t>(skip) > size) return false;
    text.assign(reinterpret_cast<const char*>(data) + skip, size - static_cast<size_t>(skip));
    return true;
}

void AppUtil::GetFiles(const char* dir, const char* pattern, std::vector<std::string>& files) {
    constexpr size_t kEntryLimit = 65536;
    if (dir == nullptr || pattern == nullptr) return;

    std::string start = dir;
    // An empty dir stays empty; a slash added to it would name the root folder.
    if (!start.empty() && start.back() != '/') start += '/';

    std::vector<std::string> patterns;
    bool everyFile = false;
    std::vector<std::string> pieces;
    SplitString(pattern, ';', pieces);
    for (const std::string& piece : pieces) {
        std::string p = Trimmed(piece);
        // As a plain wildcard `*.*` would require a dot; here it takes names without one too.
        if (p == "*" || p == "*.*") everyFile = true;
        if (!p.empty()) patterns.push_back(p);
    }

    DIR* stream = opendir(start.empty() ? "." : start.c_str());
    if (stream == nullptr) return;
    std::vector<std::pair<std::string, bool>> entries;  // name, is a directory
    while (dirent* entry = readdir(stream)) {
        std::string name = entry->d_name;
        if (name.empty() || name[0] == '.') continue;
        bool isDir = entry->d_type == DT_DIR;
        // Some file systems do not report the type, and for a link the type of its target counts,
        // so stat is asked. A dangling link makes stat fail and is treated as a file.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat info {};
            std::string full = start + name;
            isDir = stat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        }
        entries.emplace_back(std::move(name), isDir);
    }
    closedir(stream);
    // readdir promises no order; sorting makes both the list and the place where the limit cuts it
    // repeatable.
    std::sort(entries.begin(), entries.end());

    size_t directories = 1;  // the start directory
    std::vector<std::string> taken;
    for (const auto& [name, isDir] : entries) {
        // Files that fit no pattern use up none of the limit, and neither do entries the caller
        // already had in `files`.
        if (directories + taken.size() >= kEntryLimit) break;
        if (isDir) {
            ++directories;
            continue;
        }
        bool fits = everyFile;
        for (size_t i = 0; !fits && i < patterns.size(); ++i) fits = WildcardMatch(patterns[i], name);
        if (fits) taken.push_back(start + name);
    }
    files.insert(files.end(), taken.begin(), taken.end());
}
