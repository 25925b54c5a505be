#pragma once
// The class bridge to the activity that hosts the game on a device. Host activity classes are
// registered by fully qualified name; a handle to a class calls its static methods by name with
// text arguments and receives a text answer (which may be absent). On the command line the
// default activity logs each request and answers nothing.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Engine {

/// The side of the host activity that the game calls.
class HostActivity {
public:
    virtual ~HostActivity() = default;
    /// Answers a request of the game; an absent answer is a null text.
    virtual std::optional<std::string> call_by_game(const std::string& type,
                                                    const std::string& data) = 0;
};

/// Logs every request ("[Activity] call_by_game(type, data)") and answers nothing.
class LoggingActivity : public HostActivity {
public:
    std::optional<std::string> call_by_game(const std::string& type,
                                            const std::string& data) override;
};

/// A resolved handle to a host activity class.
class ActivityClass {
public:
    explicit ActivityClass(std::string name, std::shared_ptr<HostActivity> activity)
        : _name(std::move(name)), _activity(std::move(activity)) {}
    const std::string& name() const { return _name; }
    /// Calls the static method `method` with `args`. The only method of a host activity is
    /// "call_by_game" with two arguments; anything else fails with `ArgumentError`. Errors raised
    /// by the activity pass through unchanged.
    std::optional<std::string> CallStatic(const std::string& method,
                                          const std::vector<std::string>& args) const;

private:
    std::string _name;
    std::shared_ptr<HostActivity> _activity;
};

class ActivityClassBridge {
public:
    /// Registers (or replaces) the class of that fully qualified name.
    static void RegisterClass(const std::string& name, std::shared_ptr<HostActivity> activity);
    static void UnregisterClass(const std::string& name);
    /// Resolves a class by name; fails with `ArgumentError` when no class of that name exists.
    static std::shared_ptr<ActivityClass> FindClass(const std::string& name);
    /// Number of successful `FindClass` calls so far (a diagnostic of how often classes resolve).
    static int resolveCount();
};

}  // namespace Engine
