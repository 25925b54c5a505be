// Runs every benchmark program of a build folder and prints one table: figure, Corvane's value,
// the reference measured in the same run, and their ratio. The figures are listed in
// figures.json next to this file.

#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// One benchmark result by its name without the "/min_time:..", "/real_time" decorations.
std::string BaseName(std::string name) {
    // Cuts from the decoration to the end of the name: "CorvaneFrame/min_time:2.000" becomes
    // "CorvaneFrame". Names without decorations come back unchanged, and these short names are
    // what figures.json has to use.
    for (const char* tail : {"/manual_time", "/real_time"}) {
        if (auto at = name.find(tail); at != std::string::npos) name.erase(at);
    }
    if (auto at = name.find("/min_time:"); at != std::string::npos) name.erase(at);
    return name;
}

// Brings results reported in different units to one scale, so a ratio can be taken: 2.5 with "ms"
// gives 2,500,000. A missing time counts as 0, and a missing or unknown unit as nanoseconds.
double ToNanoseconds(const json& b) {
    double t = b.value("real_time", 0.0);
    std::string unit = b.value("time_unit", "ns");
    if (unit == "us") return t * 1e3;
    if (unit == "ms") return t * 1e6;
    if (unit == "s") return t * 1e9;
    return t;
}

// Picks the largest fitting unit: 1500 prints as "1.50 us", 999 as "999.0 ns".
std::string Time(double ns) {
    char text[32];
    if (ns >= 1e6) {
        std::snprintf(text, sizeof text, "%.2f ms", ns / 1e6);
    } else if (ns >= 1e3) {
        std::snprintf(text, sizeof text, "%.2f us", ns / 1e3);
    } else {
        std::snprintf(text, sizeof text, "%.1f ns", ns);
    }
    return text;
}

}  // namespace

// Takes the build folder and the figures file as optional arguments. Returns 2 when the figures
// cannot be read; programs or results that are absent only leave dashes in the table.
int main(int argc, char** argv) {
    const fs::path build = argc > 1 ? argv[1] : "build/release";
    const fs::path figuresFile =
        argc > 2 ? argv[2] : fs::path(CORVANE_BENCH_DIR) / "report/figures.json";
    json figures;
    try {
        std::ifstream in(figuresFile);
        // A file that cannot be opened leaves an empty stream, which parse rejects by throwing, so
        // this one handler covers both a missing and a malformed file.
        figures = json::parse(in);
    } catch (const std::exception& e) {
        std::cerr << "bench report: cannot read " << figuresFile << ": " << e.what() << "\n";
        return 2;
    }

    // A set, because several figures may name the same program and each should run once.
    std::set<std::string> programs;
    for (const auto& f : figures)
        programs.insert(f["program"].get<std::string>());
    std::map<std::string, json> results;  // program/benchmark → result
    for (const auto& program : programs) {
        fs::path exe = build / "bench" / program;
        if (!fs::exists(exe)) {
            std::cerr << "bench report: " << exe << " is missing (build the release preset)\n";
            continue;
        }
        // The process id keeps reports running at the same time from sharing a file.
        fs::path out = fs::temp_directory_path() /
                       ("corvane-bench-" + program + "-" + std::to_string(::getpid()) + ".json");
        // The results come from the JSON file, so the console output is thrown away; the quotes
        // keep paths with spaces whole.
        std::string command = "'" + exe.string() +
                              "' --benchmark_format=console --benchmark_out='" + out.string() +
                              "' --benchmark_out_format=json > /dev/null 2>&1";
        std::cerr << "running " << program << " ..." << std::endl;
        // A failing exit code is only reported; whatever the program wrote is still tried below.
        if (std::system(command.c_str()) != 0)
            std::cerr << "bench report: " << program << " failed\n";
        try {
            std::ifstream in(out);
            // The whole document is parsed before anything is stored, so a file cut short adds no
            // results.
            json doc = json::parse(in);
            for (const auto& b : doc["benchmarks"])
                results[program + "|" + BaseName(b["name"])] = b;
        } catch (const std::exception&) {
            std::cerr << "bench report: no results from " << program << "\n";
        }
        fs::remove(out);
    }

    std::printf("\n%-48s %14s %14s %8s  %s\n", "figure", "Corvane", "reference", "ratio",
                "reference is");
    std::printf("%s\n", std::string(120, '-').c_str());
    for (const auto& f : figures) {
        const std::string program = f["program"];
        // The returned pointer leads into results, which must not change while the table is
        // printed.
        auto find = [&](const std::string& name) -> const json* {
            auto it = results.find(program + "|" + name);
            return it == results.end() ? nullptr : &it->second;
        };
        const json* value = find(f["value"]);
        std::string valueText = "-", refText = "-", ratioText = "-";
        // Counter figures take both numbers from the one benchmark named by value;
        // referenceCounter must be given along with valueCounter. A counter missing from the
        // result reads as 0, and a reference of 0 leaves the ratio as a dash.
        if (value && f.contains("valueCounter")) {
            double v = value->value(f["valueCounter"].get<std::string>(), 0.0);
            double r = value->value(f["referenceCounter"].get<std::string>(), 0.0);
            std::string unit = f.value("unit", "");
            char text[64];
            std::snprintf(text, sizeof text, "%.2f %s", v, unit.c_str());
            valueText = text;
            std::snprintf(text, sizeof text, "%.2f %s", r, unit.c_str());
            refText = text;
            if (r > 0) {
                std::snprintf(text, sizeof text, "%.2fx", v / r);
                ratioText = text;
            }
        } else if (value) {
            double v = ToNanoseconds(*value);
            valueText = Time(v);
            if (f.contains("reference")) {
                if (const json* ref = find(f["reference"])) {
                    double r = ToNanoseconds(*ref);
                    refText = Time(r);
                    char text[32];
                    // Above 1 means slower than the reference: 3 ms against 2 ms prints "1.50x". A
                    // zero reference prints "0.00x" instead of dividing.
                    std::snprintf(text, sizeof text, "%.2fx", r > 0 ? v / r : 0);
                    ratioText = text;
                }
            }
        }
        std::printf("%-48s %14s %14s %8s  %s\n", f["figure"].get<std::string>().c_str(),
                    valueText.c_str(), refText.c_str(), ratioText.c_str(),
                    f.value("what", "").c_str());
    }
    return 0;
}
