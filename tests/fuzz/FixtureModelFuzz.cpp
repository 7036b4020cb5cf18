// A ".fmd" fixture-model file: the model id and the channel groups.
#include "FuzzInput.h"
#include "client/ScanLibrary.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string content = AsText(data, size);
    std::vector<int> values;
    if (ScanLibrary::ParseModel(content, values) && values.empty()) std::abort();
    int id = 0;
    size_t position = 0;
    if (ScanLibrary::ParseModelId(content, id, position) && position > content.size()) std::abort();
    return 0;
}
