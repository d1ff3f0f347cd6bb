// The per-thread flag that says whether the calling thread may touch nodes inside the scene tree
// directly while it runs no process thread group. False on every new thread until someone sets it.
#pragma once

// Stores p_safe as the calling thread's flag. Other threads never see it.
void set_thread_safe_for_nodes(bool p_safe);
// The calling thread's flag.
bool is_thread_safe_for_nodes();
