// The program entry on Windows: refuses processors without SSE4.2 before the C runtime starts,
// splits the wide command line, owns the OS object for the whole run and turns the outcome into
// the exit code. The image also carries the exports drivers look for and the section that an
// embedded resource pack is stored in.

#include "main/main.h"

#include "platform/windows/os_windows.h"

#include "platform/windows/win32_headers.h"
#include <shellapi.h>

#include <clocale>
#include <cstdarg>
#include <cpuid.h>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

// Graphics drivers of dual-GPU laptops read these exports and then run the program on the discrete
// adapter.
extern "C" {
__declspec(dllexport) DWORD NvOptimusEnablement = 1;
__declspec(dllexport) int AmdPowerXpressRequestHighPerformance = 1;
__declspec(dllexport) void NoHotPatch() {}
}

// Eight bytes reserved in a section of its own; a pack is stored in the executable by replacing the
// section's contents. The function keeps the section in the image.
__attribute__((section("pck"), used)) static const uint8_t embedded_pack_section[8] = {};
extern "C" __attribute__((used)) const void *embedded_pack_section_address() {
	return embedded_pack_section;
}

static void console_print(const wchar_t *p_format, ...) {
	va_list arguments;
	va_start(arguments, p_format);
	vfwprintf(stdout, p_format, arguments);
	va_end(arguments);
}

static int widechar_main(int argc, wchar_t **argv) {
	DisableProcessWindowsGhosting();
	int exit_code = 0;
	{
		OS_Windows os(nullptr);
		setlocale(LC_CTYPE, "");

		char **argv_utf8 = (char **)malloc(sizeof(char *) * size_t(argc + 1));
		for (int i = 0; i < argc; i++) {
			const int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
			argv_utf8[i] = (char *)malloc(size_t(size) + 1);
			WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, argv_utf8[i], size, nullptr, nullptr);
			argv_utf8[i][size] = 0;
		}
		argv_utf8[argc] = nullptr;
		auto free_arguments = [&]() {
			for (int i = 0; i < argc; i++) {
				free(argv_utf8[i]);
			}
			free(argv_utf8);
		};

		bool test_requested = false;
		const int test_result = Main::test_entrypoint(argc, argv_utf8, test_requested);
		if (test_requested) {
			exit_code = test_result;
			free_arguments();
		} else {
			const Error err = Main::setup(argv_utf8[0], argc - 1, &argv_utf8[1]);
			if (err != OK) {
				free_arguments();
				exit_code = err == ERR_HELP ? 0 : 1;
			} else {
				if (Main::start() == 0) {
					os.run();
				} else {
					os.set_exit_code(1);
				}
				Main::cleanup();
				free_arguments();
				exit_code = os.get_exit_code();
			}
		}
	}
	return exit_code;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
	int argc = 0;
	wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
	if (!argv) {
		console_print(L"CommandLineToArgvW failed\n");
		return 0;
	}
	const int result = widechar_main(argc, argv);
	LocalFree(argv);
	return result;
}

// The image's entry point (set at link time): nothing of the program has run yet, no static
// initialiser and no allocation, when a processor without SSE4.2 is refused.
extern "C" int WinMainCRTStartup();
extern "C" int zunar_entry() {
	bool sse42 = IsProcessorFeaturePresent(PF_SSE4_2_INSTRUCTIONS_AVAILABLE);
	if (!sse42) {
		unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
		if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
			sse42 = (ecx & (1u << 20)) != 0;
		}
	}
	if (!sse42) {
		MessageBoxW(nullptr, L"A CPU with SSE4.2 instruction set support is required.", L"Zunar Engine", MB_OK | MB_ICONWARNING | MB_TASKMODAL);
		return -1;
	}
	return WinMainCRTStartup();
}
