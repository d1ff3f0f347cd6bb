// Start-up and shut-down of the scene-side classes: called after the core's registration, and
// before its shut-down.
#pragma once

void register_scene_types();
void unregister_scene_types();
