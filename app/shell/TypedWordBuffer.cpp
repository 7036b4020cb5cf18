/*
 * Collects typed characters and searches them for a word, after any overflow has emptied them.
 */
#include "shell/TypedWordBuffer.h"

bool TypedWordBuffer::Type(char32_t character, const std::string& word)
{
    text.push_back(static_cast<char>(character & 0xFF));
    if (text.size() > kCapacity)
        text.clear();
    return !word.empty() && text.find(word) != std::string::npos;
}
