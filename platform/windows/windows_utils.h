// WindowsUtils: helpers of the Windows layer around native libraries. Loading a hidden copy of a
// library leaves its debug-symbol file behind; this build does not rewrite that file.
#pragma once

#include "core/errors/error_list.h"

class String;

class WindowsUtils {
public:
	// Gives the copy of a library at p_dll_path its own debug-symbol file. Release builds cannot:
	// they say so once (the first call) and return ERR_SKIP, so the original file serves.
	static Error copy_and_rename_pdb(const String &p_dll_path);
};
