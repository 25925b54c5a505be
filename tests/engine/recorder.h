/*
 * Provides test behaviours that can be observed from outside: each overridden callback passes its
 * name to Note, which appends it to the journal behind the component's tag, as in "r.Awake".
 * Several components may share one journal, so its order shows how their calls interleave.
 */
#pragma once
// A behaviour that records its life-cycle calls into a shared journal.

#include <string>
#include <vector>

#include "platform/engine/engine.h"

namespace EngineTest {

using Journal = std::vector<std::string>;

class Recorder : public Engine::Behaviour {
public:
    Recorder(Journal* journal, std::string tag) : journal(journal), tag(std::move(tag)) {}
    // Not owned; it must outlive the component, because teardown writes to it too.
    Journal* journal;
    std::string tag;
    int updates = 0;

protected:
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void Update() override {
        ++updates;
        Note("Update");
    }
    void LateUpdate() override { Note("LateUpdate"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }
    void OnApplicationPause(bool paused) override { Note(paused ? "Pause" : "Resume"); }
    void OnApplicationQuit() override { Note("Quit"); }

    void Note(const char* what) { journal->push_back(tag + "." + what); }
};

/// A behaviour that overrides nothing per frame.
class Quiet : public Engine::Behaviour {};

}  // namespace EngineTest
