// The help text of the command line: the header, the usage and every option this build offers,
// in sections, each line coloured for a terminal.

#include "main/main.h"

#include "core/os/os.h"
#include "servers/audio/audio_driver.h"
#include "servers/display/display_server.h"

namespace {

// Turns one ordered table of options into the coloured help listing. print_help() walks the table:
// a row with a null option goes to print_section(), and the others go to print_help_option(),
// which gets its padded, coloured option column from format_help_option() and its one-letter mark
// from availability_badge(). The rows for the audio and display drivers are composed at run time
// from the registered drivers, so their texts have to be built before the table that points at
// them. The text written here goes through the OS singleton, which must therefore exist, and
// nothing is kept between calls.
const char *availability_badge(int p_availability) {
	switch (p_availability) {
		case 0:
			return "\033[1;91mE";
		case 1:
			return "\033[1;94mD";
		case 2:
			return "\033[1;92mR";
		case 3:
			return "\033[1;93mX";
		case 4:
			return " ";
		default:
			return "";
	}
}

// The heading comes without its colon, which is added here. The leading newline puts an empty line
// between a section and the one before it, so the last row of a section needs no extra line break
// of its own.
void print_section(const char *p_heading) {
	OS::get_singleton()->print("\n\033[1;93m%s:\033[0m\n", p_heading);
}

// Quotes the names and puts a comma before each one but the first: drivers A and B give `Audio
// driver ["A", "B"].`, and an empty registry gives `Audio driver [].`. The conditional is wrapped
// in String because it yields a bare char pointer, on which + would not join text.
String audio_driver_list() {
	String text = "Audio driver [";
	for (int i = 0; i < AudioDriverManager::get_driver_count(); i++) {
		text += String(i > 0 ? ", \"" : "\"") + AudioDriverManager::get_driver(i)->get_name() + "\"";
	}
	return text + "].\n";
}

// Nests a second list in the first: a display driver X with rendering drivers a and b, followed by
// Y with none, gives `["X" ("a", "b"), "Y" ()]`. Each level tests its own index for the comma, so
// the inner list starts afresh for each display driver.
String display_driver_list() {
	String text = "Display driver (and rendering driver) [";
	for (int i = 0; i < DisplayServer::get_create_function_count(); i++) {
		text += String(i > 0 ? ", \"" : "\"") + String(DisplayServer::get_create_function_name(i)) + "\" (";
		const Vector<String> drivers = DisplayServer::get_create_function_rendering_drivers(i);
		for (int j = 0; j < drivers.size(); j++) {
			text += String(j > 0 ? ", \"" : "\"") + drivers[j] + "\"";
		}
		text += ")";
	}
	return text + "].\n";
}

} // namespace

// Padding comes first, while the text still holds only visible characters; escape codes added
// earlier would count towards the 32 columns and break the alignment. The "[" replacement must
// also be the first of the four, because the codes that the others insert contain a "["
// themselves. Each closing bracket resets the colour, so in `<W>x<H>` the "x" is printed in the
// terminal's default colour. An option longer than 32 characters is not cut and pushes its
// description to the right.
String format_help_option(const char *p_option) {
	return String::parse_utf8(p_option).rpad(32).replace("[", "\033[96m[").replace("]", "]\033[0m").replace("<", "\033[95m<").replace(">", ">\033[0m");
}

void Main::print_help_option(const char *p_option, const char *p_description, int p_availability) {
	const String column = format_help_option(p_option);
	// Both formats start the description at the same column. With a badge that is 2 + 32 + 2 + 1 +
	// 2 = 39 visible characters; a continuation has no badge and uses three spaces in its place, 2
	// + 32 + 3 + 2 = 39. Changing the spacing of one format means changing the other. The option
	// is read here without a null test, so callers must pass at least "".
	if (p_option[0] != '\0') {
		OS::get_singleton()->print("  \033[92m%s  %s\033[0m  %s", column.utf8().get_data(), availability_badge(p_availability), p_description);
	} else {
		OS::get_singleton()->print("  \033[92m%s   \033[0m  \033[90m%s", column.utf8().get_data(), p_description);
	}
}

void Main::print_help(const char *p_binary) {
	OS *os = OS::get_singleton();
	print_header(true);
	os->print("\033[90m%s\033[0m\n", "Free and open source software under the terms of the MIT license.");
	os->print("\033[90m%s\033[0m\n", "(c) the Zunar Engine contributors.");
	print_section("Usage");
	os->print("  %s \033[96m[options] [path to \"project.zunar\" file]\033[0m\n", p_binary);
	print_section("Option legend (this build = release export template)");
	os->print("  \033[1;92mR\033[0m  Available in editor builds, debug export templates and release export templates.\n");

	// The table below stores plain pointers into these two buffers, so they are named locals that
	// live until the end of the function. A pointer taken from a temporary utf8() result would
	// dangle before the loop prints it.
	const CharString audio_text = audio_driver_list().utf8();
	const CharString display_text = display_driver_list().utf8();
	// A null option marks a section heading; "" a continuation of the description above.
	const char *const lines[][2] = {
		{ nullptr, "General options" },
		{ "-h, --help", "Display this help message.\n" },
		{ "--version", "Display the version string.\n" },
		{ "-v, --verbose", "Use verbose stdout mode.\n" },
		{ "--quiet", "Quiet mode, silences stdout messages. Errors are still displayed.\n" },
		{ "--no-header", "Do not print engine version and rendering driver/method header on startup.\n" },
		{ nullptr, "Run options" },
		{ "--, ++", "Separator for user-provided arguments. Following arguments are not used by the engine, but can be read from `OS.get_cmdline_user_args()`.\n" },
		{ "--quit", "Quit after the first iteration.\n" },
		{ "--quit-after <int>", "Quit after the given number of iterations. Set to 0 to disable.\n" },
		{ "-l, --language <locale>", "Use a specific locale (<locale> being a two-letter code).\n" },
		{ "--render-thread <mode>", "Render thread mode (\"unsafe\" [deprecated], \"safe\", \"separate\").\n" },
		{ "--audio-driver <driver>", audio_text.get_data() },
		{ "--display-driver <driver>", display_text.get_data() },
		{ "--audio-output-latency <ms>", "Override audio output latency in milliseconds (default is 15 ms).\n" },
		{ "", "Lower values make sound playback more reactive but increase CPU usage, and may result in audio cracking if the CPU can't keep up.\n" },
		{ "--rendering-method <renderer>", "Renderer name. Requires driver support.\n" },
		{ "--rendering-driver <driver>", "Rendering driver (depends on display driver).\n" },
		{ "--gpu-index <device_index>", "Use a specific GPU (only available on the Forward+/Mobile renderers; run with --verbose to get a list of available devices).\n" },
		{ "--text-driver <driver>", "Text driver (used for font rendering, bidirectional support and shaping).\n" },
		{ "--tablet-driver <driver>", "Pen tablet input driver.\n" },
		{ "--headless", "Enable headless mode (--display-driver headless --audio-driver Dummy). Useful for servers and with --script.\n" },
		{ "--log-file <file>", "Write output/error log to the specified path instead of the default location defined by the project.\n" },
		{ "", "<file> path should be absolute or relative to the project directory.\n" },
		{ "--write-movie <file>", "Write a video to the specified path (usually with .avi or .png extension).\n" },
		{ "", "--fixed-fps is forced when enabled, but it can be used to change movie FPS.\n" },
		{ "", "--disable-vsync can speed up movie writing but makes interaction more difficult.\n" },
		{ "", "--quit-after can be used to specify the number of frames to write.\n" },
		{ nullptr, "Display options" },
		{ "-f, --fullscreen", "Request fullscreen mode.\n" },
		{ "-m, --maximized", "Request a maximized window.\n" },
		{ "-w, --windowed", "Request windowed mode.\n" },
		{ "-t, --always-on-top", "Request an always-on-top window.\n" },
		{ "--resolution <W>x<H>", "Request window resolution.\n" },
		{ "--position <X>,<Y>", "Request window position.\n" },
		{ "--screen <N>", "Request window screen.\n" },
		{ "--single-window", "Use a single window (no separate subwindows).\n" },
		{ "--xr-mode <mode>", "Select XR (Extended Reality) mode [\"default\", \"off\", \"on\"].\n" },
		{ "--wid <window_id>", "Request parented to window.\n" },
		{ "--accessibility <mode>", "Select accessibility mode ['auto' (when screen reader is running, default), 'always', 'disabled'].\n" },
		{ "--accessibility-driver <driver>", "Select accessibility driver ['accesskit', 'dummy'].\n" },
		{ nullptr, "Debug options" },
		{ "-d, --debug", "Debug (local stdout debugger).\n" },
		{ "-b, --breakpoints", "Breakpoint list as source::line comma-separated pairs, no spaces (use %%20 instead).\n" },
		{ "--ignore-error-breaks", "If debugger is connected, prevents sending error breakpoints.\n" },
		{ "--profiling", "Enable profiling in the script debugger.\n" },
		{ "--gpu-profile", "Show a GPU profile of the tasks that took the most time during frame rendering.\n" },
		{ "--gpu-validation", "Enable graphics API validation layers for debugging.\n" },
		{ "--generate-spirv-debug-info", "Generate SPIR-V debug information (Vulkan only). This allows source-level shader debugging with RenderDoc.\n" },
		{ "--single-threaded-scene", "Force scene tree to run in single-threaded mode. Sub-thread groups are disabled and run on the main thread.\n" },
		{ "--max-fps <fps>", "Set a maximum number of frames per second rendered (can be used to limit power usage). A value of 0 results in unlimited framerate.\n" },
		{ "--frame-delay <ms>", "Simulate high CPU load (delay each frame by <ms> milliseconds). Do not use as a FPS limiter; use --max-fps instead.\n" },
		{ "--time-scale <scale>", "Force time scale (higher values are faster, 1.0 is normal speed).\n" },
		{ "--disable-vsync", "Forces disabling of vertical synchronization, even if enabled in the project settings. Does not override driver-level V-Sync enforcement.\n" },
		{ "--disable-render-loop", "Disable render loop so rendering only occurs when called explicitly from script.\n" },
		{ "--disable-crash-handler", "Disable crash handler when supported by the platform code.\n" },
		{ "--fixed-fps <fps>", "Force a fixed number of frames per second. This setting disables real-time synchronization.\n" },
		{ "--delta-smoothing <enable>", "Enable or disable frame delta smoothing [\"enable\", \"disable\"].\n" },
		{ "--print-fps", "Print the frames per second to the stdout.\n" },
	};
	// Rows are printed in table order, so a continuation row has to follow the option it explains
	// directly. The null test comes first because print_help_option() reads the first character of
	// its option.
	for (const auto &line : lines) {
		if (line[0] == nullptr) {
			print_section(line[1]);
		} else {
			print_help_option(line[0], line[1]);
		}
	}
	os->print("\n");
}
