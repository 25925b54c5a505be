// The statistics of paired benchmark runs and the report's table built from benchmark output.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "report/table.h"
#include "support/stats.h"

namespace {

using nlohmann::json;

// Without the NaN, the input sorts to 1, 2, 3, 4, 5: count 5, median 3, quartiles 2 and 4. The NaN
// must be dropped before sorting, as it has no place in an ordering.
TEST(BenchStats, MedianQuartilesAndRangeLeaveOutFailedRepetitions) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto s = BenchSupport::Summarize(std::vector<double>{5, 1, nan, 4, 2, 3});
    EXPECT_EQ(s.count, 5u);
    EXPECT_DOUBLE_EQ(s.median, 3);
    EXPECT_DOUBLE_EQ(s.min, 1);
    EXPECT_DOUBLE_EQ(s.max, 5);
    EXPECT_DOUBLE_EQ(s.q1, 2);
    EXPECT_DOUBLE_EQ(s.q3, 4);
    // With an even count the median is the mean of the middle two, here 2 and 3. Empty input gives
    // a count of zero instead of an error.
    EXPECT_DOUBLE_EQ(BenchSupport::Summarize(std::vector<double>{1, 2, 3, 10}).median, 2.5);
    EXPECT_EQ(BenchSupport::Summarize(std::vector<double>{}).count, 0u);
}

TEST(BenchStats, RatioIsTakenRepetitionByRepetition) {
    // A slow moment (the third repetition) slows both sides: the paired ratio stays 2, while
    // the ratio of the medians would not show that the host was always twice the reference.
    BenchSupport::PairSamples samples{{2, 2, 20, 2, 2}, {1, 1, 10, 1, 1}};
    // The host's times come first and the reference's second, so the ratios are 2/1 and 20/10, and
    // even the smallest and largest are 2.
    auto s = BenchSupport::Summarize(samples);
    EXPECT_DOUBLE_EQ(s.ratio.median, 2);
    EXPECT_DOUBLE_EQ(s.ratio.min, 2);
    EXPECT_DOUBLE_EQ(s.ratio.max, 2);
    // A reference repetition that measured nothing gives no ratio.
    samples = {{1, 3, 2}, {0, 1, 1}};
    // 1/0 is left out, which leaves 3/1 and 2/1: two ratios with a median of 2.5.
    s = BenchSupport::Summarize(samples);
    EXPECT_EQ(s.ratio.count, 2u);
    EXPECT_DOUBLE_EQ(s.ratio.median, 2.5);
}

// The size after the name has to stay, since it tells the runs of one pair apart. Only the
// settings and the kind of time are cut.
TEST(BenchReport, BaseNameDropsTheLibrarysDecorations) {
    const std::pair<const char*, const char*> cases[] = {
        {"FrameLoop/1000/iterations:1/manual_time", "FrameLoop/1000"},
        {"Load/min_time:2.000/real_time", "Load"},
        {"Plain", "Plain"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(BenchReport::BaseName(in), out) << in;
}

// Times are in seconds. Host and reference stay at 2 ms and 1 ms whatever ratio is passed, so a
// row showing 1.50x proves that the stored ratio is used and not host divided by reference.
json Pair(double ratio, double reps = 5) {
    return {{"name", "x"},        {"host", 2e-3},       {"host_min", 1e-3}, {"host_max", 3e-3},
            {"ref", 1e-3},        {"ref_min", 1e-3},    {"ref_max", 1e-3},  {"ratio", ratio},
            {"ratio_min", ratio}, {"ratio_max", ratio}, {"reps", reps}};
}

TEST(BenchReport, EverySizeOfAPairGetsARowWithItsVerdict) {
    const json figures = json::parse(R"([
        {"figure": "frame loop", "program": "p", "pair": "Frame", "sizes": [10, 100, 1000],
         "size": "objects", "goal": 2.0, "reference": "a loop"},
        {"figure": "no goal", "program": "p", "pair": "Other", "sizes": [1]},
        {"figure": "single", "program": "p", "value": "Single"},
        {"figure": "memory", "program": "p", "value": "Memory", "counter": "peak",
         "referenceCounter": "floor", "unit": "MiB"}
    ])");
    // Keys are the program, a bar and the benchmark's name, with the size after a slash for pairs.
    std::map<std::string, json> results = {
        {"p|Frame/10", Pair(1.5)},
        {"p|Frame/100", Pair(2.5)},  // Frame/1000 did not run
        {"p|Other/1", Pair(3)},
        {"p|Single", {{"real_time", 1.5}, {"time_unit", "ms"}}},
        {"p|Memory", {{"peak", 30.0}, {"floor", 20.0}}},
    };
    // The error field being present is not a failure; only its value counts, so this row must
    // still be met.
    results["p|Frame/10"]["error_occurred"] = false;
    const auto rows = BenchReport::BuildRows(figures, results);
    // Three sizes of the first figure and one row for each of the other three, in the order of the
    // figures.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].size, "10 objects");
    // The goal is an upper limit: 1.5 is within 2.0, while 2.5 in the next row is not.
    EXPECT_EQ(rows[0].verdict, "met");
    EXPECT_EQ(rows[0].ratio, "1.50x");
    EXPECT_EQ(rows[0].host, "2.00 ms (1.00 ms..3.00 ms)");
    EXPECT_EQ(rows[1].verdict, "not met");
    EXPECT_EQ(rows[2].verdict, "missing");
    EXPECT_EQ(rows[3].verdict, "");  // measured, no goal
    EXPECT_EQ(rows[3].goal, "");
    EXPECT_EQ(rows[4].host, "1.50 ms");
    EXPECT_EQ(rows[4].ratio, "-");
    // Named counters replace the time here, and the ratio is worked out from them: 30 / 20 = 1.5.
    EXPECT_EQ(rows[5].host, "30.00 MiB");
    EXPECT_EQ(rows[5].reference, "20.00 MiB");
    EXPECT_EQ(rows[5].ratio, "1.50x");
    const std::string table = BenchReport::FormatTable(rows);
    // The row that did not run still counts among the three with a goal, so a missing result
    // cannot improve the summary.
    EXPECT_NE(table.find("1 of 3 rows with a goal meet it"), std::string::npos) << table;
}

// A ratio of 1.0 would meet the goal of 1.5. The error flag alone, or zero repetitions alone, must
// override it.
TEST(BenchReport, AFailedPairIsMissingNotMet) {
    const json figures =
        json::parse(R"([{"figure": "f", "program": "p", "pair": "F", "sizes": [1], "goal": 1.5}])");
    json failed = Pair(1.0);
    failed["error_occurred"] = true;
    EXPECT_EQ(BenchReport::BuildRows(figures, {{"p|F/1", failed}})[0].verdict, "missing");
    EXPECT_EQ(BenchReport::BuildRows(figures, {{"p|F/1", Pair(1.0, 0)}})[0].verdict, "missing");
}

// Seconds are scaled to the unit that suits their size, nanoseconds with one decimal and the rest
// with two. Other units are kept as given.
TEST(BenchReport, ValuesAreShownInTheirUnit) {
    EXPECT_EQ(BenchReport::FormatValue(2.5, "s"), "2.50 s");
    EXPECT_EQ(BenchReport::FormatValue(0.0125, "s"), "12.50 ms");
    EXPECT_EQ(BenchReport::FormatValue(3.2e-6, "s"), "3.20 us");
    EXPECT_EQ(BenchReport::FormatValue(4e-9, "s"), "4.0 ns");
    EXPECT_EQ(BenchReport::FormatValue(12.345, "MiB"), "12.35 MiB");
}

}  // namespace
