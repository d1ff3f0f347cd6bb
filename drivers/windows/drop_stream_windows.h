// Saving a dropped item that exists only as data (a shell file descriptor with a contents
// stream) into a new file, for the window's drop target. The target must stay inside the drop's
// folder: build it with windows_join_drop_name.
#pragma once

#include "core/string/ustring.h"

struct IStream;
struct _FILEDESCRIPTORW;

// Creates the target's folder, then a new file (never overwriting one) with the descriptor's
// attributes when it gives them, and copies the whole stream into it. True when every byte was
// written; a target with a ".." part or a data-stream name is refused.
bool save_stream_to_file(IStream *p_stream, const _FILEDESCRIPTORW *p_descriptor, const String &p_target_path);
