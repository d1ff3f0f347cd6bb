// OS_Windows: construction, initialisation and shutdown, the console, the clock, system
// information and frame pacing. Processes, folders, libraries and text live in their own files.

#include "platform/windows/os_windows.h"

#include "core/debugger/engine_debugger.h"
#include "core/debugger/script_debugger.h"
#include "core/io/logger.h"
#include "core/string/print_string.h"
#include "core/config/engine.h"
#include "core/os/main_loop.h"
#include "core/os/thread.h"
#include "core/templates/vector.h"
#include "core/variant/dictionary.h"
#include "drivers/wasapi/audio_driver_wasapi.h"
#include "drivers/windows/dir_access_windows.h"
#include "drivers/windows/file_access_windows.h"
#include "drivers/windows/net_socket_winsock.h"
#include "drivers/windows/thread_windows.h"
#include "main/main.h"
#include "platform/windows/windows_system_tables.h"
#include "platform/windows/windows_terminal_logger.h"
#include "servers/display/display_server.h"

#include "platform/windows/win32_headers.h"
#include <bcrypt.h>
#include <dwrite_2.h>
// The mingw-w64 10 HID headers declare their functions without C linkage.
extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}
#include <psapi.h>
#include <wincrypt.h>

#include <io.h>
#include <cstdio>

// ---- DirectInput import hooks

namespace {

// Brings the process into a state the engine can run in and takes it down again in reverse. The
// constructor hooks DirectInput, settles the console, enters COM and adds the audio driver;
// initialize then sets up the clock base, timer period, process map and DirectWrite objects that
// the later queries rely on. finalize and finalize_core release what initialize took, and the
// destructor leaves COM last. The process map is shared under process_map_mutex. The import hooks
// and the console handler are called by the system or DirectInput, outside this sequence.
typedef FARPROC(WINAPI *GetProcAddressFn)(HMODULE, LPCSTR);
typedef BOOLEAN(WINAPI *HidGetProductStringFn)(HANDLE, PVOID, ULONG);

// Written once by the constructor, read by DirectInput's threads.
GetProcAddressFn original_get_proc_address = nullptr;
HidGetProductStringFn original_hid_get_product_string = nullptr;

// Takes the place of HidD_GetProductString for dinput8.dll. Only a device whose capabilities mark
// it as a controller is asked for its product string; the others get a fixed text without that
// request being sent.
BOOLEAN WINAPI hooked_hid_get_product_string(HANDLE p_device, PVOID p_buffer, ULONG p_buffer_length) {
	HIDP_CAPS caps = {};
	NTSTATUS status = 0;
	PHIDP_PREPARSED_DATA preparsed = nullptr;
	if (HidD_GetPreparsedData(p_device, &preparsed)) {
		status = HidP_GetCaps(preparsed, &caps);
		HidD_FreePreparsedData(preparsed);
	}
	// status starts at 0, which is not HIDP_STATUS_SUCCESS, so a device whose preparsed data
	// cannot be read counts as no controller.
	const bool controller = status == HIDP_STATUS_SUCCESS && caps.UsagePage == 1 && (caps.Usage == 4 || caps.Usage == 5 || caps.Usage == 8);
	if (controller) {
		return HidD_GetProductString(p_device, p_buffer, p_buffer_length);
	}
	static const wchar_t unknown[] = L"Unknown HID Device";
	// Sizes are in bytes: 18 characters and the terminating zero, two bytes each, need a buffer of
	// 38.
	if (p_buffer_length < sizeof(unknown)) {
		return FALSE;
	}
	memcpy(p_buffer, unknown, sizeof(unknown));
	return TRUE;
}

// Covers the case where DirectInput looks the function up at run time instead of importing it.
// Other names go on to the real GetProcAddress.
FARPROC WINAPI hooked_get_proc_address(HMODULE p_module, LPCSTR p_name) {
	// A value below 65536 is an ordinal, not a pointer, and strcmp on it would read an invalid
	// address.
	if (uintptr_t(p_name) >= 65536 && strcmp(p_name, "HidD_GetProductString") == 0) {
		return (FARPROC)(void *)hooked_hid_get_product_string;
	}
	return original_get_proc_address ? original_get_proc_address(p_module, p_name) : nullptr;
}

// Replaces one entry of a loaded module's import address table; the previous pointer, or null
// when the module or the import is not there.
void *patch_import_address(const char *p_module, const char *p_library, const char *p_function, void *p_replacement) {
	// This reference is not given back, so the module stays loaded and the patched entry stays in
	// force.
	HMODULE module = LoadLibraryA(p_module);
	if (!module) {
		return nullptr;
	}
	uint8_t *base = (uint8_t *)module;
	const IMAGE_DOS_HEADER *dos = (const IMAGE_DOS_HEADER *)base;
	const IMAGE_NT_HEADERS64 *nt = (const IMAGE_NT_HEADERS64 *)(base + dos->e_lfanew);
	const IMAGE_DATA_DIRECTORY &imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
	// A module without an import directory has nothing to patch.
	if (imports.VirtualAddress == 0) {
		return nullptr;
	}
	for (IMAGE_IMPORT_DESCRIPTOR *descriptor = (IMAGE_IMPORT_DESCRIPTOR *)(base + imports.VirtualAddress); descriptor->Name; descriptor++) {
		// Only the module's own text is lowered, so callers must pass p_library in lower case.
		if (String((const char *)(base + descriptor->Name)).to_lower() != p_library) {
			continue;
		}
		// The two tables run in parallel. The loader overwrites FirstThunk with resolved
		// addresses, so the names have to be read from OriginalFirstThunk, and the same index then
		// gives the address to replace.
		IMAGE_THUNK_DATA64 *names = (IMAGE_THUNK_DATA64 *)(base + descriptor->OriginalFirstThunk);
		IMAGE_THUNK_DATA64 *addresses = (IMAGE_THUNK_DATA64 *)(base + descriptor->FirstThunk);
		for (; names->u1.AddressOfData; names++, addresses++) {
			// An import by ordinal carries no name, and its value must not be followed as an
			// offset to one.
			if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) {
				continue;
			}
			const IMAGE_IMPORT_BY_NAME *by_name = (const IMAGE_IMPORT_BY_NAME *)(base + names->u1.AddressOfData);
			if (_stricmp((const char *)by_name->Name, p_function) != 0) {
				continue;
			}
			DWORD protection = 0;
			// The table may lie in read-only memory; 8 bytes are one 64-bit entry. If the
			// protection cannot be changed, the entry is left as it was.
			if (!VirtualProtect(&addresses->u1.Function, 8, PAGE_READWRITE, &protection)) {
				return nullptr;
			}
			void *previous = (void *)addresses->u1.Function;
			addresses->u1.Function = (ULONGLONG)p_replacement;
			// Puts the old protection back. VirtualProtect requires a place for the previous value
			// even here, so the same variable is reused.
			VirtualProtect(&addresses->u1.Function, 8, protection, &protection);
			return previous;
		}
	}
	return nullptr;
}

// The system calls this on a thread of its own. FALSE passes the event to the next handler, in the
// end the default one that terminates the process; so without an active debugger, or for events
// other than Ctrl+C, the usual behaviour remains.
BOOL WINAPI console_ctrl_handler(DWORD p_control_type) {
	if (!EngineDebugger::is_active()) {
		return FALSE;
	}
	if (p_control_type == CTRL_C_EVENT) {
		// Break into the script debugger at the next line instead of ending the process.
		EngineDebugger::get_script_debugger()->set_depth(-1);
		EngineDebugger::get_script_debugger()->set_lines_left(1);
		return TRUE;
	}
	return FALSE;
}

// The C runtime stream of a standard handle, reopened on the console when the handle is the
// console's but the stream was never connected (a GUI program started from a terminal).
void repair_standard_stream(DWORD p_which, FILE *p_stream, const char *p_device, const char *p_mode) {
	if (GetStdHandle(p_which) == INVALID_HANDLE_VALUE) {
		return;
	}
	// A stream that already has a system handle, for example one redirected to a file, is left
	// alone.
	if (_get_osfhandle(_fileno(p_stream)) >= 0) {
		return;
	}
	if (freopen(p_device, p_mode, p_stream)) {
		// Unbuffered, so text shows on the console as soon as it is written.
		setvbuf(p_stream, nullptr, _IONBF, 0);
	}
}

} // namespace

// ---- Construction and destruction

OS_Windows::OS_Windows(void *p_instance_handle) {
	instance_handle = p_instance_handle;

	// Both ways DirectInput can reach the product string are redirected: the run-time look-up here
	// and the direct import on the next line. Each call returns null if the module or import is
	// absent, and then nothing was replaced.
	original_get_proc_address = (GetProcAddressFn)patch_import_address("dinput8.dll", "kernel32.dll", "GetProcAddress", (void *)hooked_get_proc_address);
	original_hid_get_product_string = (HidGetProductStringFn)patch_import_address("dinput8.dll", "hid.dll", "HidD_GetProductString", (void *)hooked_hid_get_product_string);

	fill_code_page_table(encodings);

	// Work in the long form of the working directory, so paths built from it compare equal to the
	// system's.
	const DWORD cwd_size = GetCurrentDirectoryW(0, nullptr);
	// The first call only reports the size needed, with 0 meaning failure. Any failure in this
	// chain leaves the working directory as it is.
	if (cwd_size > 0) {
		Vector<wchar_t> cwd;
		cwd.resize(cwd_size + 1);
		if (GetCurrentDirectoryW(cwd_size + 1, cwd.ptrw()) > 0) {
			// Expands short names, such as C:\PROGRA~1 to C:\Program Files; again the size is
			// asked for first.
			const DWORD long_size = GetLongPathNameW(cwd.ptr(), nullptr, 0);
			if (long_size > 0) {
				Vector<wchar_t> long_cwd;
				long_cwd.resize(long_size + 1);
				if (GetLongPathNameW(cwd.ptr(), long_cwd.ptrw(), long_size + 1) > 0) {
					SetCurrentDirectoryW(long_cwd.ptr());
				}
			}
		}
	}

	// A GUI program started from a terminal writes to that terminal.
	HANDLE std_in = GetStdHandle(STD_INPUT_HANDLE);
	HANDLE std_out = GetStdHandle(STD_OUTPUT_HANDLE);
	HANDLE std_err = GetStdHandle(STD_ERROR_HANDLE);
	// Attaching can replace the standard handles, so the ones saved above are put back where they
	// were set; output redirected to a file keeps going there. When the parent has no console the
	// call fails and the streams are not touched.
	if (AttachConsole(ATTACH_PARENT_PROCESS)) {
		if (std_in) {
			SetStdHandle(STD_INPUT_HANDLE, std_in);
		}
		if (std_out) {
			SetStdHandle(STD_OUTPUT_HANDLE, std_out);
		}
		if (std_err) {
			SetStdHandle(STD_ERROR_HANDLE, std_err);
		}
		repair_standard_stream(STD_INPUT_HANDLE, stdin, "CONIN$", "r");
		repair_standard_stream(STD_OUTPUT_HANDLE, stdout, "CONOUT$", "w");
		repair_standard_stream(STD_ERROR_HANDLE, stderr, "CONOUT$", "w");
	}
	// Engine text is written as UTF-8, so the console's code pages must match or characters
	// outside ASCII come out garbled.
	SetConsoleOutputCP(CP_UTF8);
	SetConsoleCP(CP_UTF8);

	// Must come before the WASAPI driver, which works through COM; the destructor holds the
	// matching CoUninitialize.
	CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

	wasapi_driver = memnew(AudioDriverWASAPI);
	AudioDriverManager::add_driver(wasapi_driver);

	DWORD mode = 0;
	HANDLE console_out = GetStdHandle(STD_OUTPUT_HANDLE);
	GetConsoleMode(console_out, &mode);
	// Adds to the current mode bits rather than replacing them. This also fails when output is not
	// a console, which is reported only in verbose mode.
	if (!SetConsoleMode(console_out, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) && is_print_verbose_enabled()) {
		print_line("Can't set the ENABLE_VIRTUAL_TERMINAL_PROCESSING Windows console mode. `print_rich()` will not work as expected.");
	}

	Vector<Logger *> loggers;
	loggers.push_back(memnew(WindowsTerminalLogger));
	set_logger(memnew(CompositeLogger(loggers)));
}

OS_Windows::~OS_Windows() {
	// The audio driver releases its COM objects before COM is left.
	wasapi_driver->finish();
	// Taken out of the registry before deletion, so the registry is not left with a pointer to a
	// deleted driver.
	AudioDriverManager::remove_driver(wasapi_driver);
	memdelete(wasapi_driver);
	wasapi_driver = nullptr;
	// finalize closes it too, so close has to tolerate a repeated call.
	winmidi_driver.close();
	CoUninitialize();
}

// ---- Life cycle

void OS_Windows::initialize() {
	// The drivers in their start-up order: thread naming, file and directory access, WinSock with
	// the socket and IP factories, and last the file driver's own start-up.
	install_thread_naming();
	register_windows_file_access();
	register_windows_sockets();
	FileAccessWindows::startup();

	// The counter value read here is the zero point of get_ticks_usec, and the frequency is its
	// scale.
	LARGE_INTEGER value;
	QueryPerformanceFrequency(&value);
	ticks_per_second = value.QuadPart;
	QueryPerformanceCounter(&value);
	ticks_start = value.QuadPart;

	TIMECAPS caps;
	// Asks for the shortest period the system timer supports, and falls back to 1 ms when that
	// cannot be read.
	if (timeGetDevCaps(&caps, sizeof(caps)) != MMSYSERR_NOERROR) {
		ERROR_MSG("Unable to detect sleep timer resolution.");
		timer_period_msec = 1;
	} else {
		timer_period_msec = caps.wPeriodMin;
	}
	// The pacer counts in microseconds: a period of 1 ms becomes 1000.
	frame_pacer.sleep_resolution_usec = uint64_t(timer_period_msec) * 1000;
	// Each timeBeginPeriod needs a timeEndPeriod with the same value, so timer_period_msec must
	// stay unchanged until finalize_core.
	timeBeginPeriod(timer_period_msec);

	{
		MutexLock lock(process_map_mutex);
		process_map = memnew((HashMap<ProcessID, ProcessInfo>));
		ProcessInfo self;
		// GetCurrentProcess returns a pseudo handle that needs no closing; finalize_core skips it
		// for that reason.
		self.process_handle = GetCurrentProcess();
		(*process_map)[ProcessID(GetCurrentProcessId())] = self;
	}

	main_loop = nullptr;

	// Each step needs the one before it. The fonts flag is raised once the collection is loaded,
	// and the fallback flag only if the newer factory interface also delivers a fallback, so fonts
	// can be available without automatic fallback.
	if (SUCCEEDED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory), (IUnknown **)&directwrite_factory))) {
		if (SUCCEEDED(directwrite_factory->GetSystemFontCollection(&system_font_collection, false))) {
			system_fonts_ready = true;
			if (SUCCEEDED(directwrite_factory->QueryInterface(&directwrite_factory2)) && SUCCEEDED(directwrite_factory2->GetSystemFontFallback(&font_fallback))) {
				font_fallback_ready = true;
			}
		}
	}
	if (!system_fonts_ready && is_print_verbose_enabled()) {
		print_line("Unable to load IDWriteFactory, system font support is disabled.");
	} else if (!font_fallback_ready && is_print_verbose_enabled()) {
		print_line("Unable to load IDWriteFactory2, automatic system font fallback is disabled.");
	}
}

// Any of these pointers may be null if initialize got only part of the way, hence the separate
// tests. Clearing each one keeps a second call from releasing it twice.
void OS_Windows::finalize() {
	if (directwrite_factory2) {
		directwrite_factory2->Release();
		directwrite_factory2 = nullptr;
	}
	if (system_font_collection) {
		system_font_collection->Release();
		system_font_collection = nullptr;
	}
	if (font_fallback) {
		font_fallback->Release();
		font_fallback = nullptr;
	}
	if (directwrite_factory) {
		directwrite_factory->Release();
		directwrite_factory = nullptr;
	}
	winmidi_driver.close();
	delete_main_loop();
}

void OS_Windows::finalize_core() {
	// Takes the first entry anew each round instead of iterating, since removal changes the map;
	// the loop ends only because each call removes its entry.
	while (!temp_libraries.is_empty()) {
		remove_temp_library(temp_libraries.begin()->key);
	}
	FileAccessWindows::shutdown();
	// Ends the period begun in initialize; the zero marks it as ended, so it is not ended twice.
	if (timer_period_msec) {
		timeEndPeriod(timer_period_msec);
		timer_period_msec = 0;
	}
	// Held to the end of the function, so no other holder of the mutex sees the map half torn
	// down.
	MutexLock lock(process_map_mutex);
	if (process_map) {
		for (KeyValue<ProcessID, ProcessInfo> &entry : *process_map) {
			// Only real handles are closed, not the pseudo handle entered for this process.
			if (entry.value.process_handle && entry.value.process_handle != GetCurrentProcess()) {
				CloseHandle(entry.value.process_handle);
			}
			if (entry.value.thread_handle) {
				CloseHandle(entry.value.thread_handle);
			}
		}
		memdelete(process_map);
		process_map = nullptr;
	}
	// WinSock is cleaned up last.
	NetSocketWinSock::cleanup();
}

void OS_Windows::run() {
	Main::run_main_loop();
}

namespace {

// Ends the frame in a wait for input messages (only a Windows display server has a message queue
// to wait on).
bool wait_for_input_messages(uint32_t p_timeout_msec) {
	const DisplayServer *display = DisplayServer::get_singleton();
	// Returns false without having waited when there is no display server or it is another kind,
	// such as a headless one.
	if (!display || display->get_name() != "Windows") {
		return false;
	}
	// With no handles to wait for, this returns on input in the thread's message queue or when the
	// timeout runs out.
	MsgWaitForMultipleObjects(0, nullptr, FALSE, p_timeout_msec, QS_ALLINPUT);
	return true;
}

} // namespace

void OS_Windows::add_frame_delay(bool p_can_draw, bool p_wake_for_events) {
	FramePacingInputs inputs;
	inputs.wait_for_input = p_wake_for_events;
	inputs.frame_delay_usec = get_frame_delay(p_can_draw);
	const Engine *engine = Engine::get_singleton();
	// Milliseconds to microseconds, widened to 64 bits before multiplying: 5 gives 5000. Without
	// an Engine there is no fixed delay.
	inputs.fixed_delay_usec = engine ? uint64_t(engine->get_frame_delay()) * 1000 : 0;
	inputs.pacing_delay_usec = get_dynamic_frame_delay_usec(p_can_draw);
	inputs.low_processor_mode = is_in_low_processor_usage_mode();
	// The wait function is passed in so that the pacer itself needs no Win32 calls for it.
	frame_pacer.add_frame_delay(*this, inputs, wait_for_input_messages);
}

void OS_Windows::initialize_debugging() {
	SetConsoleCtrlHandler(console_ctrl_handler, TRUE);
}

void OS_Windows::alert(const String &p_alert, const String &p_title) {
	// The UTF-16 buffers are temporaries that live until the end of this statement, which covers
	// the whole time the box is open.
	MessageBoxW(nullptr, (LPCWSTR)p_alert.utf16().get_data(), (LPCWSTR)p_title.utf16().get_data(), MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL);
}

// ---- Clock

uint64_t OS_Windows::get_ticks_usec() const {
	LARGE_INTEGER now;
	QueryPerformanceCounter(&now);
	const uint64_t ticks = uint64_t(now.QuadPart - ticks_start);
	// Guards the divisions below against a zero frequency. With 10000000 ticks per second,
	// 25000000 ticks split into 2 whole seconds and 5000000 left over, giving 2000000 + 500000
	// microseconds.
	const uint64_t frequency = ticks_per_second > 0 ? uint64_t(ticks_per_second) : 1;
	// Quotient and remainder scaled apart: exact, and no overflow for long runs.
	return (ticks / frequency) * 1000000 + ((ticks % frequency) * 1000000) / frequency;
}

void OS_Windows::delay_usec(uint32_t p_usec) const {
	// Sleep takes whole milliseconds and Sleep(0) would only yield, so short delays are raised to
	// 1 ms; longer ones are cut down, 2700 becoming 2.
	Sleep(p_usec < 1000 ? 1 : p_usec / 1000);
}

OS::SystemDateTime OS_Windows::get_system_datetime(bool p_utc) const {
	SYSTEMTIME time;
	bool daylight = false;
	if (p_utc) {
		GetSystemTime(&time);
	} else {
		GetLocalTime(&time);
		TIME_ZONE_INFORMATION zone;
		// Daylight saving is looked up only for local time; a UTC result always has dst false.
		daylight = GetTimeZoneInformation(&zone) == TIME_ZONE_ID_DAYLIGHT;
	}
	SystemDateTime result;
	result.year = time.wYear;
	result.month = uint8_t(time.wMonth);
	result.day = uint8_t(time.wDay);
	result.weekday = uint8_t(time.wDayOfWeek);
	result.hour = uint8_t(time.wHour);
	result.minute = uint8_t(time.wMinute);
	result.second = uint8_t(time.wSecond);
	result.dst = daylight;
	return result;
}

OS::SystemTimeZone OS_Windows::get_system_time_zone() const {
	TIME_ZONE_INFORMATION info;
	const bool daylight = GetTimeZoneInformation(&info) == TIME_ZONE_ID_DAYLIGHT;
	SystemTimeZone zone;
	if (daylight) {
		// Windows defines the bias as the minutes to add to local time to get UTC, so the sign is
		// turned to give the offset from UTC. With Bias -60 and DaylightBias -60 the result is 120
		// in summer; with StandardBias 0 it is 60 in winter.
		zone.name = String::parse_utf16((const char16_t *)info.DaylightName);
		zone.bias = -(info.Bias + info.DaylightBias);
	} else {
		zone.name = String::parse_utf16((const char16_t *)info.StandardName);
		zone.bias = -(info.Bias + info.StandardBias);
	}
	return zone;
}

double OS_Windows::get_unix_time() const {
	FILETIME file_time;
	GetSystemTimeAsFileTime(&file_time);
	const uint64_t ticks = (uint64_t(file_time.dwHighDateTime) << 32) | file_time.dwLowDateTime;
	// FILETIME counts 100-nanosecond steps from 1601 and Unix time starts in 1970; the subtraction
	// removes the span between them and the division leaves seconds. The signed cast makes a clock
	// set before 1970 come out negative.
	return double(int64_t(ticks - 116444736000000000ULL)) / 10000000.0;
}

// ---- System information

namespace {

typedef LONG(WINAPI *RtlGetVersionFn)(OSVERSIONINFOEXW *);

// RtlGetVersion reports the real system version, whereas GetVersionEx depends on the program's
// manifest. It is looked up at run time, and false means r_info must not be used.
bool read_system_version(OSVERSIONINFOEXW &r_info) {
	HMODULE ntdll = GetModuleHandleA("ntdll.dll");
	RtlGetVersionFn get_version = ntdll ? (RtlGetVersionFn)(void *)GetProcAddress(ntdll, "RtlGetVersion") : nullptr;
	if (!get_version) {
		return false;
	}
	memset(&r_info, 0, sizeof(r_info));
	// The size has to be filled in before the call, as it tells the function which structure it
	// was given.
	r_info.dwOSVersionInfoSize = sizeof(r_info);
	return get_version(&r_info) == 0;
}

// A string value of an open key, read with a bounded buffer; false when it cannot be read.
bool read_registry_string(HKEY p_key, const wchar_t *p_value, String &r_text, DWORD p_buffer_bytes = 256) {
	Vector<uint8_t> buffer;
	buffer.resize(p_buffer_bytes);
	DWORD size = p_buffer_bytes;
	// size goes in as the capacity and comes back as the bytes stored. A value longer than the
	// buffer fails the call, and r_text then stays as it was.
	if (RegQueryValueExW(p_key, p_value, nullptr, nullptr, buffer.ptrw(), &size) != ERROR_SUCCESS || size == 0) {
		return false;
	}
	// The byte count is passed along because a registry string need not end in a zero.
	r_text = decode_registry_string(buffer.ptr(), MIN(size, p_buffer_bytes)).strip_edges();
	return true;
}

} // namespace

String OS_Windows::get_name() const {
	return "Windows";
}

String OS_Windows::get_version() const {
	OSVERSIONINFOEXW info;
	if (!read_system_version(info)) {
		return String();
	}
	return vformat("%d.%d.%d", int64_t(info.dwMajorVersion), int64_t(info.dwMinorVersion), int64_t(info.dwBuildNumber));
}

String OS_Windows::get_version_alias() const {
	OSVERSIONINFOEXW info;
	if (!read_system_version(info)) {
		return String();
	}
	// Any product type other than workstation is treated as a server.
	return windows_version_alias(info.dwMajorVersion, info.dwBuildNumber, info.wProductType != VER_NT_WORKSTATION);
}

String OS_Windows::get_distribution_name() const {
	return get_name();
}

String OS_Windows::get_model_name() const {
	HKEY key;
	if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Hardware\\Description\\System\\BIOS", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
		return OS::get_model_name();
	}
	String product, board;
	// The results are not checked: a value that cannot be read leaves its string empty for
	// choose_model_name to deal with.
	read_registry_string(key, L"SystemProductName", product);
	read_registry_string(key, L"BaseBoardProduct", board);
	RegCloseKey(key);
	return choose_model_name(product, board);
}

String OS_Windows::get_processor_name() const {
	HKEY key;
	String name;
	// Stays false both when the key cannot be opened and when the value cannot be read, so one
	// check below handles both.
	bool found = false;
	if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Hardware\\Description\\System\\CentralProcessor\\0", 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
		found = read_registry_string(key, L"ProcessorNameString", name);
		RegCloseKey(key);
	}
	CHECK_FAIL_V_MSG(!found, String(), "Couldn't get the CPU model name. Returning an empty string.");
	return name;
}

Dictionary OS_Windows::get_memory_info() const {
	Dictionary info;
	// -1 stands for unknown and remains wherever the figure obtained below is zero.
	info["physical"] = -1;
	info["free"] = -1;
	info["available"] = -1;
	info["stack"] = -1;
	PERFORMANCE_INFORMATION performance = {};
	performance.cb = sizeof(performance);
	K32GetPerformanceInfo(&performance, sizeof(performance));
	ULONG_PTR stack_low = 0, stack_high = 0;
	HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
	// Looked up at run time, so a system lacking the function still runs the program and just
	// reports the stack as unknown.
	GetCurrentThreadStackLimitsFn stack_limits = kernel32 ? (GetCurrentThreadStackLimitsFn)(void *)GetProcAddress(kernel32, "GetCurrentThreadStackLimits") : nullptr;
	if (stack_limits) {
		stack_limits(&stack_low, &stack_high);
	}
	const int64_t page = int64_t(performance.PageSize);
	// The system counts in pages: 4194304 pages of 4096 bytes are 17179869184 bytes. The stack
	// size is that of the calling thread, from its address limits.
	const int64_t values[4] = { page * int64_t(performance.PhysicalTotal), page * int64_t(performance.PhysicalAvailable), page * int64_t(performance.CommitLimit), int64_t(stack_high - stack_low) };
	static const char *const keys[4] = { "physical", "free", "available", "stack" };
	for (int i = 0; i < 4; i++) {
		if (values[i] != 0) {
			info[keys[i]] = values[i];
		}
	}
	return info;
}

String OS_Windows::get_locale() const {
	return locale_for_language_id(GetUserDefaultUILanguage());
}

String OS_Windows::get_unique_id() const {
	HW_PROFILE_INFOA profile;
	CHECK_FAIL_V(!GetCurrentHwProfileA(&profile), String());
	// The length is bounded by the size of the field, so reading stops there even without a
	// terminating zero.
	return String::parse_utf8(profile.szHwProfileGuid, int(strnlen(profile.szHwProfileGuid, HW_PROFILE_GUIDLEN)));
}

Error OS_Windows::get_entropy(uint8_t *r_buffer, int p_bytes) {
	// The null algorithm handle is valid only together with the flag for the system's preferred
	// generator.
	const NTSTATUS status = BCryptGenRandom(nullptr, r_buffer, ULONG(p_bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
	CHECK_FAIL_V(status != 0, FAILED);
	return OK;
}

String OS_Windows::get_system_ca_certificates() {
	HCERTSTORE store = CertOpenSystemStoreA(0, "ROOT");
	CHECK_NULL_V_MSG(store, String(), "Failed to read the root certificate store.");
	FILETIME now;
	GetSystemTimeAsFileTime(&now);
	String certificates;
	PCCERT_CONTEXT certificate = nullptr;
	// Each call frees the context passed in and returns the next, so continue leaks nothing and
	// the loop runs until null. An early exit would have to free the current certificate itself.
	while ((certificate = CertEnumCertificatesInStore(store, certificate))) {
		FILETIME distrusted;
		DWORD size = sizeof(distrusted);
		// Skips a certificate whose property 104 holds a time that has been reached; one without
		// the property is kept.
		if (CertGetCertificateContextProperty(certificate, 104, &distrusted, &size) && CompareFileTime(&now, &distrusted) >= 0) {
			continue;
		}
		DWORD length = 0;
		const DWORD format = CRYPT_STRING_BASE64HEADER | CRYPT_STRING_NOCR;
		// With no buffer the call only reports the length needed; the second call below fills the
		// text in.
		if (!CryptBinaryToStringA(certificate->pbCertEncoded, certificate->cbCertEncoded, format, nullptr, &length)) {
			ERROR_MSG("Failed to convert a root certificate to PEM text.");
			continue;
		}
		Vector<char> pem;
		pem.resize(length + 1);
		if (!CryptBinaryToStringA(certificate->pbCertEncoded, certificate->cbCertEncoded, format, pem.ptrw(), &length)) {
			ERROR_MSG("Failed to convert a root certificate to PEM text.");
			continue;
		}
		// The second call changes length to the characters written, so the index is capped to stay
		// inside the buffer while the end is marked.
		pem.write[MIN(length, DWORD(pem.size() - 1))] = 0;
		certificates += String::parse_utf8(pem.ptr());
	}
	CertCloseStore(store, 0);
	return certificates;
}

bool OS_Windows::check_platform_feature(const String &p_feature) {
	// Depends on what initialize managed to load, so the answer is meaningful only after it has
	// run.
	if (p_feature == "system_fonts") {
		return system_fonts_ready;
	}
	return p_feature == "pc";
}
