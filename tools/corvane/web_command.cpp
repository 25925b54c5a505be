// `corvane web`: a web page of a game project: index.html, the web host (JavaScript, WebAssembly
// and its worker script) and the installed content (as `corvane pack` writes it, scripts signed)
// with its file list.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/pack/pack.h"
#include "corvane/update/update_scene.h"
#include "tools/corvane/byte_size.h"
#include "tools/corvane/commands.h"

#ifndef CORVANE_SOURCE_DIR
// Packs a game project and puts a page around it that a web server can hand out as plain files.
// RunWebCommand first looks for the built web host with FindHostDir, then packs the content, lists
// it in installed.json, copies the host files next to it and writes index.html from the template
// last. Nothing is written until both the project and the host files have been found. A failure
// after that point is reported with a failed status and leaves the files written so far in the
// output folder.
#define CORVANE_SOURCE_DIR "."
#endif

namespace Corvane::Tools {

namespace detail {
// Only declared here; the text of the page is defined elsewhere and must contain the @TITLE@ mark
// wherever the title should appear.
extern const std::string_view kWebPageTemplate;
}

namespace {

namespace fs = std::filesystem;

// The web host's files, in the folder the web build writes them to.
constexpr const char* kHostFiles[] = {"corvane_host.js", "corvane_host.wasm",
                                      "corvane_host.worker.js"};

// An empty hostDir means that --host-dir was not given, which makes FindHostDir search the other
// places.
struct WebArgs {
    std::string project;
    std::string out;
    std::string hostDir;
};

// A folder counts only when each of the host's files is in it, so a partly finished web build is
// passed over. A file that cannot be examined counts as absent.
bool HasHostFiles(const fs::path& dir) {
    std::error_code ec;
    for (const char* name : kHostFiles)
        if (!fs::is_regular_file(dir / name, ec)) return false;
    return true;
}

// --host-dir, else $CORVANE_WEB_HOST, else the web build next to this command's build
// (build/web/web beside build/<preset>/tools), else the source tree's build/web/web.
fs::path FindHostDir(const WebArgs& args, std::string& tried) {
    std::vector<fs::path> candidates;
    // A folder named on the command line is the only candidate. If it lacks a file the command
    // fails, and does not quietly use another build.
    if (!args.hostDir.empty()) {
        candidates.push_back(args.hostDir);
    } else {
        // A variable that is set but empty is treated as not set.
        if (const char* env = std::getenv("CORVANE_WEB_HOST"); env && *env)
            candidates.push_back(env);
        std::error_code ec;
        fs::path self = fs::read_symlink("/proc/self/exe", ec);
        // Three steps up from the program: /src/build/release/tools/corvane gives /src/build, and
        // the candidate is /src/build/web/web. Where /proc/self/exe cannot be read, this candidate
        // is left out.
        if (!ec)
            candidates.push_back(self.parent_path().parent_path().parent_path() / "web" / "web");
        candidates.push_back(fs::path(CORVANE_SOURCE_DIR) / "build" / "web" / "web");
    }
    for (const auto& dir : candidates) {
        if (HasHostFiles(dir)) return dir;
        // Rejected folders are collected in search order for the error message; when an earlier
        // candidate fits, the later ones are not looked at.
        tried += (tried.empty() ? "" : ", ") + dir.string();
    }
    // The empty path is the sign for "not found", which the caller tests before it uses tried.
    return {};
}

// Makes text fit for HTML content and double-quoted attributes. Each input character is looked at
// once, so the ampersand of an added entity is not escaped again: "A<B & C" becomes "A&lt;B &amp;
// C".
std::string Escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

int RunWebCommand(const WebArgs& args) {
    std::error_code ec;
    if (!fs::is_directory(args.project, ec)) {
        std::cerr << "corvane web: project folder " << args.project << " does not exist\n";
        return ExitStatus::kUsage;
    }
    std::string tried;
    fs::path hostDir = FindHostDir(args, tried);
    if (hostDir.empty()) {
        std::cerr << "corvane web: no web host (corvane_host.js, .wasm, .worker.js) in " << tried
                  << "; build it with `cmake --preset web && cmake --build --preset web --target "
                     "corvane_host`, or name its folder with --host-dir\n";
        return ExitStatus::kUsage;
    }
    const fs::path out = args.out;
    const fs::path installed = out / "installed";
    try {
        fs::create_directories(out);
        Pack::PackOptions options;
        options.project = args.project;
        options.out = installed;
        options.knownComponent = HostComponentTypes();
        options.installedFiles[App::kUpdateScreenFile] =
            std::string(App::DefaultUpdateScreenPackage());
        // Runs before the listing, because the list is made from what is on disk in the installed
        // folder and the version comes from this summary.
        Pack::PackSummary s = Pack::RunPack(options);
        // The page copies every installed file into its file system: the list, in path order.
        std::vector<std::string> files;
        std::uintmax_t bytes = 0;
        for (const auto& entry : fs::recursive_directory_iterator(installed)) {
            if (!entry.is_regular_file()) continue;
            // Paths are relative to the installed folder and use forward slashes on every
            // platform, as in "sub/file.bin".
            files.push_back(fs::relative(entry.path(), installed).generic_string());
            // Adds up the sizes on disk, for the closing message only.
            bytes += entry.file_size();
        }
        // Directory iteration has no fixed order; sorting makes the list the same for the same set
        // of files.
        std::sort(files.begin(), files.end());
        {
            // The list lies beside the installed folder and not in it, so it does not list itself
            // when the command runs again.
            std::ofstream list(out / "installed.json", std::ios::trunc);
            list << nlohmann::json{{"version", s.version}, {"files", files}}.dump(1) << "\n";
            // One test covers a failed open and a failed write, since either leaves the stream in
            // a failed state; the flush brings out errors that buffering would hide until the file
            // closes.
            if (!list.flush())
                throw std::runtime_error("cannot write " + (out / "installed.json").string());
        }
        for (const char* name : kHostFiles)
            fs::copy_file(hostDir / name, out / name, fs::copy_options::overwrite_existing);
        std::string page(detail::kWebPageTemplate);
        const std::string title =
            Escaped(fs::path(args.project).lexically_normal().filename().string());
        for (std::size_t at; (at = page.find("@TITLE@")) != std::string::npos;)
            page.replace(at, 7, title);
        {
            std::ofstream index(out / "index.html", std::ios::trunc);
            index << page;
            if (!index.flush())
                throw std::runtime_error("cannot write " + (out / "index.html").string());
        }
        std::cout << "web page of version " << s.version << ": " << files.size()
                  << " installed files (" << ByteSize(bytes) << "), host "
                  << ByteSize(fs::file_size(out / "corvane_host.wasm")) << " -> " << args.out
                  << "\n";
        return ExitStatus::kOk;
    } catch (const Pack::PackError& e) {
        std::cerr << "corvane web: " << e.what() << "\n";
        return ExitStatus::kFailed;
    } catch (const std::exception& e) {
        std::cerr << "corvane web: " << e.what() << "\n";
        return ExitStatus::kFailed;
    }
}

}  // namespace

void RegisterWebCommand(CLI::App& app, int& exitCode) {
    auto args = std::make_shared<WebArgs>();
    CLI::App* cmd = app.add_subcommand("web", "Write a web page of a game project");
    cmd->add_option("project", args->project, "The project folder (holds project.json)")
        ->required();
    cmd->add_option("--out", args->out, "The page's folder")->required();
    cmd->add_option("--host-dir", args->hostDir,
                    "The web build's host files (default: $CORVANE_WEB_HOST, else build/web/web)");
    // Sharing args with the callback keeps the bound strings alive until parsing has filled them;
    // the result leaves through exitCode, as the callback returns nothing.
    cmd->callback([args, &exitCode] { exitCode = RunWebCommand(*args); });
}

}  // namespace Corvane::Tools
