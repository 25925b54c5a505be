#pragma once
// Runs the `corvane` command as a user would: a child process through the shell, its output and
// its exit status.

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace ToolsTest {

struct ChildResult {
    int status = -1;  ///< the exit status, -1 when the child did not exit
    std::string out;  ///< what it wrote to standard output
};

/// Runs `command` through the shell and collects its standard output.
inline ChildResult RunChild(const std::string& command) {
    ChildResult r;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        r.out.append(buffer.data(), n);
    int status = ::pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace ToolsTest
