#pragma once
// Everything a component author needs from the engine core.

#include "platform/engine/activity_bridge.h"
#include "platform/engine/animator.h"
#include "platform/engine/application.h"
#include "platform/engine/async_operation.h"
#include "platform/engine/component.h"
#include "platform/engine/director.h"
#include "platform/engine/errors.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/math.h"
#include "platform/engine/player.h"
#include "platform/engine/preferences.h"
#include "platform/engine/routine.h"
#include "platform/engine/scene.h"
#include "platform/engine/time.h"
#include "platform/engine/transform.h"
