/*
 * Keeps one process-wide table of host activities by class name and hands out handles that forward
 * calls to them. A name has to be registered before FindClass can resolve it. The handle shares
 * ownership of the activity, so it keeps working after the name is unregistered or replaced. The
 * mutex guards the table and the counter, but is not held while a handle calls its activity.
 */
#include "platform/engine/activity_bridge.h"

#include <map>
#include <mutex>

#include "platform/engine/errors.h"
#include "platform/engine/log.h"

namespace Engine {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<HostActivity>> classes;
    int resolved = 0;
};

// Built on the first call, so classes can be registered even during static initialisation.
Registry& Classes() {
    static Registry registry;
    return registry;
}

}  // namespace

std::optional<std::string> LoggingActivity::call_by_game(const std::string& type,
                                                         const std::string& data) {
    Log::Info("[Activity] call_by_game({0}, {1})", type, data);
    return std::nullopt;
}

std::optional<std::string> ActivityClass::CallStatic(const std::string& method,
                                                     const std::vector<std::string>& args) const {
    // The count is checked before args[0] and args[1] are read.
    if (method != "call_by_game" || args.size() != 2)
        throw ArgumentError("class " + _name + " has no static method " + method + " taking " +
                            std::to_string(args.size()) + " arguments");
    return _activity->call_by_game(args[0], args[1]);
}

void ActivityClassBridge::RegisterClass(const std::string& name,
                                        std::shared_ptr<HostActivity> activity) {
    auto& r = Classes();
    std::lock_guard lock(r.mutex);
    // A null activity is stored as given, but FindClass then reports the name as unknown.
    r.classes[name] = std::move(activity);
}

void ActivityClassBridge::UnregisterClass(const std::string& name) {
    auto& r = Classes();
    std::lock_guard lock(r.mutex);
    r.classes.erase(name);
}

std::shared_ptr<ActivityClass> ActivityClassBridge::FindClass(const std::string& name) {
    auto& r = Classes();
    std::lock_guard lock(r.mutex);
    auto it = r.classes.find(name);
    if (it == r.classes.end() || !it->second)
        throw ArgumentError("no host activity class named " + name);
    ++r.resolved;
    return std::make_shared<ActivityClass>(name, it->second);
}

int ActivityClassBridge::resolveCount() {
    auto& r = Classes();
    std::lock_guard lock(r.mutex);
    return r.resolved;
}

}  // namespace Engine
