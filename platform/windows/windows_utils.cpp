// WindowsUtils: helpers of the Windows layer around native libraries (no Win32 call, so the
// host build compiles and tests it as well).

#include "platform/windows/windows_utils.h"

#include "core/errors/error_macros.h"
#include "core/string/ustring.h"

Error WindowsUtils::copy_and_rename_pdb(const String &p_dll_path) {
	(void)p_dll_path;
	WARN_ONCE_MSG("Renaming PDB files is only available in debug builds. If your libraries use PDB files, then the original ones will be used.");
	return ERR_SKIP;
}
