#pragma once
// The report's table: the figures listed in figures.json matched with the results of the
// benchmark programs (their JSON output), one row per figure and size, each with its goal and
// whether the measured ratio meets it.

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace BenchReport {

/// A benchmark's name without the decorations the benchmark library adds
/// ("/iterations:1", "/manual_time", "/real_time", "/min_time:...").
std::string BaseName(std::string name);

/// One line of the table.
struct Row {
    std::string figure;
    std::string size;             ///< "1000 behaviours"; empty for a figure measured at one size
    std::string host, reference;  ///< formatted medians with their spread ("-" when missing)
    std::string ratio;            ///< "1.23x"
    std::string spread;           ///< the ratios' range over the repetitions, "1.10-1.40"
    std::string goal;             ///< "<= 1.50x"; empty for none
    std::string verdict;          ///< "met", "not met", "missing" or empty (no goal)
    std::string reference_is;
};

/// Rows for `figures` (figures.json) from `results`: "program|benchmark base name" -> the
/// benchmark's JSON object. A figure with "pair" and "sizes" gets one row per size, read from the
/// counters `RegisterPair` publishes; a figure with "value" (and optionally "reference") is read
/// from the benchmarks' real times.
std::vector<Row> BuildRows(const nlohmann::json& figures,
                           const std::map<std::string, nlohmann::json>& results);

/// The table as text, with a last line counting the goals met.
std::string FormatTable(const std::vector<Row>& rows);

/// A measure in its unit: seconds shown as ns, us, ms or s; anything else as "%.2f unit".
std::string FormatValue(double value, const std::string& unit);

}  // namespace BenchReport
