/*
 * Turns raw bytes into printable text and finds the known name nearest to a mistyped one; the two
 * jobs share no state. escapedText walks its input once, asks sequenceLength at a byte of 0x80 or
 * above how much it may copy whole, and passes refused bytes to appendHex. closestName drops
 * leading dashes on both sides, fills an edit table per candidate and keeps the best one under a
 * limit set by the length of the given word.
 */
#include "host_kit/plain_text.h"

#include <algorithm>
#include <cstddef>

namespace hostkit {

namespace {

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0U) == 0x80U;
}

// The length of the well-formed UTF-8 sequence at `at` (2 to 4), or 0: no
// overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t sequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const std::size_t left = text.size() - at;
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The second byte carries the range limits: E0 9F BF would be U+07FF, which fits in two
        // bytes, and ED A0 80 would be the surrogate U+D800.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // Likewise F0 8F BF BF would be U+FFFF, which fits in three bytes, and F4 90 80 80 would
        // be U+110000.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length test must come first: it keeps byte(1) and the loop below from reading past the
    // end of a cut-off sequence.
    if (left < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (!isContinuation(byte(i))) {
            return 0;
        }
    }
    // U+0080 to U+009F: C2 80 to C2 9F.
    if (lead == 0xC2 && byte(1) <= 0x9F) {
        return 0;
    }
    return length;
}

void appendHex(std::string& out, unsigned char byte) {
    static const char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[byte >> 4U];
    out += kHex[byte & 15U];
}

}  // namespace

std::string escapedText(std::string_view text, bool keepLineBreaks) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7F) {
            out += static_cast<char>(byte);
            ++i;
        } else if (byte == '\n' && keepLineBreaks) {
            out += '\n';
            ++i;
        } else if (byte >= 0x80) {
            const std::size_t length = sequenceLength(text, i);
            // Just one byte is consumed, so the next is judged afresh: E2 82 41 gives \xE2\x82A,
            // and the A is not swallowed.
            if (length == 0) {
                appendHex(out, byte);
                ++i;
            } else {
                out.append(text.substr(i, length));
                i += length;
            }
        } else {
            appendHex(out, byte);
            ++i;
        }
    }
    return out;
}

}  // namespace hostkit

namespace hostkit {

namespace {

std::string_view withoutDashes(std::string_view name) {
    const std::size_t first = name.find_first_not_of('-');
    return first == std::string_view::npos ? std::string_view{} : name.substr(first);
}

// The edits that turn `a` into `b`: letters inserted, deleted, replaced, or
// two neighbours swapped (each swap one edit, the commonest slip in typing).
std::size_t editDistance(std::string_view a, std::string_view b) {
    // d[i][j] is the cost of turning the first i bytes of `a` into the first j of `b`.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t replace = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            std::size_t best = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, replace});
            // For "widht" and "width" this takes d[3][3] + 1 = 1; two replacements would cost 2,
            // over the limit for five letters.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                best = std::min(best, d[i - 2][j - 2] + 1);
            }
            d[i][j] = best;
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

std::string closestName(std::string_view given, const std::vector<std::string>& known) {
    const std::string_view word = withoutDashes(given);
    // Past a few hundred letters no name is a misspelling of it, and the
    // table would only cost time.
    constexpr std::size_t kLongestCompared = 256;
    if (word.empty() || word.size() > kLongestCompared) {
        return {};
    }
    std::string closest;
    // One above the largest distance accepted, as the test below is strict: 5 letters allow 1
    // edit, 9 allow 3, and 1 or 2 letters still allow 1.
    std::size_t closestDistance = std::max<std::size_t>(1, word.size() / 3) + 1;
    for (const std::string& name : known) {
        const std::string_view candidate = withoutDashes(name);
        if (candidate.size() > kLongestCompared) {
            continue;
        }
        const std::size_t distance = editDistance(word, candidate);
        // The full spellings are compared, so "-width" can still suggest "--width" at distance 0.
        if (name != given && distance < closestDistance) {
            closest = name;
            closestDistance = distance;
        }
    }
    return closest;
}

}  // namespace hostkit
