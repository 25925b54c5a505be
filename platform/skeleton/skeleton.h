#pragma once
// The skeletal 2D animation runtime: skeleton data, poses, animation tracks and the component.

#include "platform/skeleton/animation_state.h"
#include "platform/skeleton/pose.h"
#include "platform/skeleton/skeleton_animation.h"
#include "platform/skeleton/skeleton_data.h"
#include "platform/skeleton/skeleton_mesh.h"
