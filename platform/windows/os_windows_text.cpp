// OS_Windows: code-page conversion, the standard streams and the console-wrapper check, and the
// graphics questions (adapter driver information, the user's GPU preference).

#include "platform/windows/os_windows.h"

#include "core/templates/local_vector.h"
#include "core/templates/vector.h"
#include "platform/windows/windows_system_tables.h"
#include "servers/rendering/rendering_server.h"

#include "platform/windows/win32_headers.h"
#include <oleauto.h>
#include <wbemcli.h>

#include <mutex>

// ---- Code pages

String OS_Windows::multibyte_to_string(const String &p_encoding, const Vector<uint8_t> &p_array) const {
	// The name is upper-cased before the lookup, so "utf-8" and "UTF-8" find the same entry; the
	// keys of the table have to be in upper case.
	const int32_t *code_page = encodings.getptr(p_encoding.to_upper());
	CHECK_NULL_V_MSG(code_page, String(), "Conversion failed: Unknown encoding");
	// The first call only measures and the second converts into a buffer of exactly that size.
	// Zero means failure, which includes an empty array, because the system call rejects an input
	// length of 0.
	const int count = MultiByteToWideChar(UINT(*code_page), 0, (LPCCH)p_array.ptr(), p_array.size(), nullptr, 0);
	CHECK_FAIL_V_MSG(count == 0, String(), vformat("Conversion failed: %s", describe_system_error(GetLastError())));
	LocalVector<char16_t> wide;
	wide.resize(uint32_t(count));
	CHECK_FAIL_V_MSG(MultiByteToWideChar(UINT(*code_page), 0, (LPCCH)p_array.ptr(), p_array.size(), (LPWSTR)wide.ptr(), count) == 0, String(),
			vformat("Conversion failed: %s", describe_system_error(GetLastError())));
	return String::parse_utf16(wide.ptr(), count);
}

Vector<uint8_t> OS_Windows::string_to_multibyte(const String &p_encoding, const String &p_string) const {
	const int32_t *code_page = encodings.getptr(p_encoding.to_upper());
	CHECK_NULL_V_MSG(code_page, Vector<uint8_t>(), "Conversion failed: Unknown encoding");
	const Char16String wide = p_string.utf16();
	// The terminating zero unit is converted too (an empty text has none).
	const int units = wide.length() > 0 ? wide.length() + 1 : 0;
	// For "abc" units is 4, so a single-byte code page gives 4 bytes, the last of them zero. An
	// empty text passes 0 units, which the call rejects, and the result is an empty array with an
	// error message.
	const int size = WideCharToMultiByte(UINT(*code_page), 0, (LPCWCH)wide.get_data(), units, nullptr, 0, nullptr, nullptr);
	CHECK_FAIL_V_MSG(size == 0, Vector<uint8_t>(), vformat("Conversion failed: %s", describe_system_error(GetLastError())));
	Vector<uint8_t> bytes;
	bytes.resize(size);
	CHECK_FAIL_V_MSG(WideCharToMultiByte(UINT(*code_page), 0, (LPCWCH)wide.get_data(), units, (LPSTR)bytes.ptrw(), size, nullptr, nullptr) == 0,
			Vector<uint8_t>(), vformat("Conversion failed: %s", describe_system_error(GetLastError())));
	return bytes;
}

// ---- Standard streams

namespace {

// Sorts a standard stream by what stands behind it. Files and pipes are recognised from the file
// type; what remains is probed as a console, and console input gets the additional wrapper check.
OS::StdHandleType std_handle_type(DWORD p_which, bool p_input, const OS_Windows &p_os) {
	HANDLE handle = GetStdHandle(p_which);
	if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
		return OS::STD_HANDLE_INVALID;
	}
	// FILE_TYPE_UNKNOWN is both a valid answer and the failure value. Clearing the last error
	// first makes a non-zero value afterwards a reliable sign of failure.
	SetLastError(0);
	DWORD type = GetFileType(handle);
	if (type == FILE_TYPE_UNKNOWN && GetLastError() != 0) {
		return OS::STD_HANDLE_UNKNOWN;
	}
	// Drops the remote flag so that only the basic type is compared: 0x8003 becomes 3, a pipe.
	const DWORD local_type = type & ~DWORD(FILE_TYPE_REMOTE);
	if (type != 0 && local_type == FILE_TYPE_DISK) {
		return OS::STD_HANDLE_FILE;
	}
	if (local_type == FILE_TYPE_PIPE) {
		return OS::STD_HANDLE_PIPE;
	}
	DWORD mode = 0;
	const bool console = GetConsoleMode(handle, &mode);
	if (!console && GetLastError() == ERROR_INVALID_HANDLE) {
		return OS::STD_HANDLE_UNKNOWN;
	}
	if (!p_input) {
		return OS::STD_HANDLE_CONSOLE;
	}
	// Console input counts as usable only if check_console_wrapper agrees; otherwise it is
	// reported as invalid, and read_string_from_stdin then returns without blocking on a read.
	return p_os.check_console_wrapper() ? OS::STD_HANDLE_CONSOLE : OS::STD_HANDLE_INVALID;
}

// One synchronous read of at most p_size bytes; false when the read fails.
bool read_stdin_once(uint8_t *r_buffer, int64_t p_size, DWORD &r_read) {
	r_read = 0;
	// ReadFile takes a 32-bit size, so a larger request is capped rather than wrapped around.
	const DWORD size = DWORD(MIN(p_size, int64_t(UINT32_MAX)));
	return ReadFile(GetStdHandle(STD_INPUT_HANDLE), r_buffer, size, &r_read, nullptr);
}

} // namespace

OS::StdHandleType OS_Windows::get_stdin_type() const {
	return std_handle_type(STD_INPUT_HANDLE, true, *this);
}

OS::StdHandleType OS_Windows::get_stdout_type() const {
	return std_handle_type(STD_OUTPUT_HANDLE, false, *this);
}

OS::StdHandleType OS_Windows::get_stderr_type() const {
	return std_handle_type(STD_ERROR_HANDLE, false, *this);
}

String OS_Windows::get_stdin_string(int64_t p_buffer_size) {
	return read_string_from_stdin(p_buffer_size);
}

String OS_Windows::read_string_from_stdin(int64_t p_buffer_size) {
	// The type is checked before the buffer is allocated, so a stream without usable input costs
	// nothing and cannot block.
	if (p_buffer_size < 1 || get_stdin_type() == STD_HANDLE_INVALID) {
		return String();
	}
	LocalVector<uint8_t> buffer;
	buffer.resize(uint32_t(MIN(p_buffer_size, int64_t(INT32_MAX))));
	DWORD read = 0;
	// This is a single read, so the text may be shorter than the requested size; a console in its
	// usual line mode returns after one line. Callers that need more have to call again.
	if (!read_stdin_once(buffer.ptr(), buffer.size(), read)) {
		return String();
	}
	return stdin_bytes_to_text(buffer.ptr(), read);
}

Vector<uint8_t> OS_Windows::read_buffer_from_stdin(int64_t p_buffer_size) {
	Vector<uint8_t> bytes;
	if (p_buffer_size < 1) {
		return bytes;
	}
	bytes.resize(MIN(p_buffer_size, int64_t(INT32_MAX)));
	DWORD read = 0;
	if (!read_stdin_once(bytes.ptrw(), bytes.size(), read)) {
		return Vector<uint8_t>();
	}
	// Shrinks the array to the bytes that arrived. At the end of the input this is 0 and the
	// result is empty, the same as after a failed read.
	bytes.resize(read);
	return bytes;
}

// Looks among the processes attached to this console for this program and for a companion
// executable in the same folder. Paths are compared in lower case with forward slashes, the form
// get_executable_path supplies, because Windows file names ignore case.
bool OS_Windows::check_console_wrapper() const {
	static const char *const suffixes[] = { ".console.exe", "_console.exe", " console.exe", "console.exe" };
	const String own_path = get_executable_path().to_lower();
	const String folder = own_path.get_base_dir();
	const String stem = own_path.get_file().get_basename();
	DWORD processes[256];
	const DWORD count = GetConsoleProcessList(processes, 256);
	bool found_self = false;
	bool found_wrapper = false;
	for (DWORD i = 0; i < MIN(count, DWORD(256)) && !(found_self && found_wrapper); i++) {
		// The limited query right is enough to read the image path and is granted for more
		// processes than full access. A process that still cannot be opened is skipped.
		HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processes[i]);
		if (!process) {
			continue;
		}
		wchar_t image[MAX_PATH];
		DWORD length = MAX_PATH;
		if (QueryFullProcessImageNameW(process, 0, image, &length)) {
			const String path = String::parse_utf16((const char16_t *)image, int(length)).replace("\\", "/").to_lower();
			if (path == own_path) {
				found_self = true;
			}
			for (const char *suffix : suffixes) {
				// For "c:/g/game.exe" the stem is "game", so the candidates are
				// "game.console.exe", "game_console.exe", "game console.exe" and "gameconsole.exe"
				// in "c:/g".
				if (path == folder.path_join(stem + suffix)) {
					found_wrapper = true;
				}
			}
		}
		CloseHandle(process);
	}
	// If this process was not found in the list, nothing can be concluded about a wrapper and the
	// answer is true. This also covers a process without a console, for which the list is empty.
	return found_self ? found_wrapper : true;
}

// ---- Graphics adapter driver and GPU preference

Vector<String> OS_Windows::find_adapter_driver_in_registry(const String &p_name) {
	static const wchar_t class_key[] = L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";
	Vector<String> info;
	HKEY adapters;
	if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, class_key, 0, KEY_READ, &adapters) != ERROR_SUCCESS) {
		return info;
	}
	DWORD subkeys = 0;
	if (RegQueryInfoKeyW(adapters, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
		RegCloseKey(adapters);
		return info;
	}
	Vector<uint8_t> value;
	value.resize(4096);
	// A registry string of at most 4096 bytes, decoded with or without its terminating zero.
	auto read_value = [&](HKEY p_key, const wchar_t *p_name, String &r_text) {
		DWORD size = 4096;
		DWORD type = 0;
		// A value longer than the buffer makes the call fail with ERROR_MORE_DATA, so it is
		// treated as absent instead of being cut off. The type test keeps binary values from being
		// decoded as text.
		if (RegQueryValueExW(p_key, p_name, nullptr, &type, value.ptrw(), &size) != ERROR_SUCCESS || size == 0 || (type != REG_SZ && type != REG_EXPAND_SZ)) {
			return false;
		}
		r_text = decode_registry_string(value.ptr(), MIN(size, DWORD(4096))).strip_edges();
		return true;
	};
	for (DWORD i = 0; i < subkeys; i++) {
		wchar_t subkey_name[260];
		DWORD name_length = 260;
		// A subkey that cannot be read is skipped and the search goes on, so one broken entry does
		// not hide the adapters after it.
		if (RegEnumKeyExW(adapters, i, subkey_name, &name_length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS || name_length == 0) {
			continue;
		}
		HKEY adapter;
		if (RegOpenKeyExW(adapters, subkey_name, 0, KEY_QUERY_VALUE, &adapter) != ERROR_SUCCESS) {
			continue;
		}
		String description;
		if (!read_value(adapter, L"DriverDesc", description) && !read_value(adapter, L"HardwareInformation.AdapterString", description)) {
			RegCloseKey(adapter);
			continue;
		}
		// The comparison is exact, so p_name has to be spelled as the driver registered it, apart
		// from the outer spaces that read_value strips.
		if (description != p_name) {
			RegCloseKey(adapter);
			continue;
		}
		// The description stands in when the entry has no provider name or an empty one.
		String provider = description;
		String text;
		if (read_value(adapter, L"ProviderName", text) && !text.is_empty()) {
			provider = text;
		}
		String version;
		read_value(adapter, L"DriverVersion", version);
		RegCloseKey(adapter);
		// A match without a version does not end the search, since a later subkey may describe the
		// same adapter completely. The result is either empty or exactly two strings, provider and
		// then version.
		if (!version.is_empty()) {
			RegCloseKey(adapters);
			info.push_back(provider);
			info.push_back(version);
			return info;
		}
	}
	RegCloseKey(adapters);
	return info;
}

namespace {

// A string property of a WMI object; false when it cannot be read or is not a string.
bool read_wmi_string(IWbemClassObject *p_object, const wchar_t *p_name, String &r_text) {
	VARIANT value;
	VariantInit(&value);
	// A property without a value comes back successfully as a null variant, so the type has to be
	// checked before bstrVal is used.
	const bool ok = SUCCEEDED(p_object->Get(p_name, 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR;
	if (ok) {
		r_text = String::parse_utf16((const char16_t *)value.bstrVal, int(SysStringLen(value.bstrVal)));
	}
	// Frees the string the variant owns, which is why the text is copied out above first.
	VariantClear(&value);
	return ok;
}

} // namespace

// Used when the registry gave no answer. It returns an empty list if WMI cannot be reached; once
// connected it returns two strings in any case, and both are empty when no driver matched.
Vector<String> OS_Windows::find_adapter_driver_in_wmi(const String &p_name) {
	Vector<String> info;
	IWbemLocator *locator = nullptr;
	if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, (void **)&locator)) || !locator) {
		return info;
	}
	IWbemServices *services = nullptr;
	BSTR namespace_name = SysAllocString(L"root\\CIMV2");
	const HRESULT connected = locator->ConnectServer(namespace_name, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
	SysFreeString(namespace_name);
	locator->Release();
	if (FAILED(connected) || !services) {
		return info;
	}
	// The name goes through wql_string_literal because quotes or backslashes in it would otherwise
	// change the query.
	const String query = "SELECT * FROM Win32_PnPSignedDriver WHERE DeviceName = " + wql_string_literal(p_name);
	BSTR language = SysAllocString(L"WQL");
	BSTR query_text = SysAllocString((const OLECHAR *)query.utf16().get_data());
	IEnumWbemClassObject *results = nullptr;
	const HRESULT queried = services->ExecQuery(language, query_text, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, &results);
	SysFreeString(language);
	SysFreeString(query_text);
	String first, second;
	if (SUCCEEDED(queried) && results) {
		IWbemClassObject *object = nullptr;
		ULONG returned = 0;
		// Waits up to five seconds for the first row. Running out of time or rows still counts as
		// success for an HRESULT, so the returned count decides whether there is an object.
		if (SUCCEEDED(results->Next(5000, 1, &object, &returned)) && returned == 1 && object) {
			String driver_name, provider;
			const bool has_provider = read_wmi_string(object, L"DriverProviderName", provider);
			if (read_wmi_string(object, L"DriverName", driver_name)) {
				// A readable but empty driver name falls back to the provider, or to an empty text
				// if that is missing too; "Unknown" is used only when neither property could be
				// read.
				first = !driver_name.is_empty() ? driver_name : (has_provider ? provider : String());
			} else {
				first = has_provider ? provider : String("Unknown");
			}
			if (!read_wmi_string(object, L"DriverVersion", second)) {
				second = "Unknown";
			}
			object->Release();
		}
	}
	if (results) {
		results->Release();
	}
	services->Release();
	info.push_back(first);
	info.push_back(second);
	return info;
}

Vector<String> OS_Windows::get_video_adapter_driver_info() const {
	// Scripts may ask from any thread: the cache is written and read under one lock.
	static Mutex cache_mutex;
	static Vector<String> cache;
	MutexLock lock(cache_mutex);
	// A non-empty list ends the search for the whole process. This includes the two empty strings
	// of a WMI query without a match, so that slow query is not repeated.
	if (!cache.is_empty()) {
		return cache;
	}
	RenderingServer *rendering = RenderingServer::get_singleton();
	if (!rendering) {
		// Nothing is stored here or for an empty adapter name, so a call made too early does not
		// spoil later ones.
		return Vector<String>();
	}
	const String name = rendering->get_video_adapter_name();
	if (name.is_empty()) {
		return Vector<String>();
	}
	cache = find_adapter_driver_in_registry(name);
	// The registry is tried first because it answers quickly, while the WMI query may take
	// seconds, during which other callers wait on the lock.
	if (cache.is_empty()) {
		cache = find_adapter_driver_in_wmi(name);
	}
	return cache;
}

bool OS_Windows::get_user_prefers_integrated_gpu() const {
	Vector<wchar_t> value_name;
	value_name.resize(32768);
	UINT32 length = 32768;
	HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
	// Looked up at run time so that the program still starts on systems whose kernel32 lacks this
	// function.
	GetCurrentApplicationUserModelIdFn get_model_id = kernel32 ? (GetCurrentApplicationUserModelIdFn)(void *)GetProcAddress(kernel32, "GetCurrentApplicationUserModelId") : nullptr;
	// Windows stores the preference under the application model id for packaged programs and under
	// the full executable path for others. The call fails for a program without an id, and the
	// path then overwrites the buffer, with its backslashes kept because it must match the stored
	// value name.
	if (!get_model_id || get_model_id(&length, value_name.ptrw()) != ERROR_SUCCESS) {
		const DWORD path_length = GetModuleFileNameW(nullptr, value_name.ptrw(), 32768);
		// A result equal to the buffer size means the path was cut off and would match no entry.
		if (path_length >= 32768) {
			return false;
		}
	}
	HKEY key;
	if (RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\DirectX\\UserGpuPreferences", 0, KEY_READ, &key) != ERROR_SUCCESS) {
		return false;
	}
	DWORD size = 0;
	// The first call obtains the size in bytes and the second reads the data. If the value grows
	// in between, the second call fails, and the answer is false as in the other cases where no
	// preference can be read.
	if (RegGetValueW(key, nullptr, value_name.ptr(), RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS || size == 0) {
		RegCloseKey(key);
		return false;
	}
	Vector<uint8_t> value;
	value.resize(size);
	const LSTATUS status = RegGetValueW(key, nullptr, value_name.ptr(), RRF_RT_REG_SZ, nullptr, value.ptrw(), &size);
	RegCloseKey(key);
	if (status != ERROR_SUCCESS) {
		return false;
	}
	return gpu_preference_is_power_saving(decode_registry_string(value.ptr(), MIN(size, DWORD(value.size()))));
}
