/*
 * Pairs the engine's enumeration values with the names scripts see, so that the converters can go
 * from one to the other. Most lists are written out here through a macro from convert.h. The keys
 * differ: their names are read from the engine at run time, so their specialisation only declares
 * `Values`, and enumerations.cpp builds the list. BindGraphics then binds several of these
 * enumerations as classes, while converters such as the one for touches use the names directly.
 */
#pragma once
// The script names of the engine's enumerations (see `Script::Enumeration` in convert.h): every
// value reaches scripts as its name ("World"), and scripts may pass the name or the value's
// number; anything else is an argument error. The enumeration classes (`Engine.Space`,
// `Engine.KeyCode`...) hold the names as statics: `Engine.KeyCode.Space == "Space"`.

#include <span>

#include "platform/audio/spectrum.h"
#include "platform/engine/assets/assets.h"
#include "platform/engine/assets/graphics.h"
#include "platform/engine/input.h"
#include "platform/engine/scene.h"
#include "platform/engine/transform.h"
#include "platform/physics/event_trigger.h"
#include "platform/script/convert.h"

// The quoted names are what scripts receive and compare with, and nothing ties them to the
// spelling of the C++ enumerators. Renaming an enumerator leaves scripts working, while changing a
// string here breaks scripts that hold the old text.
CORVANE_SCRIPT_ENUMERATION(Engine::Space, "Engine.Space", {"World", Engine::Space::World},
                           {"Self", Engine::Space::Self})

CORVANE_SCRIPT_ENUMERATION(Engine::LoadSceneMode, "Engine.LoadSceneMode",
                           {"Single", Engine::LoadSceneMode::Single},
                           {"Additive", Engine::LoadSceneMode::Additive})

CORVANE_SCRIPT_ENUMERATION(Engine::TouchPhase, "Engine.TouchPhase",
                           {"Began", Engine::TouchPhase::Began},
                           {"Moved", Engine::TouchPhase::Moved},
                           {"Stationary", Engine::TouchPhase::Stationary},
                           {"Ended", Engine::TouchPhase::Ended},
                           {"Canceled", Engine::TouchPhase::Canceled})

CORVANE_SCRIPT_ENUMERATION(Engine::AlphaMode, "Engine.AlphaMode",
                           {"Opaque", Engine::AlphaMode::Opaque}, {"Mask", Engine::AlphaMode::Mask},
                           {"Blend", Engine::AlphaMode::Blend})

CORVANE_SCRIPT_ENUMERATION(Engine::CameraClearFlags, "Engine.CameraClearFlags",
                           {"SolidColor", Engine::CameraClearFlags::SolidColor},
                           {"Depth", Engine::CameraClearFlags::Depth},
                           {"Nothing", Engine::CameraClearFlags::Nothing})

CORVANE_SCRIPT_ENUMERATION(Engine::LightType, "Engine.LightType",
                           {"Directional", Engine::LightType::Directional},
                           {"Point", Engine::LightType::Point}, {"Spot", Engine::LightType::Spot})

CORVANE_SCRIPT_ENUMERATION(Audio::FFTWindow, "Engine.FFTWindow",
                           {"Rectangular", Audio::FFTWindow::Rectangular},
                           {"Triangle", Audio::FFTWindow::Triangle},
                           {"Hamming", Audio::FFTWindow::Hamming}, {"Hann", Audio::FFTWindow::Hann},
                           {"Blackman", Audio::FFTWindow::Blackman},
                           {"BlackmanHarris", Audio::FFTWindow::BlackmanHarris})

CORVANE_SCRIPT_ENUMERATION(
    Engine::EventTriggerType, "Engine.EventTriggerType",
    {"PointerEnter", Engine::EventTriggerType::PointerEnter},
    {"PointerExit", Engine::EventTriggerType::PointerExit},
    {"PointerDown", Engine::EventTriggerType::PointerDown},
    {"PointerUp", Engine::EventTriggerType::PointerUp},
    {"PointerClick", Engine::EventTriggerType::PointerClick},
    {"Drag", Engine::EventTriggerType::Drag}, {"Drop", Engine::EventTriggerType::Drop},
    {"Scroll", Engine::EventTriggerType::Scroll},
    {"UpdateSelected", Engine::EventTriggerType::UpdateSelected},
    {"Select", Engine::EventTriggerType::Select}, {"Deselect", Engine::EventTriggerType::Deselect},
    {"Move", Engine::EventTriggerType::Move},
    {"InitializePotentialDrag", Engine::EventTriggerType::InitializePotentialDrag},
    {"BeginDrag", Engine::EventTriggerType::BeginDrag},
    {"EndDrag", Engine::EventTriggerType::EndDrag}, {"Submit", Engine::EventTriggerType::Submit},
    {"Cancel", Engine::EventTriggerType::Cancel})

/// The keys by their `Engine::KeyName`s, `None` (0) included; "Back" reads as `Escape`.
template <>
struct Script::Enumeration<Engine::KeyCode> {
    // The same path that BindGraphics passes when it binds the keys; keep the two alike, or
    // messages and the bound class would name different things.
    static constexpr const char* name = "Engine.KeyCode";
    // The span points into a static vector, so callers may keep it. It is a function rather than a
    // constant because the names come from `Engine::KeyName` while the program runs.
    static std::span<const ::Script::EnumValue<Engine::KeyCode>> Values();
};
