// The command-line walk of start-up. Each option is tested in a fixed order; one that takes a value
// takes the next argument whatever it is. A refusal leaves one message and ERR_INVALID_PARAMETER.

#include "main/startup_options.h"

#include "core/variant/variant.h"

namespace {

// The walk's cursor over the arguments; `take_value` is the one place values are taken.
struct ArgumentCursor {
	// A reference, not a copy: the argument list must outlive the cursor, as it does in parse.
	const Vector<String> &args;
	// Position of the argument being handled. Both take_value and the loop in parse move it
	// forward.
	int index = 0;

	bool take_value(String &r_value) {
		// With no argument left, neither the index nor r_value changes, and the caller words the
		// refusal.
		if (index + 1 >= args.size()) {
			return false;
		}
		// Leaves the index on the value, and the loop in parse then steps past it. With "--screen
		// 1 -v" the index goes from 0 to 1 here and to 2 in the loop, so "1" is not walked as an
		// option.
		index++;
		r_value = args[index];
		return true;
	}
};

// A refused option aborts start-up with its message printed once.
void refuse(StartupOptions &r_options, const String &p_message) {
	// Appended, so a notice written earlier in the walk is kept in front of the refusal.
	r_options.output += p_message;
	// The error is also what ends the walk: the loop in parse tests it before it takes the next
	// argument.
	r_options.error = ERR_INVALID_PARAMETER;
}

// Options refused in this build go through the error reporter with a second sentence that
// names how a build that has them is made.
void refuse_report(StartupOptions &r_options, const char *p_option, bool p_path_override) {
	// The flag picks between two reasons, path overrides or debug features. The text goes to
	// error_report and not to output, which keeps it apart from the messages of refuse.
	if (p_path_override) {
		r_options.error_report = vformat("%s was specified on the command line, but this Zunar binary was compiled without support for path overrides. Aborting.\n"
										 "Path overrides are compiled in with the build option `disable_path_overrides=no`.",
				String(p_option));
	} else {
		r_options.error_report = vformat("%s was specified on the command line, but this Zunar binary was compiled without debug. Aborting.\n"
										 "Debug features are compiled in with the build option `target=template_debug`.",
				String(p_option));
	}
	r_options.error = ERR_INVALID_PARAMETER;
}

// Options that take a value and only store it: the option, its missing-value message and where
// the value goes. One table serves the walk for all of them.
struct TextOption {
	const char *name;
	const char *missing;
	// A pointer to member, so a table row can name the field to fill and parse can apply it to its
	// own options object.
	String StartupOptions::*field;
};

// Values are stored as given, without a check. Two names may share a field, as "-l" and
// "--language" do, and the one given last wins.
const TextOption text_options[] = {
	{ "--text-driver", "Missing text driver argument, aborting.\n", &StartupOptions::text_driver },
	{ "--rendering-method", "Missing renderer name argument, aborting.\n", &StartupOptions::rendering_method },
	{ "--tablet-driver", "Missing tablet driver argument, aborting.\n", &StartupOptions::tablet_driver },
	{ "--accessibility-driver", "Missing accessibility driver argument, aborting.\n", &StartupOptions::accessibility_driver },
	{ "--log-file", "Missing log file path argument, aborting.\n", &StartupOptions::log_file },
	{ "-l", "Missing language argument, aborting.\n", &StartupOptions::locale },
	{ "--language", "Missing language argument, aborting.\n", &StartupOptions::locale },
};

// Flags set by an option without a value.
struct FlagOption {
	const char *name;
	bool StartupOptions::*field;
};

// These options can only switch a field on, so repeating one or giving both its short and long
// name changes nothing further.
const FlagOption flag_options[] = {
	{ "-v", &StartupOptions::verbose },
	{ "--verbose", &StartupOptions::verbose },
	{ "-q", &StartupOptions::quiet_output },
	{ "--quiet", &StartupOptions::quiet_output },
	{ "--no-header", &StartupOptions::no_header },
	{ "-w", &StartupOptions::start_windowed },
	{ "--windowed", &StartupOptions::start_windowed },
	{ "--gpu-validation", &StartupOptions::gpu_validation },
	{ "--generate-spirv-debug-info", &StartupOptions::generate_spirv_debug_info },
	{ "--single-window", &StartupOptions::single_window },
	{ "-t", &StartupOptions::start_always_on_top },
	{ "--always-on-top", &StartupOptions::start_always_on_top },
	{ "--profiling", &StartupOptions::script_profiling },
	{ "--disable-render-loop", &StartupOptions::disable_render_loop },
	{ "--disable-vsync", &StartupOptions::disable_vsync },
	{ "--print-fps", &StartupOptions::print_fps },
	{ "--gpu-profile", &StartupOptions::profile_gpu },
	{ "--disable-crash-handler", &StartupOptions::disable_crash_handler },
	{ "--skip-breakpoints", &StartupOptions::skip_breakpoints },
	{ "--ignore-error-breaks", &StartupOptions::ignore_error_breaks },
	{ "--benchmark", &StartupOptions::use_benchmark },
};

// An empty list matches nothing, so without registered drivers every driver name is refused.
bool contains_name(const Vector<String> &p_names, const String &p_name) {
	for (const String &name : p_names) {
		if (name == p_name) {
			return true;
		}
	}
	return false;
}

// One option of the walk that is not in the tables; false when p_arg is no such option.
bool walk_special_option(const String &p_arg, ArgumentCursor &r_cursor, const StartupRegistries &p_registries, StartupOptions &r_options) {
	// Returning true means the option was recognized, not that it was accepted: a refusal also
	// returns true and is seen through r_options.error.
	String value;
	if (p_arg == "--audio-driver") {
		if (!r_cursor.take_value(value)) {
			refuse(r_options, "Missing audio driver argument, aborting.\n");
		} else if (!contains_name(p_registries.audio_drivers, value)) {
			// The refusal lists the registered names, so the message follows what this run really
			// has.
			refuse(r_options, vformat("Unknown audio driver '%s', aborting.\nValid options are ", value) + StartupOptions::format_valid_options(p_registries.audio_drivers));
		} else {
			r_options.audio_driver = value;
		}
	} else if (p_arg == "--audio-output-latency") {
		if (!r_cursor.take_value(value)) {
			refuse(r_options, "Missing audio output latency argument, aborting.\n");
		} else {
			r_options.audio_output_latency = int(value.to_int());
		}
	} else if (p_arg == "--display-driver") {
		// Only the names are needed, both for the check and for the list of valid options in the
		// refusal.
		Vector<String> names;
		for (const StartupDisplayBackend &backend : p_registries.display_backends) {
			names.push_back(backend.name);
		}
		if (!r_cursor.take_value(value)) {
			refuse(r_options, "Missing display driver argument, aborting.\n");
		} else if (!contains_name(names, value)) {
			refuse(r_options, vformat("Unknown display driver '%s', aborting.\nValid options are ", value) + StartupOptions::format_valid_options(names));
		} else {
			r_options.display_driver = value;
		}
	} else if (p_arg == "--rendering-driver") {
		if (!r_cursor.take_value(value)) {
			refuse(r_options, "Missing rendering driver argument, aborting.\n");
		} else {
			r_options.rendering_driver = value;
			r_options.rendering_driver_source = 2;
		}
	} else if (p_arg == "-f" || p_arg == "--fullscreen") {
		r_options.start_fullscreen = true;
		// The mode number holds one choice while the flags are separate: "-f -m" sets both flags
		// but leaves window_mode at 2, from the later option.
		r_options.window_mode = 3;
	} else if (p_arg == "-m" || p_arg == "--maximized") {
		r_options.start_maximized = true;
		r_options.window_mode = 2;
	} else if (p_arg == "--gpu-index") {
		if (!r_cursor.take_value(value)) {
			refuse(r_options, "Missing GPU index argument, aborting.\n");
		} else {
			// The flag records that an index was given, so a later reader need not guess it from
			// the number.
			r_options.gpu_index_given = true;
			r_options.gpu_index = int(value.to_int());
		}
	} else if (p_arg == "--delta-smoothing") {
		if (!r_cursor.take_value(value)) {
			refuse(r_options, "Missing delta-smoothing argument, aborting.\n");
		} else if (value == "enable" || value == "disable") {
			r_options.delta_smoothing = value == "enable" ? 1 : 0;
		} else {
			refuse(r_options, "Delta-smoothing argument not recognized, aborting.\n");
		}
	} else if (p_arg == "--accessibility") {
		if (!r_cursor.take_value(value)) {
			refuse(r_options, "Missing accessibility mode argument, aborting.\n");
		} else if (value == "auto" || value == "always" || value == "disabled") {
			// Stored as 0 for auto, 1 for always and 2 for disabled.
			r_options.accessibility_mode = value == "auto" ? 0 : (value == "always" ? 1 : 2);
			r_options.accessibility_mode_given = true;
		} else {
			refuse(r_options, "Accessibility mode argument not recognized, aborting.\n");
		}
	} else if (p_arg == "--resolution") {
		if (!r_cursor.take_value(value)) {
			refuse(r_options, "Missing resolution argument, aborting.\n");
		} else if (value.find_char('x') < 0) {
			refuse(r_options, vformat("Invalid resolution '%s', it should be e.g. '1280x720'.\n", value));
		} else {
			// "1280x720" splits into 1280 and 720. Only the first two parts are read, so
			// "800x600x2" is taken as 800 by 600.
			const int64_t w = value.get_slicec('x', 0).to_int();
			const int64_t h = value.get_slicec('x', 1).to_int();
			// The size and its forced flag are set together and only after both numbers pass:
			// "0x720" is refused and leaves window_size as it was.
			if (w <= 0 || h <= 0) {
				refuse(r_options, vformat("Invalid resolution '%s', width and height must be above 0.\n", value));
			} else {
				r_options.window_size = Vector2i(int(w), int(h));
				r_options.resolution_forced = true;
			}
		}
	} else if (p_arg == "--screen") {
		if (!r_cursor.take_value(value)) {
			refuse(r_options, "Missing screen argument, aborting.\n");
		} else {
			r_options.start_screen = int(value.to_int());
			r_options.screen_given = true;
		}
	} else if (p_arg == "--position") {
		if (!r_cursor.take_value(value)) {
			refuse(r_options, "Missing position argument, aborting.\n");
		} else if (value.find_char(',') < 0) {
			refuse(r_options, vformat("Invalid position '%s', it should be e.g. '80,128'.\n", value));
		} else {
			// Both parts are read as whole numbers, so "80,128" gives (80, 128). There is no lower
			// limit as there is for the resolution: "-20,40" is accepted.
			r_options.start_position = Vector2(float(value.get_slicec(',', 0).to_int()), float(value.get_slicec(',', 1).to_int()));
			r_options.position_given = true;
		}
	} else if (p_arg == "--headless") {
		// Sets both drivers without consulting the registries. The options are applied in order,
		// so a valid --audio-driver after --headless replaces only the audio half.
		r_options.audio_driver = "Dummy";
		r_options.display_driver = "headless";
	} else if (p_arg == "--embedded") {
		refuse(r_options, "--embedded is only supported on macOS, aborting.\n");
	} else if (p_arg == "--remote-fs" || p_arg == "--remote-fs-password" || p_arg == "--remote-debug") {
		// Refused before any value is taken, since the walk ends here anyway. The temporary UTF-8
		// text lives until the call returns, which is long enough because refuse_report formats it
		// at once.
		refuse_report(r_options, ("`" + p_arg + "`").utf8().get_data(), false);
	} else if (p_arg == "--render-thread") {
		if (!r_cursor.take_value(value)) {
			refuse(r_options, "Missing render thread mode argument, aborting.\n");
		} else if (value == "safe" || value == "unsafe") {
			if (value == "unsafe") {
				// A notice and not a refusal: the error stays unset, the walk goes on, and
				// "unsafe" ends with the same choice 0 as "safe".
				r_options.output += "The --render-thread unsafe option is unsupported in Zunar 4 and will be removed.\n";
			}
			r_options.render_thread_choice = 0;
		} else if (value == "separate") {
			r_options.render_thread_choice = 1;
		} else {
			refuse(r_options, "Unknown render thread mode, aborting.\nValid options are 'unsafe', 'safe' and 'separate'.\n");
		}
	} else if (p_arg == "--path" || p_arg == "--main-pack") {
		refuse_report(r_options, ("`" + p_arg + "`").utf8().get_data(), true);
	} else if (p_arg == "--quit") {
		// The same field as --quit-after with a count of 1, so whichever of the two comes last
		// decides.
		r_options.quit_after = 1;
	} else if (p_arg == "--quit-after") {
		if (!r_cursor.take_value(value)) {
			refuse(r_options, "Missing number of iterations, aborting.\n");
		} else {
			r_options.quit_after = value.to_int();
		}
	} else if (p_arg.ends_with("project.zunar")) {
		// Matches by ending, so a full path to the project file is caught as well as the bare
		// name. The report uses a fixed label in place of the path given.
		refuse_report(r_options, "`project.zunar` path", true);
	} else if (p_arg == "-b" || p_arg == "--breakpoints") {
		if (!r_cursor.take_value(value)) {
			refuse(r_options, "Missing list of breakpoints, aborting.\n");
		} else {
			// Splits at commas only, so "a:3,b:7" gives two entries; their inner form is not
			// checked here.
			r_options.breakpoints = value.split(",");
		}
	} else if (p_arg == "--max-fps") {
		if (!r_cursor.take_value(value)) {
			refuse(r_options, "Missing maximum FPS argument, aborting.\n");
		} else {
			r_options.max_fps = int(value.to_int());
		}
	} else if (p_arg == "--frame-delay") {
		if (!r_cursor.take_value(value)) {
			refuse(r_options, "Missing frame delay argument, aborting.\n");
		} else if (value.to_int() < 0) {
			// The delay is added to every frame as an unsigned count: a negative one would stall.
			refuse(r_options, vformat("Invalid frame delay '%s', it must be 0 or above.\n", value));
		} else {
			// The limit is applied in 64 bits before the narrowing, so 3000000000 becomes
			// 2147483647 and does not wrap to a negative delay.
			r_options.frame_delay = int(MIN(value.to_int(), int64_t(INT32_MAX)));
		}
	} else if (p_arg == "--time-scale") {
		if (!r_cursor.take_value(value)) {
			refuse(r_options, "Missing time scale argument, aborting.\n");
		} else {
			r_options.time_scale_given = true;
			r_options.time_scale = value.to_float();
		}
	} else if (p_arg == "-d" || p_arg == "--debug") {
		r_options.debugger_uri = "local://";
		r_options.debug_output = true;
	} else if (p_arg == "--editor-pid") {
		if (!r_cursor.take_value(value)) {
			refuse(r_options, "Missing editor PID argument, aborting.\n");
		} else {
			r_options.editor_process_id = value.to_int();
		}
	} else if (p_arg == "--fixed-fps") {
		if (!r_cursor.take_value(value)) {
			refuse(r_options, "Missing fixed-fps argument, aborting.\n");
		} else {
			// Kept in 64 bits so that the range test sees the whole number: 4294967356 is refused,
			// while narrowing it first would have made it 60.
			const int64_t fps = value.to_int();
			// The process step is one second over this rate: 0 or a negative rate has none.
			if (fps != -1 && (fps <= 0 || fps > INT32_MAX)) {
				refuse(r_options, vformat("Invalid fixed-fps '%s', it must be above 0 (or -1 for none).\n", value));
			} else {
				r_options.fixed_fps = int(fps);
			}
		}
	} else if (p_arg == "--write-movie") {
		if (!r_cursor.take_value(value)) {
			refuse(r_options, "Missing write-movie argument, aborting.\n");
		} else {
			r_options.write_movie_path = value;
			// A value of -1 stands for no fixed rate, and then a movie gets 60. With "--fixed-fps
			// 30" given earlier the 30 is kept, and given later it replaces the 60.
			if (r_options.fixed_fps == -1) {
				r_options.fixed_fps = 60;
			}
		}
	} else if (p_arg == "--xr-mode") {
		if (!r_cursor.take_value(value)) {
			refuse(r_options, "Missing --xr-mode argument, aborting.\n");
		} else {
			// Lowered first, so "ON" is accepted as "on"; the refusal below shows the lowered
			// text.
			const String mode = value.to_lower();
			if (mode == "default" || mode == "off" || mode == "on") {
				r_options.xr_mode = mode == "default" ? 0 : (mode == "off" ? 1 : 2);
			} else {
				refuse(r_options, vformat("Unknown --xr-mode argument \"%s\", aborting.\n", mode));
			}
		}
	} else if (p_arg == "--benchmark-file") {
		if (!r_cursor.take_value(value)) {
			refuse(r_options, "Missing <path> argument for --benchmark-file <path>.\n");
		} else {
			// Naming a file turns benchmarking on by itself, without a separate --benchmark.
			r_options.use_benchmark = true;
			r_options.benchmark_file = value;
		}
	} else if (p_arg == "--wid") {
		if (!r_cursor.take_value(value)) {
			refuse(r_options, "Missing <window_id> argument for --wid <window_id>.\n");
		} else if (value.to_int() == 0) {
			refuse(r_options, "<window_id> argument for --wid <window_id> must be different then 0.\n");
		} else {
			// Zero has been refused above, so a set embedded_in_editor goes with a parent window
			// id that is not 0.
			r_options.embed_parent_window = value.to_int();
			r_options.embedded_in_editor = true;
		}
	} else {
		// No option matched and the cursor has not moved, so parse can keep the argument as it is.
		return false;
	}
	return true;
}

} // namespace

String StartupOptions::prepare_argument(const String &p_arg) {
	// Edges are stripped before "%20" is decoded, so an encoded space at either end survives:
	// "%20a" becomes a space followed by "a". The walk in parse does not call this itself.
	return p_arg.strip_edges().replace("%20", " ");
}

String StartupOptions::format_valid_options(const Vector<String> &p_names) {
	String text;
	for (int i = 0; i < p_names.size(); i++) {
		if (i > 0) {
			// The last name is joined with "and", the others with commas: three names give 'A',
			// 'B' and 'C'. One name has no joiner, and an empty list gives just the full stop and
			// the line break.
			text += i == p_names.size() - 1 ? " and " : ", ";
		}
		text += "'" + p_names[i] + "'";
	}
	return text + ".\n";
}

StartupOptions StartupOptions::parse(const Vector<String> &p_args, const StartupRegistries &p_registries) {
	StartupOptions options;
	ArgumentCursor cursor{ p_args };
	bool user_part = false;
	// The index is advanced both here and by take_value, so a pass may consume one argument or
	// two. A refusal stops the loop before the next argument, and the options set so far are kept.
	for (; cursor.index < p_args.size() && options.error == OK; cursor.index++) {
		const String &arg = p_args[cursor.index];
		// Tested before everything else, so after the separator even "--help" or a second "--" is
		// passed on as user text.
		if (user_part) {
			options.user_args.push_back(arg);
			continue;
		}
		if (arg == "-h" || arg == "--help" || arg == "/?") {
			options.show_help = true;
			// ERR_HELP ends start-up early without a refusal message; show_help and show_version
			// tell the two cases apart.
			options.error = ERR_HELP;
			break;
		}
		if (arg == "--version") {
			options.show_version = true;
			options.error = ERR_HELP;
			break;
		}
		if (arg == "--" || arg == "++") {
			// The separator itself is stored in neither argument list.
			user_part = true;
			continue;
		}
		// The tables are tried first, the flags before the text options, and walk_special_option
		// only when neither matched. Values are consumed along with their option, so in
		// "--log-file --help" the second word becomes the path and shows no help.
		bool matched = false;
		for (const FlagOption &option : flag_options) {
			if (arg == option.name) {
				options.*option.field = true;
				matched = true;
				break;
			}
		}
		for (const TextOption &option : text_options) {
			// Once something has matched, the remaining rows are skipped, so a value just taken
			// cannot trigger a second row.
			if (matched || arg != option.name) {
				continue;
			}
			matched = true;
			String value;
			if (cursor.take_value(value)) {
				options.*option.field = value;
			} else {
				refuse(options, option.missing);
			}
		}
		// An unknown argument is not an error: it is kept in order in main_args for whoever reads
		// the result.
		if (!matched && !walk_special_option(arg, cursor, p_registries, options)) {
			options.main_args.push_back(arg);
		}
	}
	// Returned in every case, also after a refusal, so the caller has to look at error before
	// using the fields.
	return options;
}
