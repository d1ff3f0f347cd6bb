// Start-up of the engine: the first stage from the command line to a loaded project with its
// settings applied, the texts the command line asks for, and the undoing of that stage.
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
	// Undoes a successful setup (the whole first stage), in the order of its error path.
	static void cleanup(bool p_force = false);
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
