#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zhost {

// What `zolmi-host info` reports about a plug-in library, gathered once and
// printed as text or JSON. Every text of the plug-in's is escaped as the
// text form shows it; a text it did not give is empty here.
struct InfoInterface {
    std::uint64_t id;
    std::string name;  // the host's name of the interface, empty when it has none
};

struct InfoParameter {
    std::string name;
    bool isBool;
    bool defaultBool;
    float defaultFloat;
    std::optional<std::string> description;  // none when registered without one
};

struct InfoClass {
    std::string name;
    std::uint64_t id;
    std::vector<InfoInterface> interfaces;
    std::vector<InfoParameter> parameters;
};

struct InfoReport {
    std::optional<std::string> library;      // the library descriptor's name
    std::optional<std::string> description;  // and its description
    std::string file;                        // the library's path
    std::string host;                        // versionLine()
    std::vector<InfoClass> classes;
};

// The version of the JSON form's layout, its "format_version".
constexpr int kInfoJsonFormatVersion = 1;

// One JSON object and a newline: the format version, the library's name,
// description, file and host line, and each class with its id, interfaces
// (id and name, null when the host has none for it) and parameters (name,
// kind, default as a JSON number or boolean, and description, null when
// registered without one). A float default JSON cannot hold (NaN, an
// infinity) is written as the text the text form prints. Empty in builds
// without nlohmann-json (see canWriteJson).
std::string infoJson(const InfoReport& report);

}  // namespace zhost
