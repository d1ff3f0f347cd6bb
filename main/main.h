// Start-up of the engine in two stages (the command line and project, then the servers, modules
// and scene classes), the game start, one frame of the main loop, the run loop and shutdown.
#pragma once

#include "core/errors/error_list.h"
#include "core/string/ustring.h"

struct StartupOptions;

class Main {
public:
	// 0, or 1 when "--test" comes before any "--"/"++" (reported: this build has no unit tests).
	static int test_entrypoint(int p_argc, char *p_argv[], bool &r_test_requested);
	// The first stage. OK; ERR_HELP after --help or --version; ERR_INVALID_PARAMETER after one
	// message for any refusal, having undone exactly what ran.
	static Error setup(const char *p_execpath, int p_argc, char *p_argv[], bool p_run_second_stage = true);
	// The second stage: servers, modules, display, rendering, audio, text and scene classes. OK, the
	// display server's error, or ERR_CANT_CREATE without a text server; a failure leaves none of
	// the servers stage behind.
	static Error setup2(bool p_show_boot_logo = true);
	// The boot splash: the project's image, or the built-in one.
	static void setup_boot_logo();
	// Creates the main loop, the autoloads and the main scene. 0, or 1 on failure.
	static int start();
	// One frame; true when the game asks to quit.
	static bool iteration();
	static bool is_in_iteration();
	// The next iteration draws even in low-processor mode.
	static void request_redraw();
	// Runs the OS's main loop: initialise, then display events and an iteration each turn until an
	// iteration asks to quit, then finalise. Nothing without a main loop.
	static void run_main_loop();
	// Tears everything down after the run loop or a failed start. Without p_force, does nothing
	// (but report) when the second stage did not complete.
	static void cleanup(bool p_force = false);
	// The rendering server the second stage creates, given the separate-thread flag (tests put a
	// recording server here); null restores the default.
	typedef class RenderingServer *(*RenderingServerFactory)(bool p_threaded);
	static void set_rendering_server_factory(RenderingServerFactory p_factory);
	// The start-up state the last setup left (main thread only).
	static const StartupOptions &get_startup_options();

	static void print_help(const char *p_binary);
	static void print_help_option(const char *p_option, const char *p_description, int p_availability = 2);
	static void print_header(bool p_rich);
	// "<version>[.<first 9 digits of the source revision>]".
	static String get_full_version_string();
	// The header line, plain or with colour codes.
	static String get_header_text(bool p_rich);
};

// The option column of a help line: padded to 32 characters, brackets and angles coloured.
String format_help_option(const char *p_option);
