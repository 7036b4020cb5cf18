// Each source folder's README names the folders its code may include from; the sources keep to it.
// The engine's folders include by their path from engine/, the program's by their path from app/.
// The program's folders are layers: what a folder may use never may use it back, directly or
// through others, and the one folder that may use everything (the frame) is used by none.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <utility>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool HoldsSources(const fs::path& folder) {
    for (const auto& file : fs::directory_iterator(folder)) {
        const auto ext = file.path().extension();
        if (ext == ".h" || ext == ".cpp") return true;
    }
    return false;
}

// What each source folder's README lets it use: the other source folders it names, or
// everything.
struct FolderRules {
    std::map<std::string, std::set<std::string>> uses;
    std::set<std::string> usesEverything;
};

// Whether `to` can be reached from `from` through the folders each may use.
bool Reaches(const FolderRules& rules, const std::string& from, const std::string& to,
             std::set<std::string>& seen) {
    const auto it = rules.uses.find(from);
    if (it == rules.uses.end()) return false;
    for (const std::string& next : it->second) {
        if (next == to) return true;
        if (seen.insert(next).second && Reaches(rules, next, to, seen)) return true;
    }
    return false;
}

void CheckLayers(const FolderRules& rules) {
    for (const auto& [folder, uses] : rules.uses) {
        for (const std::string& used : uses) {
            EXPECT_FALSE(rules.usesEverything.count(used))
                << folder << " may use " << used << ", which may use everything";
        }
        std::set<std::string> seen;
        EXPECT_FALSE(Reaches(rules, folder, folder, seen)) << folder << " may use a folder that may use it back";
    }
}

// Checks every source folder under root; returns how many were checked. With `layers`,
// the rules themselves must run one way.
int CheckFolders(const fs::path& root, bool layers) {
    FolderRules rules;
    const std::regex may_use_line(R"(May use:([^\n]*))");
    const std::regex folder_word(R"([a-z]+(/[a-z]+)*)");
    const std::regex own_include(R"(#include\s+["<]([a-z]+(/[a-z]+)*)/[A-Za-z0-9_]+\.h[">])");
    int folders = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_directory() || !HoldsSources(entry.path())) continue;
        ++folders;
        const std::string name = fs::relative(entry.path(), root).generic_string();
        std::smatch m;
        const std::string readme = ReadWhole(entry.path() / "README.md");
        EXPECT_TRUE(std::regex_search(readme, m, may_use_line)) << name << " has no README saying what it may use";
        if (m.empty()) continue;
        const std::string allowed_text = m[1];
        const bool anything = allowed_text.find("everything") != std::string::npos;
        std::set<std::string> allowed{name};
        for (std::sregex_iterator it(allowed_text.begin(), allowed_text.end(), folder_word), end; it != end; ++it)
            allowed.insert(it->str());
        if (anything) rules.usesEverything.insert(name);
        for (const std::string& word : allowed)
            if (word != name && fs::is_directory(root / word) && HoldsSources(root / word))
                rules.uses[name].insert(word);

        for (const auto& file : fs::directory_iterator(entry.path())) {
            if (!file.is_regular_file() || file.path().filename() == "README.md") continue;
            const std::string source = ReadWhole(file.path());
            for (std::sregex_iterator it(source.begin(), source.end(), own_include), end; it != end; ++it) {
                const std::string used = (*it)[1];
                if (!fs::is_directory(root / used)) continue;  // a header from elsewhere
                if (!anything) {
                    EXPECT_TRUE(allowed.count(used))
                        << file.path().filename() << " (" << name << ") includes from " << used;
                }
            }
        }
    }
    if (layers) CheckLayers(rules);
    return folders;
}

}  // namespace

TEST(SourceFolders, IncludesKeepToWhatEachFolderMayUse) {
    for (const auto& [root, layers] : {std::pair{fs::path(ZU_ENGINE_SOURCE_DIR), false},
                                       std::pair{fs::path(ZU_APP_SOURCE_DIR), true}}) {
        SCOPED_TRACE(root.string());
        EXPECT_GT(CheckFolders(root, layers), 1) << "no source folders under " << root;
    }
}
