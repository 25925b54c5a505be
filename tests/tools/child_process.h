#pragma once
// Runs the `corvane` command as a user would: a child process through the shell, its output and
// its exit status.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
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

#ifdef CORVANE_BINARY
/// Runs the built `corvane` with `args`, its standard error with its output.
inline ChildResult Corvane(const std::string& args) {
    return RunChild(std::string(CORVANE_BINARY) + " " + args + " 2>&1");
}
#endif

/// Whether `text` is in what the child wrote.
inline bool Has(const ChildResult& r, const std::string& text) {
    return r.out.find(text) != std::string::npos;
}

/// Writes `text` to `path`, making its folders.
inline void Put(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

/// The bytes of the file at `path` (empty when it cannot be read).
inline std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

/// A folder of the running test's own below the temporary folder, named after `what`, the
/// process and the test, so that runs side by side never share one.
inline std::filesystem::path TestFolder(const std::string& what) {
    return std::filesystem::temp_directory_path() /
           ("corvane-" + what + "-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

/// `path` in single quotes, for a shell command line.
inline std::string Quoted(const std::filesystem::path& path) {
    std::string quoted(1, '\'');  // built piece by piece: GCC 12 warns on "'" + text + "'"
    quoted.append(path.string());
    quoted.push_back('\'');
    return quoted;
}

}  // namespace ToolsTest
