/*
 * Supplies small engine objects whose members cover the shapes a binding has to carry: strings,
 * numbers, lists, optional values, object references, a thrown error and a derived class. Apart
 * from the base object's name, the only state is a widget's count, partner and interval, so
 * results follow directly from the arguments.
 */
#pragma once
// Small engine objects for the binding and domain tests.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/errors.h"
#include "platform/engine/object.h"

namespace ScriptTest {

class Thing : public Engine::Object {
public:
    explicit Thing(std::string name = "thing") : Object(std::move(name)) {}
    static Engine::Ref<Thing> Make(std::string name) { return std::make_shared<Thing>(name); }
};

class Widget : public Engine::Object {
public:
    explicit Widget(std::string name) : Object(std::move(name)) {}
    static Engine::Ref<Widget> Make(std::string name) { return std::make_shared<Widget>(name); }

    std::string Greet(const std::string& who) const { return name() + " greets " + who; }
    int Add(int a, int b) const { return a + b; }
    int Add3(int a, int b, int c) const { return a + b + c; }
    std::vector<int> Doubled(const std::vector<int>& values) const {
        std::vector<int> out;
        for (int v : values)
            out.push_back(2 * v);
        return out;
    }
    // The known key wins even when a fallback is given. A fallback of 0 still counts as present,
    // so Find("x", 0) gives "fallback 0", while an absent one gives nullopt.
    std::optional<std::string> Find(const std::string& key, std::optional<int> fallback) const {
        if (key == "known") return "found";
        if (fallback) return "fallback " + std::to_string(*fallback);
        return std::nullopt;
    }
    void Fail() { throw Engine::IOError("disk on fire"); }

    float GetInterval() const { return _interval; }
    void SetInterval(float v) { _interval = v; }
    int count = 0;
    Engine::Ref<Widget> partner;

private:
    float _interval = 0.5f;
};

// The inherited Make still builds a plain Widget, so a Gadget has to come from its own
// constructor.
class Gadget : public Widget {
public:
    explicit Gadget(std::string name) : Widget(std::move(name)) {}
    std::string Spin() const { return name() + " spins"; }
};

class Other : public Engine::Object {
public:
    Other() : Object("other") {}
};

class Sprite : public Engine::Object {
public:
    Sprite() : Object("sprite") {}
};

}  // namespace ScriptTest
