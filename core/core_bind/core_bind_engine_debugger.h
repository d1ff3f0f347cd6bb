// CoreBind::EngineDebugger: the engine debugger as scripts see it. Scripts register their own
// profilers (EngineProfiler objects) and message captures (callables), send messages, break, and
// read and change the script debugger's breakpoints and stepping counters.
#pragma once

#include "core/debugger/engine_profiler.h"
#include "core/object/object.h"
#include "core/templates/hash_map.h"
#include "core/variant/callable.h"

class ScriptLanguage;

namespace CoreBind {

class EngineDebugger : public Object {
	ZCLASS(EngineDebugger, Object);

	// What this object registered: only these can be undone through it. A capture's core record
	// points at the Callable stored here, which stays in place until it is erased.
	HashMap<StringName, Callable> captures;
	HashMap<StringName, Ref<EngineProfiler>> profilers;

	static EngineDebugger *singleton;

protected:
	static void _bind_methods();

public:
	static EngineDebugger *get_singleton() { return singleton; }

	bool is_active();

	void register_profiler(const StringName &p_name, Ref<EngineProfiler> p_profiler);
	void unregister_profiler(const StringName &p_name);
	bool is_profiling(const StringName &p_name);
	bool has_profiler(const StringName &p_name);
	void profiler_add_frame_data(const StringName &p_name, const Array &p_data);
	void profiler_enable(const StringName &p_name, bool p_enabled, const Array &p_opts);

	void register_message_capture(const StringName &p_name, const Callable &p_callable);
	void unregister_message_capture(const StringName &p_name);
	bool has_capture(const StringName &p_name);

	void line_poll();
	void send_message(const String &p_msg, const Array &p_data);
	void debug(bool p_can_continue = true, bool p_is_error_breakpoint = false);
	void script_debug(ScriptLanguage *p_lang, bool p_can_continue = true, bool p_is_error_breakpoint = false);

	// The core capture of every callable registered here.
	static Error call_capture(void *p_user, const String &p_cmd, const Array &p_data, bool &r_captured);

	void set_lines_left(int p_lines);
	int get_lines_left() const;
	void set_depth(int p_depth);
	int get_depth() const;
	bool is_breakpoint(int p_line, const StringName &p_source) const;
	bool is_skipping_breakpoints() const;
	void insert_breakpoint(int p_line, const StringName &p_source);
	void remove_breakpoint(int p_line, const StringName &p_source);
	void clear_breakpoints();

	EngineDebugger();
	~EngineDebugger() override;
};

} // namespace CoreBind
