/*
 * Gives file tests a real folder of their own in the system's temporary directory. The constructor
 * makes it under a unique name, the writing helpers fill it through paths relative to it, and the
 * destructor deletes the tree.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// A scratch folder, removed with everything in it when the test ends.
class TempTree {
public:
    TempTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "handykit-XXXXXX").string();
        // mkdtemp puts the unique name in place of the six X, so it needs a writable string.
        root_ = mkdtemp(pattern.data());
    }
    ~TempTree() {
        std::error_code ec;
        // The overload with an error code does not throw on a failed removal; an exception leaving
        // a destructor would end the program.
        std::filesystem::remove_all(root_, ec);
    }
    // A copy would delete the folder while the other object still uses it.
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& Root() const { return root_; }
    std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

    // Writes a file (parents made as needed).
    void Write(const std::string& relative, const std::string& bytes) const {
        std::filesystem::path p = Path(relative);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    void Dir(const std::string& relative) const { std::filesystem::create_directories(Path(relative)); }
    void Link(const std::string& relative, const std::string& target) const {
        std::filesystem::path p = Path(relative);
        std::filesystem::create_directories(p.parent_path());
        std::filesystem::create_symlink(target, p);
    }

private:
    std::string root_;
};
