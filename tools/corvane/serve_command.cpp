// `corvane serve`: the content server (version query + files) for a published folder.

#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>

#include "corvane/server/content_server.h"
#include "tools/corvane/commands.h"

namespace Corvane::Tools {

namespace {

// Runs a content server in the foreground until it stops or a signal ends it. The callback passes
// the parsed ServeArgs to RunServe, which checks them, builds the server, publishes its address in
// g_running for the signal handler and then waits. OnSignal records the signal and stops the
// server, which lets the wait return; the recorded number then decides the exit status.
struct ServeArgs {
    std::string dir;
    std::string host = "127.0.0.1";
    int port = 8080;
    std::string tlsCert;
    std::string tlsKey;
    bool queryOnly = false;
};

// Set only while RunServe waits on its server; the handler must cope with null, and the object
// belongs to RunServe.
Server::ContentServer* g_running = nullptr;
volatile std::sig_atomic_t g_interrupted = 0;  // the signal that ends the server

void OnSignal(int signal) {
    // Recorded before the stop, so that the number is in place by the time Wait returns and
    // RunServe reads it.
    g_interrupted = signal;
    if (g_running) g_running->Stop();
}

int RunServe(const ServeArgs& args) {
    // True when exactly one of the two is given. Both empty means no TLS files, and both set
    // passes them on to the server.
    if (args.tlsCert.empty() != args.tlsKey.empty()) {
        std::cerr << "corvane serve: --tls-cert and --tls-key go together\n";
        return ExitStatus::kUsage;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(args.dir, ec)) {
        std::cerr << "corvane serve: content folder " << args.dir << " does not exist\n";
        return ExitStatus::kUsage;
    }
    try {
        Server::ServerOptions options;
        options.root = args.dir;
        options.host = args.host;
        options.port = args.port;
        options.tlsCertFile = args.tlsCert;
        options.tlsKeyFile = args.tlsKey;
        options.serveFiles = !args.queryOnly;
        // The endl flushes after each line, so the log appears at once even when standard output
        // is a file or a pipe.
        options.log = [](const std::string& line) { std::cout << line << std::endl; };
        Server::ContentServer server(options);
        std::cout << "serving " << args.dir << " at " << server.baseUrl()
                  << (args.queryOnly ? " (version query only)" : "") << std::endl;
        // The order matters: the flag is cleared and the pointer set before the handlers are
        // installed, so the first signal they catch finds a server to stop and its number is not
        // wiped.
        g_interrupted = 0;
        g_running = &server;
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
        server.Wait();
        // The server is a local of this block, so the pointer is cleared before the object is
        // destroyed.
        g_running = nullptr;
        if (g_interrupted == SIGTERM) return ExitStatus::kTerminated;
        // SIGTERM has been dealt with above, so a value other than 0 is SIGINT here; 0 means that
        // the server stopped without a signal.
        return g_interrupted ? ExitStatus::kInterrupted : ExitStatus::kOk;
    } catch (const std::exception& e) {
        std::cerr << "corvane serve: " << e.what() << "\n";
        return ExitStatus::kFailed;
    }
}

}  // namespace

void RegisterServeCommand(CLI::App& app, int& exitCode) {
    auto args = std::make_shared<ServeArgs>();
    CLI::App* cmd = app.add_subcommand("serve", "Serve published content and the version query");
    cmd->add_option("dir", args->dir, "The published folder (update.txt and the data files)")
        ->required();
    cmd->add_option("--host", args->host, "Address to listen on")->capture_default_str();
    cmd->add_option("--port", args->port, "Port to listen on (0: any free port)")
        ->capture_default_str()
        ->check(CLI::Range(0, 65535));
    cmd->add_option("--tls-cert", args->tlsCert, "PEM certificate chain for HTTPS");
    cmd->add_option("--tls-key", args->tlsKey, "PEM private key for HTTPS");
    cmd->add_flag("--query-only", args->queryOnly,
                  "Answer only the version query; the files are published elsewhere");
    cmd->callback([args, &exitCode] { exitCode = RunServe(*args); });
}

}  // namespace Corvane::Tools
