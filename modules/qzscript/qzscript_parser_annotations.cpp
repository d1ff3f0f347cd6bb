// The annotation registry and the routines that apply annotations: the table of every annotation
// the language knows (where it may stand, its parameters and defaults, its handler), filled once
// per start-up by the first parser; the argument-count check made right after an annotation is
// read; and the handlers of the script, member, export, group and remote-call annotations.

#include "modules/qzscript/qzscript_parser.h"

#include "core/errors/error_macros.h"
#include "core/object/class_db.h"
#include "core/object/script_language.h"
#include "core/variant/dictionary.h"

#include <atomic>
#include <mutex>

// Maps annotation names to member function pointers, so applying an annotation means looking up
// its entry and calling the stored handler. The table must be filled before arguments are
// validated, and validation must come before a handler runs, because handlers read
// resolved_arguments rather than the written expressions. Handlers return false when they refuse,
// and otherwise leave their result on the target node, on the annotation itself or on the parser.
// The typed export annotations share one path: a template instance carries the hint and type and
// hands them to _apply_export, which builds the property description. The table is static and
// shared by all parsers, guarded by a lock only while it is filled or released.
HashMap<StringName, QZScriptParser::AnnotationInfo> QZScriptParser::valid_annotations;

namespace {

// The registry is filled under this lock by the first parser of a start-up; the flag lets every
// later parser skip the lock. Threaded resource loading builds first parsers on several threads.
std::mutex annotation_registry_lock;
// Stored with release order after the last insert and loaded with acquire order, so a thread that
// reads true also sees the complete table. A relaxed load on the fast path would lose that
// guarantee.
std::atomic<bool> annotation_registry_filled{ false };
// Counts how often the table was really filled. Releasing the registry does not reset it, so a
// fill, a release and another fill give 2.
std::atomic<int> annotation_registry_fills{ 0 };

// Names the handlers compare against, interned once on first use.
struct AnnotationNames {
	StringName icon = StringName("@icon");
	StringName warning_ignore_start = StringName("@warning_ignore_start");
	StringName warning_ignore_restore = StringName("@warning_ignore_restore");
	StringName export_plain = StringName("@export");
	StringName export_enum = StringName("@export_enum");
	StringName export_range = StringName("@export_range");
	StringName export_multiline = StringName("@export_multiline");
	StringName export_placeholder = StringName("@export_placeholder");
	StringName export_flags = StringName("@export_flags");
	StringName export_node_path = StringName("@export_node_path");
	StringName node = StringName("Node");
	StringName resource = StringName("Resource");
};

// The function-local static builds the names on the first call, not during static initialization,
// and C++ makes that first construction thread-safe. Handlers can then compare StringNames without
// building one from text each time.
const AnnotationNames &annotation_names() {
	static const AnnotationNames names;
	return names;
}

// A String parameter of an annotation (hint 0, no hint string, default usage).
PropertyInfo text_parameter(const char *p_name) {
	return PropertyInfo(Variant::STRING, p_name);
}

PropertyInfo float_parameter(const char *p_name) {
	return PropertyInfo(Variant::FLOAT, p_name);
}

// Flag values of "@export_flags" are 32-bit masks.
constexpr int64_t MAX_EXPORT_FLAG_VALUE = 4294967295LL;
// Arguments past this many must give their flag value explicitly.
constexpr int IMPLICIT_EXPORT_FLAGS = 32;

// Remote-call permissions and transfer modes, as the multiplayer layer numbers them.
constexpr int RPC_MODE_ANY_PEER = 1;
constexpr int RPC_MODE_AUTHORITY = 2;
constexpr int TRANSFER_MODE_UNRELIABLE = 0;
constexpr int TRANSFER_MODE_UNRELIABLE_ORDERED = 1;
constexpr int TRANSFER_MODE_RELIABLE = 2;

} // namespace

// ---- Registry

bool QZScriptParser::register_annotation(const MethodInfo &p_info, uint32_t p_target_kinds, AnnotationInfo::ApplyFunction p_apply, const Vector<Variant> &p_default_arguments, bool p_is_vararg) {
	// The key is the name as registered, with its leading "@", so lookups have to include the "@"
	// as well.
	const StringName name(p_info.name);
	// A duplicate is refused before anything is inserted, so the first registration stays in
	// force.
	CHECK_FAIL_V_MSG(valid_annotations.has(p_info.name), false, vformat("Annotation \"%s\" already registered.", p_info.name));

	AnnotationInfo entry;
	entry.info = p_info;
	// Defaults belong to the last parameters: with four parameters and two defaults, the first two
	// must be given. validate_annotation_arguments derives the minimum from this count.
	entry.info.default_arguments = p_default_arguments;
	// The flag lifts the upper limit on arguments. The minimum still follows from the parameters
	// and defaults.
	if (p_is_vararg) {
		entry.info.flags |= METHOD_FLAG_VARARG;
	}
	entry.apply = p_apply;
	entry.target_kind = p_target_kinds;
	valid_annotations.insert(name, entry);
	return true;
}

// Checks the flag twice: once without the lock for the common case, and again under it, since
// another thread may have filled the table while this one waited. Once it returns, the table can
// be read without the lock, because nothing inserts into it any more until a release.
void QZScriptParser::fill_annotation_registry() {
	if (annotation_registry_filled.load(std::memory_order_acquire)) {
		return;
	}
	std::lock_guard<std::mutex> guard(annotation_registry_lock);
	// Relaxed order is enough here, because the mutex already orders this read after the work of
	// whichever thread held the lock before.
	if (annotation_registry_filled.load(std::memory_order_relaxed)) {
		return;
	}
	if (valid_annotations.is_empty()) {
		annotation_registry_fills.fetch_add(1, std::memory_order_relaxed);
		typedef AnnotationInfo AI;
		// Script annotations.
		register_annotation(MethodInfo("@tool"), AI::SCRIPT, &QZScriptParser::tool_annotation);
		// One parameter without a default and no vararg flag: exactly one argument is accepted.
		register_annotation(MethodInfo("@icon", text_parameter("icon_path")), AI::SCRIPT, &QZScriptParser::icon_annotation);
		register_annotation(MethodInfo("@static_unload"), AI::SCRIPT, &QZScriptParser::static_unload_annotation);
		register_annotation(MethodInfo("@abstract"), AI::SCRIPT | AI::CLASS | AI::FUNCTION, &QZScriptParser::abstract_annotation);
		// Member variables.
		register_annotation(MethodInfo("@onready"), AI::VARIABLE, &QZScriptParser::onready_annotation);
		// NIL is only a placeholder type. The plain export replaces it with a type derived from
		// the variable in _apply_export.
		register_annotation(MethodInfo("@export"), AI::VARIABLE, &QZScriptParser::export_annotations<PROPERTY_HINT_NONE, Variant::NIL>);
		// An empty default list together with the vararg flag means one or more arguments. The
		// next entries pair one default with the flag, which means none or more.
		register_annotation(MethodInfo("@export_enum", text_parameter("names")), AI::VARIABLE, &QZScriptParser::export_annotations<PROPERTY_HINT_ENUM, Variant::NIL>, Vector<Variant>(), true);
		register_annotation(MethodInfo("@export_file", text_parameter("filter")), AI::VARIABLE, &QZScriptParser::export_annotations<PROPERTY_HINT_FILE, Variant::STRING>, { String() }, true);
		register_annotation(MethodInfo("@export_file_path", text_parameter("filter")), AI::VARIABLE, &QZScriptParser::export_annotations<PROPERTY_HINT_FILE_PATH, Variant::STRING>, { String() }, true);
		register_annotation(MethodInfo("@export_dir"), AI::VARIABLE, &QZScriptParser::export_annotations<PROPERTY_HINT_DIR, Variant::STRING>);
		register_annotation(MethodInfo("@export_global_file", text_parameter("filter")), AI::VARIABLE, &QZScriptParser::export_annotations<PROPERTY_HINT_GLOBAL_FILE, Variant::STRING>, { String() }, true);
		register_annotation(MethodInfo("@export_global_dir"), AI::VARIABLE, &QZScriptParser::export_annotations<PROPERTY_HINT_GLOBAL_DIR, Variant::STRING>);
		register_annotation(MethodInfo("@export_multiline", text_parameter("hint")), AI::VARIABLE, &QZScriptParser::export_annotations<PROPERTY_HINT_MULTILINE_TEXT, Variant::STRING>, { String() }, true);
		register_annotation(MethodInfo("@export_placeholder", text_parameter("placeholder")), AI::VARIABLE, &QZScriptParser::export_annotations<PROPERTY_HINT_PLACEHOLDER_TEXT, Variant::STRING>);
		// Four parameters less two defaults leave min and max required. The vararg flag then
		// allows a step and several extra hints after them.
		register_annotation(MethodInfo("@export_range", float_parameter("min"), float_parameter("max"), float_parameter("step"), text_parameter("extra_hints")), AI::VARIABLE, &QZScriptParser::export_annotations<PROPERTY_HINT_RANGE, Variant::FLOAT>, { 1.0, String() }, true);
		register_annotation(MethodInfo("@export_exp_easing", text_parameter("hints")), AI::VARIABLE, &QZScriptParser::export_annotations<PROPERTY_HINT_EXP_EASING, Variant::FLOAT>, { String() }, true);
		register_annotation(MethodInfo("@export_color_no_alpha"), AI::VARIABLE, &QZScriptParser::export_annotations<PROPERTY_HINT_COLOR_NO_ALPHA, Variant::COLOR>);
		register_annotation(MethodInfo("@export_node_path", text_parameter("type")), AI::VARIABLE, &QZScriptParser::export_annotations<PROPERTY_HINT_NODE_PATH_VALID_TYPES, Variant::NODE_PATH>, { String() }, true);
		// The INT given here is what the type check compares with. The name is also special to
		// _apply_export, which parses each argument as a flag name with an optional value.
		register_annotation(MethodInfo("@export_flags", text_parameter("names")), AI::VARIABLE, &QZScriptParser::export_annotations<PROPERTY_HINT_FLAGS, Variant::INT>, Vector<Variant>(), true);
		register_annotation(MethodInfo("@export_flags_2d_render"), AI::VARIABLE, &QZScriptParser::export_annotations<PROPERTY_HINT_LAYERS_2D_RENDER, Variant::INT>);
		register_annotation(MethodInfo("@export_flags_2d_physics"), AI::VARIABLE, &QZScriptParser::export_annotations<PROPERTY_HINT_LAYERS_2D_PHYSICS, Variant::INT>);
		register_annotation(MethodInfo("@export_flags_2d_navigation"), AI::VARIABLE, &QZScriptParser::export_annotations<PROPERTY_HINT_LAYERS_2D_NAVIGATION, Variant::INT>);
		register_annotation(MethodInfo("@export_flags_3d_render"), AI::VARIABLE, &QZScriptParser::export_annotations<PROPERTY_HINT_LAYERS_3D_RENDER, Variant::INT>);
		register_annotation(MethodInfo("@export_flags_3d_physics"), AI::VARIABLE, &QZScriptParser::export_annotations<PROPERTY_HINT_LAYERS_3D_PHYSICS, Variant::INT>);
		register_annotation(MethodInfo("@export_flags_3d_navigation"), AI::VARIABLE, &QZScriptParser::export_annotations<PROPERTY_HINT_LAYERS_3D_NAVIGATION, Variant::INT>);
		register_annotation(MethodInfo("@export_flags_avoidance"), AI::VARIABLE, &QZScriptParser::export_annotations<PROPERTY_HINT_LAYERS_AVOIDANCE, Variant::INT>);
		register_annotation(MethodInfo("@export_storage"), AI::VARIABLE, &QZScriptParser::export_storage_annotation);
		// Takes two or three arguments: hint and hint string are required, and the usage may be
		// left out.
		register_annotation(MethodInfo("@export_custom",
									PropertyInfo(Variant::INT, "hint", PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_CLASS_IS_ENUM, "PropertyHint"),
									text_parameter("hint_string"),
									PropertyInfo(Variant::INT, "usage", PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_CLASS_IS_BITFIELD, "PropertyUsageFlags")),
				AI::VARIABLE, &QZScriptParser::export_custom_annotation, { int64_t(PROPERTY_USAGE_DEFAULT) });
		// Only the argument counts are enforced from this entry, one or two. The handler leaves
		// the variable untouched and does not mark it as exported.
		register_annotation(MethodInfo("@export_tool_button", text_parameter("text"), text_parameter("icon")), AI::VARIABLE, &QZScriptParser::no_op_annotation, { String() });
		// Export groups: lines of their own in a class body.
		register_annotation(MethodInfo("@export_category", text_parameter("name")), AI::STANDALONE, &QZScriptParser::export_group_annotations<PROPERTY_USAGE_CATEGORY>);
		// Group and subgroup take an optional prefix as second argument, while a category has a
		// single parameter and so accepts only a name.
		register_annotation(MethodInfo("@export_group", text_parameter("name"), text_parameter("prefix")), AI::STANDALONE, &QZScriptParser::export_group_annotations<PROPERTY_USAGE_GROUP>, { String() });
		register_annotation(MethodInfo("@export_subgroup", text_parameter("name"), text_parameter("prefix")), AI::STANDALONE, &QZScriptParser::export_group_annotations<PROPERTY_USAGE_SUBGROUP>, { String() });
		// Warning control: read where warnings are raised, nothing to apply.
		register_annotation(MethodInfo("@warning_ignore", text_parameter("warning")), AI::CLASS | AI::VARIABLE | AI::CONSTANT | AI::SIGNAL | AI::FUNCTION | AI::STATEMENT, &QZScriptParser::no_op_annotation, Vector<Variant>(), true);
		register_annotation(MethodInfo("@warning_ignore_start", text_parameter("warning")), AI::STANDALONE, &QZScriptParser::no_op_annotation, Vector<Variant>(), true);
		register_annotation(MethodInfo("@warning_ignore_restore", text_parameter("warning")), AI::STANDALONE, &QZScriptParser::no_op_annotation, Vector<Variant>(), true);
		// Networking.
		register_annotation(MethodInfo("@rpc", text_parameter("mode"), text_parameter("sync"), text_parameter("transfer_mode"), PropertyInfo(Variant::INT, "transfer_channel")),
				AI::FUNCTION, &QZScriptParser::rpc_annotation, { String("authority"), String("call_remote"), String("reliable"), int64_t(0) });
	}
	// Must stay the last step. Were it set before the inserts, another thread could pass the
	// unlocked check and read a table still being changed.
	annotation_registry_filled.store(true, std::memory_order_release);
}

int QZScriptParser::get_annotation_registry_fill_count() {
	return annotation_registry_fills.load(std::memory_order_relaxed);
}

// Appends to the caller's list without clearing it, and fills the registry first so that it also
// works before any parser exists.
void QZScriptParser::get_annotation_list(List<MethodInfo> *r_annotations) {
	fill_annotation_registry();
	for (const KeyValue<StringName, AnnotationInfo> &entry : valid_annotations) {
		r_annotations->push_back(entry.value.info);
	}
}

bool QZScriptParser::annotation_exists(const String &p_annotation_name) {
	fill_annotation_registry();
	// The name has to carry its "@": "@export" is found, "export" is not.
	return valid_annotations.has(StringName(p_annotation_name));
}

// Empties the table and lowers the flag, so that the next call to fill_annotation_registry builds
// it again. Readers take no lock, so this must not run while another thread may still be using the
// table or a reference into it.
void QZScriptParser::release_annotation_registry() {
	std::lock_guard<std::mutex> guard(annotation_registry_lock);
	valid_annotations.clear();
	annotation_registry_filled.store(false, std::memory_order_release);
}

// ---- Argument validation

bool QZScriptParser::validate_annotation_arguments(AnnotationNode *p_annotation) {
	// This does not fill the registry itself. An unknown name is reported as an internal failure
	// and not as a script error, so the caller is expected to have checked the name already.
	CHECK_FAIL_V_MSG(!valid_annotations.has(p_annotation->name), false, vformat("Annotation \"%s\" not found to validate.", p_annotation->name));
	// A reference into the shared table, not a copy, so it is valid only as long as the entry
	// stays there.
	const MethodInfo &info = valid_annotations.getptr(p_annotation->name)->info;
	const int given = p_annotation->arguments.size();
	const int parameters = info.arguments.size();

	// Checks counts only, not argument types. The limit is skipped for vararg annotations, whose
	// last parameter may repeat.
	if (!(info.flags & METHOD_FLAG_VARARG) && given > parameters) {
		push_error(vformat("Annotation \"%s\" requires at most %d arguments, but %d were given.", p_annotation->name, parameters, given));
		return false;
	}
	// For "@export_range" this gives 4 - 2 = 2, so a single argument is refused. For "@rpc" it
	// gives 4 - 4 = 0, so the bare annotation is accepted.
	const int required = parameters - info.default_arguments.size();
	if (given < required) {
		push_error(vformat("Annotation \"%s\" requires at least %d arguments, but %d were given.", p_annotation->name, required, given));
		return false;
	}

	// These take effect before the analyzer runs, so their arguments must be written out.
	const AnnotationNames &names = annotation_names();
	// Only these three have their arguments resolved here. icon_annotation depends on it, as it
	// refuses an annotation whose resolved_arguments is empty.
	if (p_annotation->name == names.icon || p_annotation->name == names.warning_ignore_start || p_annotation->name == names.warning_ignore_restore) {
		for (int i = 0; i < given; i++) {
			const ExpressionNode *argument = p_annotation->arguments[i];
			// The node type is tested before the cast. A constant or a concatenation is refused
			// even if its value would be a string, because nothing has evaluated it at this point.
			if (argument->type != Node::LITERAL || static_cast<const LiteralNode *>(argument)->value.get_type() != Variant::STRING) {
				push_error(vformat("Argument %d of annotation \"%s\" must be a string literal.", i + 1, p_annotation->name), argument);
				return false;
			}
			// Values are appended in written order, so index i matches argument i. Validating the
			// same annotation twice would append them twice.
			p_annotation->resolved_arguments.push_back(static_cast<const LiteralNode *>(argument)->value);
		}
	}
	return true;
}

// ---- Script annotations

bool QZScriptParser::tool_annotation(AnnotationNode *p_annotation, Node *p_target, ClassNode *p_class) {
	(void)p_annotation;
	(void)p_target;
	(void)p_class;
	// The flag belongs to the parser as a whole and not to a class node. Setting it again changes
	// nothing, so a repeated "@tool" raises no error here.
	is_tool = true;
	return true;
}

// Used for annotations whose effect is not produced by a handler. It returns true so that the
// annotation counts as applied.
bool QZScriptParser::no_op_annotation(AnnotationNode *p_annotation, Node *p_target, ClassNode *p_class) {
	(void)p_annotation;
	(void)p_target;
	(void)p_class;
	return true;
}

bool QZScriptParser::icon_annotation(AnnotationNode *p_annotation, Node *p_target, ClassNode *p_class) {
	(void)p_class;
	CHECK_NULL_V(p_target, false);
	CHECK_FAIL_V_MSG(p_target->type != Node::CLASS, false, "\"@icon\" annotation can only be applied to classes.");
	// Guards the index below: the path is there only if validation has run and accepted the
	// literal.
	CHECK_FAIL_V(p_annotation->resolved_arguments.is_empty(), false);

	ClassNode *target = static_cast<ClassNode *>(p_target);
	const String path = p_annotation->resolved_arguments[0];
	// The path is kept as written, next to the resolved form that is computed below.
	target->icon_path = path;
	// An empty path is kept apart from relative ones, since joining it would yield the script's
	// own folder as the icon.
	if (path.is_empty() || path.is_absolute_path()) {
		target->resolved_icon_path = path.simplify_path();
	} else {
		// Relative paths start from the script's folder: for a script in "/game/actors",
		// "../icons/hero.svg" resolves to "/game/icons/hero.svg".
		target->resolved_icon_path = script_path.get_base_dir().path_join(path).simplify_path();
	}
	return true;
}

bool QZScriptParser::static_unload_annotation(AnnotationNode *p_annotation, Node *p_target, ClassNode *p_class) {
	(void)p_class;
	CHECK_NULL_V(p_target, false);
	CHECK_FAIL_V_MSG(p_target->type != Node::CLASS, false, vformat("\"%s\" annotation can only be applied to classes.", p_annotation->name));
	ClassNode *target = static_cast<ClassNode *>(p_target);
	// The flag doubles as the record of an earlier use, so a second annotation on the same class
	// is an error and leaves the flag set.
	if (target->annotated_static_unload) {
		push_error(vformat("\"%s\" annotation can only be used once per script.", p_annotation->name), p_annotation);
		return false;
	}
	target->annotated_static_unload = true;
	return true;
}

// Handles two kinds of target, each with its own is_abstract flag, which also serves to detect a
// repeated annotation. Any other kind of target falls through to the error report at the end.
bool QZScriptParser::abstract_annotation(AnnotationNode *p_annotation, Node *p_target, ClassNode *p_class) {
	(void)p_class;
	CHECK_NULL_V(p_target, false);
	if (p_target->type == Node::CLASS) {
		ClassNode *target = static_cast<ClassNode *>(p_target);
		if (target->is_abstract) {
			push_error("\"@abstract\" annotation can only be used once per class.", p_annotation);
			return false;
		}
		target->is_abstract = true;
		return true;
	}
	if (p_target->type == Node::FUNCTION) {
		FunctionNode *target = static_cast<FunctionNode *>(p_target);
		// Refused before the flag is touched, so a function never leaves this handler newly marked
		// abstract while it is static.
		if (target->is_static) {
			push_error("\"@abstract\" annotation cannot be applied to static functions.", p_annotation);
			return false;
		}
		if (target->is_abstract) {
			push_error("\"@abstract\" annotation can only be used once per function.", p_annotation);
			return false;
		}
		target->is_abstract = true;
		return true;
	}
	// The failed-method report, written out so that the function visibly ends in a return.
	err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Method/function failed. Returning: false", "\"@abstract\" annotation can only be applied to classes and functions.");
	return false;
}

// ---- Member annotations

bool QZScriptParser::onready_annotation(AnnotationNode *p_annotation, Node *p_target, ClassNode *p_class) {
	(void)p_class;
	CHECK_NULL_V(p_target, false);
	CHECK_FAIL_V_MSG(p_target->type != Node::VARIABLE, false, "\"@onready\" annotation can only be applied to class variables.");
	// The first argument of is_parent_class is the class being tested and the second is the
	// ancestor it must have. Without a current class the check is skipped, and so is the note made
	// on the class further down.
	if (current_class && !ClassDB::is_parent_class(current_class->get_datatype().native_type, annotation_names().node)) {
		push_error("\"@onready\" can only be used in classes that inherit \"Node\".", p_annotation);
		return false;
	}
	VariableNode *variable = static_cast<VariableNode *>(p_target);
	if (variable->is_static) {
		push_error("\"@onready\" annotation cannot be applied to a static variable.", p_annotation);
		return false;
	}
	if (variable->onready) {
		push_error("\"@onready\" annotation can only be used once per variable.", p_annotation);
		return false;
	}
	variable->onready = true;
	// Records on the class that at least one of its variables is "onready", so this can be known
	// without going through its members.
	if (current_class) {
		current_class->has_onready_variables = true;
	}
	return true;
}

bool QZScriptParser::export_storage_annotation(AnnotationNode *p_annotation, Node *p_target, ClassNode *p_class) {
	(void)p_class;
	CHECK_NULL_V(p_target, false);
	CHECK_FAIL_V_MSG(p_target->type != Node::VARIABLE, false, vformat("\"%s\" annotation can only be applied to variables.", p_annotation->name));
	VariableNode *variable = static_cast<VariableNode *>(p_target);
	if (variable->is_static) {
		push_error(vformat("Annotation \"%s\" cannot be applied to a static variable.", p_annotation->name), p_annotation);
		return false;
	}
	// All export handlers share this flag, so the storage, custom and typed forms exclude one
	// another whichever comes first.
	if (variable->exported) {
		push_error(vformat("Annotation \"%s\" cannot be used with another \"@export\" annotation.", p_annotation->name), p_annotation);
		return false;
	}
	variable->exported = true;
	const String name = variable->identifier ? String(variable->identifier->name) : String();
	// The whole description is replaced by one derived from the variable's type, so the type must
	// already be known here. Usage is added to afterwards, since an earlier change would be
	// overwritten.
	variable->export_info = variable->get_datatype().to_property_info(name);
	variable->export_info.usage |= PROPERTY_USAGE_STORAGE;
	return true;
}

bool QZScriptParser::export_custom_annotation(AnnotationNode *p_annotation, Node *p_target, ClassNode *p_class) {
	(void)p_class;
	CHECK_NULL_V(p_target, false);
	CHECK_FAIL_V_MSG(p_target->type != Node::VARIABLE, false, vformat("\"%s\" annotation can only be applied to variables.", p_annotation->name));
	// The first two arguments are read without further checks below, so fewer than two must stop
	// here.
	CHECK_FAIL_V_MSG(p_annotation->resolved_arguments.size() < 2, false, "Annotation \"@export_custom\" requires 2 arguments.");
	VariableNode *variable = static_cast<VariableNode *>(p_target);
	if (variable->is_static) {
		push_error(vformat("Annotation \"%s\" cannot be applied to a static variable.", p_annotation->name), p_annotation);
		return false;
	}
	if (variable->exported) {
		push_error(vformat("Annotation \"%s\" cannot be used with another \"@export\" annotation.", p_annotation->name), p_annotation);
		return false;
	}
	variable->exported = true;
	// Only the built-in type is taken from the variable. Hint and hint string are stored as the
	// script gives them, without the checks that _apply_export makes.
	variable->export_info.type = variable->get_datatype().builtin_type;
	// The Variant is first read as a 64-bit integer, its own integer width, and only then narrowed
	// to the enum.
	variable->export_info.hint = PropertyHint(int32_t(int64_t(p_annotation->resolved_arguments[0])));
	variable->export_info.hint_string = p_annotation->resolved_arguments[1];
	// A given usage replaces all the bits. If it is left out, export_info keeps the usage it
	// already had.
	if (p_annotation->resolved_arguments.size() >= 3) {
		variable->export_info.usage = uint32_t(int64_t(p_annotation->resolved_arguments[2]));
	}
	return true;
}

// Fills the annotation's own export_info, because a standalone annotation has no variable to
// describe. The usage from the template argument tells category, group and subgroup apart.
template <PropertyUsageFlags t_usage>
bool QZScriptParser::export_group_annotations(AnnotationNode *p_annotation, Node *p_target, ClassNode *p_class) {
	(void)p_target;
	(void)p_class;
	CHECK_FAIL_V(p_annotation->resolved_arguments.is_empty(), false);
	p_annotation->export_info.name = p_annotation->resolved_arguments[0];
	p_annotation->export_info.usage = t_usage;
	// The prefix is optional, so hint_string stays untouched when only a name was given.
	if (t_usage != PROPERTY_USAGE_CATEGORY && p_annotation->resolved_arguments.size() == 2) {
		// The prefix the grouped properties' names share.
		p_annotation->export_info.hint_string = p_annotation->resolved_arguments[1];
	}
	return true;
}

// ---- Export annotations

template <PropertyHint t_hint, Variant::Type t_type>
bool QZScriptParser::export_annotations(AnnotationNode *p_annotation, Node *p_target, ClassNode *p_class) {
	// Makes the checks that need no hint or type, then passes the template arguments on as
	// ordinary values. The long routine is thus compiled once and not once for each annotation.
	CHECK_NULL_V(p_target, false);
	CHECK_FAIL_V_MSG(p_target->type != Node::VARIABLE, false, vformat("\"%s\" annotation can only be applied to variables.", p_annotation->name));
	CHECK_NULL_V(p_class, false);
	return _apply_export(p_annotation, static_cast<VariableNode *>(p_target), p_class, t_hint, t_type);
}

namespace {

// Types still being resolved count as Variant here, so a variable without a settled type can take
// its initializer's type, and the default check lets it through.
bool is_variant_type(const QZScriptParser::DataType &p_type) {
	return p_type.kind == QZScriptParser::DataType::VARIANT || p_type.kind == QZScriptParser::DataType::RESOLVING || p_type.kind == QZScriptParser::DataType::UNRESOLVED;
}

// Unlike is_variant_type, this accepts Variant itself as a settled type. It only rules out
// initializers whose type is not known yet.
bool is_set_type(const QZScriptParser::DataType &p_type) {
	return p_type.kind != QZScriptParser::DataType::RESOLVING && p_type.kind != QZScriptParser::DataType::UNRESOLVED;
}

// "type[/hint]" of one side of a container hint string.
String type_hint_prefix(Variant::Type p_type, PropertyHint p_hint) {
	// Type 5 without a hint gives "5", and with hint 2 it gives "5/2". Callers add ":" and the
	// hint string.
	String prefix = itos(p_type);
	if (p_hint != PROPERTY_HINT_NONE) {
		prefix += "/" + itos(p_hint);
	}
	return prefix;
}

const char *const EXPORT_TYPE_REFUSED = "Export type can only be built-in, a resource, a node, or an enum.";

} // namespace

// Works in four stages: check the arguments and join them into the hint string, find the type to
// export, check that type by the rules of the annotation, and wrap the result if the variable is
// an array. A refusal can leave export_info partly filled, so its content counts only when the
// result is true.
bool QZScriptParser::_apply_export(AnnotationNode *p_annotation, VariableNode *p_variable, ClassNode *p_class, PropertyHint p_hint, Variant::Type p_type) {
	const AnnotationNames &names = annotation_names();
	const StringName &name = p_annotation->name;
	if (p_variable->is_static) {
		push_error(vformat("Annotation \"%s\" cannot be applied to a static variable.", name), p_annotation);
		return false;
	}
	if (p_variable->exported) {
		push_error(vformat("Annotation \"%s\" cannot be used with another \"@export\" annotation.", name), p_annotation);
		return false;
	}
	// Marked first: a second export annotation is refused even when this one fails.
	PropertyInfo &export_info = p_variable->export_info;
	p_variable->exported = true;
	// Starting values from the registry. Later branches change them where the variable's own type
	// decides, as with an integer range or a plain export.
	export_info.type = p_type;
	export_info.hint = p_hint;

	// The hint string: the arguments, each checked, joined with ",".
	String hint_string;
	const Vector<Variant> &arguments = p_annotation->resolved_arguments;
	for (int i = 0; i < arguments.size(); i++) {
		const String text = arguments[i];
		// The written argument is the error's place; an argument list shorter than the resolved
		// one (never made by the analyzer) falls back to the annotation.
		const Node *at = i < p_annotation->arguments.size() ? static_cast<const Node *>(p_annotation->arguments[i]) : p_annotation;
		// A placeholder is a single free text, so it may be empty or contain commas. Elsewhere the
		// comma separates arguments in the hint string, and one inside an argument would split it
		// in two.
		if (name != names.export_placeholder) {
			if (text.is_empty()) {
				push_error(vformat("Argument %d of annotation \"%s\" is empty.", i + 1, name), at);
				return false;
			}
			if (text.contains(",")) {
				push_error(vformat("Argument %d of annotation \"%s\" contains a comma. Use separate arguments instead.", i + 1, name), at);
				return false;
			}
		}
		if (name == names.export_flags) {
			// Splits at the first colon only: "Fire:4" gives "Fire" and "4", while "A:B:3" gives
			// "A" and "B:3", which then fails the integer test.
			const Vector<String> parts = text.split(":", true, 1);
			if (parts[0].is_empty()) {
				push_error(vformat("Invalid argument %d of annotation \"@export_flags\": Expected flag name.", i + 1), at);
				return false;
			}
			// Two parts mean that a colon was written, so "Fire:" is an error for its missing
			// value, whereas "Fire" simply has an implicit one.
			if (parts.size() > 1) {
				const String value = parts[1];
				if (value.is_empty()) {
					push_error(vformat("Invalid argument %d of annotation \"@export_flags\": Expected flag value.", i + 1), at);
					return false;
				}
				if (!value.is_valid_int()) {
					push_error(vformat("Invalid argument %d of annotation \"@export_flags\": The flag value must be a valid integer.", i + 1), at);
					return false;
				}
				// More than ten digits (a sign aside) is out of range whatever they are, and
				// keeps the conversion from overflowing.
				const String digits = (value[0] == '+' || value[0] == '-') ? value.substr(1) : value;
				const bool too_long = digits.length() > 10;
				const int64_t flag = too_long ? 0 : value.to_int();
				// The limit itself passes: 4294967295 has ten digits and is accepted. 4294967296
				// also has ten, so it is converted and then refused by the comparison.
				if (too_long || flag < 1 || flag > MAX_EXPORT_FLAG_VALUE) {
					push_error(vformat("Invalid argument %d of annotation \"@export_flags\": The flag value must be at least 1 and at most 2 ** %d - 1.", i + 1, 32), at);
					return false;
				}
			} else if (i >= IMPLICIT_EXPORT_FLAGS) {
				// The index starts at 0, so arguments 1 to 32 may omit the value and argument 33,
				// with i = 32, is the first that may not.
				push_error(vformat("Invalid argument %d of annotation \"@export_flags\": Starting from argument %d, the flag value must be specified explicitly.", i + 1, IMPLICIT_EXPORT_FLAGS + 1), at);
				return false;
			}
		} else if (name == names.export_node_path) {
			// ClassDB knows native classes, so a global script class is checked through its native
			// base. Only this local name changes: the hint string still receives the class name as
			// it was written.
			StringName native_class = text;
			if (ScriptServer::is_global_class(native_class)) {
				native_class = ScriptServer::get_global_class_native_base(text);
			}
			if (!ClassDB::class_exists(native_class) || !ClassDB::is_class_exposed(native_class)) {
				push_error(vformat("Invalid argument %d of annotation \"@export_node_path\": The class \"%s\" was not found in the global scope.", i + 1, text), at);
				return false;
			}
			if (!ClassDB::is_parent_class(native_class, names.node)) {
				push_error(vformat("Invalid argument %d of annotation \"@export_node_path\": The class \"%s\" does not inherit \"Node\".", i + 1, text), at);
				return false;
			}
		}
		// The separator goes before every argument but the first, so "Red" and "Green" become
		// "Red,Green" without a trailing comma.
		if (i > 0) {
			hint_string += ",";
		}
		hint_string += text;
	}
	export_info.hint_string = hint_string;

	// The type exported: the variable's, or an untyped variable's initializer's.
	const DataType variable_type = p_variable->get_datatype();
	DataType export_type = variable_type;
	// A declared type always wins. Only an untyped variable takes over its initializer's type,
	// which is then marked as inferred so that the plain export does not treat it as undetected.
	if (is_variant_type(export_type) && p_variable->initializer) {
		const DataType initializer_type = p_variable->initializer->get_datatype();
		if (is_set_type(initializer_type)) {
			export_type = initializer_type;
			export_type.type_source = DataType::INFERRED;
		}
	}
	// Saved before the type is unwrapped, because the array step at the end needs the container's
	// type after export_type has become that of the element.
	const Variant::Type container_type = export_type.builtin_type;

	// Containers export their elements, wrapped afterwards.
	bool is_array = false;
	if (export_type.builtin_type == Variant::ARRAY && !export_type.container_element_types.is_empty()) {
		// From here on the checks see the element, so "@export_range" on an Array[int] is tested
		// against int.
		export_type = export_type.container_element_types[0];
		is_array = true;
	} else if (export_type.is_packed_array()) {
		const DataType::TypeSource source = variable_type.type_source;
		export_type = export_type.packed_element_type();
		// The element takes the type source of the variable's own type, which the plain export
		// reads when it decides whether the type could be detected.
		export_type.type_source = source;
		is_array = true;
	}
	bool is_dictionary = false;
	if (export_type.builtin_type == Variant::DICTIONARY && !export_type.container_element_types.is_empty()) {
		is_dictionary = true;
		// A container with only a key type listed gets Variant for its values.
		const DataType value_type = export_type.container_element_types.size() > 1 ? export_type.container_element_types[1] : DataType::variant_element_type();
		DataType key_type = export_type.container_element_types[0];
		// The first slot must exist before set can write to it. The exported type thus becomes the
		// key type, carrying the value type in slot 0, where the plain export picks it up.
		if (key_type.container_element_types.is_empty()) {
			key_type.container_element_types.push_back(DataType::variant_element_type());
		}
		key_type.container_element_types.set(0, value_type);
		export_type = key_type;
	}

	// Reports at the annotation and returns false, so that branches can refuse and return in one
	// statement.
	const auto refuse = [&](const String &p_message) {
		push_error(p_message, p_annotation);
		return false;
	};
	const auto mismatch = [&](const Vector<Variant::Type> &p_expected) {
		// Names the variable's full type and not the unwrapped element, so that the message
		// matches what the script declares.
		return refuse(export_type_mismatch_message(name, p_expected, variable_type));
	};
	// Type, hint and hint string of a plain export of p_type; false (reported) when refused.
	const auto describe_plain_export = [&](const DataType &p_type, PropertyInfo &r_info) {
		// Fills only the fields its case needs and keeps the rest of r_info. It runs once for an
		// ordinary type or an array element, and twice for a dictionary, for the key and then the
		// value.
		switch (p_type.kind) {
			case DataType::BUILTIN:
				r_info.type = p_type.builtin_type;
				r_info.hint = PROPERTY_HINT_NONE;
				r_info.hint_string = String();
				break;
			case DataType::NATIVE:
			case DataType::SCRIPT:
			case DataType::CLASS: {
				const StringName class_name = _find_narrowest_native_or_global_class(p_type);
				// The native ancestor decides between a resource and a node hint, even for script
				// classes. Objects that are neither are refused.
				if (ClassDB::is_parent_class(p_type.native_type, names.resource)) {
					r_info.hint = PROPERTY_HINT_RESOURCE_TYPE;
				} else if (ClassDB::is_parent_class(p_type.native_type, names.node)) {
					r_info.hint = PROPERTY_HINT_NODE_TYPE;
				} else {
					return refuse(EXPORT_TYPE_REFUSED);
				}
				r_info.type = Variant::OBJECT;
				r_info.hint_string = class_name;
				break;
			}
			case DataType::ENUM:
				// A meta type is the enum itself rather than one of its values, and it is exported
				// as a dictionary. One of its values is exported as an integer with a list of
				// names.
				if (p_type.is_meta_type) {
					r_info.type = Variant::DICTIONARY;
				} else {
					r_info.type = Variant::INT;
					r_info.hint = PROPERTY_HINT_ENUM;
					String entries;
					for (const KeyValue<StringName, int64_t> &entry : p_type.enum_values) {
						if (!entries.is_empty()) {
							entries += ",";
						}
						// An entry MOVE_LEFT = 3 becomes "Move Left:3". The ampersand must be
						// replaced first, otherwise those of the "&lt;" and "&gt;" inserted
						// afterwards would be escaped again.
						const String label = String(entry.key).capitalize().replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;");
						entries += label + ":" + itos(entry.value);
					}
					r_info.hint_string = entries;
					r_info.usage |= PROPERTY_USAGE_CLASS_IS_ENUM;
					r_info.class_name = String(p_type.native_type).replace("::", ".");
				}
				break;
			case DataType::VARIANT:
				// Type NIL alone would read as having no type, so the flag states that NIL stands
				// for Variant here.
				r_info.usage |= PROPERTY_USAGE_NIL_IS_VARIANT;
				r_info.type = Variant::NIL;
				break;
			default:
				return refuse(EXPORT_TYPE_REFUSED);
		}
		// Placed after the switch so that it also covers array elements, dictionary keys and
		// dictionary values. It looks at the base of the class holding the variable, not at the
		// exported type.
		if (r_info.hint == PROPERTY_HINT_NODE_TYPE && !ClassDB::is_parent_class(p_class->base_type.native_type, names.node)) {
			return refuse(vformat("Node export is only supported in Node-derived classes, but the current class inherits \"%s\".", p_class->base_type.to_string()));
		}
		return true;
	};
	// The type check every annotation but the special ones ends with.
	const auto default_check = [&]() {
		// Types not settled are let through, which leaves the type from the registry in
		// export_info.
		if (is_variant_type(export_type)) {
			return true;
		}
		if (export_type.kind == DataType::BUILTIN && export_type.builtin_type == p_type) {
			return true;
		}
		// Numbers pass either numeric check whatever their kind, so enum values take int and
		// float exports.
		const bool numeric = export_type.builtin_type == Variant::INT || export_type.builtin_type == Variant::FLOAT;
		if ((p_type == Variant::INT || p_type == Variant::FLOAT) && numeric) {
			return true;
		}
		return mismatch({ p_type });
	};

	if (name == names.export_range) {
		// The range is registered as FLOAT. An integer variable switches the export to INT, and
		// the check below then passes it as a number.
		if (export_type.builtin_type == Variant::INT) {
			export_info.type = Variant::INT;
		}
		if (!default_check()) {
			return false;
		}
	} else if (name == names.export_multiline) {
		// A dictionary is accepted besides String, so this branch compares by itself instead of
		// using the default check, which knows a single type.
		if (export_type.builtin_type == Variant::DICTIONARY) {
			export_info.type = Variant::DICTIONARY;
		} else if (export_type.builtin_type != Variant::STRING) {
			return mismatch({ Variant::STRING, Variant::DICTIONARY });
		}
	} else if (name == names.export_plain) {
		// The plain export has no type of its own to fall back on, so it needs a declared type or
		// an initializer to derive one from.
		if (p_variable->datatype_specifier == nullptr && p_variable->initializer == nullptr) {
			return refuse("Cannot use simple \"@export\" annotation with variable without type or initializer, since type can't be inferred.");
		}
		if (export_type.type_source == DataType::UNDETECTED) {
			return refuse("Cannot use simple \"@export\" annotation because the type of the initialized value can't be inferred.");
		}
		if (!describe_plain_export(export_type, export_info)) {
			return false;
		}
		// export_info holds the key's description at this point. It has to be turned into text
		// before the lines below overwrite it with the dictionary's.
		if (is_dictionary) {
			const String key_part = type_hint_prefix(export_info.type, export_info.hint) + ":" + export_info.hint_string;
			DataType value_type = export_type.container_element_types[0];
			// A value without a known type is described through the built-in branch, which leaves
			// it with no hint and an empty hint string.
			if (is_variant_type(value_type) || value_type.type_source == DataType::UNDETECTED) {
				value_type.kind = DataType::BUILTIN;
			}
			PropertyInfo value_info;
			if (!describe_plain_export(value_type, value_info)) {
				return false;
			}
			const String value_part = type_hint_prefix(value_info.type, value_info.hint) + ":" + value_info.hint_string;
			export_info.type = Variant::DICTIONARY;
			export_info.hint = PROPERTY_HINT_TYPE_STRING;
			// Key and value are joined with ";". For Dictionary[String, int] the result is the
			// number of STRING, ":;", the number of INT and a final ":", both hint strings being
			// empty.
			export_info.hint_string = key_part + ";" + value_part;
			export_info.usage = PROPERTY_USAGE_DEFAULT;
			export_info.class_name = StringName();
		}
	} else if (name == names.export_enum) {
		// Only a built-in String stores the chosen text. Everything else is set up as INT,
		// including an untyped variable.
		const Variant::Type enum_type = (export_type.kind == DataType::BUILTIN && export_type.builtin_type == Variant::STRING) ? Variant::STRING : Variant::INT;
		export_info.type = enum_type;
		// The kind must be built-in, so a variable typed with a script enum is refused here,
		// although its values are integers.
		if (!is_variant_type(export_type) && !(export_type.kind == DataType::BUILTIN && export_type.builtin_type == enum_type)) {
			return mismatch({ Variant::INT, Variant::STRING });
		}
	} else if (!default_check()) {
		return false;
	}

	if (is_array) {
		// Built before the type and hint are overwritten. An Array[String] with "@export_file" and
		// "*.png" gives the STRING number, "/", the FILE number and ":*.png".
		const String prefix = type_hint_prefix(export_info.type, export_info.hint);
		export_info.type = container_type;
		export_info.hint = PROPERTY_HINT_TYPE_STRING;
		export_info.hint_string = prefix + ":" + export_info.hint_string;
		// Flags and class name collected so far, such as those of an enum, describe the element.
		// The container must not carry them, so both are reset.
		export_info.usage = PROPERTY_USAGE_DEFAULT;
		export_info.class_name = StringName();
	}
	return true;
}

// ---- Remote calls

bool QZScriptParser::rpc_annotation(AnnotationNode *p_annotation, Node *p_target, ClassNode *p_class) {
	(void)p_class;
	CHECK_NULL_V(p_target, false);
	CHECK_FAIL_V_MSG(p_target->type != Node::FUNCTION, false, vformat("\"%s\" annotation can only be applied to functions.", p_annotation->name));
	FunctionNode *function = static_cast<FunctionNode *>(p_target);
	// A finished annotation always leaves a dictionary here, even a bare "@rpc", so any value but
	// NIL shows an earlier use.
	if (function->rpc_config.get_type() != Variant::NIL) {
		push_error("RPC annotations can only be used once per function.", p_annotation);
		return false;
	}

	Dictionary config;
	// The permission is the only setting always present. The other keys appear only when written:
	// "any_peer" with "call_local" gives rpc_mode 1 and call_local true, with no transfer_mode or
	// channel.
	config["rpc_mode"] = RPC_MODE_AUTHORITY;
	int locality_count = 0;
	int permission_count = 0;
	int transfer_count = 0;
	const Vector<Variant> &arguments = p_annotation->resolved_arguments;
	for (int i = 0; i < arguments.size(); i++) {
		// The channel is recognized by position alone, as the fourth argument. The first three are
		// recognized by their word, so they may come in any order.
		if (i == 3) {
			config["channel"] = int32_t(int64_t(arguments[i]));
			continue;
		}
		const String word = arguments[i];
		if (word == "call_local") {
			config["call_local"] = true;
			locality_count++;
		} else if (word == "call_remote") {
			config["call_local"] = false;
			locality_count++;
		} else if (word == "any_peer") {
			config["rpc_mode"] = RPC_MODE_ANY_PEER;
			permission_count++;
		} else if (word == "authority") {
			config["rpc_mode"] = RPC_MODE_AUTHORITY;
			permission_count++;
		} else if (word == "reliable") {
			config["transfer_mode"] = TRANSFER_MODE_RELIABLE;
			transfer_count++;
		} else if (word == "unreliable") {
			config["transfer_mode"] = TRANSFER_MODE_UNRELIABLE;
			transfer_count++;
		} else if (word == "unreliable_ordered") {
			config["transfer_mode"] = TRANSFER_MODE_UNRELIABLE_ORDERED;
			transfer_count++;
		} else {
			push_error(R"(Invalid RPC argument. Must be one of: "call_local"/"call_remote" (local calls), "any_peer"/"authority" (permission), "reliable"/"unreliable"/"unreliable_ordered" (transfer mode).)", p_annotation);
		}
	}
	// Counting by group finds both contradictions and repetitions: "reliable" with "unreliable"
	// makes transfer_count 2, and so does "reliable" twice. The chain reports at most one of these
	// errors for each annotation.
	if (locality_count > 1) {
		push_error(R"(Invalid RPC config. The locality ("call_local"/"call_remote") must be specified no more than once.)", p_annotation);
	} else if (permission_count > 1) {
		push_error(R"(Invalid RPC config. The permission ("any_peer"/"authority") must be specified no more than once.)", p_annotation);
	} else if (transfer_count > 1) {
		push_error(R"(Invalid RPC config. The transfer mode ("reliable"/"unreliable"/"unreliable_ordered") must be specified no more than once.)", p_annotation);
	}
	function->rpc_config = config;
	return true;
}
