// What the debugger and the editor ask of the QZScript language: breaks into the script debugger
// (a running script, or a script that failed to parse), the stack queries the debugger makes while
// stopped, and the editor's operations on source text (templates, new functions, indentation,
// finding a function, validation, delimiters and the public lists).
#include "modules/qzscript/qzscript_language.h"

#include "modules/qzscript/qzscript.h"
#include "modules/qzscript/qzscript_analyzer.h"
#include "modules/qzscript/qzscript_cache.h"
#include "modules/qzscript/qzscript_function.h"
#include "modules/qzscript/qzscript_parser.h"
#include "modules/qzscript/qzscript_tokenizer.h"
#include "modules/qzscript/qzscript_utility_functions.h"

#include "core/config/engine.h"
#include "core/core_constants.h"
#include "core/debugger/engine_debugger.h"
#include "core/debugger/script_debugger.h"
#include "core/errors/error_macros.h"
#include "core/math/expression.h"
#include "core/object/class_db.h"
#include "core/os/thread.h"
#include "core/templates/rb_map.h"

// ---- Breaks

bool QZScriptLanguage::debug_enter_break(const String &p_error, bool p_allow_continue) {
	// With no debugger attached the break is refused before any state is touched, and false tells
	// the caller that nothing stopped.
	if (!EngineDebugger::is_active()) {
		return false;
	}
	// The stack queries test the parse error line first, so a line of 0 or more left set here
	// would make them answer for a parse break instead of the real call stack. The value -1 turns
	// that mode off.
	set_debug_parse_error(-1, String());
	set_debug_error(p_error);
	// The last argument marks the break as an error. It is decided by exact text: only the message
	// "Breakpoint" counts as an ordinary stop, so a caller that words it differently gets an error
	// break.
	EngineDebugger::get_script_debugger()->debug(this, p_allow_continue, p_error != "Breakpoint");
	set_debug_parse_error(-1, String());
	set_debug_error(String());
	return true;
}

bool QZScriptLanguage::debug_enter_parse_break(const String &p_file, int p_line, const String &p_error) {
	if (!EngineDebugger::is_active() || !Thread::is_main_thread()) {
		return false;
	}
	// Setting p_line also switches the stack queries to their parse break answers, which needs a
	// line of 0 or more. With a negative line they would go on to read the call stack.
	set_debug_parse_error(p_line, p_file);
	set_debug_error(p_error);
	// A script that failed to parse has nothing to resume, so continuing is not allowed and the
	// break is always marked as an error.
	EngineDebugger::get_script_debugger()->debug(this, false, true);
	// The level queries answer for a parse break only while it lasts.
	set_debug_parse_error(-1, String());
	set_debug_error(String());
	return true;
}

// ---- Stack queries (for the calling thread; a parse break shows one level)

int QZScriptLanguage::debug_get_stack_level_count() const {
	// The parse error line doubles as the flag for a parse break: 0 or more means one is being
	// shown, -1 means none. Each query below makes this same test before it looks at the call
	// stack.
	if (get_debug_parse_error_line() >= 0) {
		return 1;
	}
	return int(get_call_stack_size());
}

int QZScriptLanguage::debug_get_stack_level_line(int p_level) const {
	if (get_debug_parse_error_line() >= 0) {
		return get_debug_parse_error_line();
	}
	const int _call_stack_size = int(get_call_stack_size());
	// A level outside the stack gives -1, while a level that exists but has no line to read gives
	// 0 below.
	CHECK_INDEX_V(p_level, (int)_call_stack_size, -1);
	const CallLevel *level = _get_stack_level(p_level);
	// The level holds a pointer to the line, not a copy, so the value is read at the moment of the
	// query and the pointer has to be checked first.
	return level && level->line ? *level->line : 0;
}

String QZScriptLanguage::debug_get_stack_level_function(int p_level) const {
	if (get_debug_parse_error_line() >= 0) {
		return String();
	}
	const int _call_stack_size = int(get_call_stack_size());
	CHECK_INDEX_V(p_level, (int)_call_stack_size, String());
	const CallLevel *level = _get_stack_level(p_level);
	return level && level->function ? String(level->function->get_name()) : String();
}

String QZScriptLanguage::debug_get_stack_level_source(int p_level) const {
	if (get_debug_parse_error_line() >= 0) {
		// The single level of a parse break has no function, so its name is empty, but its source
		// is the file given to debug_enter_parse_break().
		return get_debug_parse_error_file();
	}
	const int _call_stack_size = int(get_call_stack_size());
	CHECK_INDEX_V(p_level, (int)_call_stack_size, String());
	const CallLevel *level = _get_stack_level(p_level);
	return level && level->function ? level->function->get_source_path() : String();
}

// Names and values are appended in step, so the n-th value belongs to the n-th name;
// debug_parse_stack_level_expression() relies on this pairing. The two limits on subitems and
// depth are ignored. Nothing is appended for a parse break or for a level without a function or
// stack.
void QZScriptLanguage::debug_get_stack_level_locals(int p_level, List<String> *p_locals, List<Variant> *p_values, int, int) {
	if (get_debug_parse_error_line() >= 0) {
		return;
	}
	const int _call_stack_size = int(get_call_stack_size());
	CHECK_INDEX(p_level, (int)_call_stack_size);
	const CallLevel *level = _get_stack_level(p_level);
	if (!level || !level->function || !level->stack) {
		return;
	}
	const QZScriptFunction *function = level->function;
	List<Pair<StringName, int>> locals;
	// The function is asked for its locals at the current line, so the answer changes as execution
	// moves. Each pair holds a name and the index of its slot in the level's stack.
	function->debug_get_stack_member_state(level->line ? *level->line : 0, &locals);
	for (const Pair<StringName, int> &local : locals) {
		p_locals->push_back(local.first);
		// A local constant has no slot of its own: its value is the constant's.
		if (const Variant *constant = function->named_constants.getptr(local.first)) {
			p_values->push_back(*constant);
		} else {
			p_values->push_back(level->stack[local.second]);
		}
	}
}

void QZScriptLanguage::debug_get_stack_level_members(int p_level, List<String> *p_members, List<Variant> *p_values, int, int) {
	if (get_debug_parse_error_line() >= 0) {
		return;
	}
	const int _call_stack_size = int(get_call_stack_size());
	CHECK_INDEX(p_level, (int)_call_stack_size);
	const CallLevel *level = _get_stack_level(p_level);
	QZScriptInstance *instance = level ? level->instance : nullptr;
	if (!instance) {
		return;
	}
	const Ref<QZScript> scr = instance->get_script();
	CHECK_FAIL(scr.is_null());
	// An instance without member storage counts as zero stored values, so the bounds test in the
	// loop skips every entry and nothing is read through the null pointer.
	const int stored = instance->members ? int(instance->members->values.size()) : 0;
	for (const KeyValue<StringName, QZScript::MemberInfo> &entry : scr->member_indices) {
		// A script recompiled under a running call may name slots the instance does not have yet:
		// those are left out rather than read outside the array.
		if (entry.value.index < 0 || entry.value.index >= stored) {
			continue;
		}
		p_members->push_back(entry.key);
		p_values->push_back(instance->members->values[entry.value.index]);
	}
}

// Null is a normal answer here: it is returned for a parse break, for a level out of range and for
// a level that runs without an instance. Callers have to test for it.
ScriptInstance *QZScriptLanguage::debug_get_stack_level_instance(int p_level) {
	if (get_debug_parse_error_line() >= 0) {
		return nullptr;
	}
	const int _call_stack_size = int(get_call_stack_size());
	CHECK_INDEX_V(p_level, (int)_call_stack_size, nullptr);
	const CallLevel *level = _get_stack_level(p_level);
	return level ? level->instance : nullptr;
}

void QZScriptLanguage::debug_get_globals(List<String> *p_globals, List<Variant> *p_values, int, int) {
	// What every project has is left out: engine classes, singletons, the public and core constants.
	List<Pair<String, Variant>> public_constants;
	get_public_constants(&public_constants);
	HashSet<String> hidden;
	for (const Pair<String, Variant> &constant : public_constants) {
		hidden.insert(constant.first);
	}
	for (int i = 0; i < CoreConstants::get_global_constant_count(); i++) {
		hidden.insert(CoreConstants::get_global_constant_name(i));
	}
	// The map gives each global's index in global_array, so the name comes from the key and the
	// value has to be fetched from the array.
	for (const KeyValue<StringName, int> &entry : globals) {
		if (ClassDB::class_exists(entry.key) && ClassDB::is_class_exposed(entry.key)) {
			continue;
		}
		if (Engine::get_singleton() && Engine::get_singleton()->has_singleton(entry.key)) {
			continue;
		}
		const Variant &value = global_array[entry.value];
		// This also catches engine class wrappers by the type of the value, whatever name they are
		// registered under. A value that is not a live object yields null from the cast and is
		// kept, unless its name is hidden.
		if (hidden.has(entry.key) || Object::down_cast<QZScriptNativeClass>(value.get_validated_object())) {
			continue;
		}
		p_globals->push_back(entry.key);
		p_values->push_back(value);
	}
}

// Evaluates the expression with the level's locals as named inputs and the instance's owner as the
// base object, so both locals and the owner's members can be used. The result is an empty string
// when the expression does not parse or the level has no instance, which includes a parse break.
String QZScriptLanguage::debug_parse_stack_level_expression(int p_level, const String &p_expression, int p_max_subitems, int p_max_depth) {
	List<String> names;
	List<Variant> values;
	debug_get_stack_level_locals(p_level, &names, &values, p_max_subitems, p_max_depth);
	Vector<String> input_names;
	Array inputs;
	for (const String &name : names) {
		input_names.push_back(name);
	}
	// Expression matches inputs to names by position, so the values must go in with the same order
	// and count as input_names.
	for (const Variant &value : values) {
		inputs.push_back(value);
	}
	Ref<Expression> expression;
	expression.instantiate();
	if (expression->parse(p_expression, input_names) != OK) {
		return String();
	}
	ScriptInstance *instance = debug_get_stack_level_instance(p_level);
	if (!instance) {
		return String();
	}
	// The last argument is false, so calls are not limited to const methods: evaluating an
	// expression can change the state of the stopped program.
	return String(expression->execute(inputs, instance->get_owner(), true, false));
}

// ---- Editor operations

Vector<String> QZScriptLanguage::get_comment_delimiters() const {
	static const Vector<String> delimiters = { "#" };
	return delimiters;
}

Vector<String> QZScriptLanguage::get_doc_comment_delimiters() const {
	static const Vector<String> delimiters = { "##" };
	return delimiters;
}

Vector<String> QZScriptLanguage::get_string_delimiters() const {
	// Each entry is an opening and a closing delimiter separated by a space, unlike the comment
	// delimiters, which have no closing part because they end with the line.
	static const Vector<String> delimiters = { "\" \"", "' '", "\"\"\" \"\"\"", "''' '''" };
	return delimiters;
}

// For the class name "MyPlayer", "_CLASS_SNAKE_CASE_" becomes "my_player" and "_CLASS_" becomes
// "MyPlayer". Replacing "_CLASS_" first would turn the longer placeholder into
// "MyPlayerSNAKE_CASE_". The returned script only has its source set; nothing here compiles it.
Ref<Script> QZScriptLanguage::make_template(const String &p_template, const String &p_class_name, const String &p_base_class_name) const {
	// "_CLASS_SNAKE_CASE_" before "_CLASS_", which is its prefix.
	const String text = p_template.replace("_BASE_", p_base_class_name)
								.replace("_CLASS_SNAKE_CASE_", p_class_name.to_snake_case().validate_unicode_identifier())
								.replace("_CLASS_", p_class_name.to_pascal_case().validate_unicode_identifier())
								.replace("_TS_", get_indent_text());
	Ref<QZScript> script;
	script.instantiate();
	script->set_source_code(text);
	return script;
}

// Scans tokens instead of searching the text, so "func" inside a comment or a string is not taken
// for a function. Returns the line of the name token, or -1 when there is no match before the end
// or the first token error.
int QZScriptLanguage::find_function(const String &p_function, const String &p_code) const {
	// Only functions at the top level: an inner class's are indented.
	QZScriptTokenizerText tokenizer;
	tokenizer.set_source_code(p_code);
	int depth = 0;
	for (QZScriptTokenizer::Token token = tokenizer.scan(); token.type != QZScriptTokenizer::Token::TK_EOF && token.type != QZScriptTokenizer::Token::TK_ERROR; token = tokenizer.scan()) {
		if (token.type == QZScriptTokenizer::Token::TK_INDENT) {
			depth++;
		} else if (token.type == QZScriptTokenizer::Token::TK_DEDENT) {
			depth--;
		} else if (depth == 0 && token.type == QZScriptTokenizer::Token::TK_FUNC) {
			// This takes the next token away from the loop, so its end and error cases have to be
			// tested here too. A function without a name has another token in this place and does
			// not match.
			const QZScriptTokenizer::Token name = tokenizer.scan();
			if (name.is_identifier_like() && String(name.literal) == p_function) {
				return name.start_line;
			}
			if (name.type == QZScriptTokenizer::Token::TK_EOF || name.type == QZScriptTokenizer::Token::TK_ERROR) {
				break;
			}
		}
	}
	return -1;
}

// Arguments come as "name" or "name:type". For the name "hit" and the arguments "who:Node" and
// "x", the first line is "func hit(who: Node, x) -> void:". An argument with nothing after its
// colon is written without a type.
String QZScriptLanguage::make_function(const String &, const String &p_name, const PackedStringArray &p_args) const {
	String text = "func " + p_name + "(";
	for (int i = 0; i < p_args.size(); i++) {
		if (i > 0) {
			text += ", ";
		}
		const String &argument = p_args[i];
		const int colon = argument.find(":");
		text += (colon < 0 ? argument : argument.substr(0, colon)).strip_edges();
		const String type = colon < 0 ? String() : argument.substr(colon + 1).strip_edges();
		if (!type.is_empty()) {
			text += ": " + type;
		}
	}
	return text + ") -> void:\n" + get_indent_text() + "pass # Replace with function body.\n";
}

// Rewrites the indentation of lines p_from_line to p_to_line, both included and counted from 0.
// The stack "widths" holds the widths of the open blocks, growing towards the top, and its size is
// the depth of the line. Widths 0, 2, 6, 2 give depths 0, 1, 2, 1: 2 and 6 are pushed in turn,
// then the last line pops 6 and finds 2 on top.
void QZScriptLanguage::auto_indent_code(String &p_code, int p_from_line, int p_to_line) const {
	Vector<String> lines = p_code.split("\n");
	LocalVector<int> widths;
	// Starts at the first line even when the range begins later, because the depth there depends
	// on the blocks opened above it.
	for (int i = 0; i < lines.size(); i++) {
		const String &line = lines[i];
		int width = 0;
		while (width < line.length() && (line[width] == ' ' || line[width] == '\t')) {
			width++;
		}
		const String body = line.strip_edges();
		// Blank lines and comments keep their text and do not touch the stack. Otherwise a comment
		// at the left edge inside a body would close its block, and the next line would seem to
		// open a new one.
		if (body.is_empty() || body.begins_with("#")) {
			continue;
		}
		const int top = widths.is_empty() ? 0 : widths[widths.size() - 1];
		if (width > top) {
			widths.push_back(width);
		} else if (width < top) {
			while (!widths.is_empty() && widths[widths.size() - 1] > width) {
				widths.resize(widths.size() - 1);
			}
			// A line can fall between two known widths. With 2 and 6 open, a line of width 4 pops
			// 6 and pushes 4, so it stays at depth 2 and later lines of width 4 match it.
			if (!widths.is_empty() && widths[widths.size() - 1] != width) {
				widths.push_back(width);
			}
		}
		if (i > p_to_line) {
			break;
		}
		if (i >= p_from_line) {
			lines.write[i] = get_indent_text().repeat(int(widths.size())) + body;
		}
	}
	p_code = String("\n").join(lines);
}

namespace {

// Every function of the class tree by its start line, inner classes' names prefixed.
void collect_function_lines(const QZScriptParser::ClassNode *p_class, const String &p_prefix, RBMap<int, String> &r_lines, LocalVector<int> &r_order) {
	// The prefix grows with each nested class, so a function "run" in class "B" inside class "A"
	// is stored as "A.B.run". The type tag of each member decides which node type its pointer is
	// cast to, so it must be tested before the cast.
	for (const QZScriptParser::ClassNode::Member &member : p_class->members) {
		if (member.type == QZScriptParser::ClassNode::Member::FUNCTION) {
			const QZScriptParser::FunctionNode *function = static_cast<const QZScriptParser::FunctionNode *>(member.node);
			if (!function->identifier) {
				continue;
			}
			// The line goes into r_order only once, in the order of the class tree. If two
			// functions start on the same line, they share one entry and the later name replaces
			// the earlier.
			if (!r_lines.has(function->start_line)) {
				r_order.push_back(function->start_line);
			}
			r_lines[function->start_line] = p_prefix + String(function->identifier->name);
		} else if (member.type == QZScriptParser::ClassNode::Member::CLASS) {
			const QZScriptParser::ClassNode *inner = static_cast<const QZScriptParser::ClassNode *>(member.node);
			if (inner->identifier) {
				collect_function_lines(inner, p_prefix + String(inner->identifier->name) + ".", r_lines, r_order);
			}
		}
	}
}

} // namespace

// Parses and then analyzes the text, and returns true only if both succeed. The function list is
// filled only on success and the error list only on failure; either pointer may be null. The
// warning and line set parameters are ignored.
bool QZScriptLanguage::validate(const String &p_script, const String &p_path, List<String> *r_functions, List<ScriptError> *r_errors, List<Warning> *, HashSet<int> *) const {
	QZScriptParser parser;
	Error err = parser.parse(p_script, p_path, false);
	// The analyzer works on the tree the parser built, so it runs only after a clean parse.
	if (err == OK) {
		QZScriptAnalyzer analyzer(&parser);
		err = analyzer.analyze();
	}
	if (err != OK) {
		if (r_errors) {
			const auto add_errors = [&](const QZScriptParser &p_parser, const String &p_error_path) {
				for (const QZScriptParser::ParserError &error : p_parser.get_errors()) {
					ScriptError script_error;
					script_error.path = p_error_path;
					script_error.line = error.start_line;
					script_error.column = error.start_column;
					script_error.message = error.message;
					r_errors->push_back(script_error);
				}
			};
			add_errors(parser, p_path);
			// A script that fails because one it depends on fails shows that script's errors too.
			for (const KeyValue<String, Ref<RefCounted>> &entry : parser.get_depended_parsers()) {
				// The table stores plain RefCounted references. Converting to the parser type
				// gives an invalid reference if the object is of another type, hence the test
				// before use.
				const Ref<QZScriptParserRef> depended = entry.value;
				if (depended.is_valid() && depended->get_parser()) {
					add_errors(*depended->get_parser(), entry.key);
				}
			}
		}
		return false;
	}
	if (r_functions && parser.get_tree()) {
		RBMap<int, String> lines;
		LocalVector<int> order;
		collect_function_lines(parser.get_tree(), String(), lines, order);
		for (const int line : order) {
			// Each entry has the form "name:line", for example "A.B.run:12" for a function of an
			// inner class.
			r_functions->push_back(lines[line] + ":" + itos(line));
		}
	}
	return true;
}

void QZScriptLanguage::get_recognized_extensions(List<String> *p_extensions) const {
	p_extensions->push_back("qz");
}

void QZScriptLanguage::get_public_functions(List<MethodInfo> *p_functions) const {
	List<StringName> names;
	QZScriptUtilityFunctions::get_function_names(&names);
	for (const StringName &name : names) {
		p_functions->push_back(QZScriptUtilityFunctions::get_function_info(name));
	}
	// "preload" and "assert" are described by hand and appended after the functions of the utility
	// table, so a change to their parameters has to be made here as well.
	MethodInfo preload("preload", PropertyInfo(Variant::STRING, "path"));
	preload.return_val = PropertyInfo(Variant::OBJECT, "", PROPERTY_HINT_RESOURCE_TYPE, "Resource");
	p_functions->push_back(preload);
	MethodInfo assert_info("assert", PropertyInfo(Variant::BOOL, "condition"), PropertyInfo(Variant::STRING, "message"));
	// Default arguments are matched to parameters from the last one backwards, so this single
	// value belongs to "message" and "condition" stays required.
	assert_info.default_arguments.push_back(String());
	p_functions->push_back(assert_info);
}

void QZScriptLanguage::get_public_annotations(List<MethodInfo> *p_annotations) const {
	// A parser fills the annotation table on first use.
	QZScriptParser parser;
	// The call is static and does not use the local parser, which may look unused; it has to be
	// constructed before this line all the same.
	QZScriptParser::get_annotation_list(p_annotations);
}
