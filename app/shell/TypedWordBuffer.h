#pragma once

#include <string>

// The characters typed anywhere in the program, kept to spot a hidden word. The buffer
// holds at most 20 characters: the one that would make it 21 empties it instead.
class TypedWordBuffer {
public:
    static constexpr size_t kCapacity = 20;

    // Appends the character (its low byte) and tells whether the buffer now holds the word.
    bool Type(char32_t character, const std::string& word);
    const std::string& Text() const { return text; }
    void Clear() { text.clear(); }

private:
    std::string text;
};
