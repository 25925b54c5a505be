#pragma once
// `GUIHolder`: a label that shows a live scene object, instantiated from an object template,
// inside the UI (through the graph child "holder"), and plays skeletal animations on it.
//
// Scripts register it for the package items that should use it
// (`UI.ObjectFactory.SetPackageItemExtension(url, "Corvane.External.GUIHolder")`). The
// template comes from the custom data ("url=Heroes/Knight; scale=80") or, when the label's icon
// is an outside image, from that picture's path without its extension.

#include <functional>
#include <optional>
#include <string>

#include "corvane/loader/loader_context.h"
#include "platform/engine/game_object.h"
#include "platform/engine/math.h"
#include "platform/skeleton/skeleton_animation.h"
#include "platform/ui/graph.h"
#include "platform/ui/label.h"

namespace Corvane::External {

class GUIHolder : public UI::Label {
public:
    GUIHolder();

    /// Runs after a template has been instantiated (not guarded here).
    std::function<void()> onLoaded;
    /// Local scale given to the instance; (100, 100, 100) at first.
    Engine::Vector3 targetScale{100, 100, 100};

    /// Template name, relative to `Loader::PathOfTemplate`, without extension.
    const std::string& url() const { return _url; }
    /// Shows the template `value`: the same name again does nothing; otherwise the old
    /// instance is destroyed and its load released, and a non-empty name starts a new load.
    void SetUrl(const std::string& value);
    /// `targetScale` becomes (scale, scale, scale), on the instance too.
    void SetTargetScale(float scale);
    /// The wrapper that shows the instance.
    Engine::Ref<UI::SceneWrapper> GetDisplayObject() const { return _wrapper; }
    /// The instance, or none.
    Engine::Ref<Engine::GameObject> GetTarget() const { return _target; }
    /// The object at the relative path `n` below the instance, or none.
    Engine::Ref<Engine::GameObject> Find(const std::string& n) const;
    /// Remembers the animation (applied again to every new instance) and plays it on the
    /// instance's animation component when there is one. None for an absent name (nothing is
    /// remembered) or when there is no component yet.
    Engine::Ref<Skeleton::TrackEntry> SetAnimation(int trackIndex,
                                                   const std::optional<std::string>& animationName,
                                                   bool loop);
    /// Forgets the remembered animation and clears the component's tracks.
    void ClearTracks();

    /// The label's setup, then the wrapper goes into the "holder" graph, the icon child is
    /// hidden, and the template is taken from the outside image of the icon or from the custom
    /// data ("url", and "scale" as a decimal number: `Engine::FormatError` when it is not one).
    void SetupAfterAdd(const UI::ElementData& element) override;

    /// The load in flight or last completed, or none.
    const LoaderContextPtr& context() const { return _context; }

protected:
    /// Destroys the instance and releases the load.
    void OnDispose() override;

private:
    Engine::Ref<Skeleton::SkeletonAnimation> Animation();
    void OnCompleted(const LoaderContextPtr& context);
    void DropTarget();

    Engine::Ref<UI::Graph> _holderObject;
    Engine::Ref<UI::SceneWrapper> _wrapper;
    Engine::Ref<Engine::GameObject> _target;
    std::string _url;
    LoaderContextPtr _context;
    int _trackIndex = 0;
    std::optional<std::string> _animationName;
    bool _loop = false;
    Engine::Ref<Skeleton::SkeletonAnimation> _ani;
};

}  // namespace Corvane::External
