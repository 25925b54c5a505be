/*
 * Turns a list of wanted figures and a map of benchmark results into a plain text table. BuildRows
 * finds each figure's result under the key "program|benchmark", which matches only if the map's
 * keys were made with BaseName, and fills rows with finished strings. A figure is either a pair,
 * with one row per size, a ratio and perhaps a verdict, or a single value with one row.
 * FormatTable then lays the rows out and counts the goals met. A benchmark without a result
 * becomes a row marked missing, not an error.
 */
#include "report/table.h"

#include <cmath>
#include <cstdio>

using nlohmann::json;

namespace BenchReport {

namespace {

// `format` must take one or two doubles; when it uses only the first, the second is passed and
// ignored. Text beyond 63 characters is cut.
std::string Printf(const char* format, double a, double b = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// An absent time gives 0, and an absent or unknown unit is read as nanoseconds.
double RealSeconds(const json& b) {
    const double t = b.value("real_time", 0.0);
    const std::string unit = b.value("time_unit", "ns");
    if (unit == "us") return t * 1e-6;
    if (unit == "ms") return t * 1e-3;
    if (unit == "s") return t;
    return t * 1e-9;
}

// Returns 0 for a counter that is absent or not a number, so callers cannot tell that from a
// measured 0. BuildRows relies on this when it tests "reps".
double Counter(const json& b, const char* name) {
    auto it = b.find(name);
    return it != b.end() && it->is_number() ? it->get<double>() : 0.0;
}

}  // namespace

// Strips the run settings that Google Benchmark appends to a name:
// "LitMeshes/100/iterations:1/manual_time" becomes "LitMeshes/100". Names without them come back
// unchanged.
std::string BaseName(std::string name) {
    for (const char* tail : {"/manual_time", "/real_time"})
        if (auto at = name.find(tail); at != std::string::npos)
            name.erase(at, std::string(tail).size());
    for (const char* tail : {"/iterations:", "/min_time:", "/repeats:"})
        if (auto at = name.find(tail); at != std::string::npos) {
            // Only this one segment goes, up to the next slash or the end:
            // "A/iterations:1/threads:2" becomes "A/threads:2".
            const auto end = name.find('/', at + 1);
            name.erase(at, end == std::string::npos ? std::string::npos : end - at);
        }
    return name;
}

// Seconds are scaled to the largest unit that gives at least 1, so 0.00125 prints as "1.25 ms";
// anything below a microsecond, zero included, prints in ns. Other units are printed unscaled.
std::string FormatValue(double value, const std::string& unit) {
    if (unit != "s") return Printf("%.2f", value) + (unit.empty() ? "" : " " + unit);
    const double a = std::fabs(value);
    if (a >= 1) return Printf("%.2f s", value);
    if (a >= 1e-3) return Printf("%.2f ms", value * 1e3);
    if (a >= 1e-6) return Printf("%.2f us", value * 1e6);
    return Printf("%.1f ns", value * 1e9);
}

std::vector<Row> BuildRows(const json& figures, const std::map<std::string, json>& results) {
    std::vector<Row> rows;
    for (const auto& f : figures) {
        const std::string program = f.value("program", "");
        const std::string unit = f.value("unit", "s");
        // The pointer refers into `results` and is null when the benchmark did not run.
        auto find = [&](const std::string& name) -> const json* {
            auto it = results.find(program + "|" + name);
            return it == results.end() ? nullptr : &it->second;
        };
        const bool hasGoal = f.contains("goal") && f["goal"].is_number();
        const double goal = hasGoal ? f["goal"].get<double>() : 0;
        if (f.contains("pair")) {
            const std::string pair = f["pair"];
            std::vector<std::string> sizes;
            if (f.contains("sizes"))
                for (const auto& s : f["sizes"])
                    sizes.push_back(s.is_string() ? s.get<std::string>() : s.dump());
            // The bare size completes the benchmark's name in the lookup; the optional "size" text
            // is added only to the label shown. A pair without "sizes" yields no rows.
            for (const auto& size : sizes) {
                Row row;
                row.figure = f.value("figure", "");
                row.size = size + (f.contains("size") ? " " + f["size"].get<std::string>() : "");
                row.reference_is = f.value("reference", "");
                row.host = row.reference = row.ratio = row.spread = "-";
                if (hasGoal) row.goal = Printf("<= %.2fx", goal);
                const json* b = find(pair + "/" + size);
                const bool measured =
                    b && !b->value("error_occurred", false) && Counter(*b, "reps") > 0;
                if (!measured) {
                    row.verdict = "missing";
                    rows.push_back(row);
                    continue;
                }
                auto side = [&](const char* median, const char* low, const char* high) {
                    return FormatValue(Counter(*b, median), unit) + " (" +
                           FormatValue(Counter(*b, low), unit) + ".." +
                           FormatValue(Counter(*b, high), unit) + ")";
                };
                row.host = side("host", "host_min", "host_max");
                row.reference = side("ref", "ref_min", "ref_max");
                // Taken from the benchmark's own counter, not divided from the two medians shown,
                // so it can differ slightly from their quotient.
                const double ratio = Counter(*b, "ratio");
                row.ratio = Printf("%.2fx", ratio);
                row.spread =
                    Printf("%.2f-%.2f", Counter(*b, "ratio_min"), Counter(*b, "ratio_max")) +
                    Printf(" n=%.0f", Counter(*b, "reps"));
                // Compares the unrounded ratio: 1.504 against a goal of 1.5 prints as "1.50x" but
                // is "not met". Without a goal the verdict stays empty.
                if (hasGoal) row.verdict = ratio <= goal ? "met" : "not met";
                rows.push_back(row);
            }
            continue;
        }
        Row row;
        row.figure = f.value("figure", "");
        row.reference_is = f.value("reference", "");
        row.host = row.reference = row.ratio = row.spread = "-";
        row.size = "(one run)";
        const json* value = find(f.value("value", ""));
        if (!value) {
            row.verdict = "missing";
            rows.push_back(row);
            continue;
        }
        // A counter of the benchmark, or its time; the reference likewise.
        double v = 0, r = -1;
        if (f.contains("counter")) {
            v = Counter(*value, f["counter"].get<std::string>().c_str());
            if (f.contains("referenceCounter"))
                r = Counter(*value, f["referenceCounter"].get<std::string>().c_str());
        } else {
            v = RealSeconds(*value);
            if (f.contains("referenceValue"))
                if (const json* ref = find(f["referenceValue"].get<std::string>()))
                    r = RealSeconds(*ref);
        }
        row.host = FormatValue(v, unit);
        // `r` is still -1 when no reference was found, which keeps the dashes. A reference of 0 is
        // shown, but no ratio is formed, as that would divide by zero.
        if (r >= 0) {
            row.reference = FormatValue(r, unit);
            if (r > 0) row.ratio = Printf("%.2fx", v / r);
        }
        rows.push_back(row);
    }
    return rows;
}

std::string FormatTable(const std::vector<Row>& rows) {
    std::string out;
    char line[512];
    auto put = [&](const Row& r) {
        std::snprintf(line, sizeof line, "%-52.52s %-18.18s %-32s %-32s %7s %-16s %-9s %-8s %s\n",
                      r.figure.c_str(), r.size.c_str(), r.host.c_str(), r.reference.c_str(),
                      r.ratio.c_str(), r.spread.c_str(), r.goal.c_str(), r.verdict.c_str(),
                      r.reference_is.c_str());
        out += line;
    };
    put({"figure", "size", "host median (min..max)", "reference median (min..max)", "ratio",
         "ratio range", "goal", "verdict", "reference is"});
    out += std::string(200, '-') + "\n";
    int goals = 0, met = 0;
    std::string previous;
    // Works on a copy, since the repeated name is blanked for printing. Repeats are found by
    // comparing with the row before, so a figure's rows must be adjacent.
    for (Row r : rows) {
        // A missing row with a goal still counts: two met and one missing give "2 of 3".
        if (!r.goal.empty()) {
            ++goals;
            if (r.verdict == "met") ++met;
        }
        // A figure's name and reference are written on its first row only.
        if (r.figure == previous)
            r.figure = r.reference_is = "";
        else
            previous = r.figure;
        put(r);
    }
    std::snprintf(line, sizeof line, "\n%d of %d rows with a goal meet it\n", met, goals);
    out += line;
    return out;
}

}  // namespace BenchReport
