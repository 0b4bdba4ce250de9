#pragma once

// Runs a program of the project through the shell, as the tool tests do.

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace mq {
namespace ostrel {
namespace fixture {

struct CommandRun {
    int status{-1};      // exit status; -1 if the command did not start or did not exit
    std::string output;  // what it wrote to the pipe (standard output, plus 2>&1 if asked)
};

inline CommandRun runCommand(const std::string& command) {
    CommandRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace fixture
}  // namespace ostrel
}  // namespace mq
