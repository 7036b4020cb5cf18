#include "output/cloud/CloudPathGuard.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>
#include <filesystem>
#include <system_error>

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

bool IsPathKey(const rapidjson::Value& name) {
    return name.IsString() && (std::strcmp(name.GetString(), "path") == 0 ||
                               std::strcmp(name.GetString(), "proj_path") == 0) &&
           std::strlen(name.GetString()) == name.GetStringLength();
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
    if (ec || !IsBelow(base, target)) return false;

    fs::file_status parent = fs::symlink_status(target.parent_path(), ec);
    if (ec || !fs::is_directory(parent)) return false;
    fs::file_status self = fs::symlink_status(target, ec);
    if (self.type() == fs::file_type::not_found) {
        // a new file
    } else if (ec || !fs::is_regular_file(self)) {
        return false;  // a folder, a device, a pipe, or a link that leads nowhere
    }
    out = target.string();
    return true;
}

bool CloudPathGuard::GuardRequest(const std::string& data_dir, const std::string& command,
                                  const std::string& body, std::string& out) {
    out = body;
    // The "path" of this command is a controller's network address, not a file.
    if (command == "SetCurrentDevice") return true;

    rapidjson::Document doc;
    doc.Parse(body.c_str(), body.size());
    if (doc.HasParseError() || !doc.IsObject()) return true;  // the engine reads no member

    bool changed = false;
    for (auto& member : doc.GetObject()) {
        if (!IsPathKey(member.name) || !member.value.IsString()) continue;
        std::string resolved;
        if (!Resolve(data_dir, std::string(member.value.GetString(), member.value.GetStringLength()), resolved))
            return false;
        member.value.SetString(resolved.c_str(), static_cast<rapidjson::SizeType>(resolved.size()),
                               doc.GetAllocator());
        changed = true;
    }
    if (changed) {
        rapidjson::StringBuffer text;
        rapidjson::Writer<rapidjson::StringBuffer> writer(text);
        doc.Accept(writer);
        out.assign(text.GetString(), text.GetSize());
    }
    return true;
}
