#pragma once

#include <string>

// The API credential kept in the file "passwd" of a folder: one line
//   <user>:pbkdf2-sha256:<iterations>:<salt hex>:<hash hex>
// written with mode 0600 and replaced atomically. The password itself is never stored.
class CloudCredential {
public:
    static constexpr const char* kFileName = "passwd";
    static constexpr int kDefaultIterations = 100000;

    // dir + "/passwd".
    static std::string FilePath(const std::string& dir);

    // True when the folder holds a readable credential for `user` whose password is
    // `password`. Compares in constant time.
    static bool Verify(const std::string& dir, const std::string& user, const std::string& password);

    // Writes a new credential (fresh random salt). Returns 0, 1 for no folder or a user name
    // or password that cannot be stored (empty, or holding a line break or NUL), 3 when the
    // file cannot be written.
    static int Store(const std::string& dir, const std::string& user, const std::string& password,
                     int iterations = kDefaultIterations);
};
