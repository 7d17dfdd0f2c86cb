/*
 * Turns a gathered InfoReport into JSON text in one pass: for each class it builds the interface
 * and parameter arrays, moves them into an entry, and then places the finished class list after
 * the report's own keys. ordered_json keeps keys in the order they are first set, so the order of
 * the assignments is the order in the output.
 */
#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "tools/zolmi-host/info_report.h"
#include "tools/zolmi-host/number_text.h"

namespace zhost {

namespace {

nlohmann::ordered_json textOrNull(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::string infoJson(const InfoReport& report) {
    // Started as an explicit array, as are the two lists below: a default-constructed value is
    // null, so a report without classes would print null instead of [].
    nlohmann::ordered_json classes = nlohmann::ordered_json::array();
    for (const InfoClass& c : report.classes) {
        nlohmann::ordered_json interfaces = nlohmann::ordered_json::array();
        for (const InfoInterface& i : c.interfaces) {
            interfaces.push_back({{"id", i.id},
                                  {"name", i.name.empty() ? nlohmann::ordered_json(nullptr)
                                                          : nlohmann::ordered_json(i.name)}});
        }
        nlohmann::ordered_json parameters = nlohmann::ordered_json::array();
        for (const InfoParameter& p : c.parameters) {
            nlohmann::ordered_json defaultValue;
            // A default of 0.1f becomes the text "0.1" and then the double 0.1; widened directly
            // it would print as 0.10000000149011612.
            if (p.isBool) {
                defaultValue = p.defaultBool;
            } else if (std::isfinite(p.defaultFloat)) {
                // The shortest decimal that reads back as the float, as the
                // text form prints it, not the float's value as a double.
                defaultValue = std::strtod(shortestDecimal(p.defaultFloat).c_str(), nullptr);
            } else {
                // Kept as a string because dump writes a non-finite number as null, which would
                // lose whether it was NaN or an infinity.
                defaultValue = shortestDecimal(p.defaultFloat);
            }
            parameters.push_back({{"name", p.name},
                                  {"kind", p.isBool ? "bool" : "float"},
                                  {"default", defaultValue},
                                  {"description", textOrNull(p.description)}});
        }
        nlohmann::ordered_json entry;
        entry["name"] = c.name;
        entry["id"] = c.id;
        entry["interfaces"] = std::move(interfaces);
        entry["parameters"] = std::move(parameters);
        classes.push_back(std::move(entry));
    }
    nlohmann::ordered_json out;
    out["format_version"] = kInfoJsonFormatVersion;
    out["library"] = textOrNull(report.library);
    out["description"] = textOrNull(report.description);
    out["file"] = report.file;
    out["host"] = report.host;
    out["classes"] = std::move(classes);
    // A path need not be UTF-8; JSON text must be.
    return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace zhost
