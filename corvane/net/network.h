#pragma once
// The host's one HTTP component, on its own persistent scene object "Network". Besides its own
// requests it is the persistent host on which other parts start routines.

#include "platform/engine/component.h"
#include "platform/engine/object.h"

namespace Corvane {

class Network : public Engine::Behaviour {
public:
    /// The shared instance, created on first use on a persistent scene object named "Network".
    /// Empty when no player runs.
    static Engine::Ref<Network> SharedNetwork();

protected:
    void OnDestroy() override;

private:
    static inline Network* _shared = nullptr;
};

}  // namespace Corvane
