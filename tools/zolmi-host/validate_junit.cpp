#include <cstdio>
#include <string>

#include "tools/zolmi-host/validate_report.h"

namespace zhost {

namespace {

std::string byteText(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    return text;
}

// The length of the well-formed UTF-8 sequence at `at` of a character XML
// allows, or 0.
std::size_t xmlCharLength(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead < 0x80) {
        return lead >= 0x20 || lead == '\t' ? 1 : 0;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0FU;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07U;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0U) != 0x80U) {
            return 0;
        }
        code = (code << 6U) | (byte(i) & 0x3FU);
    }
    // Overlong forms, surrogates, U+FFFE and U+FFFF and beyond U+10FFFF are
    // not characters XML holds.
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF ||
        code > 0x10FFFF) {
        return 0;
    }
    return length;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

}  // namespace

std::string xmlEscaped(const std::string& text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = xmlCharLength(text, at);
        if (length == 0) {
            out += byteText(static_cast<unsigned char>(text[at]));
            ++at;
            continue;
        }
        if (length == 1) {
            switch (text[at]) {
                case '&':
                    out += "&amp;";
                    break;
                case '<':
                    out += "&lt;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                case '"':
                    out += "&quot;";
                    break;
                case '\'':
                    out += "&apos;";
                    break;
                case '\t':
                    out += "&#9;";
                    break;
                default:
                    out += text[at];
                    break;
            }
        } else {
            out.append(text, at, length);
        }
        at += length;
    }
    return out;
}

std::string validateJunit(const ValidateReport& report) {
    int failures = 0;
    int skipped = 0;
    for (const hostkit::CheckResult& r : report.results) {
        failures += r.status == hostkit::CheckStatus::Failed ? 1 : 0;
        skipped += r.status == hostkit::CheckStatus::Skipped ? 1 : 0;
    }
    const std::string suite = xmlEscaped(report.library);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<testsuites name=\"zolmi-host validate\" tests=\"" +
           std::to_string(report.results.size()) + "\" failures=\"" + std::to_string(failures) +
           "\" errors=\"0\" skipped=\"" + std::to_string(skipped) + "\" time=\"" +
           number(report.seconds) + "\">\n";
    out += "  <testsuite name=\"" + suite + "\" tests=\"" + std::to_string(report.results.size()) +
           "\" failures=\"" + std::to_string(failures) + "\" errors=\"0\" skipped=\"" +
           std::to_string(skipped) + "\" time=\"" + number(report.seconds) + "\">\n";
    for (const hostkit::CheckResult& r : report.results) {
        const std::string className = r.className.empty() ? "library" : r.className;
        out += "    <testcase name=\"" + xmlEscaped(r.name) + "\" classname=\"" +
               xmlEscaped(className) + "\" time=\"" + number(r.seconds) + "\">\n";
        // The check's level, as a property of the testcase (as pytest
        // records them), so that a dashboard can tell robustness findings apart.
        out += std::string("      <properties><property name=\"level\" value=\"") +
               (r.level == hostkit::CheckLevel::Robustness ? "robustness" : "contract") +
               "\"/></properties>\n";
        switch (r.status) {
            case hostkit::CheckStatus::Passed:
                break;
            case hostkit::CheckStatus::Failed:
                out += "      <failure message=\"" + xmlEscaped(r.detail) + "\">" +
                       xmlEscaped(r.detail) + "</failure>\n";
                break;
            case hostkit::CheckStatus::Skipped:
                out += "      <skipped message=\"" + xmlEscaped(r.detail) + "\"/>\n";
                break;
        }
        out += "    </testcase>\n";
    }
    out += "  </testsuite>\n</testsuites>\n";
    return out;
}

}  // namespace zhost
