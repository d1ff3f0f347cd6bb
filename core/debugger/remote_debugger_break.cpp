// RemoteDebugger's break loop: holds the thread that broke while the client inspects its stack,
// variables and expressions, changes breakpoints and options, and finally resumes it. Each
// thread in a break receives only the messages addressed to its own id.

#include "core/debugger/remote_debugger.h"

#include "core/config/engine.h"
#include "core/debugger/script_debugger.h"
#include "core/input/input.h"
#include "core/io/resource_loader.h"
#include "core/math/expression.h"
#include "core/object/class_db.h"
#include "core/os/os.h"
#include "servers/display/display_server.h"

namespace {

// The largest encoded value a "stack_frame_var" or "evaluation_return" carries.
constexpr int BREAK_MAX_VARIABLE_SIZE = 1 << 20;

// Without an OS singleton this returns at once, so the break loop then polls with no pause between
// rounds.
void break_sleep_usec(uint32_t p_usec) {
	if (OS::get_singleton()) {
		OS::get_singleton()->delay_usec(p_usec);
	}
}

} // namespace

// Walks both lists in step and sends one message per pair, stopping at the shorter list. debug()
// checks that the sizes match before it calls this, so the number of messages agrees with the
// count it has already announced. p_type goes out as the scope: 0 for locals, 1 for members, 2 for
// globals.
void RemoteDebugger::_send_stack_vars(List<String> &p_names, List<Variant> &p_vals, int p_type) {
	DebuggerMarshalls::ScriptStackVariable stvar;
	List<String>::Element *E = p_names.front();
	List<Variant>::Element *F = p_vals.front();
	while (E && F) {
		stvar.name = E->get();
		stvar.value = F->get();
		stvar.scope = p_type;
		stvar.type_name = DebuggerMarshalls::stack_variable_type_name(stvar.value);
		send_message("stack_frame_var", stvar.serialize(BREAK_MAX_VARIABLE_SIZE));
		E = E->next();
		F = F->next();
	}
}

// Collects names and values in two parallel lists, parses the expression against the names and
// executes it with the values. The two are matched by position, so whatever is pushed to one list
// must be pushed to the other. When r_end comes back true no reply was sent, and debug() leaves
// its loop.
void RemoteDebugger::_send_evaluation(ScriptLanguage *p_lang, const String &p_expression, int p_level, bool &r_end) {
	r_end = false;
	ScriptInstance *instance = p_lang ? p_lang->debug_get_stack_level_instance(p_level) : nullptr;
	Object *base = instance ? instance->get_owner() : nullptr;
	if (p_lang && !instance) {
		r_end = true; // nothing to evaluate in: the break ends
		return;
	}

	Vector<String> input_names;
	Array input_vals;
	if (p_lang) {
		List<String> locals;
		List<Variant> local_vals;
		p_lang->debug_get_stack_level_locals(p_level, &locals, &local_vals);
		// A size mismatch would pair every later name with the wrong value, so nothing is
		// evaluated.
		if (locals.size() != local_vals.size()) {
			ERROR_MSG("Condition \"locals.size() != local_vals.size()\" is true.");
			r_end = true;
			return;
		}
		List<String> globals;
		List<Variant> globals_vals;
		p_lang->debug_get_globals(&globals, &globals_vals);
		if (globals.size() != globals_vals.size()) {
			ERROR_MSG("Condition \"globals.size() != globals_vals.size()\" is true.");
			r_end = true;
			return;
		}
		for (const String &name : locals) {
			input_names.push_back(name);
		}
		for (const Variant &value : local_vals) {
			input_vals.push_back(value);
		}
		for (const String &name : globals) {
			input_names.push_back(name);
		}
		for (const Variant &value : globals_vals) {
			input_vals.push_back(value);
		}
	}
	// Without a language (a break the client asked for outside any script) the expression still
	// sees the engine singletons and the global classes, with no base object.
	if (Engine::get_singleton()) {
		LocalVector<StringName> classes;
		ClassDB::get_class_list(classes);
		for (const StringName &class_name : classes) {
			// has_singleton() is asked before the two calls that look the singleton up by name, so
			// those run just for registered names.
			if (ClassDB::is_class_exposed(class_name) && Engine::get_singleton()->has_singleton(class_name) && !Engine::get_singleton()->is_singleton_editor_only(class_name)) {
				input_names.push_back(class_name);
				input_vals.push_back(Engine::get_singleton()->get_singleton_object(class_name));
			}
		}
	}
	LocalVector<StringName> global_classes;
	ScriptServer::get_global_class_list(global_classes);
	for (const StringName &class_name : global_classes) {
		const String path = ScriptServer::get_global_class_path(class_name);
		Ref<Script> scr = ResourceLoader::load(path, "Script", ResourceLoader::CACHE_MODE_REUSE);
		// A class that fails to load is skipped before either push, which keeps names and values
		// aligned.
		CHECK_CONTINUE_MSG(scr.is_null(), vformat("Could not load the global class %s from resource path: \"%s\".", String(class_name), path));
		input_names.push_back(class_name);
		input_vals.push_back(scr);
	}

	Ref<Expression> expression;
	expression.instantiate();
	Variant result;
	// A failed parse or a failed execution leaves the result null, and the reply below still goes
	// out, so the client isn't left waiting for an answer.
	if (expression->parse(p_expression, input_names) == OK) {
		result = expression->execute(input_vals, base, true, false);
		if (expression->has_execute_failed()) {
			result = Variant();
		}
	}
	DebuggerMarshalls::ScriptStackVariable stvar;
	stvar.name = p_expression;
	stvar.value = result;
	// Scope 3 sets an evaluation apart from the scopes 0 to 2 that debug() passes for stack
	// variables.
	stvar.scope = 3;
	send_message("evaluation_return", stvar.serialize(BREAK_MAX_VARIABLE_SIZE));
}

// Runs on the thread that broke and returns when that thread may resume. The early returns come
// before the depth is counted and before "debug_enter" is sent, so they need no cleanup. Past that
// point, leave the loop with break rather than return: the code after it sends "debug_exit",
// restores the mouse mode and undoes the depth count.
void RemoteDebugger::debug(bool p_can_continue, bool p_is_error_breakpoint) {
	ScriptDebugger *script_debugger = get_script_debugger();
	CHECK_NULL(script_debugger);
	const Thread::ID thread_id = Thread::get_caller_id();
	const bool is_main_thread = Thread::is_main_thread();
	bool nested = false;
	{
		MutexLock lock(mutex);
		// The two options are independent: skipping breakpoints does not suppress an error break,
		// and ignoring error breaks does not suppress an ordinary one.
		if (script_debugger->is_skipping_breakpoints() && !p_is_error_breakpoint) {
			return;
		}
		if (script_debugger->is_ignoring_error_breaks() && p_is_error_breakpoint) {
			return;
		}
	}
	if (!peer->is_peer_connected()) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"!is_peer_connected()\" is true.", "Script Debugger failed to connect, but being used anyway.");
		return;
	}
	if (!peer->can_block()) {
		return;
	}
	{
		MutexLock lock(mutex);
		// Depth counts the breaks open on this thread. A first break stores 1 and a nested one
		// raises it to 2; on the way out 2 drops to 1 and keeps the entry, then 1 drops to 0 and
		// the entry is erased.
		int *depth = debugging_threads.getptr(thread_id);
		nested = depth != nullptr;
		if (depth) {
			(*depth)++;
		} else {
			debugging_threads.insert(thread_id, 1);
		}
	}

	// May be null when the break did not come from a script. The error text is then empty, the
	// stack flag false, and the commands below answer with empty results.
	ScriptLanguage *script_lang = script_debugger->get_break_language();
	Array msg;
	msg.push_back(p_can_continue);
	msg.push_back(script_lang ? script_lang->debug_get_error() : String());
	msg.push_back(script_lang && script_lang->debug_get_stack_level_count() > 0);
	msg.push_back(int64_t(thread_id));
	if (focus_handover_fn) {
		focus_handover_fn();
	}
	send_message("debug_enter", msg);

	Input *input = Input::get_singleton();
	// Starting from visible means the restore at the end does nothing if there is no Input or the
	// mouse was already visible.
	Input::MouseMode mouse_mode = Input::MOUSE_MODE_VISIBLE;
	if (is_main_thread) {
		if (input) {
			mouse_mode = input->get_mouse_mode();
			if (mouse_mode != Input::MOUSE_MODE_VISIBLE) {
				input->set_mouse_mode(Input::MOUSE_MODE_VISIBLE);
			}
		}
	} else if (!nested) {
		// From now on messages for this thread are queued for it.
		MutexLock lock(mutex);
		// Done for the outermost break only: assigning a new list in a nested one would discard
		// messages still queued for the outer break.
		messages[thread_id] = List<Message>();
	}

	// A lost connection also ends the loop, so the thread is not held with nobody to resume it.
	// Output is flushed before each poll, so text queued during a break still reaches the client.
	while (peer->is_peer_connected()) {
		_flush_output();
		_poll_messages();
		if (!_has_messages()) {
			break_sleep_usec(10000);
			// On the main thread the window's events are processed and dropped, so the window
			// stays responsive while the game is held.
			if (is_main_thread) {
				if (DisplayServer *ds = DisplayServer::get_singleton()) {
					ds->force_process_and_drop_events();
				}
			}
			continue;
		}
		Array cmd = _get_message();
		// A message must be a String and an Array. Anything else is skipped without ending the
		// break, and the conversions below rely on these checks.
		CHECK_CONTINUE(cmd.size() != 2);
		CHECK_CONTINUE(cmd[0].get_type() != Variant::STRING);
		CHECK_CONTINUE(cmd[1].get_type() != Variant::ARRAY);
		const String command = cmd[0];
		const Array data = cmd[1];

		// The resuming commands differ only in the depth and line count they leave in the script
		// debugger: "step" sets -1 and 1, "next" 0 and 1, "out" 1 and 1, "continue" -1 and -1.
		if (command == "step") {
			script_debugger->set_depth(-1);
			script_debugger->set_lines_left(1);
			break;
		} else if (command == "next") {
			script_debugger->set_depth(0);
			script_debugger->set_lines_left(1);
			break;
		} else if (command == "out") {
			script_debugger->set_depth(1);
			script_debugger->set_lines_left(1);
			break;
		} else if (command == "continue") {
			script_debugger->set_depth(-1);
			script_debugger->set_lines_left(-1);
			break;
		} else if (command == "break") {
			ERROR_MSG("Got break when already broke!");
			break;
		} else if (command == "get_stack_dump") {
			DebuggerMarshalls::ScriptStackDump dump;
			// With no language the count is 0, and an empty dump is still sent as the answer.
			const int slc = script_lang ? script_lang->debug_get_stack_level_count() : 0;
			for (int i = 0; i < slc; i++) {
				ScriptLanguage::StackInfo frame;
				frame.file = script_lang->debug_get_stack_level_source(i);
				frame.func = script_lang->debug_get_stack_level_function(i);
				frame.line = script_lang->debug_get_stack_level_line(i);
				dump.frames.push_back(frame);
			}
			send_message("stack_dump", dump.serialize());
		} else if (command == "get_stack_frame_vars") {
			// This break leaves the while loop, not just the branch, so a wrong argument count
			// ends the whole break through the normal exit path. The other argument checks below
			// work the same way.
			if (data.size() != 1) {
				ERROR_MSG("Condition \"data.size() != 1\" is true.");
				break;
			}
			if (!script_lang) {
				Array count;
				count.push_back(0);
				send_message("stack_frame_vars", count);
				continue;
			}
			const int lv = int(int64_t(data[0]));
			List<String> members;
			List<Variant> member_vals;
			// "self" is added to both lists, so the size check below still holds and it counts as
			// a member.
			if (ScriptInstance *inst = script_lang->debug_get_stack_level_instance(lv)) {
				members.push_back("self");
				member_vals.push_back(inst->get_owner());
			}
			script_lang->debug_get_stack_level_members(lv, &members, &member_vals);
			if (members.size() != member_vals.size()) {
				ERROR_MSG("Condition \"members.size() != member_vals.size()\" is true.");
				break;
			}
			List<String> locals;
			List<Variant> local_vals;
			script_lang->debug_get_stack_level_locals(lv, &locals, &local_vals);
			if (locals.size() != local_vals.size()) {
				ERROR_MSG("Condition \"locals.size() != local_vals.size()\" is true.");
				break;
			}
			List<String> globals;
			List<Variant> globals_vals;
			script_lang->debug_get_globals(&globals, &globals_vals);
			if (globals.size() != globals_vals.size()) {
				ERROR_MSG("Condition \"globals.size() != globals_vals.size()\" is true.");
				break;
			}
			Array var_size;
			// The total goes first so the client knows how many variables follow. With 2 locals, 3
			// members including "self" and 1 global it is 6, followed by six "stack_frame_var"
			// messages.
			var_size.push_back(int64_t(local_vals.size() + member_vals.size() + globals_vals.size()));
			send_message("stack_frame_vars", var_size);
			_send_stack_vars(locals, local_vals, 0);
			_send_stack_vars(members, member_vals, 1);
			_send_stack_vars(globals, globals_vals, 2);
		} else if (command == "reload_scripts") {
			MutexLock lock(mutex);
			// The request is only recorded here, and a later one replaces the list instead of
			// adding to it.
			script_paths_to_reload = data;
		} else if (command == "reload_all_scripts") {
			MutexLock lock(mutex);
			reload_all_scripts = true;
		} else if (command == "breakpoint") {
			if (data.size() < 3) {
				ERROR_MSG("Condition \"data.size() < 3\" is true.");
				break;
			}
			const bool set = data[2];
			if (set) {
				script_debugger->insert_breakpoint(int(int64_t(data[1])), StringName(String(data[0])));
			} else {
				script_debugger->remove_breakpoint(int(int64_t(data[1])), StringName(String(data[0])));
			}
		} else if (command == "set_skip_breakpoints") {
			if (data.is_empty()) {
				ERROR_MSG("Condition \"data.is_empty()\" is true.");
				break;
			}
			// debug() tests this option on entry, so it affects later breaks and not the one in
			// progress.
			script_debugger->set_skip_breakpoints(data[0]);
		} else if (command == "set_ignore_error_breaks") {
			if (data.is_empty()) {
				ERROR_MSG("Condition \"data.is_empty()\" is true.");
				break;
			}
			script_debugger->set_ignore_error_breaks(data[0]);
		} else if (command == "evaluate") {
			bool end = false;
			const String expression_text = data.size() > 0 ? String(data[0]) : String();
			const int level = data.size() > 1 ? int(int64_t(data[1])) : 0;
			_send_evaluation(script_lang, expression_text, level, end);
			if (end) {
				break;
			}
		} else {
			// Other commands are split at the first colon: "a:b:c" gives the prefix "a" and the
			// message "b:c". A missing or failing capture is reported as an error. A command
			// without a colon, or one its capture leaves unclaimed, gets the warning below.
			const int colon = command.find(":");
			bool captured = false;
			if (colon >= 0) {
				const String prefix = command.substr(0, colon);
				if (!has_capture(prefix) || capture_parse(prefix, command.substr(colon + 1), data, captured) != OK) {
					ERROR_MSG("Condition \"_try_capture(command, data, captured) != OK\" is true. Continuing.");
					continue;
				}
			}
			if (!captured) {
				WARN_MSG(vformat("Unknown message received from debugger: %s.", command));
			}
		}
	}

	send_message("debug_exit", Array());
	if (is_main_thread) {
		if (input && mouse_mode != Input::MOUSE_MODE_VISIBLE) {
			input->set_mouse_mode(mouse_mode);
		}
	}
	MutexLock lock(mutex);
	// Looked up again instead of kept from entry, because other threads may have changed the map
	// while the mutex was free.
	int *depth = debugging_threads.getptr(thread_id);
	if (depth && --(*depth) > 0) {
		return; // an inner break ended: the outer one keeps its queue and its entry
	}
	if (!is_main_thread) {
		messages.erase(thread_id);
	}
	debugging_threads.erase(thread_id);
}
