// The language file: sections, keys and values from any text.
#include "FuzzInput.h"
#include "client/LanguageTexts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Every line costs a few allocations; longer texts only repeat what 4 KB already holds.
    if (size > 4096) return 0;
    LanguageTexts& texts = LanguageTexts::Instance();
    texts.Parse(AsText(data, size));
    std::string value;
    for (const char* section : {"english", "chinese"}) {
        texts.Find(section, "ID_AREA", value);
        texts.Find(section, "", value);
    }
    texts.SetLanguage("chinese");
    texts.GetText("ID_RIBBONBAR_EDIT");
    return 0;
}
