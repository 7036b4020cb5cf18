/*
 * Keeps one login as a single text line holding the user name, scheme, iteration count, salt and
 * password hash, the last two in hex. Storing derives the hash from a fresh random salt and
 * replaces the file by a rename. Verifying loads the line, derives again with the stored salt and
 * count, and compares the results. The password itself is not written.
 */
#include "output/cloud/CloudCredential.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <vector>

#include "ResultCodes.h"

namespace {
constexpr const char* kScheme = "pbkdf2-sha256";
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
// Both limits apply when storing and when loading, so a count accepted by one is accepted by the
// other.
constexpr int kMinIterations = 1000;
constexpr int kMaxIterations = 10000000;
constexpr std::streamsize kMaxFileBytes = 4096;

std::string ToHex(const unsigned char* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        // High nibble first: the byte 0xA7 becomes "a7".
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0F]);
    }
    return out;
}

// Accepts either letter case and rejects an odd length. Empty text succeeds with no bytes, so
// callers check the size themselves; after a failure out may hold the bytes decoded so far.
bool FromHex(const std::string& text, std::vector<unsigned char>& out) {
    if (text.size() % 2 != 0) return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<unsigned char>(hi << 4 | lo));
    }
    return true;
}

// Fills exactly out_len bytes; the same password, salt and count give the same bytes, which is
// what verifying relies on.
bool Derive(const std::string& password, const std::vector<unsigned char>& salt, int iterations,
            unsigned char* out, size_t out_len) {
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                             static_cast<int>(salt.size()), iterations, EVP_sha256(),
                             static_cast<int>(out_len), out) == 1;
}

// The explicit length 3 makes the zero byte part of the set. A line break in the user name would
// end the stored line early; a ':' is allowed, since loading splits from the right.
bool Storable(const std::string& text) {
    return !text.empty() && text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

struct StoredCredential {
    std::string user;
    int iterations = 0;
    std::vector<unsigned char> salt;
    std::vector<unsigned char> hash;
};

// Reads the first line of the file; the user name is everything before the last four
// ':' separated fields, so it may itself hold ':'.
bool Load(const std::string& path, StoredCredential& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string text(static_cast<size_t>(kMaxFileBytes), '\0');
    in.read(text.data(), kMaxFileBytes);
    // A file shorter than the limit ends the read early, so the text is cut to the bytes that
    // really arrived.
    text.resize(static_cast<size_t>(in.gcount()));
    size_t eol = text.find('\n');
    // The line must end within the bytes read, so a file cut off before its line break is
    // rejected.
    if (eol == std::string::npos) return false;
    std::string line = text.substr(0, eol);

    std::string fields[4];
    size_t end = line.size();
    // Peels fields off from the right: in "a:b:pbkdf2-sha256:1000:salt:hash" the hash goes first,
    // then salt, count and scheme, leaving "a:b" as the user.
    for (int i = 3; i >= 0; --i) {
        // Keeps end - 1 from wrapping round to a search of the whole line.
        if (end == 0) return false;
        size_t colon = line.rfind(':', end - 1);
        if (colon == std::string::npos) return false;
        fields[i] = line.substr(colon + 1, end - colon - 1);
        end = colon;
    }
    out.user = line.substr(0, end);
    if (out.user.empty() || fields[0] != kScheme) return false;
    // Eight digits are enough for the largest allowed count, and digits alone within that length
    // mean std::stoi can neither throw nor overflow.
    if (fields[1].empty() || fields[1].size() > 8 ||
        fields[1].find_first_not_of("0123456789") != std::string::npos)
        return false;
    out.iterations = std::stoi(fields[1]);
    if (out.iterations < kMinIterations || out.iterations > kMaxIterations) return false;
    if (!FromHex(fields[2], out.salt) || out.salt.empty()) return false;
    // The exact size matters: verifying compares kHashBytes bytes without checking again.
    if (!FromHex(fields[3], out.hash) || out.hash.size() != kHashBytes) return false;
    return true;
}

// A write may take only part of the text, so the loop continues behind it; an interrupted call is
// repeated.
bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}
}  // namespace

std::string CloudCredential::FilePath(const std::string& dir) { return dir + "/" + kFileName; }

// A missing or malformed file gives the same false as a wrong password.
bool CloudCredential::Verify(const std::string& dir, const std::string& user, const std::string& password) {
    StoredCredential stored;
    if (dir.empty()) return false;
    if (!Load(FilePath(dir), stored)) return false;
    unsigned char derived[kHashBytes];
    if (!Derive(password, stored.salt, stored.iterations, derived, sizeof derived)) return false;
    // The hash is checked whatever the user name, so a wrong name costs the same time.
    bool hash_ok = CRYPTO_memcmp(derived, stored.hash.data(), kHashBytes) == 0;
    // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
    // sides.
    bool user_ok = user.size() == stored.user.size() &&
                   CRYPTO_memcmp(user.data(), stored.user.data(), user.size()) == 0;
    OPENSSL_cleanse(derived, sizeof derived);
    return hash_ok && user_ok;
}

// Returns kFail for arguments that are not accepted, before any file is touched, and kFileWrite
// when the random salt, the derivation or a file step fails.
int CloudCredential::Store(const std::string& dir, const std::string& user, const std::string& password,
                           int iterations) {
    if (dir.empty() || !Storable(user) || !Storable(password)) return zu::kFail;
    if (iterations < kMinIterations || iterations > kMaxIterations) return zu::kFail;

    std::vector<unsigned char> salt(kSaltBytes);
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) return zu::kFileWrite;
    unsigned char hash[kHashBytes];
    if (!Derive(password, salt, iterations, hash, sizeof hash)) return zu::kFileWrite;
    std::string line = user + ":" + kScheme + ":" + std::to_string(iterations) + ":" +
                       ToHex(salt.data(), salt.size()) + ":" + ToHex(hash, sizeof hash) + "\n";
    OPENSSL_cleanse(hash, sizeof hash);

    // A temporary file beside the target, readable by the owner only, then renamed over it.
    std::string target = FilePath(dir);
    std::string temp = target + ".XXXXXX";
    // mkstemp replaces the X characters in temp with the name it created, which the rename and
    // unlink below depend on.
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return zu::kFileWrite;
    // The data is synced before the rename, so the target name does not come to point at content
    // still unwritten after a crash.
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteAll(fd, line) && ::fsync(fd) == 0;
    // close stands first so that it runs even after a failure; its own error counts too.
    ok = (::close(fd) == 0) && ok;
    // Both names lie in the same directory, so the rename swaps the file in one step: a reader
    // finds the old line or the new one, and a failure leaves the old one in place.
    if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return zu::kFileWrite;
    }
    return zu::kOk;
}
