// Each engine folder's README names the folders its code may include from; the sources keep to it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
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

const fs::path kEngineDir = ZU_ENGINE_SOURCE_DIR;

}  // namespace

TEST(EngineFolders, IncludesKeepToWhatEachFolderMayUse) {
    const std::regex may_use_line(R"(May use:([^\n]*))");
    const std::regex folder_name(R"((core|output)/[a-z]+)");
    const std::regex engine_include(R"(#include\s+"((core|output)/[a-z]+)/[^"]+")");
    int folders = 0;
    for (const char* half : {"core", "output"}) {
        for (const auto& folder : fs::directory_iterator(kEngineDir / half)) {
            if (!folder.is_directory()) continue;
            ++folders;
            const std::string name = std::string(half) + "/" + folder.path().filename().string();
            std::smatch m;
            const std::string readme = ReadWhole(folder.path() / "README.md");
            ASSERT_TRUE(std::regex_search(readme, m, may_use_line)) << name << " has no README saying what it may use";
            const std::string allowed_text = m[1];
            const bool anything = allowed_text.find("everything") != std::string::npos;
            std::set<std::string> allowed{name};
            for (std::sregex_iterator it(allowed_text.begin(), allowed_text.end(), folder_name), end; it != end; ++it)
                allowed.insert(it->str());

            for (const auto& file : fs::directory_iterator(folder.path())) {
                const std::string source = ReadWhole(file.path());
                for (std::sregex_iterator it(source.begin(), source.end(), engine_include), end; it != end; ++it) {
                    const std::string used = (*it)[1];
                    EXPECT_TRUE(fs::is_directory(kEngineDir / used)) << file.path() << " includes from " << used;
                    if (!anything) {
                        EXPECT_TRUE(allowed.count(used))
                            << file.path().filename() << " (" << name << ") includes from " << used;
                    }
                }
            }
        }
    }
    EXPECT_GT(folders, 0) << "no engine folders under " << kEngineDir;
}
