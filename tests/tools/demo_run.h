#pragma once
// The `corvane demo` run that the tests of this program share, so that the demo runs once per
// test run however many tests look at its outputs. Under CTest the fixture "corvane_demo_run"
// (tests/tools/run_demo.cmake) makes it before the tests and CORVANE_DEMO_RUN names its folder;
// a test program run on its own makes one on first use (removed when the program ends).
//
// The kept folder is shared: read it, or copy it before changing anything in it. A test that
// serves the kept content or runs the demo again over a copy uses the kept server port, and
// holds `DemoPortLock` while it does.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace ToolsTest {

struct DemoRun {
    int status = -1;                 ///< the exit status of `corvane demo`
    std::string out;                 ///< its standard output (the report)
    std::filesystem::path keep;      ///< the kept folder (installed, server, data, log.jsonl)
    std::filesystem::path frame;     ///< `--screenshot`: the finished frame
    std::filesystem::path sound;     ///< `--audio-out`: the game's sound
    std::filesystem::path lockFile;  ///< see `DemoPortLock`
};

namespace detail {

inline std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline DemoRun ReadDemoRun(const std::filesystem::path& dir) {
    DemoRun run;
    run.keep = dir / "keep";
    run.frame = dir / "frame.png";
    run.sound = dir / "sound.wav";
    run.lockFile = dir / "port.lock";
    run.out = ReadAll(dir / "report.txt");
    const std::string status = ReadAll(dir / "status.txt");
    run.status = status.empty() ? -1 : std::atoi(status.c_str());
    return run;
}

}  // namespace detail

/// The shared run (made on first use when CTest did not make it).
inline const DemoRun& SharedDemoRun() {
    static const DemoRun run = [] {
        if (const char* dir = std::getenv("CORVANE_DEMO_RUN"); dir && *dir)
            return detail::ReadDemoRun(dir);
        static const std::filesystem::path own = std::filesystem::temp_directory_path() /
                                                 ("corvane-demo-run-" + std::to_string(::getpid()));
        // Built by appending: GCC 12 warns falsely on a chain of `+` that begins with a literal.
        std::string command = "'";
        command.append(CORVANE_CMAKE).append("' -DCORVANE='").append(CORVANE_BINARY);
        command.append("' -DOUT='").append(own.string()).append("' -P '");
        command.append(CORVANE_SOURCE_DIR).append("/tests/tools/run_demo.cmake'");
        (void)std::system(command.c_str());
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(own, ec);
        });
        return detail::ReadDemoRun(own);
    }();
    return run;
}

/// Holds the kept folder's server port for this process (an exclusive lock on a file next to
/// the shared run) until it goes out of scope.
class DemoPortLock {
public:
    explicit DemoPortLock(const DemoRun& run)
        : _fd(::open(run.lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        if (_fd >= 0) ::flock(_fd, LOCK_EX);
    }
    ~DemoPortLock() {
        if (_fd >= 0) ::close(_fd);
    }
    DemoPortLock(const DemoPortLock&) = delete;
    DemoPortLock& operator=(const DemoPortLock&) = delete;

private:
    int _fd;
};

}  // namespace ToolsTest
