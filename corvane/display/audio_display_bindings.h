#pragma once
// Script bindings of the audio visualisation and the frame-rate display, registered by the boot
// sequence; scripts may add both with go:AddComponent(...).
//
//   Corvane.Render.AudioVisualization   viz.audioSource, viz.dish, viz.dishCopy, viz.food,
//                                       viz.preSpectrum, viz:GetSpectrum()
//   Corvane.Support.FPS                 fps.interval, fps.target, fps.updateAction (a function
//                                       taking the reading), fps.textFormat,
//                                       fps:SetDebugTextFormat(format), fps:GetFPS()

#include "platform/script/domain.h"

namespace Corvane::Render {

/// Binds `AudioVisualization` and `FPS` in `domain`.
void BindAudioDisplays(Script::Domain& domain);

}  // namespace Corvane::Render
