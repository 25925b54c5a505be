#pragma once
// The statistics of a paired measurement: the repetitions of one side summarised by their median
// and spread, and the ratio of the two sides taken repetition by repetition (each host
// repetition over the reference repetition run next to it), so that a slow moment of the
// machine shows in both halves of one ratio instead of in one side's average.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace BenchSupport {

/// Median and spread of some repetitions.
struct Spread {
    double median = 0;
    double min = 0, max = 0;
    double q1 = 0, q3 = 0;  ///< first and third quartile (linear between ranks)
    std::size_t count = 0;
};

/// The value at fraction `f` (0..1) of the sorted `values`, linear between neighbours.
inline double Quantile(const std::vector<double>& sorted, double f) {
    if (sorted.empty()) return 0;
    const double at = f * static_cast<double>(sorted.size() - 1);
    const auto low = static_cast<std::size_t>(std::floor(at));
    const std::size_t high = std::min(low + 1, sorted.size() - 1);
    return sorted[low] + (sorted[high] - sorted[low]) * (at - static_cast<double>(low));
}

/// Median, extremes and quartiles of `values`; all zero for none. Values that are not finite
/// (a failed repetition) are left out and do not count.
inline Spread Summarize(std::vector<double> values) {
    std::erase_if(values, [](double v) { return !std::isfinite(v); });
    Spread s;
    s.count = values.size();
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    s.min = values.front();
    s.max = values.back();
    s.median = Quantile(values, 0.5);
    s.q1 = Quantile(values, 0.25);
    s.q3 = Quantile(values, 0.75);
    return s;
}

/// The repetitions of a pair: host[i] and reference[i] ran next to each other.
struct PairSamples {
    std::vector<double> host, reference;
};

/// The summary of a pair.
struct PairSummary {
    Spread host, reference;
    Spread ratio;  ///< of host[i] / reference[i]
};

inline PairSummary Summarize(const PairSamples& samples) {
    PairSummary out;
    out.host = Summarize(samples.host);
    out.reference = Summarize(samples.reference);
    std::vector<double> ratios;
    const std::size_t n = std::min(samples.host.size(), samples.reference.size());
    for (std::size_t i = 0; i < n; ++i)
        if (samples.reference[i] > 0 && std::isfinite(samples.host[i]))
            ratios.push_back(samples.host[i] / samples.reference[i]);
    out.ratio = Summarize(ratios);
    return out;
}

}  // namespace BenchSupport
