// The one way the Windows layer includes the Win32 API: <windows.h> without its min/max macros,
// followed by what the engine's names need undone (the DELETE access right would rename
// Key::DELETE) and the declarations the mingw-w64 10 headers lack.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <mmsystem.h>

#undef DELETE
#undef ERROR
#undef CONNECT_DEFERRED
#undef XBUTTON1
#undef XBUTTON2

// Declared by newer SDK headers only.
#ifndef PROCESS_QUERY_LIMITED_INFORMATION
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#endif
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#ifndef PF_SSE4_2_INSTRUCTIONS_AVAILABLE
#define PF_SSE4_2_INSTRUCTIONS_AVAILABLE 38
#endif
// kernel32 exports resolved at run time because older systems lack them.
typedef HRESULT(WINAPI *SetThreadDescriptionFn)(HANDLE, PCWSTR);
typedef void(WINAPI *GetCurrentThreadStackLimitsFn)(PULONG_PTR, PULONG_PTR);
typedef LONG(WINAPI *GetCurrentApplicationUserModelIdFn)(UINT32 *, PWSTR);
