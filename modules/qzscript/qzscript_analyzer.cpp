// The analyzer's driver and the three stages of a class: inheritance (the base type), interface
// (every member's type) and body (function bodies, accessors, abstract methods). Classes of other
// scripts are reached only through their owners in the script cache.
#include "modules/qzscript/qzscript_analyzer.h"

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/errors/error_macros.h"
#include "core/object/class_db.h"
#include "core/object/script_language.h"
#include "core/templates/hash_set.h"
#include "core/variant/dictionary.h"
#include "modules/qzscript/qzscript.h"
#include "modules/qzscript/qzscript_cache.h"

namespace {

using DataType = QZScriptParser::DataType;
using ClassNode = QZScriptParser::ClassNode;

// Indexed by Member::Type when an extends chain names a member that cannot serve as a base, so the
// words must stay in the order of that enum, and a new member kind needs a word here at the same
// position.
const char *const member_kind_words[] = { "???", "class", "constant", "function", "signal", "variable", "enum", "enum value", "group" };

// The member's type tag decides which node class the untyped node pointer is cast to, so tag and
// node must agree. Two kinds differ: an enum value keeps its data inside the member itself, and a
// group is an annotation node whose name sits in its export info.
String member_name(const ClassNode::Member &p_member) {
	switch (p_member.type) {
		case ClassNode::Member::UNDEFINED:
			return "<undefined member>";
		case ClassNode::Member::ENUM_VALUE:
			return p_member.enum_value.identifier ? String(p_member.enum_value.identifier->name) : String();
		case ClassNode::Member::GROUP:
			return static_cast<const QZScriptParser::AnnotationNode *>(p_member.node)->export_info.name;
		case ClassNode::Member::CLASS:
			return static_cast<const ClassNode *>(p_member.node)->identifier ? String(static_cast<const ClassNode *>(p_member.node)->identifier->name) : String();
		case ClassNode::Member::CONSTANT:
		case ClassNode::Member::VARIABLE:
			return String(static_cast<const QZScriptParser::AssignableNode *>(p_member.node)->identifier->name);
		case ClassNode::Member::FUNCTION:
			return static_cast<const QZScriptParser::FunctionNode *>(p_member.node)->identifier ? String(static_cast<const QZScriptParser::FunctionNode *>(p_member.node)->identifier->name) : String();
		case ClassNode::Member::SIGNAL:
			return String(static_cast<const QZScriptParser::SignalNode *>(p_member.node)->identifier->name);
		case ClassNode::Member::ENUM:
			return String(static_cast<const QZScriptParser::EnumNode *>(p_member.node)->identifier->name);
	}
	return String();
}

String class_display_name(const ClassNode *p_class) {
	if (p_class->identifier) {
		return p_class->identifier->name;
	}
	return p_class->fqcn.get_file();
}

} // namespace

QZScriptAnalyzer::QZScriptAnalyzer(QZScriptParser *p_parser) :
		parser(p_parser) {
}

void QZScriptAnalyzer::push_error(const String &p_message, const Node *p_node) {
	// The position of a node counts only when both line and column are at least 1. With a null
	// node or a lower value the message is still recorded, but without a node to point at.
	parser->push_error(p_message, p_node && p_node->start_line >= 1 && p_node->start_column >= 1 ? p_node : nullptr);
}

bool QZScriptAnalyzer::class_exists(const StringName &p_class) {
	// A class that is registered but not exposed counts as unknown, so scripts can neither extend
	// it nor be told that a name of theirs collides with it.
	return ClassDB::class_exists(p_class) && ClassDB::is_class_exposed(p_class);
}

// ---- Driver

Error QZScriptAnalyzer::resolve_inheritance() {
	return resolve_class_inheritance(parser->head, true);
}

Error QZScriptAnalyzer::resolve_interface() {
	resolve_class_interface_tree(parser->head, true);
	// The result covers all errors the parser holds, not just those of this stage. Nothing is
	// cleared here, so an error left by the inheritance stage also makes this one fail.
	return parser->errors.is_empty() ? OK : ERR_PARSE_ERROR;
}

Error QZScriptAnalyzer::resolve_body() {
	resolve_class_body_tree(parser->head, true);
	return parser->errors.is_empty() ? OK : ERR_PARSE_ERROR;
}

Error QZScriptAnalyzer::analyze() {
	// Only this full run starts from an empty error list; the single-stage entry points above add
	// to what is already there. Clearing first matters because the results below are read from
	// whether the list is empty.
	parser->errors.clear();
	CHECK_NULL_V(parser->head, ERR_INVALID_DATA);
	const Error err = resolve_class_inheritance(parser->head, true);
	if (err != OK) {
		return err;
	}
	// The order is fixed: member types need the base types, and function bodies need the member
	// types. Errors in the interface stage do not stop the body stage, so one run can report
	// problems from both.
	resolve_class_interface_tree(parser->head, true);
	resolve_class_body_tree(parser->head, true);
	if (!parser->errors.is_empty()) {
		return ERR_PARSE_ERROR;
	}
	// Scripts met on the way must at least know their bases. A dependency without a parse state
	// fails the analysis.
	for (const KeyValue<String, Ref<RefCounted>> &E : parser->depended_parsers) {
		// The map stores plain RefCounted references. The conversion gives null both for an empty
		// entry and for an object of another type, and the check below treats the two alike.
		const Ref<QZScriptParserRef> depended = E.value;
		if (depended.is_null()) {
			return ERR_PARSE_ERROR;
		}
		// The returned status is not looked at. A dependency's failure changes the result of this
		// run only if it puts an error into this script's own parser, which the last line checks.
		depended->raise_status(QZScriptParserRef::INHERITANCE_SOLVED);
	}
	return parser->errors.is_empty() ? OK : ERR_PARSE_ERROR;
}

Error QZScriptAnalyzer::resolve_class_inheritance(ClassNode *p_class, bool p_recursive) {
	// The class itself comes first, since inner classes look up their base names through the
	// classes around them. If it fails, its inner classes are not visited at all.
	Error err = resolve_class_inheritance_chain(p_class);
	if (err != OK || !p_recursive) {
		return err;
	}
	for (int i = 0; i < p_class->members.size(); i++) {
		const ClassNode::Member &member = p_class->members[i];
		if (member.type != ClassNode::Member::CLASS) {
			continue;
		}
		// A failing inner class does not stop its siblings, so each gets its chance to report. The
		// caller receives the first failure: with results OK, ERR_PARSE_ERROR, OK the answer is
		// ERR_PARSE_ERROR.
		const Error inner = resolve_class_inheritance(static_cast<ClassNode *>(member.node), true);
		if (inner != OK && err == OK) {
			err = inner;
		}
	}
	return err;
}

void QZScriptAnalyzer::resolve_class_interface_tree(ClassNode *p_class, bool p_recursive) {
	// Resolving a class as a member of its outer class settles only its inheritance. The recursion
	// here is what takes inner classes on to their own interface stage.
	resolve_class_interface(p_class);
	if (!p_recursive) {
		return;
	}
	for (int i = 0; i < p_class->members.size(); i++) {
		if (p_class->members[i].type == ClassNode::Member::CLASS) {
			resolve_class_interface_tree(static_cast<ClassNode *>(p_class->members[i].node), true);
		}
	}
}

void QZScriptAnalyzer::resolve_class_body_tree(ClassNode *p_class, bool p_recursive) {
	resolve_class_body(p_class);
	if (!p_recursive) {
		return;
	}
	for (int i = 0; i < p_class->members.size(); i++) {
		if (p_class->members[i].type == ClassNode::Member::CLASS) {
			resolve_class_body_tree(static_cast<ClassNode *>(p_class->members[i].node), true);
		}
	}
}

// ---- Classes of other scripts

Ref<QZScriptParserRef> QZScriptAnalyzer::get_depended_parser(const String &p_path) {
	return Ref<QZScriptParserRef>(parser->get_depended_parser_for(p_path));
}

// Finds the script that owns a class and remembers it by class node. Null is returned for a null
// class, for a class of this script, and for an owner that was not found, so null alone is no sign
// of failure; delegate_class_stage asks about ownership separately.
Ref<QZScriptParserRef> QZScriptAnalyzer::ensure_cached_external_parser_for_class(ClassNode *p_class, ClassNode *p_from, const char *p_context, const Node *p_source) {
	if (p_class == nullptr) {
		return Ref<QZScriptParserRef>();
	}
	// A hit may hold null, because a failed search is remembered as well. The error is thus pushed
	// on the first failure only, and later calls quietly return null.
	if (const Ref<QZScriptParserRef> *known = external_parser_cache.getptr(p_class)) {
		return *known;
	}
	if (parser->owns_class(p_class)) {
		return Ref<QZScriptParserRef>();
	}
	// Search the owners known along the base chain of the class asking (or of this script).
	Ref<QZScriptParserRef> result;
	HashSet<ClassNode *> visited;
	// Each class on the base chain offers up to three places to search: this script's dependencies
	// if the class is our own, the script already known to own it, and the dependency registered
	// under its script path. The visited set ends the walk when a faulty chain leads back to
	// itself.
	for (ClassNode *look = p_from ? p_from : parser->head; look && result.is_null() && !visited.has(look); look = look->base_type.class_type) {
		visited.insert(look);
		if (parser->owns_class(look)) {
			result = find_cached_external_parser_for_class(p_class, parser);
			if (result.is_valid()) {
				break;
			}
		}
		if (const Ref<QZScriptParserRef> *owner = external_parser_cache.getptr(look)) {
			result = find_cached_external_parser_for_class(p_class, *owner);
			if (result.is_valid()) {
				break;
			}
		}
		if (const Ref<RefCounted> *depended = parser->depended_parsers.getptr(look->get_datatype().script_path)) {
			result = find_cached_external_parser_for_class(p_class, Ref<QZScriptParserRef>(*depended));
		}
	}
	// The context text names the operation that needed the owner, since the same class can be
	// asked for from several stages.
	if (result.is_null()) {
		push_error(vformat(R"~(Parser bug (please report): Could not find external parser for class "%s". (%s))~", p_class->fqcn, p_context), p_source);
	}
	external_parser_cache.insert(p_class, result);
	return result;
}

Ref<QZScriptParserRef> QZScriptAnalyzer::find_cached_external_parser_for_class(ClassNode *p_class, const Ref<QZScriptParserRef> &p_dependant) {
	if (p_dependant.is_null()) {
		return Ref<QZScriptParserRef>();
	}
	// Looks in three places in turn: the owners the dependant's analyzer has already found, the
	// dependant itself, and the scripts the dependant depends on directly. The last step calls the
	// overload for a plain parser, which does not recurse, so the search goes no deeper than that.
	if (const Ref<QZScriptParserRef> *known = p_dependant->get_analyzer()->external_parser_cache.getptr(p_class)) {
		if (known->is_valid()) {
			(*known)->raise_status(QZScriptParserRef::PARSED);
			// A remembered owner is accepted only if its parser still claims this very class node;
			// otherwise the search goes on.
			if ((*known)->get_parser()->owns_class(p_class)) {
				return *known;
			}
		}
	}
	if (p_dependant->get_parser()->owns_class(p_class)) {
		return p_dependant;
	}
	p_dependant->raise_status(QZScriptParserRef::PARSED);
	return find_cached_external_parser_for_class(p_class, p_dependant->get_parser());
}

Ref<QZScriptParserRef> QZScriptAnalyzer::find_cached_external_parser_for_class(ClassNode *p_class, QZScriptParser *p_dependant) {
	if (p_dependant == nullptr) {
		return Ref<QZScriptParserRef>();
	}
	// The class's own data type supplies the path to look up. A script found under that path must
	// also own the node, because a matching path alone does not prove that the node belongs to
	// that parser's tree.
	const Ref<RefCounted> *depended = p_dependant->depended_parsers.getptr(p_class->get_datatype().script_path);
	const Ref<QZScriptParserRef> ref = depended ? Ref<QZScriptParserRef>(*depended) : Ref<QZScriptParserRef>();
	if (ref.is_valid()) {
		ref->raise_status(QZScriptParserRef::PARSED);
		if (ref->get_parser()->owns_class(p_class)) {
			return ref;
		}
	}
	return Ref<QZScriptParserRef>();
}

Error QZScriptAnalyzer::delegate_class_stage(ClassNode *p_class, ExternalStage p_stage, int p_member_index, const Node *p_source, const char *p_context, bool &r_own) {
	// Splits the work between this analyzer and the owner's. With r_own true nothing has been done
	// and the caller must run the stage itself; with r_own false the stage has been run or has
	// failed, and the returned error is final. Callers therefore test r_own before the result.
	r_own = parser->owns_class(p_class);
	const Ref<QZScriptParserRef> owner = ensure_cached_external_parser_for_class(p_class, nullptr, p_context, p_source);
	if (r_own) {
		return OK;
	}
	if (owner.is_null()) {
		return ERR_PARSE_ERROR;
	}
	// The index has a meaning only for the member stage. The other stages pass 0, and the class
	// may have no members at all, so the array must not be touched for them.
	const String member = p_stage == EXTERNAL_MEMBER ? member_name(p_class->members[p_member_index]) : String();
	const Error err = owner->raise_status(QZScriptParserRef::PARSED);
	if (err != OK) {
		if (p_stage == EXTERNAL_MEMBER) {
			push_error(vformat(R"~(Could not parse script "%s": %s (While resolving external class member "%s").)~", owner->get_path(), error_name(err), member), p_source);
		} else {
			push_error(vformat(R"~(Could not parse script "%s": %s.)~", owner->get_path(), error_name(err)), p_source);
		}
		return ERR_PARSE_ERROR;
	}
	QZScriptParser *other = owner->get_parser();
	QZScriptAnalyzer *analyzer = owner->get_analyzer();
	// The other script may already hold errors from earlier work, so only growth counts as
	// failure. With 2 errors before and 3 after, the stage failed; with 2 before and 2 after, it
	// passed. The return values of the calls below are not used.
	const int errors_before = other->errors.size();
	switch (p_stage) {
		case EXTERNAL_INHERITANCE:
			analyzer->resolve_class_inheritance_chain(p_class);
			break;
		case EXTERNAL_INTERFACE:
			analyzer->resolve_class_interface(p_class);
			break;
		case EXTERNAL_BODY:
			analyzer->resolve_class_body(p_class);
			break;
		case EXTERNAL_MEMBER:
			analyzer->resolve_class_member(p_class, p_member_index);
			break;
	}
	// The details stay in the other script's parser, where their positions make sense. This script
	// gets one summary error, placed at the node that needed the foreign class.
	if (other->errors.size() > errors_before) {
		switch (p_stage) {
			case EXTERNAL_INHERITANCE:
				push_error(vformat(R"~(Could not resolve inheritance for class "%s".)~", p_class->fqcn), p_source);
				break;
			case EXTERNAL_INTERFACE:
			case EXTERNAL_BODY:
				push_error(vformat(R"~(Could not resolve class "%s".)~", p_class->fqcn), p_source);
				break;
			case EXTERNAL_MEMBER:
				push_error(vformat(R"~(Could not resolve external class member "%s".)~", member), p_source);
				break;
		}
		return ERR_PARSE_ERROR;
	}
	return OK;
}

bool QZScriptAnalyzer::type_of_constant_script(const Ref<Script> &p_script, DataType &r_type) {
	Ref<QZScript> script = p_script;
	// The conversion gives null for a script of another language, which then gets a plain script
	// type. For a QZScript the type is taken from the class node instead, so that its members can
	// be looked up. On false r_type is left as it was.
	if (script.is_null()) {
		r_type = make_script_meta_type(p_script);
		return true;
	}
	const Ref<QZScriptParserRef> owner = get_depended_parser(script->get_script_path());
	// Class types are assigned during the inheritance stage, so the owner has to reach that status
	// before a data type is read from its nodes.
	if (owner.is_null() || owner->raise_status(QZScriptParserRef::INHERITANCE_SOLVED) != OK || !owner->get_parser()->get_tree()) {
		return false;
	}
	// A name that finds no class falls back to the head class of the script.
	ClassNode *found = owner->get_parser()->find_class(script->get_fully_qualified_name());
	r_type = (found ? found : owner->get_parser()->get_tree())->get_datatype();
	return true;
}

void QZScriptAnalyzer::get_class_node_current_scope_classes(ClassNode *p_class, List<ClassNode *> *p_list, const Node *p_source) {
	CHECK_NULL(p_class);
	CHECK_NULL(p_list);
	// Collects classes depth first in lookup order: the class, then its base with everything
	// reached from there, then its outer class. If B lies inside A and extends C, and C lies
	// inside D with a native base, the list is B, C, D, A. This check keeps duplicates out and
	// also ends the recursion on circular chains.
	if (p_list->find(p_class)) {
		return;
	}
	p_list->push_back(p_class);
	if (p_class->base_type.class_type) {
		ClassNode *base = p_class->base_type.class_type;
		// Called for its effect on the cache: the owner is searched for from p_class, which may
		// not be on the head class's base chain. Later delegation passes no starting class and
		// relies on finding the owner already stored.
		ensure_cached_external_parser_for_class(base, p_class, "Trying to fetch classes in the current scope", p_source);
		get_class_node_current_scope_classes(base, p_list, p_source);
	}
	if (p_class->outer) {
		ClassNode *outer = p_class->outer;
		ensure_cached_external_parser_for_class(outer, p_class, "Trying to fetch classes in the current scope", p_source);
		get_class_node_current_scope_classes(outer, p_list, p_source);
	}
}

// ---- Inheritance

Error QZScriptAnalyzer::resolve_class_inheritance_chain(ClassNode *p_class, const Node *p_source) {
	// Without a given source, errors point at the class only if it is ours. The node of a foreign
	// class has a position in another file, which would mislead here.
	if (p_source == nullptr && parser->owns_class(p_class)) {
		p_source = p_class;
	}
	// Its destructor runs on every return, when the base found by this call is already in place,
	// and stores the owner of each foreign class along the chain. Later stages look those owners
	// up when they delegate work on a base class.
	struct ChainCache {
		QZScriptAnalyzer *analyzer;
		ClassNode *start;
		const Node *source;
		~ChainCache() {
			// A faulty chain may loop: the walk visits each class once.
			HashSet<ClassNode *> visited;
			for (ClassNode *look = start; look && look->base_type.class_type && !visited.has(look); look = look->base_type.class_type) {
				visited.insert(look);
				analyzer->ensure_cached_external_parser_for_class(look->base_type.class_type, look, "Trying to resolve class inheritance", source);
			}
		}
	} chain_cache{ this, p_class, p_source };

	// RESOLVING means that work on this base has begun but no base has been settled. Starting
	// again would recurse through the same names.
	if (p_class->base_type.kind == DataType::RESOLVING) {
		push_error(vformat(R"~(Could not resolve class "%s": Cyclic reference.)~", type_from_metatype(p_class->get_datatype()).to_string()), p_source);
		return ERR_PARSE_ERROR;
	}
	// A base that is already settled makes the call a cheap no-op, which lets the other stages
	// call this method without tracking whether it has run.
	if (!has_no_type(p_class->base_type)) {
		return OK;
	}
	{
		bool own = false;
		const Error err = delegate_class_stage(p_class, EXTERNAL_INHERITANCE, 0, p_source, "Trying to resolve class inheritance", own);
		if (!own) {
			return err;
		}
	}

	// The parser's current class is given back on every way out, the error returns included.
	struct CurrentClassRestore {
		QZScriptParser *parser;
		ClassNode *previous;
		~CurrentClassRestore() { parser->current_class = previous; }
	} current_class_restore{ parser, parser->current_class };
	parser->current_class = p_class;

	// A name collision is reported but does not stop the resolution, so the class still gets a
	// base and its members can be checked. At most one of the four collisions is reported, in the
	// order tested.
	if (p_class->identifier) {
		const StringName &name = p_class->identifier->name;
		if (QZScriptParser::get_builtin_type(name) < Variant::VARIANT_MAX) {
			push_error(vformat(R"~(Class "%s" hides a built-in type.)~", name), p_class->identifier);
		} else if (class_exists(name)) {
			push_error(vformat(R"~(Class "%s" hides a native class.)~", name), p_class->identifier);
		} else if (ScriptServer::is_global_class(name) && (QZScriptCache::canonical_script_path(ScriptServer::get_global_class_path(name)) != QZScriptCache::canonical_script_path(parser->script_path) || p_class != parser->head)) {
			push_error(vformat(R"~(Class "%s" hides a global script class.)~", name), p_class->identifier);
		} else if (ProjectSettings::get_singleton() && ProjectSettings::get_singleton()->has_autoload_name(name) && ProjectSettings::get_singleton()->get_autoload(name).singleton) {
			push_error(vformat(R"~(Class "%s" hides an autoload singleton.)~", name), p_class->identifier);
		}
	}

	// The marker must be in place before any name is looked up, since the lookups below can come
	// back to this class.
	DataType resolving;
	resolving.kind = DataType::RESOLVING;
	p_class->base_type = resolving;

	// The class gets a usable type before its base is known, so a lookup that meets it meanwhile
	// can take this type instead of resolving the class again. Only the native type is missing; it
	// is filled in once the base is settled.
	DataType class_type;
	class_type.kind = DataType::CLASS;
	class_type.class_type = p_class;
	class_type.script_path = parser->script_path;
	class_type.builtin_type = Variant::OBJECT;
	class_type.type_source = DataType::DECLARED;
	class_type.is_constant = true;
	class_type.is_meta_type = true;
	p_class->set_datatype(class_type);

	DataType base;
	if (!p_class->extends_used) {
		base.kind = DataType::NATIVE;
		base.builtin_type = Variant::OBJECT;
		base.native_type = "RefCounted";
		base.type_source = DataType::DECLARED_INFERRED;
	} else {
		base.type_source = DataType::DECLARED;
		// Index of the first identifier that names a nested type. In "extends A.B.C" A is the base
		// to start from and the loop handles B and C, from index 1. In an extends with a path
		// followed by ".B", the path gives the start and the loop begins with B, at index 0.
		int first_nested = 1;
		// The head class of another script as the base, its parse state raised to inheritance.
		const auto base_from_script = [&](const String &p_path, const String &p_missing, const String &p_failed, const Node *p_at, Error &r_err) {
			const Ref<QZScriptParserRef> owner = get_depended_parser(p_path);
			if (owner.is_null()) {
				push_error(p_missing, p_at);
				r_err = ERR_PARSE_ERROR;
				return false;
			}
			r_err = owner->raise_status(QZScriptParserRef::INHERITANCE_SOLVED);
			if (r_err != OK || !owner->get_parser()->get_tree()) {
				push_error(p_failed, p_at);
				// A script that reports OK but has no tree must still yield an error code, because
				// the callers return r_err directly and would otherwise report success without a
				// base.
				r_err = r_err == OK ? ERR_PARSE_ERROR : r_err;
				return false;
			}
			base = owner->get_parser()->get_tree()->get_datatype();
			return true;
		};
		if (!p_class->extends_path.is_empty()) {
			if (p_class->extends_path.is_relative_path()) {
				p_class->extends_path = parser->script_path.get_base_dir().path_join(p_class->extends_path).simplify_path();
			}
			Error err = OK;
			if (!base_from_script(p_class->extends_path, vformat(R"~(Could not resolve super class path "%s".)~", p_class->extends_path), vformat(R"~(Could not resolve super class inheritance from "%s".)~", p_class->extends_path), p_class, err)) {
				return err;
			}
			first_nested = 0;
		} else if (p_class->extends.is_empty()) {
			push_error("Could not resolve an empty super class path.", p_class);
			return ERR_PARSE_ERROR;
		} else {
			IdentifierNode *id = p_class->extends[0];
			const StringName &name = id->name;
			// The first name is tried as a global class, then as an autoload singleton, then as a
			// native class, and only then in the surrounding scope. A local class of the same name
			// is thus never chosen over the first three.
			if (ScriptServer::is_global_class(name)) {
				const String path = ScriptServer::get_global_class_path(name);
				// The script's own global name is answered from its head class, without going
				// through the script cache. If the head class itself extends that name, it
				// receives its own type here and the ancestor walk below rejects it.
				if (QZScriptCache::canonical_script_path(path) == QZScriptCache::canonical_script_path(parser->script_path)) {
					base = parser->head->get_datatype();
				} else {
					Error err = OK;
					if (!base_from_script(path, vformat(R"~(Could not resolve super class "%s".)~", name), vformat(R"~(Could not resolve super class inheritance from "%s".)~", name), id, err)) {
						return err;
					}
				}
			} else if (ProjectSettings::get_singleton() && ProjectSettings::get_singleton()->has_autoload_name(name) && ProjectSettings::get_singleton()->get_autoload(name).singleton) {
				const String path = ProjectSettings::get_singleton()->get_autoload(name).path;
				// An autoload can also be a scene or a script of another language. Only the file
				// extension is tested, in any letter case.
				if (path.get_extension().to_lower() != "qz") {
					push_error(vformat(R"~(Singleton %s is not a QZScript.)~", name), id);
					return ERR_PARSE_ERROR;
				}
				Error err = OK;
				if (!base_from_script(path, vformat(R"~(Could not parse singleton from "%s".)~", path), vformat(R"~(Could not resolve super class inheritance from "%s".)~", name), id, err)) {
					return err;
				}
			} else if (class_exists(name)) {
				if (Engine::get_singleton() && Engine::get_singleton()->has_singleton(name)) {
					push_error(vformat(R"~(Cannot inherit native class "%s" because it is an engine singleton.)~", name), id);
					return ERR_PARSE_ERROR;
				}
				base.kind = DataType::NATIVE;
				base.builtin_type = Variant::OBJECT;
				base.native_type = name;
			} else {
				List<ClassNode *> scope;
				// The list begins with p_class itself, so a class that extends its own name finds
				// itself and ends in the cyclic inheritance error.
				get_class_node_current_scope_classes(p_class, &scope, id);
				bool found = false;
				for (ClassNode *look : scope) {
					if (look->identifier && look->identifier->name == name) {
						// The type can still be unset when the class in scope has not been reached
						// by the inheritance stage. The identifier is passed as the source so that
						// errors point at the extends clause.
						if (!is_set(look->get_datatype())) {
							const Error err = resolve_class_inheritance_chain(look, id);
							if (err != OK) {
								return err;
							}
						}
						base = look->get_datatype();
						found = true;
						break;
					}
					if (look->has_member(name)) {
						resolve_class_member(look, name, id);
						// The member is fetched after it has been resolved, because an earlier
						// copy of an enum value would lack the result. A constant is accepted only
						// if it holds a script or a class.
						const ClassNode::Member member = look->get_member(name);
						const DataType member_type = member.get_datatype();
						if (member.type == ClassNode::Member::CLASS) {
							base = member_type;
						} else if (member.type == ClassNode::Member::CONSTANT) {
							if (member_type.kind != DataType::SCRIPT && member_type.kind != DataType::CLASS) {
								push_error(vformat(R"~(Constant "%s" is not a preloaded script or class.)~", name), id);
								return ERR_PARSE_ERROR;
							}
							base = member_type;
						} else {
							push_error(vformat(R"~(Cannot use %s "%s" in extends chain.)~", member_kind_words[member.type], name), id);
							return ERR_PARSE_ERROR;
						}
						found = true;
						break;
					}
				}
				if (!found) {
					push_error(vformat(R"~(Could not find base class "%s".)~", name), id);
					return ERR_PARSE_ERROR;
				}
			}
		}
		for (int i = first_nested; i < p_class->extends.size(); i++) {
			IdentifierNode *nested = p_class->extends[i];
			// Each step looks up one name inside the type found by the step before, which works
			// only while that type is a class with a node to search. A native or foreign script
			// type can therefore only be the last link.
			if (base.kind != DataType::CLASS) {
				push_error(vformat(R"~(Cannot get nested types for extension from non-QZScript type "%s".)~", base.to_string()), nested);
				return ERR_PARSE_ERROR;
			}
			reduce_identifier_from_base(nested, &base);
			const DataType nested_type = nested->get_datatype();
			if (!is_set(nested_type)) {
				push_error(vformat(R"~(Could not find nested type "%s".)~", nested->name), nested);
				return ERR_PARSE_ERROR;
			}
			if (nested_type.kind != DataType::SCRIPT && nested_type.kind != DataType::CLASS) {
				push_error(vformat(R"~(Identifier "%s" is not a preloaded script or class.)~", nested->name), nested);
				return ERR_PARSE_ERROR;
			}
			base = nested_type;
		}
	}

	if (!is_set(base) || has_no_type(base)) {
		push_error(vformat(R"~(Could not resolve inheritance for class "%s".)~", p_class->identifier ? String(p_class->identifier->name) : String("<main>")), p_class);
		return ERR_PARSE_ERROR;
	}
	// A class may not be its own ancestor; the walk is bounded by the classes of the chain.
	int steps = 0;
	// Say inner classes A and B extend each other. While A is being resolved, B finishes with A as
	// its base, because A already has a type. Back in A, the walk goes from B to A, finds the same
	// qualified name and reports the cycle.
	for (ClassNode *look = base.class_type; look; look = look->base_type.class_type) {
		if (look->fqcn == p_class->fqcn || ++steps > 100000) {
			push_error("Cyclic inheritance.", p_class);
			return ERR_PARSE_ERROR;
		}
	}

	// The base replaces the RESOLVING marker only after the cycle check, and the class type is
	// stored again because it now carries the native ancestor.
	p_class->base_type = base;
	class_type.native_type = base.native_type;
	p_class->set_datatype(class_type);

	for (QZScriptParser::AnnotationNode *annotation : p_class->annotations) {
		resolve_annotation(annotation);
		annotation->apply(parser, p_class, p_class->outer);
	}
	return OK;
}

// ---- Interface

bool QZScriptAnalyzer::begin_class_stage(ClassNode *p_class, const Node *&r_source, bool p_done, ExternalStage p_stage, const char *p_context) {
	if (r_source == nullptr && parser->owns_class(p_class)) {
		r_source = p_class;
	}
	// The done flags live on the class node, so a stage already completed by the owning analyzer
	// is not delegated again. True comes back only if the class is ours and the stage is still
	// open; a foreign class has been dealt with by delegation, and its errors are already
	// recorded.
	if (p_done) {
		return false;
	}
	bool own = false;
	delegate_class_stage(p_class, p_stage, 0, r_source, p_context, own);
	return own;
}

void QZScriptAnalyzer::resolve_class_interface(ClassNode *p_class, const Node *p_source) {
	if (!begin_class_stage(p_class, p_source, p_class->resolved_interface, EXTERNAL_INTERFACE, "Trying to resolve class interface")) {
		return;
	}
	// Set before the work begins, so a class met again through its own members or bases is not
	// entered twice. It stays set on failure, which also keeps the same errors from being pushed
	// again.
	p_class->resolved_interface = true;
	if (resolve_class_inheritance_chain(p_class) != OK) {
		return;
	}
	// The base comes before the members, so that inherited members have their types when this
	// class's members refer to them. Passing p_class as the source places errors of a foreign base
	// at the class that extends it.
	if (p_class->base_type.kind == DataType::CLASS && p_class->base_type.class_type) {
		resolve_class_interface(p_class->base_type.class_type, p_class);
	}
	for (int i = 0; i < p_class->members.size(); i++) {
		resolve_class_member(p_class, i);
	}
}

void QZScriptAnalyzer::resolve_class_member(ClassNode *p_class, const StringName &p_name, const Node *p_source) {
	CHECK_FAIL(!p_class->has_member(p_name));
	resolve_class_member(p_class, p_class->member_indices[p_name], p_source);
}

void QZScriptAnalyzer::resolve_class_member(ClassNode *p_class, int p_index, const Node *p_source) {
	CHECK_INDEX(p_index, p_class->members.size());
	if (p_source == nullptr && parser->owns_class(p_class)) {
		p_source = p_class->members[p_index].get_source_node();
	}
	{
		const DataType member_type = p_class->members[p_index].get_datatype();
		// A member that is still RESOLVING was reached again while its own type was being worked
		// out, for instance through its initializer. A member with a settled type returns at once,
		// so members can be resolved on demand and in any order.
		if (member_type.kind == DataType::RESOLVING) {
			push_error(vformat(R"~(Could not resolve member "%s": Cyclic reference.)~", member_name(p_class->members[p_index])), p_source);
			return;
		}
		if (is_set(member_type)) {
			return;
		}
	}
	// An extends clause may name a member of a class whose own base is still being resolved.
	// Asking for that base again would only give a cyclic reference error, so the step is skipped
	// in that state.
	if (p_class->base_type.kind != DataType::RESOLVING && resolve_class_inheritance_chain(p_class) != OK) {
		return;
	}
	{
		bool own = false;
		delegate_class_stage(p_class, EXTERNAL_MEMBER, p_index, p_source, "Trying to resolve class member", own);
		if (!own) {
			return;
		}
	}

	ClassNode *previous_class = parser->current_class;
	parser->current_class = p_class;
	DataType resolving;
	resolving.kind = DataType::RESOLVING;

	// This is a copy. Most kinds keep their results in the node it points to, but an enum value is
	// held by value and has to be written back below.
	ClassNode::Member member = p_class->members[p_index];
	switch (member.type) {
		case ClassNode::Member::UNDEFINED:
			ERROR_MSG("Trying to resolve undefined member.");
			break;
		case ClassNode::Member::CLASS: {
			ClassNode *inner = static_cast<ClassNode *>(member.node);
			if (inner->identifier) {
				check_class_member_name_conflict(p_class, inner->identifier->name, inner);
			}
			// An inner class whose base is being resolved can arrive here through its outer class,
			// when its extends clause is looked up there. It is left to the call already in
			// progress.
			if (inner->base_type.kind != DataType::RESOLVING) {
				resolve_class_inheritance_chain(inner, p_source);
			}
		} break;
		case ClassNode::Member::CONSTANT: {
			QZScriptParser::ConstantNode *constant = static_cast<QZScriptParser::ConstantNode *>(member.node);
			check_class_member_name_conflict(p_class, constant->identifier->name, constant);
			constant->set_datatype(resolving);
			resolve_assignable(constant, "constant");
			resolve_and_apply_annotations(constant, p_class);
		} break;
		case ClassNode::Member::FUNCTION: {
			FunctionNode *function = static_cast<FunctionNode *>(member.node);
			resolve_and_apply_annotations(function, p_class);
			resolve_function_signature(function, p_source);
		} break;
		case ClassNode::Member::SIGNAL: {
			QZScriptParser::SignalNode *signal = static_cast<QZScriptParser::SignalNode *>(member.node);
			check_class_member_name_conflict(p_class, signal->identifier->name, signal);
			signal->set_datatype(resolving);
			MethodInfo info{ String(signal->identifier->name) };
			for (QZScriptParser::ParameterNode *parameter : signal->parameters) {
				// The specifier stands for the type itself, while the parameter holds a value of
				// that type, so the meta type is turned into the plain one before it is stored.
				const DataType parameter_type = type_from_metatype(resolve_type_specifier(parameter->datatype_specifier));
				parameter->set_datatype(parameter_type);
				info.arguments.push_back(parameter_type.to_property_info(parameter->identifier->name));
			}
			DataType signal_type;
			signal_type.kind = DataType::BUILTIN;
			signal_type.builtin_type = Variant::SIGNAL;
			signal_type.type_source = DataType::DECLARED;
			signal_type.is_constant = true;
			signal_type.method_info = info;
			signal->set_datatype(signal_type);
			signal->method_info = info;
			resolve_and_apply_annotations(signal, p_class);
		} break;
		case ClassNode::Member::VARIABLE: {
			QZScriptParser::VariableNode *variable = static_cast<QZScriptParser::VariableNode *>(member.node);
			// The initializer may lead to other members with a different static setting, so the
			// flag is saved and put back on each level.
			const bool previous_static = static_context;
			static_context = variable->is_static;
			check_class_member_name_conflict(p_class, variable->identifier->name, variable);
			variable->set_datatype(resolving);
			resolve_assignable(variable, "variable");
			// Lambdas in the initializer are resolved here, while the current class and the static
			// flag are still those of this variable. resolve_class_body treats lambdas left over
			// later as a bug.
			resolve_pending_lambda_bodies();
			resolve_and_apply_annotations(variable, p_class, true);
			static_context = previous_static;
		} break;
		case ClassNode::Member::ENUM: {
			QZScriptParser::EnumNode *enum_node = static_cast<QZScriptParser::EnumNode *>(member.node);
			check_class_member_name_conflict(p_class, enum_node->identifier->name, enum_node);
			enum_node->set_datatype(resolving);
			DataType enum_type = make_class_enum_type(enum_node->identifier->name, p_class, parser->script_path, true);
			QZScriptParser::EnumNode *previous_enum = current_enum;
			// Expressions in the enum are reduced with this enum as the current one, and the
			// previous one is restored because resolution can nest.
			current_enum = enum_node;
			Dictionary dictionary;
			for (int j = 0; j < enum_node->values.size(); j++) {
				QZScriptParser::EnumNode::Value &value = enum_node->values.write[j];
				if (value.custom_value) {
					reduce_expression(value.custom_value);
					take_enum_key_value(value);
				} else {
					// A key without an expression continues from the one before it: "A, B = 5, C"
					// gives 0, 5 and 6. If an expression was rejected, the next key counts on from
					// whatever value that entry already held.
					value.value = j == 0 ? 0 : enum_node->values[j - 1].value + 1;
					value.resolved = true;
				}
				enum_type.enum_values[value.identifier->name] = value.value;
				dictionary[String(value.identifier->name)] = value.value;
			}
			current_enum = previous_enum;
			dictionary.make_read_only();
			enum_node->set_datatype(enum_type);
			enum_node->dictionary = dictionary;
			resolve_and_apply_annotations(enum_node, p_class);
		} break;
		case ClassNode::Member::ENUM_VALUE: {
			QZScriptParser::EnumNode::Value value = member.enum_value;
			value.identifier->set_datatype(resolving);
			if (value.custom_value) {
				check_class_member_name_conflict(p_class, value.identifier->name, value.custom_value);
				QZScriptParser::EnumNode *previous_enum = current_enum;
				current_enum = value.parent_enum;
				reduce_expression(value.custom_value);
				current_enum = previous_enum;
				take_enum_key_value(value);
			} else {
				check_class_member_name_conflict(p_class, value.identifier->name, value.parent_enum);
				// Each value of an unnamed enum is a class member of its own and may be asked for
				// first. With "X = 3, Y, Z", asking for Z resolves Y, which resolves X; the
				// results are then 3, 4 and 5.
				if (value.index > 0 && value.parent_enum) {
					const QZScriptParser::EnumNode::Value &previous = value.parent_enum->values[value.index - 1];
					resolve_class_member(p_class, previous.identifier->name, value.identifier);
					// Read from the parent enum again, because resolving the previous value stores
					// its result there.
					value.value = value.parent_enum->values[value.index - 1].value + 1;
				} else {
					value.value = 0;
				}
				value.resolved = true;
			}
			// The local copy goes to two places: the parent enum, where the next value reads it,
			// and the class member, where lookups by name find it.
			if (value.parent_enum && value.index >= 0 && value.index < value.parent_enum->values.size()) {
				value.parent_enum->values.write[value.index] = value;
			}
			p_class->members.write[p_index].enum_value = value;
			value.identifier->set_datatype(make_class_enum_type("<anonymous enum>", p_class, parser->script_path, false));
		} break;
		case ClassNode::Member::GROUP:
			break;
	}
	// No case of the switch returns early, so this line is reached every time. A new case must
	// keep to that, or use a guard as the inheritance stage does.
	parser->current_class = previous_class;
}

// Accepts only a constant whose folded value is an INT. Nothing is converted, so 2.0 is rejected.
// On failure neither the value nor the resolved flag is changed; the expression must not be null.
void QZScriptAnalyzer::take_enum_key_value(QZScriptParser::EnumNode::Value &r_value) {
	if (!r_value.custom_value->is_constant) {
		push_error("Enum values must be constant.", r_value.custom_value);
	} else if (r_value.custom_value->reduced_value.get_type() != Variant::INT) {
		push_error("Enum values must be integers.", r_value.custom_value);
	} else {
		r_value.value = r_value.custom_value->reduced_value;
		r_value.resolved = true;
	}
}

Error QZScriptAnalyzer::check_class_member_name_conflict(const ClassNode *p_class, const StringName &p_name, const Node *p_node) {
	// Checks a new member against the ancestors, nearest first, and not against the class itself.
	// The walk ends at the first base that is not a script class; if that is a native one, its
	// names are checked too.
	const DataType *base = &p_class->base_type;
	int steps = 0;
	while (base->kind == DataType::CLASS && base->class_type && ++steps < 100000) {
		const ClassNode *look = base->class_type;
		if (look->has_member(p_name)) {
			const ClassNode::Member::Type kind = look->get_member(p_name).type;
			// A function may reuse the name of an inherited function, which is an override. Every
			// other pairing clashes: a variable named "run" is refused if a parent has a function
			// "run".
			const bool clashes = kind == ClassNode::Member::CLASS || kind == ClassNode::Member::CONSTANT || kind == ClassNode::Member::SIGNAL || kind == ClassNode::Member::VARIABLE || kind == ClassNode::Member::ENUM || kind == ClassNode::Member::ENUM_VALUE || (kind == ClassNode::Member::FUNCTION && p_node->type != Node::FUNCTION);
			if (clashes) {
				push_error(vformat(R"~(The member "%s" already exists in parent class %s.)~", p_name, look->identifier ? String(look->identifier->name) : look->fqcn), p_node);
				return ERR_PARSE_ERROR;
			}
		}
		base = &look->base_type;
	}
	if (base->kind == DataType::NATIVE && base->native_type != StringName()) {
		return check_native_member_name_conflict(p_name, p_node, base->native_type);
	}
	return OK;
}

Error QZScriptAnalyzer::check_native_member_name_conflict(const StringName &p_name, const Node *p_node, const StringName &p_native) {
	// Native methods are not among the names tested here. The name "script" is refused by name,
	// whatever the native class is.
	if (ClassDB::has_signal(p_native, p_name) || ClassDB::has_property(p_native, p_name) || ClassDB::has_integer_constant(p_native, p_name) || p_name == StringName("script")) {
		push_error(vformat(R"~(Member "%s" redefined (original in native class '%s'))~", p_name, p_native), p_node);
		return ERR_PARSE_ERROR;
	}
	if (class_exists(p_name)) {
		push_error(vformat(R"~(The member "%s" shadows a native class.)~", p_name), p_node);
		return ERR_PARSE_ERROR;
	}
	if (QZScriptParser::get_builtin_type(p_name) < Variant::VARIANT_MAX) {
		push_error(vformat(R"~(The member "%s" cannot have the same name as a builtin type.)~", p_name), p_node);
		return ERR_PARSE_ERROR;
	}
	return OK;
}

// ---- Body

void QZScriptAnalyzer::resolve_class_body(ClassNode *p_class, const Node *p_source) {
	if (!begin_class_stage(p_class, p_source, p_class->resolved_body, EXTERNAL_BODY, "Trying to resolve class body")) {
		return;
	}
	// Set before the work, as in the interface stage, so that calls coming back to this class
	// return at once.
	p_class->resolved_body = true;
	ClassNode *previous_class = parser->current_class;
	parser->current_class = p_class;

	// Function bodies refer to member types, so the interface has to be complete first. The base's
	// body follows, so ancestors are worked through before this class's own functions.
	resolve_class_interface(p_class, p_source);
	if (p_class->base_type.kind == DataType::CLASS && p_class->base_type.class_type) {
		resolve_class_body(p_class->base_type.class_type, p_class);
	}

	for (int i = 0; i < p_class->members.size(); i++) {
		const ClassNode::Member member = p_class->members[i];
		if (member.type == ClassNode::Member::FUNCTION) {
			FunctionNode *function = static_cast<FunctionNode *>(member.node);
			resolve_and_apply_annotations(function, p_class);
			resolve_function_body(function);
		} else if (member.type == ClassNode::Member::VARIABLE) {
			QZScriptParser::VariableNode *variable = static_cast<QZScriptParser::VariableNode *>(member.node);
			// Only accessors written inside the variable are functions to resolve here. Accessors
			// given by name are ordinary member functions, which the loop resolves anyway and the
			// second pass checks.
			if (variable->property_style != QZScriptParser::VariableNode::PROPERTY_INLINE) {
				continue;
			}
			if (variable->getter) {
				// An inline getter has no return type of its own, so it borrows the variable's
				// specifier and settled type. This must happen before its body is resolved, so
				// that its return statements are checked against the right type. The setter's
				// parameter gets the same treatment below.
				variable->getter->return_type = variable->datatype_specifier;
				variable->getter->set_datatype(member.get_datatype());
				resolve_function_body(variable->getter);
			}
			if (variable->setter) {
				if (variable->setter->parameters.is_empty()) {
					ERROR_MSG("Condition \"member.variable->setter->parameters.is_empty()\" is true. Continuing.");
					continue;
				}
				variable->setter->parameters[0]->datatype_specifier = variable->datatype_specifier;
				variable->setter->parameters[0]->set_datatype(member.get_datatype());
				resolve_function_body(variable->setter);
			}
		} else if (member.type == ClassNode::Member::GROUP) {
			QZScriptParser::AnnotationNode *group = static_cast<QZScriptParser::AnnotationNode *>(member.node);
			resolve_annotation(group);
			group->apply(parser, nullptr, p_class);
		}
	}

	// A second pass, because an accessor can be declared after the variable that names it. By now
	// all functions of this class have been resolved and their types can be compared.
	for (int i = 0; i < p_class->members.size(); i++) {
		const ClassNode::Member member = p_class->members[i];
		if (member.type != ClassNode::Member::VARIABLE) {
			continue;
		}
		QZScriptParser::VariableNode *variable = static_cast<QZScriptParser::VariableNode *>(member.node);
		if (variable->property_style != QZScriptParser::VariableNode::PROPERTY_SETGET) {
			continue;
		}
		const DataType property_type = variable->get_datatype();
		FunctionNode *getter = nullptr;
		FunctionNode *setter = nullptr;
		bool getter_valid = false;
		bool setter_valid = false;
		DataType setter_argument;
		if (variable->getter_pointer) {
			const StringName &name = variable->getter_pointer->name;
			// The name is looked up in this class only, so an accessor inherited from a base is
			// reported as not found.
			if (p_class->has_member(name) && p_class->get_member(name).type == ClassNode::Member::FUNCTION) {
				getter = static_cast<FunctionNode *>(p_class->get_member(name).node);
				DataType return_type = getter->get_datatype();
				// A written return type takes precedence over the type stored on the function. The
				// specifier denotes the type itself, hence the meta flag is cleared to get the
				// type of the returned value.
				if (getter->return_type) {
					return_type = getter->return_type->get_datatype();
					return_type.is_meta_type = false;
				}
				// A getter is called without arguments and must produce something, so parameters
				// or a missing return type rule the function out before types are compared.
				if (!getter->parameters.is_empty() || has_no_type(return_type)) {
					push_error(vformat(R"~(Function "%s" cannot be used as getter because of its signature.)~", name), variable);
				} else if (!check_type_compatibility(property_type, return_type, true)) {
					push_error(vformat(R"~(Function with return type "%s" cannot be used as getter for a property of type "%s".)~", return_type.to_string(), property_type.to_string()), variable);
				} else {
					getter_valid = true;
				}
			} else {
				push_error(vformat(R"~(Getter "%s" not found.)~", name), variable);
			}
		}
		if (variable->setter_pointer) {
			const StringName &name = variable->setter_pointer->name;
			if (p_class->has_member(name) && p_class->get_member(name).type == ClassNode::Member::FUNCTION) {
				setter = static_cast<FunctionNode *>(p_class->get_member(name).node);
				if (setter->parameters.size() != 1) {
					push_error(vformat(R"~(Function "%s" cannot be used as setter because of its signature.)~", name), variable);
				} else {
					setter_argument = setter->parameters[0]->get_datatype();
					if (!check_type_compatibility(property_type, setter_argument, true)) {
						push_error(vformat(R"~(Function with argument type "%s" cannot be used as setter for a property of type "%s".)~", setter_argument.to_string(), property_type.to_string()), variable);
					} else {
						setter_valid = true;
					}
				}
			} else {
				push_error(vformat(R"~(Setter "%s" not found.)~", name), variable);
			}
		}
		// An untyped property gives the accessors nothing to disagree with, so they are compared
		// with each other. A getter returning String beside a setter taking an int is caught only
		// here. Both flags must be true, which also ensures that the getter pointer is set.
		if (is_variant(property_type) && getter_valid && setter_valid) {
			if (!check_type_compatibility(getter->get_datatype(), setter_argument, true)) {
				push_error(vformat(R"~(Getter with type "%s" cannot be used along with setter of type "%s".)~", getter->get_datatype().to_string(), setter_argument.to_string()), variable);
			}
		}
	}

	// Leftover lambdas are reported but still resolved, and this has to happen before the current
	// class is given back below.
	if (!pending_lambdas.is_empty()) {
		ERROR_MSG("QZScript bug (please report): Not all pending lambda bodies were resolved in time.");
		resolve_pending_lambda_bodies();
	}

	// Walks from the class upwards and collects the names of functions that have a body. If
	// abstract A declares run(), abstract B extends A and defines it, and C extends B, then "run"
	// is collected at B and A's declaration is satisfied. Without B's definition, C gets the
	// error.
	if (!p_class->is_abstract) {
		HashSet<StringName> implemented;
		ClassNode *look = p_class;
		int steps = 0;
		while (look && ++steps < 100000) {
			for (int i = 0; i < look->members.size(); i++) {
				const ClassNode::Member &member = look->members[i];
				if (member.type != ClassNode::Member::FUNCTION) {
					continue;
				}
				const FunctionNode *function = static_cast<const FunctionNode *>(member.node);
				const StringName name = function->identifier ? function->identifier->name : StringName();
				if (function->is_abstract) {
					if (look == p_class) {
						push_error(vformat(R"~(Class "%s" is not abstract but contains abstract methods. Mark the class as "@abstract" or remove "@abstract" from all methods in this class.)~", class_display_name(p_class)), p_class);
						// Leaves only the loop over this class's members, so each class on the
						// chain yields at most one message and the walk goes on to the next base.
						break;
					}
					if (!implemented.has(name)) {
						push_error(vformat(R"~(Class "%s" must implement "%s.%s()" and other inherited abstract methods or be marked as "@abstract".)~", class_display_name(p_class), class_display_name(look), name), p_class);
						break;
					}
				} else {
					implemented.insert(name);
				}
			}
			if (look->base_type.kind != DataType::CLASS) {
				break;
			}
			ClassNode *next = look->base_type.class_type;
			// A concrete base ends the walk, because it had to satisfy the same check for
			// everything above it.
			if (next == nullptr || !(next->is_abstract || next == p_class)) {
				break;
			}
			look = next;
		}
	}

	parser->current_class = previous_class;
}
