#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A screen's place and size: left and top are its position on the desktop, right and
// bottom hold its width and height in pixels (the size, not the far corner).
struct RECT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Static helpers of the suite. Narrow text is UTF-8; wide text is UTF-16 (char16_t).
// Paths use '/'. No function throws.
class AppUtil {
public:
    AppUtil() = default;
    AppUtil(const AppUtil&) = default;
    // Nothing to copy: returns the object unchanged.
    AppUtil& operator=(const AppUtil& other);

    // Folder of the running program, without a trailing '/' ("/" for a program in the
    // root). False, and `dir` untouched, when the program's path cannot be read.
    static bool platform_GetAppDirectory(std::string& dir);
    // Same folder with its trailing '/', written with its NUL into `buffer`. False, and
    // `buffer` untouched, for a null buffer, a size below 1, an unreadable path or a
    // text (without its NUL) of `size` bytes or more.
    static bool platform_GetAppDirectory(char* buffer, int32_t size);

    // Prints "====== start here ======" on standard output the first time; later calls
    // do nothing.
    static void OpenConsole();

    // Creates the one directory `path` (parents are not created). False when it exists
    // already or cannot be created.
    static bool platform_CreateDir(const char* path);

    // `count` UTF-16 units of `text` as UTF-8 (-1: up to and including its NUL), cut at
    // the first NUL; an unpaired surrogate becomes '?'. "" for a null text or a count of
    // 0 or below -1.
    static std::string tcharToString(const char16_t* text, int count);

    // Replaces every `from` in `text` by `to`, left to right, never searching inserted
    // text again. An empty `from` changes nothing.
    static void string_replace(std::string& text, const std::string& from, const std::string& to);

    // Appends to `parts` every non-empty run of `text` between separators. Returns 0.
    static int SplitString(const std::string& text, char separator, std::vector<std::string>& parts);

    // 0..9 give '0'..'9'; larger values v give v + 55 modulo 256 (10..15: 'A'..'F').
    static unsigned char toHex(unsigned char value);
    // '0'..'9' give 0..9, 'A'..'Z' and 'a'..'z' give 10..35; anything else gives 0xFF.
    static unsigned char fromHex(unsigned char digit);

    // Two's complement of the 8-bit sum of `length` bytes (data + result == 0 mod 256).
    // 0 for a length of 0 or less, or null data.
    static unsigned char CalcCRC(const unsigned char* data, int length);

    // Local date and time as "YYYYMMDD_hhmmss.mmm" (milliseconds of the same instant).
    static std::string getCurTimeString();

    // Screen number `index` (from 0) as RECT: position in left/top, size in right/bottom.
    // False for a null rect or when no display is known or there is no such screen.
    static bool GetScreenRect(int index, RECT* rect);

    // False on a 64-bit system, true otherwise.
    static bool System32Bit();
    // Kernel major and minor version; 0 and 0 when it cannot be read.
    static void SystemVersion(int& major, int& minor);

    // Identifier of the root filesystem (its UUID as lower-case hex, no dashes, no
    // leading zeros); "" when none is known.
    static std::string GetVolumeSerialNumber();
    // Serial number of the first physical disk; "" when none can be read.
    static std::string GetDiskSerialNumber();
    // The disk serial, else the volume serial, else "0".
    static std::string GetDiskSN();

    // Replaces `text` with the bytes of the asset `id` (low 16 bits) that the program
    // registered (see AppAssets.h), from offset `skip` to its end. False, and `text`
    // untouched, when there is no such asset or `skip` is negative or beyond its size.
    static bool AssetToString(int id, std::string& text, int skip);

    // Appends to `files` the paths (dir + '/' + name) of the files directly in `dir`
    // whose names fit `pattern`, in name order. The pattern is one or more wildcard
    // patterns separated by ';' ('*' and '?', letters compared without case); "*" and
    // "*.*" take every file. Names beginning with '.' and sub-directories are left
    // out; an empty dir means the current directory. At most 65,536 entries are
    // walked (the directory itself and its sub-directories count). An unreadable
    // directory appends nothing.
    static void GetFiles(const char* dir, const char* pattern, std::vector<std::string>& files);

private:
    friend class AppUtilPrivateAccess;  // lets tests reach the converters below

    // UTF-8 to UTF-16 into `out` (at most `size` units with the NUL); ill-formed bytes
    // become U+FFFD. Returns 0 and writes nothing for a size below 1 or a null out;
    // returns 0 with `out` empty when the text does not fit; 1 otherwise.
    static int Utf8ToUnicode16(const char* utf8, char16_t* out, int size);
    // UTF-16 to UTF-8 into `out` (at most `size` bytes with the NUL). Returns 0 and
    // writes nothing for a size below 1 or a null out; 0 with `out` empty when the text
    // does not fit; otherwise 1, or 0 when an unpaired surrogate was replaced by '?'.
    static int Unicode16ToAnsi(const char16_t* text, char* out, int size);
};
