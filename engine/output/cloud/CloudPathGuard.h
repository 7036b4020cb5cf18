#pragma once

#include <string>

// Keeps the file paths of commands that arrive through the HTTP API inside one data
// folder: every "path" and "proj_path" text is taken relative to that folder and
// replaced by the full path it names there. "project", the key by which the program names
// a download's copy of its project, is the program's own and refused from the API.
class CloudPathGuard {
public:
    // Resolves `relative` inside `data_dir` into `out`. Refused (false): an empty, absolute
    // or NUL-holding text, a data folder that does not exist, a result outside the folder
    // (through ".." or a link), a parent that is not a folder, and an existing entry that
    // is not a regular file. A missing file is accepted: commands may create it.
    static bool Resolve(const std::string& data_dir, const std::string& relative, std::string& out);

    // Resolve for the path of `command`, taken through the command's own name rules: the
    // name "SaveToFile" finally writes, and the numbered files "CompileToFile" and
    // "HexFile2TickFile" write beside the path, must each stay inside the folder too
    // (a link among them that leads out refuses the request).
    static bool ResolveWritten(const std::string& data_dir, const std::string& command,
                               const std::string& relative, std::string& out);

    // Checks the JSON request of `command` and writes the request to run into `out`:
    // the text unchanged when it names no path, else the request with every path
    // resolved. False when one of its paths is refused, it carries "project", or it nests
    // past the JSON depth limit or is too large to parse.
    static bool GuardRequest(const std::string& data_dir, const std::string& command,
                             const std::string& body, std::string& out);
};
