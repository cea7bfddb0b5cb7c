// Registers every component type of the engine in the process's type registry, with the fields
// object templates and scene files set: Transform, the UI types (engine/ui/UITypes.h), the
// animation player, the audio source, the camera, colliders, the renderer and the behaviour tree.
// This file sits above every engine folder, so no folder has to know the ones above it. Safe to
// call more than once; the client calls it before registering its own types.
#pragma once

namespace engine {

void RegisterEngineTypes();

}  // namespace engine
