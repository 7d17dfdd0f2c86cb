/*
 * Writes a validate run as JUnit XML by appending text to one string, without an XML library.
 * Validity therefore rests on the escaping: text from the plug-in, the host or the command line
 * goes through xmlEscaped, or through xmlLines where line breaks must survive. Both rely on
 * xmlCharLength to decide which bytes may be copied. The report function counts the results first,
 * because the opening tags carry the totals, and then walks them again to write the testcases.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "tools/zolmi-host/validate_report.h"

namespace zhost {

namespace {

// Four characters and the terminator, so the buffer has room to spare: byte 0x1B becomes the text
// \x1B.
std::string byteText(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    return text;
}

// The length of the well-formed UTF-8 sequence at `at` of a character XML
// allows, or 0.
std::size_t xmlCharLength(const std::string& text, std::size_t at) {
    // The cast keeps bytes from 0x80 up positive where char is signed, so the range tests below
    // work.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t code = 0;
    // Line feed and carriage return count as not allowed here, which is why xmlLines splits its
    // text at the breaks before escaping.
    if (lead < 0x80) {
        return lead >= 0x20 || lead == '\t' ? 1 : 0;
    }
    // The lead byte gives the length and the top bits of the code. 0xC0 and 0xC1 are left out
    // because they could only start overlong forms.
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
    // Must come before the loop, which reads up to the last byte of the sequence.
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0U) != 0x80U) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends as
        // 0x20AC.
        code = (code << 6U) | (byte(i) & 0x3FU);
    }
    // Overlong forms, surrogates, U+FFFE and U+FFFF and beyond U+10FFFF are
    // not characters XML holds.
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    // For example, E0 80 80 decodes to 0, below the 0x800 a three-byte form needs, and ED A0 80
    // decodes to the surrogate 0xD800.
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
            // Only one byte is consumed, so reading resumes at the very next one: E2 82 41 gives
            // \xE2, \x82 and then a plain A.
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
                // A literal tab in an attribute value would be read back as a space; the character
                // reference keeps it a tab.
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

namespace {

// Character data of several lines (a check's captured output, already
// escaped so that only line breaks are left of the control bytes): each line
// escaped, the breaks kept.
std::string xmlLines(const std::string& text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        out += xmlEscaped(text.substr(at, end - at));
        if (end < text.size()) {
            out += '\n';
        }
        // Steps over the break. After a last line without one this is size + 1, which also ends
        // the loop.
        at = end + 1;
    }
    return out;
}

// An empty list gives an empty string, so the property is still written, with an empty value.
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ",") + name;
    }
    return text;
}

// Escapes both arguments itself, so callers pass raw text; text escaped beforehand would show its
// entities.
std::string property(const std::string& name, const std::string& value) {
    return "      <property name=\"" + xmlEscaped(name) + "\" value=\"" + xmlEscaped(value) +
           "\"/>\n";
}

}  // namespace

std::string validateJunit(const ValidateReport& report) {
    int failures = 0;
    int errors = 0;
    int skipped = 0;
    for (const hostkit::CheckResult& r : report.results) {
        // Asked before the status, since a crashed or timed-out check is also Failed and would
        // otherwise be counted as a failure. The testcases below test in the same order, which
        // keeps the totals equal to the elements written.
        if (errorType(r) != nullptr) {
            ++errors;
        } else if (r.status == hostkit::CheckStatus::Failed) {
            ++failures;
        }
        skipped += r.status == hostkit::CheckStatus::Skipped ? 1 : 0;
    }
    // Shared by testsuites and testsuite: with a single suite, both carry the same totals.
    const std::string counts = "tests=\"" + std::to_string(report.results.size()) +
                               "\" failures=\"" + std::to_string(failures) + "\" errors=\"" +
                               std::to_string(errors) + "\" skipped=\"" + std::to_string(skipped) +
                               "\" time=\"" + number(report.seconds) + "\"";
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<testsuites name=\"zolmi-host validate\" " + counts + ">\n";
    out += "  <testsuite name=\"" + xmlEscaped(report.library) + "\" " + counts + " timestamp=\"" +
           xmlEscaped(report.timestamp) + "\" hostname=\"" + xmlEscaped(report.hostName) + "\">\n";
    out += "    <properties>\n";
    out += property("tool", report.tool);
    out += property("plugin.path", report.pluginPath);
    out += property("plugin.name", report.identity.name);
    out += property("plugin.description", report.identity.description);
    out += property("timeout", std::to_string(report.timeoutSeconds));
    out += property("strict", report.strict ? "true" : "false");
    out += property("only", joined(report.only));
    out += property("skip", joined(report.skip));
    out += "    </properties>\n";
    for (const hostkit::CheckResult& r : report.results) {
        out += "    <testcase name=\"" + xmlEscaped(r.name) + "\" classname=\"" +
               xmlEscaped(reportedClass(r)) + "\" time=\"" + number(r.seconds) + "\">\n";
        // The check's level, as a property of the testcase (as pytest
        // records them), so that a dashboard can tell robustness findings apart.
        out += std::string("      <properties><property name=\"level\" value=\"") +
               (r.level == hostkit::CheckLevel::Robustness ? "robustness" : "contract") +
               "\"/></properties>\n";
        // Escaped once for use both as an attribute and as element text; a line break in it
        // appears as \x0A in either place.
        const std::string detail = xmlEscaped(r.detail);
        if (const char* type = errorType(r)) {
            // The check's process crashed or hung: the plug-in broke, no
            // answer of it was wrong.
            out += std::string("      <error type=\"") + type + "\" message=\"" + detail + "\">" +
                   detail + "</error>\n";
        } else if (r.status == hostkit::CheckStatus::Failed) {
            out += "      <failure message=\"" + detail + "\">" + detail + "</failure>\n";
        } else if (r.status == hostkit::CheckStatus::Skipped) {
            out += "      <skipped message=\"" + detail + "\"/>\n";
        }
        // A passed check without output ends up with nothing but its level property.
        if (!r.output.empty()) {
            out += "      <system-err>" + xmlLines(r.output) + "</system-err>\n";
        }
        out += "    </testcase>\n";
    }
    out += "  </testsuite>\n</testsuites>\n";
    return out;
}

}  // namespace zhost
