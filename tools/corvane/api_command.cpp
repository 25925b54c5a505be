// `corvane api`: the scripting API reference, generated from the binding tables. Prints the
// Markdown reference, writes it between the markers of a document (--write), checks that a
// document's copy is current (--check), or writes Lua language-server annotations (--lua-ls).

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

#include "app/api_reference.h"
#include "tools/corvane/commands.h"

namespace Corvane::Tools {

namespace {

namespace fs = std::filesystem;

// The command turns its flags into an ApiArgs, where an empty string means the flag was not given,
// and RunApiCommand acts on them in a fixed order: write, check, then annotations. The reference
// is generated once and used for both writing and checking, so giving both flags with one file
// checks what was just written. The first failure ends the run with its exit status, and with no
// flags the reference goes to standard output.
struct ApiArgs {
    std::string write;
    std::string check;
    std::string luaLs;
};

// Returns false when the file cannot be opened. Binary mode keeps line endings as they are, which
// matters because the reference is compared byte for byte.
bool ReadFile(const fs::path& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

// Writes next to the target and renames, so a failed write leaves the old file whole.
bool WriteFile(const fs::path& path, const std::string& text) {
    fs::path temporary = path;
    // Appends to the whole name, so scripting.md becomes scripting.md.tmp in the same folder.
    // Staying on one file system is what lets the rename replace the target in one step.
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        // The flush pushes buffered text out now, so that a full disk shows here and not unnoticed
        // in the destructor. The enclosing block closes the stream before the rename.
        if (!(out << text) || !out.flush()) return false;
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (ec) fs::remove(temporary, ec);
    return !ec;
}

int RunApiCommand(const ApiArgs& args) {
    const std::string reference = App::ApiMarkdown(App::HostApi());
    // Goes through pointers so that the body can tell the flags apart by address, even when both
    // name the same file.
    for (const std::string* file : {&args.write, &args.check}) {
        if (file->empty()) continue;
        std::string document;
        if (!ReadFile(*file, document)) {
            std::cerr << "corvane api: cannot read " << *file << "\n";
            return ExitStatus::kUsage;
        }
        try {
            if (file == &args.check) {
                if (App::ApiSection(document) != reference) {
                    std::cerr << "corvane api: the API reference in " << *file
                              << " is stale; regenerate it with: corvane api --write " << *file
                              << "\n";
                    return ExitStatus::kFailed;
                }
                std::cout << "the API reference in " << *file << " is current\n";
            } else {
                std::string updated = App::ReplaceApiSection(document, reference);
                // A document that is already current is not rewritten, so its modification time
                // stays the same.
                if (updated != document && !WriteFile(*file, updated)) {
                    std::cerr << "corvane api: cannot write " << *file << "\n";
                    return ExitStatus::kFailed;
                }
                std::cout << "wrote the API reference into " << *file << "\n";
            }
        } catch (const std::exception& e) {
            // An exception from reading or replacing the section counts as a problem with the
            // named file, so it gives the usage status and not the one for a stale reference.
            std::cerr << "corvane api: " << *file << ": " << e.what() << "\n";
            return ExitStatus::kUsage;
        }
    }
    if (!args.luaLs.empty()) {
        std::error_code ec;
        // A folder that already exists is not an error, so repeated runs can target the same one.
        fs::create_directories(args.luaLs, ec);
        if (ec) {
            std::cerr << "corvane api: cannot create " << args.luaLs << ": " << ec.message()
                      << "\n";
            return ExitStatus::kUsage;
        }
        const auto files = App::ApiLuaAnnotations(App::HostApi());
        // Stops at the first file that cannot be written; those written before it stay in place.
        for (const auto& [name, text] : files) {
            if (!WriteFile(fs::path(args.luaLs) / name, text)) {
                std::cerr << "corvane api: cannot write " << (fs::path(args.luaLs) / name) << "\n";
                return ExitStatus::kFailed;
            }
        }
        std::cout << "wrote " << files.size() << " annotation files into " << args.luaLs << "\n";
    }
    if (args.write.empty() && args.check.empty() && args.luaLs.empty()) std::cout << reference;
    return ExitStatus::kOk;
}

}  // namespace

void RegisterApiCommand(CLI::App& app, int& exitCode) {
    // The options write into this object and the callback reads it during parsing, after this
    // function has returned. The callback's copy of the shared pointer keeps it alive until then.
    auto args = std::make_shared<ApiArgs>();
    CLI::App* cmd = app.add_subcommand(
        "api", "The scripting API reference, generated from the bindings (printed by default)");
    cmd->add_option("--write", args->write,
                    "Write the reference between the api-reference markers of FILE "
                    "(docs/scripting.md)");
    cmd->add_option("--check", args->check,
                    "Fail (exit 1) when the reference in FILE is not current");
    cmd->add_option("--lua-ls", args->luaLs, "Write Lua language-server annotation files into DIR");
    // `exitCode` is captured by reference, so the caller's variable must outlive the parse.
    cmd->callback([args, &exitCode] { exitCode = RunApiCommand(*args); });
}

}  // namespace Corvane::Tools
