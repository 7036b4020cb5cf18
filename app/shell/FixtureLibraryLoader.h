#pragma once

#include <functional>
#include <string>
#include <vector>

class DmxMng;

// Registers every model of the fixture library with the engine: one
// "DmxQControllerAddFixtureModel" request per model, in library order.
class FixtureLibraryLoader {
public:
    static constexpr const char* kCommand = "DmxQControllerAddFixtureModel";
    static constexpr const char* kRootPattern = "ScanLibrary/*";

    // Receives the request text of one model.
    using Registrar = std::function<void(const std::string& json)>;

    // {"id": values[0], "name": the file name without ".fmd", "metas": values}
    static std::string RequestJson(const std::string& fileName, const std::vector<int>& values);

    // Sends each request to the engine; the results are not examined.
    static Registrar EngineRegistrar(DmxMng* handle);

    // Scans the library and hands every model that parses to the registrar. Returns the
    // number of models handed over.
    static int Load(const Registrar& registrar, const std::string& rootPattern = kRootPattern);
};
