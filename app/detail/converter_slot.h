#pragma once
// The static slots of the delegate converters: each converter is made once per process, on its
// first registration, and reused by every later registration (in every domain).

#include <functional>

#include "platform/script/delegates.h"

namespace App::detail {

template <class Target, class Plain>
struct ConverterSlot {
    static const std::function<Target(Plain)>& Get() {
        static const std::function<Target(Plain)> slot = [](Plain plain) {
            return Target{std::move(plain)};
        };
        return slot;
    }
};

/// Registers the converter of the slot for `Target`, made from a `Plain` callback.
template <class Target, class Plain>
void Convert(Script::DelegateRegistry& registry) {
    registry.RegisterConverter<Target, Plain>(ConverterSlot<Target, Plain>::Get());
}

}  // namespace App::detail
