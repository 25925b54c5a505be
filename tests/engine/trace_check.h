#pragma once
// A checker of trace files: the file is one JSON object whose "traceEvents" list holds
// well-formed events (a phase letter, process and thread ids, a name; complete events with a
// start and a duration of whole non-negative microseconds), and every complete event of the
// "phase" category lies inside a "frame" event of its thread.

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace TraceCheck {

struct Result {
    std::string error;  ///< empty when the file passed
    nlohmann::json events = nlohmann::json::array();
    int frames = 0, phases = 0;
};

inline Result Check(const std::string& path) {
    Result r;
    std::ifstream in(path, std::ios::binary);
    if (!in) return {"cannot read " + path};
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::json doc = nlohmann::json::parse(text.str(), nullptr, false);
    if (doc.is_discarded()) return {"not valid JSON"};
    if (!doc.is_object() || !doc.contains("traceEvents") || !doc["traceEvents"].is_array())
        return {"no traceEvents list"};
    r.events = doc["traceEvents"];
    struct Span {
        long long tid, start, end;
    };
    std::vector<Span> frames;
    for (const auto& e : r.events) {
        const std::string where = e.dump();
        if (!e.is_object() || !e.contains("ph") || !e["ph"].is_string() || !e.contains("pid") ||
            !e["pid"].is_number_integer() || !e.contains("name") || !e["name"].is_string())
            return {"malformed event " + where};
        const std::string ph = e["ph"];
        if (ph == "M") continue;
        if (ph != "X") return {"unexpected event kind " + where};
        for (const char* key : {"tid", "ts", "dur"})
            if (!e.contains(key) || !e[key].is_number_integer() || e[key].get<long long>() < 0)
                return {std::string("bad ") + key + " in " + where};
        if (!e.contains("cat") || !e["cat"].is_string() || e["name"].get<std::string>().empty())
            return {"no category or name in " + where};
        if (e["cat"] == "frame") {
            frames.push_back(
                {e["tid"], e["ts"], e["ts"].get<long long>() + e["dur"].get<long long>()});
            ++r.frames;
        }
    }
    for (const auto& e : r.events) {
        if (e["ph"] != "X" || e["cat"] != "phase") continue;
        ++r.phases;
        const long long tid = e["tid"], start = e["ts"], end = start + e["dur"].get<long long>();
        bool inside = false;
        for (const auto& f : frames)
            inside = inside || (f.tid == tid && f.start <= start && end <= f.end);
        if (!inside) return {"phase outside every frame: " + e.dump()};
    }
    return r;
}

}  // namespace TraceCheck
