#include "output/cloud/CloudPathGuard.h"

#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "JsonDepth.h"
#include "core/project/ProjectFile.h"

namespace fs = std::filesystem;

namespace {
// Whether `inner` lies below `base` (both absolute and normal); base itself does not count.
bool IsBelow(const fs::path& base, const fs::path& inner) {
    auto b = base.begin(), i = inner.begin();
    for (; b != base.end(); ++b, ++i) {
        if (b->empty() && std::next(b) == base.end()) break;  // trailing separator
        if (i == inner.end() || *b != *i) return false;
    }
    return i != inner.end();
}

bool IsKey(const zu::json::Value& name, const char* key) {
    return name.IsString() && std::strcmp(name.GetString(), key) == 0 &&
           std::strlen(name.GetString()) == name.GetStringLength();
}

// Keys naming a file that the guard confines to the folder.
bool IsPathKey(const zu::json::Value& name) { return IsKey(name, "path") || IsKey(name, "proj_path"); }

// Keys that only the program itself may send: a download's copy of the project
// ("project") lies in a folder of the program's own choosing, and a save that the engine
// keeps read for that download ("keep") is the program's too.
bool IsProgramsKey(const zu::json::Value& name) { return IsKey(name, "project") || IsKey(name, "keep"); }

// Whether a file written at `target` (absolute, normal) stays in `base`: its links resolved,
// it lies below base, its parent is a folder and an existing entry is a regular file.
bool WritableBelow(const fs::path& base, const fs::path& target) {
    std::error_code ec;
    fs::path final_path = fs::weakly_canonical(target, ec);
    if (ec || !IsBelow(base, final_path)) return false;
    fs::file_status parent = fs::symlink_status(final_path.parent_path(), ec);
    if (ec || !fs::is_directory(parent)) return false;
    fs::file_status self = fs::symlink_status(final_path, ec);
    if (self.type() == fs::file_type::not_found) return true;  // a new file
    return !ec && fs::is_regular_file(self);  // not a folder, device, pipe or dead link
}

// Whether `text` is a whole decimal number, with an optional leading "-".
bool IsNumber(std::string_view text) {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The files a command writes beside its path: "CompileToFile" adds "." and a universe id,
// "HexFile2TickFile" "_", a section number and ".tick". Every existing entry of such a
// name must be writable inside the folder as well.
bool FamilyConfined(const fs::path& base, const std::string& command, const fs::path& target) {
    std::string separator, suffix;
    if (command == "CompileToFile") separator = ".";
    else if (command == "HexFile2TickFile") separator = "_", suffix = ".tick";
    else return true;

    const std::string stem = target.filename().string() + separator;
    std::error_code ec;
    fs::directory_iterator entries(target.parent_path(), ec);
    if (ec) return false;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (name.size() < stem.size() + suffix.size() || name.compare(0, stem.size(), stem) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string_view middle(name.data() + stem.size(), name.size() - stem.size() - suffix.size());
        if (IsNumber(middle) && !WritableBelow(base, entry.path())) return false;
    }
    return true;
}
}  // namespace

bool CloudPathGuard::Resolve(const std::string& data_dir, const std::string& relative, std::string& out) {
    if (data_dir.empty() || relative.empty() || relative.find('\0') != std::string::npos) return false;
    fs::path rel(relative);
    if (rel.is_absolute() || relative.front() == '/') return false;

    std::error_code ec;
    fs::path base = fs::canonical(data_dir, ec);
    if (ec || !fs::is_directory(fs::symlink_status(base, ec))) return false;

    // Existing parts are resolved with their links; the rest is normalised as text.
    fs::path target = fs::weakly_canonical(base / rel, ec);
    if (ec || !WritableBelow(base, target)) return false;
    out = target.string();
    return true;
}

bool CloudPathGuard::ResolveWritten(const std::string& data_dir, const std::string& command,
                                    const std::string& relative, std::string& out) {
    // "SaveToFile" writes the name with a doubled extension cut back to one: that is the
    // name to resolve, and the resolved name must not be cut again.
    const bool save = command == "SaveToFile";
    if (!Resolve(data_dir, save ? zuvaro::dmx::ProjectFile::SavePath(relative) : relative, out)) return false;
    if (save && zuvaro::dmx::ProjectFile::SavePath(out) != out) return false;
    std::error_code ec;
    return FamilyConfined(fs::canonical(data_dir, ec), command, fs::path(out));
}

bool CloudPathGuard::GuardRequest(const std::string& data_dir, const std::string& command,
                                  const std::string& body, std::string& out) {
    out = body;
    // The "path" of this command is a controller's network address, not a file.
    if (command == "SetCurrentDevice") return true;

    zu::json::Document doc;
    const zu::json::ParseOutcome outcome = zu::json::ParseLimited(doc, body.data(), body.size());
    // A body nested past the limit, or too large to read, no command takes.
    if (outcome == zu::json::ParseOutcome::kTooDeep || outcome == zu::json::ParseOutcome::kNoMemory) return false;
    if (outcome != zu::json::ParseOutcome::kOk || !doc.IsObject()) return true;  // the engine reads no member

    bool changed = false;
    // By index: the document's member iterators compare ambiguously in C++20.
    for (rapidjson::SizeType i = 0; i < doc.MemberCount(); ++i) {
        auto& member = doc.MemberBegin()[i];
        if (IsProgramsKey(member.name)) return false;
        if (!IsPathKey(member.name) || !member.value.IsString()) continue;
        std::string resolved;
        if (!ResolveWritten(data_dir, command,
                            std::string(member.value.GetString(), member.value.GetStringLength()), resolved))
            return false;
        member.value.SetString(resolved.c_str(), static_cast<rapidjson::SizeType>(resolved.size()),
                               doc.GetAllocator());
        changed = true;
    }
    if (changed) {
        zu::json::StringBuffer text;
        zu::json::Writer writer(text);
        doc.Accept(writer);
        out.assign(text.GetString(), text.GetSize());
    }
    return true;
}
