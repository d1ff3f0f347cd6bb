// Replacing a resource file by a finished copy written beside it: one rename, so a reader sees
// either the old file or the whole new one, and a failed rename leaves the old file in place.
#pragma once

#include "core/io/dir_access.h"

// Moves p_written over p_target; on failure the written copy is removed and the error returned.
inline Error resource_file_replace(const String &p_written, const String &p_target) {
	Ref<DirAccess> da = DirAccess::create_for_path(p_target);
	CHECK_FAIL_V_MSG(da.is_null(), ERR_CANT_CREATE, vformat("Cannot replace file '%s'.", p_target));
	const Error err = da->rename(p_written, p_target);
	if (err != OK) {
		da->remove(p_written);
		FAIL_V_MSG(ERR_CANT_CREATE, vformat("Cannot replace file '%s' with '%s'.", p_target, p_written));
	}
	return OK;
}

// Removes a copy that was not finished.
inline void resource_file_discard(const String &p_written) {
	Ref<DirAccess> da = DirAccess::create_for_path(p_written);
	if (da.is_valid()) {
		da->remove(p_written);
	}
}
