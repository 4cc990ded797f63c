// qnbnav's audit export and remake commands (export_commands.cpp): they
// read the shared tables through a program runtime on a console that needs
// no terminal.
#pragma once

#include <string>
#include <vector>

namespace qnb::tools {

// qnbnav export --from DATE --to DATE | --first NUMBER --last NUMBER [--out DIR]
int ExportCommand(const std::vector<std::string>& args);
// qnbnav remake NUMBER
int RemakeCommand(const std::vector<std::string>& args);

}  // namespace qnb::tools
