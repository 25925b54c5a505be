/*
 * Opens asset bundles from files or memory, hands out their assets, and lets them go again.
 * Opening yields a `BundleState`, which `Finish` wraps in an `AssetBundle`; `Register` must
 * follow, as it lists the bundle and offers its scenes to the `SceneManager`. A load finds the
 * entry by path, reads and decodes its payload, and caches the object in `_loaded` at the entry's
 * index, with sub-objects in `_owned`. Asynchronous versions read and decode on a worker and do
 * the rest in a completion step, where `_unloaded` is checked again. `AssetReferences::Find`
 * searches the listed bundles.
 */
#include "platform/engine/assets/asset_bundle.h"

#include <algorithm>

#include "platform/engine/assets/component_registry.h"
#include "platform/engine/assets/detail/bundle_state.h"
#include "platform/engine/assets/detail/decode.h"
#include "platform/engine/assets/detail/template_data.h"
#include "platform/engine/assets/unload.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/engine/scene.h"
#include "platform/engine/trace.h"

namespace Engine {

namespace {

// Open bundles in the order they were opened (main thread only).
std::vector<std::weak_ptr<AssetBundle>>& Loaded() {
    // Holds weak pointers, so being listed does not keep a bundle alive. Expired entries are swept
    // out by `GetAllLoadedAssetBundles` and `Unload`.
    static std::vector<std::weak_ptr<AssetBundle>> loaded;
    return loaded;
}

AssetReferences::Resolver& Fallback() {
    static AssetReferences::Resolver fallback;
    return fallback;
}

// "path@offset" of a bundle in a file, for log lines; made only when a line is written.
struct FileLabel {
    // A reference, so a label must not outlive the caller's string; the asynchronous open turns it
    // into text at once for that reason.
    const std::string& path;
    std::uint64_t offset;
    std::string operator()() const { return offset ? path + "@" + std::to_string(offset) : path; }
};

std::shared_ptr<detail::BundleState> OpenFromFile(const std::string& path, std::uint64_t offset,
                                                  std::string& error) {
    auto source = detail::OpenFileSource(path, error);
    if (!source) return nullptr;
    return detail::OpenBundle(std::move(source), offset, error);
}

std::shared_ptr<detail::BundleState> OpenFromMemory(std::vector<std::uint8_t> bytes,
                                                    std::string& error) {
    return detail::OpenBundle(detail::MemorySource(std::move(bytes)), 0, error);
}

// Turns the outcome of an open into a bundle, or into a log line and an empty reference. `error`
// is taken by reference, so it is read after the open has filled it, whatever order the arguments
// are evaluated in. The bundle is not registered here.
template <class Label>
Ref<AssetBundle> Finish(std::shared_ptr<detail::BundleState> state, const Label& label,
                        const std::string& error) {
    if (!state) {
        Log::Error("[Engine] cannot open bundle {0}: {1}", label(), error);
        return {};
    }
    return Ref<AssetBundle>(std::make_shared<AssetBundle>(std::move(state)));
}

std::string MemoryLabel() {
    return "memory";
}

bool Accepts(AssetBundle::Kind kind, AssetType stored) {
    // An untyped request takes any asset but a scene; scenes are reached through the source that
    // `Register` adds.
    if (kind.any) return stored != AssetType::Scene;
    if (kind.type == stored) return true;
    // A sprite carries its texture, so a sprite asset also loads as a texture.
    return kind.type == AssetType::Texture && stored == AssetType::Sprite;
}

// What a load returns for the requested kind: the texture of a sprite when a texture is asked.
Ref<Object> Project(const std::shared_ptr<Object>& object, AssetBundle::Kind kind) {
    if (!object) return {};
    if (!kind.any && kind.type == AssetType::Texture) {
        if (auto sprite = std::dynamic_pointer_cast<Sprite>(object)) return sprite->texture();
    }
    return Ref<Object>(object);
}

// Callers set the result before calling this. Without a player the request is already complete
// when they return it.
template <class Request>
void CompleteLater(const std::shared_ptr<Request>& request) {
    if (Player* player = Player::Current()) {
        player->Post([request] { request->Complete(); });
    } else {
        request->Complete();
    }
}

}  // namespace

// The base is initialised before `_state`, so `state->name` is copied before `state` is moved
// from.
AssetBundle::AssetBundle(std::shared_ptr<detail::BundleState> state)
    : Object(std::string(state->name)), _state(std::move(state)) {}

AssetBundle::~AssetBundle() = default;

// Separate from the constructor because `shared_from_this` works only once a shared pointer owns
// the bundle.
void AssetBundle::Register() {
    Loaded().push_back(std::static_pointer_cast<AssetBundle>(shared_from_this()));
    bool hasScenes = std::any_of(_state->entries.begin(), _state->entries.end(),
                                 [](const auto& e) { return e.type == AssetType::Scene; });
    if (!hasScenes) return;
    // The scene callback outlives this call inside the `SceneManager`. A weak pointer keeps it
    // from holding the bundle open.
    std::weak_ptr<AssetBundle> weak = std::static_pointer_cast<AssetBundle>(shared_from_this());
    _sceneSource = SceneManager::AddSceneSource([weak](const std::string& name) -> SceneBuilder {
        auto self = weak.lock();
        if (!self || self->_unloaded) return {};
        for (std::size_t i = 0; i < self->_state->entries.size(); ++i) {
            const auto& e = self->_state->entries[i];
            // Scenes are matched by stem, and the first match wins when two entries share one.
            if (e.type != AssetType::Scene || detail::StemOf(e.path) != name) continue;
            return [weak, i](Scene&) {
                // The bundle may be unloaded between finding the builder and running it, so it is
                // locked and checked a second time. From here on, a failure leaves the scene
                // without this bundle's objects.
                auto bundle = weak.lock();
                if (!bundle || bundle->_unloaded) return;
                std::string error;
                auto payload = bundle->_state->ReadPayload(i);
                if (!payload) {
                    Log::Error("[Engine] cannot read scene {0} of bundle {1}",
                               bundle->_state->entries[i].path, bundle->name());
                    return;
                }
                auto decoded =
                    detail::DecodePayload(bundle->_state->entries[i], std::move(*payload), error);
                if (!decoded) {
                    Log::Error("[Engine] scene {0} of bundle {1}: {2}",
                               bundle->_state->entries[i].path, bundle->name(), error);
                    return;
                }
                for (const auto& node : decoded->form->root["objects"])
                    detail::InstantiateForm(node, nullptr, bundle.get());
            };
        }
        return {};
    });
}

Ref<AssetBundle> AssetBundle::LoadFromFile(const std::string& path, std::uint64_t offset,
                                           std::uint32_t crc) {
    (void)crc;
    // When the path has no slash, `rfind` gives `npos`, and adding 1 wraps to 0, so the whole path
    // is shown.
    Trace::Scope scope("load", "load bundle ", std::string_view(path).substr(path.rfind('/') + 1));
    std::string error;
    auto bundle = Finish(OpenFromFile(path, offset, error), FileLabel{path, offset}, error);
    if (bundle) bundle->Register();
    return bundle;
}

Ref<AssetBundle> AssetBundle::LoadFromMemory(std::vector<std::uint8_t> bytes) {
    std::string error;
    auto bundle = Finish(OpenFromMemory(std::move(bytes), error), MemoryLabel, error);
    if (bundle) bundle->Register();
    return bundle;
}

namespace {

// Carries the result of an open from the worker to the completion step. The worker writes it first
// and the completion step reads it afterwards, so it has no lock.
struct OpenJob {
    std::shared_ptr<detail::BundleState> state;
    std::string error;
};

// Splits an open in two: `open` does the reading and may run on a worker, so it must touch nothing
// but its captures and the error text. `done` builds the bundle and calls `set`, which registers
// it in the main-thread list, and then completes the request, so the bundle is in place by then.
std::shared_ptr<AssetBundleCreateRequest> RunOpen(
    std::function<std::shared_ptr<detail::BundleState>(std::string&)> open, std::string label,
    std::function<void(AssetBundleCreateRequest&, Ref<AssetBundle>)> set) {
    auto request = std::make_shared<AssetBundleCreateRequest>();
    auto job = std::make_shared<OpenJob>();
    auto done = [request, job, label, set] {
        Trace::Scope scope("load", "open bundle ", label);
        set(*request, Finish(
                          std::move(job->state), [&label] { return label; }, job->error));
        request->Complete();
    };
    if (Player* player = Player::Current()) {
        player->RunOnWorker(
            [job, open, label] {
                Trace::Scope scope("load", "read bundle ", label);
                job->state = open(job->error);
            },
            done);
    } else {
        // Without a player both halves run here, and the request returned is already complete.
        job->state = open(job->error);
        done();
    }
    return request;
}

}  // namespace

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromFileAsync(const std::string& path,
                                                                         std::uint64_t offset,
                                                                         std::uint32_t crc) {
    (void)crc;
    // Path and offset are captured by value, since the worker may read them after the caller's
    // string is gone.
    return RunOpen([path, offset](std::string& e) { return OpenFromFile(path, offset, e); },
                   FileLabel{path, offset}(),
                   [](AssetBundleCreateRequest& r, Ref<AssetBundle> b) {
                       if (b) b->Register();
                       r._bundle = std::move(b);
                   });
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromMemoryAsync(
    std::vector<std::uint8_t> bytes) {
    // `std::function` needs a copyable callable, and the shared pointer lets copies of the lambda
    // share one buffer instead of duplicating the bytes. The open moves the buffer out, so it can
    // run just once.
    auto shared = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
    return RunOpen([shared](std::string& e) { return OpenFromMemory(std::move(*shared), e); },
                   "memory",
                   [](AssetBundleCreateRequest& r, Ref<AssetBundle> b) {
                       if (b) b->Register();
                       r._bundle = std::move(b);
                   });
}

std::vector<Ref<AssetBundle>> AssetBundle::GetAllLoadedAssetBundles() {
    std::vector<Ref<AssetBundle>> out;
    auto& loaded = Loaded();
    // Expired bundles leave the list here; those still alive but unloaded are skipped below. The
    // references returned keep the bundles alive while a caller loops over them.
    std::erase_if(loaded, [](const auto& w) { return w.expired(); });
    for (const auto& w : loaded) {
        if (auto b = w.lock(); b && !b->_unloaded) out.emplace_back(b);
    }
    return out;
}

bool AssetBundle::Contains(std::string_view path) const {
    return !_unloaded && _state->Find(path).has_value();
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
    std::vector<std::string> out;
    for (const auto& e : _state->entries)
        out.emplace_back(e.path);
    return out;
}

std::vector<std::string> AssetBundle::GetAllScenePaths() const {
    std::vector<std::string> out;
    for (const auto& e : _state->entries) {
        // These are stems, not full paths: the same form the scene source compares a requested
        // name with.
        if (e.type == AssetType::Scene) out.push_back(detail::StemOf(e.path));
    }
    return out;
}

// A missing path or a type that does not fit gives an empty result without a log line, so callers
// can probe; an unloaded bundle and a failed read or decode are logged.
Ref<Object> AssetBundle::LoadAssetOfType(std::string_view path, Kind kind) {
    if (_unloaded) {
        Log::Error("[Engine] LoadAsset({0}) on the unloaded bundle {1}", std::string(path), name());
        return {};
    }
    auto index = _state->Find(path);
    if (!index || !Accepts(kind, _state->entries[*index].type)) return {};
    Trace::Scope scope("load", "load asset ", path);
    // Sized once, on the first load, with one slot per entry. Later calls find it non-empty, so
    // the reference to a slot taken below is not upset by another load growing the vector.
    if (_loaded.empty()) _loaded.resize(_state->entries.size());
    auto& slot = _loaded[*index];
    // A destroyed object is decoded afresh. The slot keeps the whole object, so a sprite first
    // asked for as a texture is still found when the sprite itself is wanted.
    if (slot && !slot->IsDestroyed()) return Project(slot, kind);
    const auto& entry = _state->entries[*index];
    auto payload = _state->ReadPayload(*index);
    if (!payload) {
        Log::Error("[Engine] cannot read {0} from bundle {1} ({2})", entry.path, name(),
                   _state->Label());
        return {};
    }
    std::string error;
    auto decoded = detail::DecodePayload(entry, std::move(*payload), error);
    if (!decoded) {
        Log::Error("[Engine] {0} of bundle {1}: {2}", entry.path, name(), error);
        return {};
    }
    slot = detail::MakeObject(std::move(*decoded),
                              std::static_pointer_cast<AssetBundle>(shared_from_this()), _owned);
    return Project(slot, kind);
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetAsyncOfType(std::string_view path,
                                                                      Kind kind) {
    auto request = std::make_shared<AssetBundleRequest>();
    auto index = _unloaded ? std::nullopt : _state->Find(path);
    // The request still completes, with an empty asset, so a caller waiting for it is not left
    // hanging.
    if (!index || !Accepts(kind, _state->entries[*index].type)) {
        CompleteLater(request);
        return request;
    }
    if (_loaded.empty()) _loaded.resize(_state->entries.size());
    auto& slot = _loaded[*index];
    if (slot && !slot->IsDestroyed()) {
        request->_asset = Project(slot, kind);
        CompleteLater(request);
        return request;
    }
    Player* player = Player::Current();
    if (!player) {
        request->_asset = LoadAssetOfType(path, kind);
        request->Complete();
        return request;
    }
    struct Job {
        std::optional<detail::Decoded> decoded;
        std::string error;
        bool readFailed = false;
    };
    auto job = std::make_shared<Job>();
    // Sharing the state keeps the entries and names readable in both lambdas even if the bundle
    // itself is destroyed meanwhile.
    auto state = _state;
    // The worker keeps its own reference to the byte source: `Unload` may drop the bundle's
    // reference while the read runs.
    auto source = _state->source;
    std::size_t i = *index;
    // Weak, so a pending load does not keep the bundle alive; the completion step checks whether
    // it is still there.
    std::weak_ptr<AssetBundle> weak = std::static_pointer_cast<AssetBundle>(shared_from_this());
    player->RunOnWorker(
        [job, state, source, i] {
            Trace::Scope scope("load", "read asset ", state->entries[i].path);
            auto payload = detail::ReadEntry(*source, state->base, state->entries[i]);
            if (!payload) {
                job->readFailed = true;
                return;
            }
            job->decoded =
                detail::DecodePayload(state->entries[i], std::move(*payload), job->error);
        },
        [job, state, i, weak, request, kind] {
            Trace::Scope scope("load", "load asset ", state->entries[i].path);
            auto self = weak.lock();
            const auto& entry = state->entries[i];
            if (!self || self->_unloaded) {
                // Unloaded while the load ran: nothing to hand out.
            } else if (job->readFailed) {
                Log::Error("[Engine] cannot read {0} from bundle {1} ({2})", entry.path,
                           state->name, state->Label());
            } else if (!job->decoded) {
                Log::Error("[Engine] {0} of bundle {1}: {2}", entry.path, state->name, job->error);
            } else {
                // The slot exists: `_loaded` was sized before the job began, and `Unload`, which
                // clears it, was ruled out above. Another load of the same entry may have filled
                // it while the worker ran; its object is then kept and this decoded copy dropped,
                // so both callers share one object.
                auto& slot = self->_loaded[i];
                if (!slot || slot->IsDestroyed())
                    slot = detail::MakeObject(std::move(*job->decoded), self, self->_owned);
                request->_asset = Project(slot, kind);
            }
            // Reached from every branch above, so failed and abandoned loads complete too, with an
            // empty asset.
            request->Complete();
        });
    return request;
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
    if (_unloaded) return;
    // Set before any cleanup, so a second `Unload` returns at once and a `DestroyNow` arriving
    // from the last step below goes on to the base class.
    _unloaded = true;
    if (_sceneSource >= 0) SceneManager::RemoveSceneSource(_sceneSource);
    _sceneSource = -1;
    if (unloadAllLoadedObjects) {
        for (auto& o : _loaded) {
            // Slots of entries that were not loaded are null.
            if (o) Object::DestroyImmediate(o);
        }
        for (auto& o : _owned)
            Object::DestroyImmediate(o);
    }
    // When the objects are not destroyed, this merely drops the bundle's references: those held
    // elsewhere live on, and the rest are freed.
    _loaded.clear();
    _owned.clear();
    _state->source.reset();  // the data file closes with its last bundle
    auto& loaded = Loaded();
    std::erase_if(loaded, [this](const auto& w) {
        auto b = w.lock();
        return !b || b.get() == this;
    });
    // Comes last, once the caches, source and list entry are gone. The temporary shared pointer
    // keeps the bundle alive through the call.
    Object::DestroyImmediate(shared_from_this());
}

int AssetBundle::ReleaseUnreferencedAssets() {
    if (_unloaded) return 0;
    int dropped = 0;
    for (auto& slot : _loaded) {
        // A count of 1 means the slot is the sole owner. The entry stays loadable: the next
        // request decodes it again.
        if (slot && slot.use_count() == 1) {
            slot.reset();
            ++dropped;
        }
    }
    // Sub-objects go once only this list holds them; dropping a sprite can free its texture,
    // so repeat until nothing changes.
    for (bool changed = true; changed;) {
        // Suppose a texture precedes the sprite that holds it. The first pass keeps the texture,
        // whose count is 2, and drops the sprite; the second finds the count at 1 and drops the
        // texture; the third changes nothing and ends the loop.
        changed = false;
        std::erase_if(_owned, [&changed](const std::shared_ptr<Object>& o) {
            if (o.use_count() != 1) return false;
            changed = true;
            return true;
        });
    }
    // Counts emptied asset slots, not the sub-objects dropped after them.
    return dropped;
}

namespace {

// Open bundles give up their unreferenced assets when the engine unloads unused assets.
[[maybe_unused]] const int kBundleSweeper = UnusedAssets::AddSweeper([] {
    int dropped = 0;
    for (const auto& bundle : AssetBundle::GetAllLoadedAssetBundles()) {
        if (bundle) dropped += bundle->ReleaseUnreferencedAssets();
    }
    return dropped;
});

}  // namespace

// Destroying a bundle like any other object first unloads it, keeping the assets already handed
// out. The base class step runs when the bundle is marked unloaded.
void AssetBundle::DestroyNow() {
    if (!_unloaded) {
        Unload(false);
        return;
    }
    Object::DestroyNow();
}

void AssetReferences::SetFallback(Resolver resolver) {
    Fallback() = std::move(resolver);
}

// Tries the hinted bundle, then the open bundles in the order they were opened, then the fallback.
// The first bundle that contains the path decides: if its load fails, no other is asked.
Ref<Object> AssetReferences::Find(const std::string& path, const AssetBundle* hint) {
    if (hint && !hint->IsDestroyed() && hint->Contains(path))
        return const_cast<AssetBundle*>(hint)->LoadAsset<Object>(path);
    for (auto& bundle : AssetBundle::GetAllLoadedAssetBundles()) {
        if (bundle.get() != hint && bundle->Contains(path)) return bundle->LoadAsset<Object>(path);
    }
    if (Fallback()) return Fallback()(path);
    return {};
}

}  // namespace Engine
