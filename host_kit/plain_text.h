#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hostkit {

// `text` as it may reach a terminal, a log or a report: every byte below
// 0x20, DEL (0x7F), every C1 control character (U+0080 to U+009F, which a
// terminal may take as the start of an escape sequence) and every byte that
// is not part of well-formed UTF-8 written as \xNN; the rest, UTF-8
// included, as it is. With `keepLineBreaks`, '\n' stays a line break (the
// relayed output of a check). A plug-in's texts go through this before any
// output shows them, so that none can move the cursor, recolour, retitle or
// forge a line.
std::string escapedText(std::string_view text, bool keepLineBreaks = false);

// The name of `known` closest to `given`, a likely misspelling of it (a
// letter left out, added, changed, or two swapped), or "" when none is close
// enough to suggest: at most one edit in three letters. Leading dashes are
// not counted, so "--widht" is one edit from "--width". The first of equally
// close names wins.
std::string closestName(std::string_view given, const std::vector<std::string>& known);

}  // namespace hostkit
