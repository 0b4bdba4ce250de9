#pragma once

// Names of the tracker's parameter and command identifiers as a user types them.

#include <string>
#include <vector>

#include "ostrel/Ostrel.h"

namespace mq {
namespace remote {

/// A command, how many arguments it reads, and their meaning for help texts.
struct CommandName {
    const char* name;
    ostrel::OstrelCommand id;
    int minArguments;
    int maxArguments;
    const char* arguments;
};

/// A parameter identifier and the values it takes.
struct ParamName {
    const char* name;
    ostrel::OstrelParam id;
    std::string values;
};

/// All fifteen commands, in identifier order.
const std::vector<CommandName>& commandNames();
/// All twelve parameters, in identifier order.
const std::vector<ParamName>& paramNames();

/// Finds a command by name: case does not matter and '-' stands for '_' ("capture", "SET_LOST_MODE").
const CommandName* findCommand(const std::string& name);
/// Finds a parameter by name in the same way ("RECT_WIDTH", "rect-width").
const ParamName* findParam(const std::string& name);

}  // namespace remote
}  // namespace mq
