// Runs every benchmark program named in figures.json (next to this file) from a build folder
// and prints one table: each figure at each of its sizes with the host's median, the reference's
// median (each with its range over the repetitions), their ratio and its range, the goal and
// whether it is met. `bench_report BUILD [FIGURES] [PROGRAM...]` runs only the programs named.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>

#include "report/table.h"

namespace fs = std::filesystem;
using nlohmann::json;

int main(int argc, char** argv) {
    const fs::path build = argc > 1 ? argv[1] : "build/release";
    const fs::path figuresFile =
        argc > 2 ? argv[2] : fs::path(CORVANE_BENCH_DIR) / "report/figures.json";
    std::set<std::string> only;
    for (int i = 3; i < argc; ++i)
        only.insert(argv[i]);
    json figures;
    try {
        std::ifstream in(figuresFile);
        figures = json::parse(in);
    } catch (const std::exception& e) {
        std::cerr << "bench report: cannot read " << figuresFile << ": " << e.what() << "\n";
        return 2;
    }

    std::set<std::string> programs;
    for (const auto& f : figures)
        programs.insert(f.value("program", ""));
    std::map<std::string, json> results;  // program|benchmark -> result
    int failures = 0;
    for (const auto& program : programs) {
        if (!only.empty() && !only.count(program)) continue;
        const fs::path exe = build / "bench" / program;
        if (!fs::exists(exe)) {
            std::cerr << "bench report: " << exe << " is missing (build the release preset)\n";
            ++failures;
            continue;
        }
        const fs::path out = fs::temp_directory_path() / ("corvane-bench-" + program + "-" +
                                                          std::to_string(::getpid()) + ".json");
        const fs::path log = fs::temp_directory_path() / ("corvane-bench-" + program + "-" +
                                                          std::to_string(::getpid()) + ".log");
        std::string command = "'";
        command += exe.string();
        command += "' --benchmark_out='";
        command += out.string();
        command += "' --benchmark_out_format=json > '";
        command += log.string();
        command += "' 2>&1";
        std::cerr << "running " << program << " ..." << std::endl;
        if (std::system(command.c_str()) != 0) {
            std::cerr << "bench report: " << program << " failed; its output:\n";
            std::ifstream text(log);
            std::cerr << text.rdbuf() << "\n";
            ++failures;
        }
        try {
            std::ifstream in(out);
            json doc = json::parse(in);
            for (const auto& b : doc["benchmarks"])
                results[program + "|" + BenchReport::BaseName(b["name"])] = b;
        } catch (const std::exception&) {
            std::cerr << "bench report: no results from " << program << "\n";
        }
        std::error_code ec;
        fs::remove(out, ec);
        fs::remove(log, ec);
    }

    if (!only.empty()) {
        json kept = json::array();
        for (const auto& f : figures)
            if (only.count(f.value("program", ""))) kept.push_back(f);
        figures = kept;
    }
    std::cout << "\n" << BenchReport::FormatTable(BenchReport::BuildRows(figures, results));
    return failures ? 1 : 0;
}
