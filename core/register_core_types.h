// Start-up and shut-down of the core: registers every core class with the class database in a
// fixed order (with the kind of registration each needs) and frees the database again at exit.
#pragma once

// Called once per process, on the main thread, before any other engine thread exists.
void register_core_types();
// Called once at shut-down, after register_core_types; frees the class database.
void unregister_core_types();
