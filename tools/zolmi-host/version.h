#pragma once

#include <string>

namespace zhost {

// The commit the tool was built from (`git describe`), or "unknown" when it
// was built outside a git checkout. Written at build time.
extern const char kBuildCommit[];

// "zolmi-host 1.0.0 (commit 1a2b3c4)": the project's version, one line.
std::string versionLine();

}  // namespace zhost
