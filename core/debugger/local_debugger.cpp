// LocalDebugger: the terminal break loop (its command table, variable printing, breakpoints and
// the "finish" step) and the "scripts" profiler's printout.

#include "core/debugger/local_debugger.h"

#include "core/debugger/script_debugger.h"
#include "core/os/main_loop.h"
#include "core/os/os.h"
#include "core/string/print_string.h"
#include "core/templates/sort_array.h"

namespace {

// Capacity of the info buffer, shared by all languages, so together they can report at most this
// many records in one printout.
constexpr int SCRIPTS_PROFILER_RECORDS = 32768;

struct ScriptsProfileSort {
	// The comparison is strict, so two equal totals compare false both ways, as a sort predicate
	// must.
	bool operator()(const ScriptLanguage::ProfilingInfo &p_a, const ScriptLanguage::ProfilingInfo &p_b) const {
		return p_a.total_time > p_b.total_time; // largest total first
	}
};

uint64_t profiler_ticks_usec() {
	return OS::get_singleton() ? OS::get_singleton()->get_ticks_usec() : 0;
}

// A share in percent, truncated toward zero; 0 when there is nothing to share (a zero base).
int64_t profiler_percent(double p_part, double p_base) {
	// The negated test also catches a NaN base, which would make the cast below undefined. A part
	// of 0.002 s in a base of 0.016 s is 12.5 percent and comes back as 12.
	if (!(p_base > 0.0)) {
		return 0;
	}
	return int64_t(p_part * 100.0 / p_base);
}

} // namespace

// Collects time records from the script languages and prints them. Enabling starts the languages'
// own profiling, each tick offers a printout that passes about once a second, and disabling prints
// the accumulated figures.
class LocalDebugger::ScriptsProfiler {
public:
	double frame_time = 0.0;
	uint64_t last_flush = 0;
	// Scratch space reused by each printout: only the entries filled in the current pass count,
	// and those after them may be left over from an earlier one. Empty until the first enable.
	Vector<ScriptLanguage::ProfilingInfo> info;

	void toggle(bool p_enable, const Array &) {
		if (p_enable) {
			for (int i = 0; i < ScriptServer::get_language_count(); i++) {
				ScriptServer::get_language(i)->profiling_start();
			}
			print_line("BEGIN PROFILING");
			// Needed before the first printout, because _print_frame_data offers the languages
			// only info.size() entries and asks none of them when that is zero.
			info.resize(SCRIPTS_PROFILER_RECORDS);
		} else {
			// The summary is read before the languages are told to stop, while their profiling is
			// still running.
			_print_frame_data(true);
			for (int i = 0; i < ScriptServer::get_language_count(); i++) {
				ScriptServer::get_language(i)->profiling_stop();
			}
		}
	}

	void tick(double p_frame_time, double, double, double) {
		frame_time = p_frame_time;
		_print_frame_data(false);
	}

	void _print_frame_data(bool p_accumulated) {
		// Microseconds since the last printout. A tick at 999999 still prints nothing and one at
		// 1000000 does; an accumulated request skips the wait.
		const uint64_t diff = profiler_ticks_usec() - last_flush;
		if (!p_accumulated && diff < 1000000) {
			return;
		}
		last_flush = profiler_ticks_usec();

		// Languages are only given room that exists: once the buffer is full the rest is skipped.
		int ofs = 0;
		// ofs is both the number of records so far and the next free index, so the languages'
		// records lie back to back. If the first language fills 200 entries, the second writes
		// from index 200 and has room for 32568.
		for (int i = 0; i < ScriptServer::get_language_count() && ofs < info.size(); i++) {
			ScriptLanguage *lang = ScriptServer::get_language(i);
			const int room = info.size() - ofs;
			int got = p_accumulated ? lang->profiling_get_accumulated_data(info.ptrw() + ofs, room) : lang->profiling_get_frame_data(info.ptrw() + ofs, room);
			got = CLAMP(got, 0, room); // a language claiming more than it was given is not believed
			ofs += got;
		}

		// Sorting stops at ofs; taking in the whole buffer would mix old records into this
		// printout.
		if (ofs > 0) {
			SortArray<ScriptLanguage::ProfilingInfo, ScriptsProfileSort> sorter;
			sorter.sort(info.ptrw(), ofs);
		}

		double script_time = 0.0;
		for (int i = 0; i < ofs; i++) {
			// Self times are added instead of totals, since a total that covers nested calls would
			// count the same time again in each caller. The sum is in microseconds and becomes
			// seconds after the loop, to match frame_time.
			script_time += double(info[i].self_time);
		}
		script_time /= 1000000.0;

		double total_time;
		if (p_accumulated) {
			// Shares in the accumulated printout are relative to the summed script time, those in
			// the frame printout to the latest frame. In a frame of 0.016 s, a function with a
			// total of 5000 microseconds shows 0.005 and 31 %.
			total_time = script_time;
			print_line("ACCUMULATED: total: " + rtos(script_time));
		} else {
			total_time = frame_time;
			print_line("FRAME: total: " + rtos(frame_time) + " script: " + rtos(script_time) + "/" + itos(profiler_percent(script_time, frame_time)) + " %");
		}

		for (int i = 0; i < ofs; i++) {
			print_line(itos(i) + ":" + String(info[i].signature));
			const double tt = double(info[i].total_time) / 1000000.0;
			const double st = double(info[i].self_time) / 1000000.0;
			print_line("\ttotal: " + rtos(tt) + "/" + itos(profiler_percent(tt, total_time)) + " % \tself: " + rtos(st) + "/" + itos(profiler_percent(st, total_time)) + " % tcalls: " + itos(int64_t(info[i].call_count)));
		}
	}

	ScriptsProfiler() {
		// The one-second wait starts at construction and toggle does not restart it, so the first
		// tick after a later enable may print at once.
		last_flush = profiler_ticks_usec();
	}
};

namespace {

// p_user is the data pointer of the "scripts" record. The cast is valid only for a
// ScriptsProfiler, so neither forwarder may be registered with other data.
void scripts_toggle(void *p_user, bool p_enable, const Array &p_opts) {
	static_cast<LocalDebugger::ScriptsProfiler *>(p_user)->toggle(p_enable, p_opts);
}

void scripts_tick(void *p_user, double p_frame_time, double p_process_time, double p_physics_time, double p_physics_frame_time) {
	static_cast<LocalDebugger::ScriptsProfiler *>(p_user)->tick(p_frame_time, p_process_time, p_physics_time, p_physics_frame_time);
}

} // namespace

void LocalDebugger::print_frame(ScriptLanguage *p_lang, int p_level, bool p_backtrace_mark, bool p_selected) {
	const String rest = "Frame " + itos(p_level) + " - " + p_lang->debug_get_stack_level_source(p_level) + ":" + itos(p_lang->debug_get_stack_level_line(p_level)) + " in function '" + p_lang->debug_get_stack_level_function(p_level) + "'";
	if (p_backtrace_mark) {
		print_line(String(p_selected ? "*" : " ") + rest);
	} else {
		print_line("*" + rest);
	}
}

void LocalDebugger::print_break_info(ScriptLanguage *p_lang, int p_level) {
	print_line("\nDebugger Break, Reason: '" + p_lang->debug_get_error() + "'");
	print_frame(p_lang, p_level, false, true);
	print_line("Enter \"help\" for assistance.");
}

void LocalDebugger::print_variables(const List<String> &p_names, const List<Variant> &p_values, const String &p_variable_prefix) {
	// The two lists may differ in length: they are walked together up to the shorter one.
	const List<String>::Element *E = p_names.front();
	const List<Variant>::Element *V = p_values.front();
	while (E && V) {
		const String value = V->get().operator String();
		if (p_variable_prefix.is_empty()) {
			print_line(E->get() + ": " + value);
		} else {
			print_line(E->get() + ":");
			// Each line of a value gets the prefix: with a tab as prefix, a two-line value of x
			// prints "x:" and then two indented lines.
			const Vector<String> lines = value.split("\n");
			for (const String &line : lines) {
				print_line(p_variable_prefix + line);
			}
		}
		E = E->next();
		V = V->next();
	}
}

Pair<String, int> LocalDebugger::to_breakpoint(const String &p_line) {
	const String breakpoint = p_line.get_slicec(' ', 1);
	const int sep = breakpoint.rfind(":");
	if (sep == -1) {
		print_line("Error: Invalid breakpoint format. Expected [source:line]");
		return Pair<String, int>("", -1);
	}
	return Pair<String, int>(breakpoint.substr(0, sep).strip_edges(), int(breakpoint.substr(sep + 1).strip_edges().to_int()));
}

// Holds the thread that broke at the prompt until a command ends the loop; how far the scripts
// then run is left in the script debugger's depth and lines left. Returns at once for an error
// break while those are ignored, or when the script debugger, the break language or the OS is
// missing.
void LocalDebugger::debug(bool, bool p_is_error_breakpoint) {
	ScriptDebugger *script_debugger = get_script_debugger();
	CHECK_NULL(script_debugger);
	if (script_debugger->is_ignoring_error_breaks() && p_is_error_breakpoint) {
		return;
	}
	ScriptLanguage *script_lang = script_debugger->get_break_language();
	CHECK_NULL(script_lang);
	OS *os = OS::get_singleton();
	CHECK_NULL(os);

	if (!target_function.is_empty()) {
		if (script_lang->debug_get_stack_level_function(0) != target_function) {
			// Stepping on silently until the break lands in the function "finish" aimed at.
			script_debugger->set_depth(0);
			script_debugger->set_lines_left(1);
			return;
		}
		// The wanted function is reached, so the target is dropped before the prompt opens; if
		// kept, it would silence later breaks in other functions.
		target_function = "";
	}

	print_break_info(script_lang, 0);
	int current_frame = 0;
	// Read once, as the stack stands still while its thread waits at the prompt.
	const int total_frames = script_lang->debug_get_stack_level_count();

	while (true) {
		os->print("debug> ");
		const String line = os->get_stdin_string(1024).strip_edges();
		// Looked up again for each command, so a changed prefix applies from the next one.
		const String variable_prefix = options["variable_prefix"];

		// An empty line at the end of input must fall through to the quit branch: no more input
		// can come, and this branch would reprint the break forever.
		if (line.is_empty() && !os->is_stdin_at_end()) {
			print_break_info(script_lang, current_frame);
			continue;
		}
		if (line == "c" || line == "continue") {
			break;
		} else if (line == "bt" || line == "breakpoint") {
			for (int i = 0; i < total_frames; i++) {
				print_frame(script_lang, i, true, i == current_frame);
			}
		} else if (line.begins_with("fr")) {
			const Vector<String> fields = line.split(" ");
			if (fields.size() == 1) {
				print_frame(script_lang, current_frame, false, true);
			} else {
				const int frame = int(fields[1].to_int());
				// The number is checked before current_frame changes, because the variable and
				// expression commands pass current_frame straight to the language. With three
				// frames, 0 to 2 are accepted.
				if (frame < 0 || frame >= total_frames) {
					print_line("Error: Invalid frame.");
				} else {
					current_frame = frame;
					print_frame(script_lang, current_frame, false, true);
				}
			}
		} else if (line.begins_with("set")) {
			const Vector<String> fields = line.split(" ");
			if (fields.size() == 1) {
				for (const KeyValue<String, String> &E : options) {
					print_line("\t" + E.key + "=" + E.value);
				}
			} else {
				const String key_value = fields[1];
				// The first "=" ends the key, so the value may contain further ones.
				const int value_pos = key_value.find("=");
				if (value_pos < 0) {
					print_line("Error: Invalid set format. Use: set key=value");
				} else {
					const String key = key_value.substr(0, value_pos);
					// Only options seeded by the constructor can be set; a mistyped key is
					// reported instead of being added.
					if (!options.has(key)) {
						print_line("Error: Unknown option " + key);
					} else {
						// Allow explicit tab character
						options[key] = key_value.substr(value_pos + 1).replace("\\t", "\t");
					}
				}
			}
		} else if (line == "lv" || line == "locals") {
			List<String> locals;
			List<Variant> values;
			script_lang->debug_get_stack_level_locals(current_frame, &locals, &values);
			print_variables(locals, values, variable_prefix);
		} else if (line == "gv" || line == "globals") {
			List<String> globals;
			List<Variant> values;
			script_lang->debug_get_globals(&globals, &values);
			print_variables(globals, values, variable_prefix);
		} else if (line == "mv" || line == "members") {
			List<String> members;
			List<Variant> values;
			script_lang->debug_get_stack_level_members(current_frame, &members, &values);
			print_variables(members, values, variable_prefix);
		} else if (line.begins_with("p")) {
			// Everything after the first space is the expression, inner spaces included: "p a + b"
			// evaluates "a + b" in the selected frame.
			const int space = line.find(" ");
			if (space < 0) {
				print_line("Usage: print <expression>");
			} else {
				print_line(script_lang->debug_parse_stack_level_expression(current_frame, line.substr(space + 1)));
			}
		} else if (line == "s" || line == "step") {
			// Step, next and out each ask for a stop after one line and differ only in the depth:
			// -1, 0 and 1. They leave the loop because the script has to run for the step to
			// happen.
			script_debugger->set_depth(-1);
			script_debugger->set_lines_left(1);
			break;
		} else if (line == "n" || line == "next") {
			script_debugger->set_depth(0);
			script_debugger->set_lines_left(1);
			break;
		} else if (line == "o" || line == "out") {
			script_debugger->set_depth(1);
			script_debugger->set_lines_left(1);
			break;
		} else if (line == "fin" || line == "finish") {
			// Searches outward from the innermost frame, whichever frame is selected, for the
			// first function with another name. Recursion is thus passed as a whole: with the
			// frames walk, walk, main the target is main.
			const String current_function = script_lang->debug_get_stack_level_function(0);
			bool found = false;
			for (int i = 0; i < total_frames; i++) {
				target_function = script_lang->debug_get_stack_level_function(i);
				if (target_function != current_function) {
					found = true;
					break;
				}
			}
			if (found) {
				script_debugger->set_depth(0);
				script_debugger->set_lines_left(1);
				break;
			}
			print_line("Error: Reached last frame.");
			// The failed search leaves the last name it tried in target_function; emptying it
			// keeps the next break from being taken for an unfinished "finish".
			target_function = "";
		} else if (line.begins_with("br")) {
			if (line.get_slice_count(" ") <= 1) {
				const HashMap<int, HashSet<StringName>> &breakpoints = script_debugger->get_breakpoints();
				if (breakpoints.size() == 0) {
					print_line("No Breakpoints.");
					continue;
				}
				print_line("Breakpoint(s): " + itos(breakpoints.size()));
				for (const KeyValue<int, HashSet<StringName>> &E : breakpoints) {
					print_line("\t" + String(*E.value.begin()) + ":" + itos(E.key));
				}
			} else {
				const Pair<String, int> breakpoint = to_breakpoint(line);
				const String source = breakpoint.first;
				const int linenr = breakpoint.second;
				// to_breakpoint has already reported the bad format, so the prompt just returns.
				if (source.is_empty()) {
					continue;
				}
				script_debugger->insert_breakpoint(linenr, source);
				print_line("Added breakpoint at " + source + ":" + itos(linenr));
			}
		} else if (line == "q" || line == "quit" || (line.is_empty() && os->is_stdin_at_end())) {
			// Do not stop again on quit
			script_debugger->clear_breakpoints();
			script_debugger->set_depth(-1);
			script_debugger->set_lines_left(-1);
			MainLoop *main_loop = os->get_main_loop();
			// Only a main loop of this type is asked to quit; with another one, or none, the
			// scripts simply run on.
			if (main_loop && main_loop->get_type_name() == StringName("SceneTree")) {
				Callable::CallError ce;
				main_loop->callp("quit", nullptr, 0, ce);
			}
			break;
		} else if (line.begins_with("delete")) {
			if (line.get_slice_count(" ") <= 1) {
				script_debugger->clear_breakpoints();
			} else {
				const Pair<String, int> breakpoint = to_breakpoint(line);
				const String source = breakpoint.first;
				const int linenr = breakpoint.second;
				if (source.is_empty()) {
					continue;
				}
				script_debugger->remove_breakpoint(linenr, source);
				print_line("Removed breakpoint at " + source + ":" + itos(linenr));
			}
		} else if (line == "h" || line == "help") {
			print_line("Built-In Debugger command list:\n");
			print_line("\tc,continue\t\t Continue execution.");
			print_line("\tbt,backtrace\t\t Show stack trace (frames).");
			print_line("\tfr,frame <frame>:\t Change current frame.");
			print_line("\tlv,locals\t\t Show local variables for current frame.");
			print_line("\tmv,members\t\t Show member variables for \"this\" in frame.");
			print_line("\tgv,globals\t\t Show global variables.");
			print_line("\tp,print <expr>\t\t Execute and print variable in expression.");
			print_line("\ts,step\t\t\t Step to next line.");
			print_line("\tn,next\t\t\t Next line.");
			print_line("\tfin,finish\t\t Step out of current frame.");
			print_line("\tbr,break [source:line]\t List all breakpoints or place a breakpoint.");
			print_line("\tdelete [source:line]:\t Delete one/all breakpoints.");
			print_line("\tset [key=value]:\t List all options, or set one.");
			print_line("\tq,quit\t\t\t Quit application.");
		} else {
			print_line("Error: Invalid command, enter \"help\" for assistance.");
		}
	}
}

void LocalDebugger::send_error(const String &p_func, const String &p_file, int p_line, const String &p_err, const String &p_descr, bool p_editor_notify, ErrorType p_type) {
	// The utf8() temporaries live until the end of this statement, so the raw pointers are valid
	// during the call and no longer.
	err_print_error(p_func.utf8().get_data(), p_file.utf8().get_data(), p_line, p_err, p_descr, p_editor_notify, p_type);
}

LocalDebugger::LocalDebugger() {
	// The key has to exist from the start, since "set" refuses unknown ones. The empty value
	// selects the one-line "name: value" form.
	options["variable_prefix"] = "";

	scripts_profiler = memnew(ScriptsProfiler);
	Profiler scr_prof;
	scr_prof.toggle = scripts_toggle;
	scr_prof.tick = scripts_tick;
	scr_prof.data = scripts_profiler;
	// The record starts inactive, so nothing is printed until the profiler is enabled. Its add
	// callback stays null, as the data is fetched from the languages during the printout.
	register_profiler("scripts", scr_prof);
}

LocalDebugger::~LocalDebugger() {
	// The record holds a raw pointer to the profiler, so it has to go before the object is
	// deleted.
	unregister_profiler("scripts");
	if (scripts_profiler) {
		memdelete(scripts_profiler);
	}
}
