#pragma once

#include <string>
#include <vector>

namespace zhost {

// One command of the tool. `run` gets the arguments after the command word
// and returns the exit code; it raises a ToolError for refused input.
struct Command {
    const char* name;
    const char* summary;  // one line, for the tool's --help
    const char* help;     // the command's --help: what it does, usage, an example
    int (*run)(const std::vector<std::string>& args);
};

int runInfo(const std::vector<std::string>& args);
int runValidate(const std::vector<std::string>& args);
int runMap(const std::vector<std::string>& args);
int runRender(const std::vector<std::string>& args);
int runStmap(const std::vector<std::string>& args);
int runMatrix(const std::vector<std::string>& args);

extern const char kInfoHelp[];
extern const char kValidateHelp[];
extern const char kMapHelp[];
extern const char kRenderHelp[];
extern const char kStmapHelp[];
extern const char kMatrixHelp[];

// Every command, in the order --help lists them.
const std::vector<Command>& commands();

// Writes `text` to standard output and flushes it; raises a ToolError when
// the output cannot be written (a closed pipe, a full disk).
void writeStdout(const std::string& text);

}  // namespace zhost
