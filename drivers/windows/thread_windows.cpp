// Thread naming on Windows (see the header).

#include "drivers/windows/thread_windows.h"

#include "core/os/thread.h"
#include "core/string/ustring.h"

#include "platform/windows/win32_headers.h"

namespace {

// Written once by install_thread_naming, before any other thread exists.
SetThreadDescriptionFn set_thread_description = nullptr;

} // namespace

// Fails without a system call if install_thread_naming() has not run or found no function. The
// UTF-16 temporary lives until the call returns.
Error set_current_thread_name(const String &p_name) {
	if (!set_thread_description) {
		return ERR_INVALID_PARAMETER;
	}
	const HRESULT result = set_thread_description(GetCurrentThread(), (PCWSTR)p_name.utf16().get_data());
	return FAILED(result) ? ERR_INVALID_PARAMETER : OK;
}

void install_thread_naming() {
	HMODULE kernel32 = LoadLibraryW(L"kernel32.dll");
	// A missing function leaves the pointer null. The callback is registered all the same, and
	// naming then returns ERR_INVALID_PARAMETER.
	set_thread_description = kernel32 ? (SetThreadDescriptionFn)(void *)GetProcAddress(kernel32, "SetThreadDescription") : nullptr;
	Thread::PlatformFunctions functions;
	functions.set_name = set_current_thread_name;
	Thread::set_platform_functions(functions);
}
