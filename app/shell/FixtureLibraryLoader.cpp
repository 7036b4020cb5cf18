/*
 * Turns the fixture files found under a folder pattern into JSON requests and passes them one by
 * one to a registrar. The registrar decides where they go: straight to an engine handle through
 * EngineRegistrar, or wherever the caller's function sends them.
 */
#include "shell/FixtureLibraryLoader.h"

#include "client/ScanLibrary.h"

#include <EventData.h>
#include "core/manager/ZuDmx.h"

#include "JsonTypes.h"
#include "Utf8Text.h"

// The last four characters are cut whatever they are: "spot.abc" gives "spot", and a name shorter
// than four gives an empty one.
std::string FixtureLibraryLoader::RequestJson(const std::string& fileName, const std::vector<int>& values) {
    // The engine takes UTF-8 names only: a file name that is not keeps its model, with U+FFFD
    // where the name fails.
    const std::string name =
        zu::utf8::Repaired(fileName.size() >= 4 ? fileName.substr(0, fileName.size() - 4) : std::string());
    zu::json::StringBuffer buffer;
    zu::json::Writer writer(buffer);
    writer.StartObject();
    writer.Key("id");
    // The first value serves twice: {7, 2} gives id 7 and metas [7,2]; no values give id 0 and an
    // empty array.
    writer.Int(values.empty() ? 0 : values[0]);
    writer.Key("name");
    writer.String(name.data(), static_cast<rapidjson::SizeType>(name.size()));
    writer.Key("metas");
    writer.StartArray();
    for (int value : values) writer.Int(value);
    writer.EndArray();
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

FixtureLibraryLoader::Registrar FixtureLibraryLoader::EngineRegistrar(DmxMng* handle) {
    return [handle](const std::string& json) {
        EventData request(json);
        ZuDmxMagic(handle, kCommand, &request);
    };
}

int FixtureLibraryLoader::Load(const Registrar& registrar, const std::string& rootPattern) {
    ScanLibrary library(rootPattern);
    library.ScanFolders();
    library.ScanFiles();
    // Counts the files handed over, not those accepted: a registrar returns nothing.
    int count = 0;
    library.ForEach([&](const std::string&, const std::string& fileName, std::vector<int> values) {
        registrar(RequestJson(fileName, values));
        ++count;
    });
    return count;
}
