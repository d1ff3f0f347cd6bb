// Start-up and shut-down of the servers: the server classes, native structs, engine-choice
// settings and manager singletons (register_server_types), the server objects published to
// scripts (register_server_singletons), and their tear-down (unregister_server_types).
#pragma once

void register_server_types();
void register_server_singletons();
void unregister_server_types();
