#pragma once

#include <string>
#include <vector>

// Appends every maximal run of characters other than '.' in text, in order; empty
// runs are not produced.
void SplitAtDots(const std::string& text, std::vector<std::string>& out);
