// The drivers start-up registers right after the core types: the PNG loader and saver.
#pragma once

void register_core_driver_types();
void unregister_core_driver_types();
