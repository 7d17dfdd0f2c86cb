#pragma once

#include <string>
#include <vector>

#include "tools/zolmi-host/cli.h"

namespace zhost {

// The tool's commands: each file cmd_NAME.cpp declares its command, its
// options and its help in one CommandDecl. commands() lists them in the
// order --help does.
int runInfo(const std::vector<std::string>& args);
int runValidate(const std::vector<std::string>& args);
int runMap(const std::vector<std::string>& args);
int runRender(const std::vector<std::string>& args);
int runStmap(const std::vector<std::string>& args);
int runMatrix(const std::vector<std::string>& args);

extern const CommandDecl kInfoCommand;
extern const CommandDecl kValidateCommand;
extern const CommandDecl kMapCommand;
extern const CommandDecl kRenderCommand;
extern const CommandDecl kStmapCommand;
extern const CommandDecl kMatrixCommand;

// Writes `text` to standard output and flushes it; raises a ToolError when
// the output cannot be written (a closed pipe, a full disk).
void writeStdout(const std::string& text);

}  // namespace zhost
