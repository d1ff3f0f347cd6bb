// The analyzer's data types: resolving written type annotations, the meta types of names that
// stand for types (classes, scripts, built-in types, enums), the types of constant values and of
// engine descriptions, and the one compatibility question every store, call and return asks.
#include "modules/qzscript/qzscript_analyzer.h"

#include "core/config/project_settings.h"
#include "core/core_constants.h"
#include "core/errors/error_macros.h"
#include "core/io/resource_loader.h"
#include "core/io/resource_uid.h"
#include "core/object/class_db.h"
#include "core/object/script_language.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "modules/qzscript/qzscript.h"
#include "modules/qzscript/qzscript_cache.h"
#include "modules/qzscript/qzscript_language.h"

namespace {

using DataType = QZScriptParser::DataType;

// Indexed by a local's type value when an error is worded, so the order of the entries has to
// follow that enum. A new kind of local needs its word at the matching position.
const char *const local_kind_words[] = { "<undefined>", "constant", "variable", "parameter", "for loop iterator", "pattern bind" };
// Indexed by a class member's type value in the same way, so its order is tied to the member enum.
const char *const member_kind_words[] = { "???", "class", "constant", "function", "signal", "variable", "enum", "enum value", "group" };

// The type given to anything that failed to resolve. Its VARIANT kind passes
// check_type_compatibility and its INFERRED source makes operator== return true, so one reported
// error does not set off a series of mismatch errors in those two checks.
DataType bad_type() {
	DataType type;
	type.kind = DataType::VARIANT;
	type.type_source = DataType::INFERRED;
	return type;
}

} // namespace

bool QZScriptAnalyzer::types_equal(const DataType &p_a, const DataType &p_b) {
	return p_a == p_b;
}

// Equality here means "no known difference", not identity. A side whose source is undetected or
// inferred equals anything, so the relation is not transitive: a declared int equals an inferred
// type, which in turn equals a declared String. Neither is_meta_type nor the container element
// types are compared, so callers that care about element types have to compare them on their own,
// as check_type_compatibility does.
bool QZScriptParser::DataType::operator==(const DataType &p_other) const {
	const DataType &p_a = *this;
	const DataType &p_b = p_other;
	if (p_a.type_source == DataType::UNDETECTED || p_a.type_source == DataType::INFERRED || p_b.type_source == DataType::UNDETECTED || p_b.type_source == DataType::INFERRED) {
		return true;
	}
	if (p_a.kind != p_b.kind) {
		return false;
	}
	switch (p_a.kind) {
		case DataType::VARIANT:
			return true;
		case DataType::BUILTIN:
			return p_a.builtin_type == p_b.builtin_type;
		// Enums compare by native_type because make_enum_type stores the qualified name there. Two
		// enums that are both called State but sit in different classes therefore stay different.
		case DataType::NATIVE:
		case DataType::ENUM:
			return p_a.native_type == p_b.native_type;
		case DataType::SCRIPT:
			return p_a.script_type == p_b.script_type;
		case DataType::CLASS:
			// The same class can be represented by two nodes when its file has been parsed by more
			// than one parser, so the pointer test falls back to the fully qualified class name.
			return p_a.class_type == p_b.class_type || (p_a.class_type && p_b.class_type && p_a.class_type->fqcn == p_b.class_type->fqcn);
		case DataType::RESOLVING:
		case DataType::UNRESOLVED:
			return false;
	}
	return false;
}

// ---- Annotations

QZScriptAnalyzer::DataType QZScriptAnalyzer::resolve_type_specifier(TypeNode *p_type) {
	// A missing specifier counts as Variant. The element helper further down relies on this when
	// it passes null for an element type that was not written.
	if (p_type == nullptr) {
		return bad_type();
	}
	{
		// The node itself holds the result, so resolving the same annotation twice gives the
		// stored answer. Finding the RESOLVING marker instead means this call was reached from
		// within its own resolution, which is a cycle.
		const DataType stored = p_type->get_datatype();
		if (stored.kind == DataType::RESOLVING) {
			push_error("Could not resolve datatype: Cyclic reference.", p_type);
			return bad_type();
		}
		if (!has_no_type(stored)) {
			return stored;
		}
	}
	// The marker has to be in place before any lookup, because lookups can resolve class members
	// and other annotations that lead back here. Each exit below must replace it with a final
	// type, or a later visit would report a cycle that does not exist.
	DataType resolving;
	resolving.kind = DataType::RESOLVING;
	p_type->set_datatype(resolving);
	// Stores the fallback on the node as well as returning it, which clears the RESOLVING marker
	// and keeps the same annotation from reporting its error again.
	const auto fail = [&]() {
		p_type->set_datatype(bad_type());
		return bad_type();
	};

	DataType result;
	result.type_source = DataType::DECLARED;
	// An annotation without any name stands for "no value" and becomes the built-in NIL type.
	if (p_type->type_chain.is_empty()) {
		result.kind = DataType::BUILTIN;
		result.builtin_type = Variant::NIL;
		p_type->set_datatype(result);
		return result;
	}
	IdentifierNode *first_id = p_type->type_chain[0];
	const StringName first = first_id->name;
	const int chain = p_type->type_chain.size();
	bool from_local = false;

	// Locals are tried before everything else, so a local constant shadows a built-in type, engine
	// class or global class of the same name. Any other kind of local with that name is an error
	// and does not fall through to the wider scopes.
	if (first_id->suite && first_id->suite->has_local(first)) {
		const SuiteNode::Local &local = first_id->suite->get_local(first);
		if (local.type != SuiteNode::Local::CONSTANT) {
			push_error(vformat(R"~(Local %s "%s" cannot be used as a type.)~", local_kind_words[local.type], first), first_id);
			return fail();
		}
		const DataType local_type = local.get_datatype();
		// A local constant has a type only once its declaration has been analyzed, so using it as
		// a type before that point ends here.
		if (!is_set(local_type)) {
			push_error(vformat(R"~(Local constant "%s" is not resolved at this point.)~", first), first_id);
			return fail();
		}
		const QZScriptParser::ConstantNode *constant = static_cast<const QZScriptParser::ConstantNode *>(local.source);
		if (local_type.is_meta_type) {
			result = local_type;
		} else if (constant->initializer && constant->initializer->reduced_value.get_type() == Variant::OBJECT && Object::down_cast<Script>(constant->initializer->reduced_value.get_validated_object())) {
			// The constant holds a script object, for instance a preloaded one, and not a meta
			// type, so the type is derived from that script.
			const Ref<Script> script(Object::down_cast<Script>(constant->initializer->reduced_value.get_validated_object()));
			if (!type_of_constant_script(script, result)) {
				push_error(vformat(R"~(Could not parse script from "%s".)~", script->get_path()), first_id);
				return fail();
			}
		} else {
			push_error(vformat(R"~(Local constant "%s" is not a valid type.)~", first), first_id);
			return fail();
		}
		from_local = true;
	}

	if (!from_local) {
		// From here the order of the branches is the order of precedence: Variant, built-in types,
		// engine classes, global script classes, autoload singletons, enums of the current class's
		// native base, global enums, and last the classes in scope with their members. Moving a
		// branch changes which meaning a shared name gets.
		const Variant::Type builtin = QZScriptParser::get_builtin_type(first);
		if (first == StringName("Variant")) {
			if (chain == 2) {
				// The enums of Variant are registered as global enums under a dotted name. The
				// chain Variant, Type gives "Variant.Type", which is the name looked up.
				const String enum_name = "Variant." + String(p_type->type_chain[1]->name);
				if (CoreConstants::is_global_enum(enum_name)) {
					// Returns at once because the nested-name step near the end handles just CLASS
					// and NATIVE results and would reject the second name, which has already been
					// used here.
					result = make_global_enum_type(p_type->type_chain[1]->name, "Variant", true);
					p_type->set_datatype(result);
					return result;
				}
				push_error(vformat(R"~(Name "%s" is not a nested type of "Variant".)~", p_type->type_chain[1]->name), p_type->type_chain[1]);
				return fail();
			}
			if (chain > 2) {
				push_error("Variant only contains enum types, which do not have nested types.", p_type->type_chain[2]);
				return fail();
			}
			result.kind = DataType::VARIANT;
		} else if (builtin < Variant::VARIANT_MAX) {
			if (chain == 2) {
				const StringName second = p_type->type_chain[1]->name;
				if (Variant::has_enum(builtin, second)) {
					result = make_builtin_enum_type(second, builtin, true);
					p_type->set_datatype(result);
					return result;
				}
				push_error(vformat(R"~(Name "%s" is not a nested type of "%s".)~", second, first), p_type->type_chain[1]);
				return fail();
			}
			if (chain > 2) {
				push_error("Built-in types only contain enum types, which do not have nested types.", p_type->type_chain[2]);
				return fail();
			}
			result.kind = DataType::BUILTIN;
			result.builtin_type = builtin;
			// Resolves one element type and stores it at its position. The specifier may yield a
			// meta type, while an element describes values, hence the conversion through
			// type_from_metatype.
			const auto element = [&](int p_index) {
				DataType element_type = type_from_metatype(resolve_type_specifier(p_index < p_type->container_types.size() ? p_type->container_types[p_index] : nullptr));
				// A Variant element adds no entry, so Array[Variant] ends up the same as a plain
				// Array, and Dictionary[String, Variant] has one entry, for its key.
				if (element_type.kind != DataType::VARIANT) {
					element_type.is_constant = false;
					result.container_element_types.resize(p_index + 1);
					// Fills the gap left by a skipped key. In Dictionary[Variant, int] the key
					// stores nothing, then the value resizes the list to 2 and slot 0 is still
					// unresolved; it becomes Variant so that the value stays at index 1.
					for (int i = 0; i < p_index; i++) {
						if (result.container_element_types[i].kind == DataType::UNRESOLVED) {
							result.container_element_types.write[i] = bad_type();
						}
					}
					result.container_element_types.write[p_index] = element_type;
				}
			};
			if (builtin == Variant::ARRAY) {
				element(0);
			} else if (builtin == Variant::DICTIONARY) {
				element(0);
				element(1);
			}
		} else if (class_exists(first)) {
			result.kind = DataType::NATIVE;
			result.builtin_type = Variant::OBJECT;
			result.native_type = first;
		} else if (ScriptServer::is_global_class(first)) {
			const String path = ScriptServer::get_global_class_path(first);
			// The global class may be the very script under analysis. Its own tree is used then,
			// without asking for a second parser of the same file. Both paths are made canonical
			// first so that different spellings of one path still match.
			if (QZScriptCache::canonical_script_path(path) == QZScriptCache::canonical_script_path(parser->script_path)) {
				result = parser->head->get_datatype();
			} else if (path.get_extension() == "qz") {
				const Ref<QZScriptParserRef> owner = get_depended_parser(path);
				// The other file is taken just as far as solved inheritance, because the datatype
				// of its root class is all that is read here.
				if (owner.is_null() || owner->raise_status(QZScriptParserRef::INHERITANCE_SOLVED) != OK || !owner->get_parser()->get_tree()) {
					push_error(vformat(R"~(Could not parse global class "%s" from "%s".)~", first, path), p_type);
					return fail();
				}
				result = owner->get_parser()->get_tree()->get_datatype();
			} else {
				// A global class from another script language has no class node, so it is loaded
				// as a resource and typed by its Script object.
				result = make_script_meta_type(ResourceLoader::load(path, "Script"));
			}
		} else if (ProjectSettings::get_singleton() && ProjectSettings::get_singleton()->has_autoload_name(first) && ProjectSettings::get_singleton()->get_autoload(first).singleton) {
			// An autoload name works as a type when it leads to a script of this language, either
			// directly or through the root node of a scene.
			const String autoload_path = ProjectSettings::get_singleton()->get_autoload(first).path;
			const String resource_type = ResourceLoader::get_resource_type(autoload_path);
			String path;
			if (resource_type == "QZScript") {
				path = autoload_path;
			} else if (resource_type == "PackedScene") {
				// A scene autoload: the script of its root node, once the node is a named global.
				QZScriptLanguage *language = QZScriptLanguage::get_singleton();
				// The node exists only if the language already knows it as a named global, so each
				// step tolerates its absence. The cast to Ref<QZScript> gives null for a script of
				// another language, and the path then stays empty.
				Object *node = language && language->has_any_global_constant(first) ? language->get_any_global_constant(first).get_validated_object() : nullptr;
				const Ref<QZScript> node_script = node ? Ref<QZScript>(node->get_script()) : Ref<QZScript>();
				if (node && ClassDB::is_parent_class(node->get_type_name(), "Node") && node_script.is_valid()) {
					path = node_script->get_script_path();
				}
			}
			// No message is pushed on this exit; the annotation simply becomes the Variant
			// fallback.
			if (path.is_empty()) {
				return fail();
			}
			const Ref<QZScriptParserRef> owner = get_depended_parser(path);
			if (owner.is_null()) {
				push_error(vformat(R"~(The referenced autoload "%s" (from "%s") could not be loaded.)~", first, path), p_type);
				return fail();
			}
			if (owner->raise_status(QZScriptParserRef::INHERITANCE_SOLVED) != OK || !owner->get_parser()->get_tree()) {
				push_error(vformat(R"~(Could not parse singleton "%s" from "%s".)~", first, path), p_type);
				return fail();
			}
			result = owner->get_parser()->get_tree()->get_datatype();
		} else if (parser->current_class && parser->current_class->base_type.native_type != StringName() && ClassDB::has_enum(parser->current_class->base_type.native_type, first)) {
			// An enum of the native base class wins over a global enum with the same name, and is
			// qualified with the class that declares it.
			result = make_native_enum_type(first, parser->current_class->base_type.native_type, true);
		} else if (CoreConstants::is_global_enum(first)) {
			if (chain > 1) {
				push_error("Enums cannot contain nested types.", p_type->type_chain[1]);
				return fail();
			}
			result = make_global_enum_type(first, StringName(), true);
		} else if (parser->current_class) {
			// Walks the classes visible from the current one and stops at the first that matches.
			// A class's own name is tested before its members, so a class can refer to itself by
			// name.
			List<ClassNode *> scope;
			get_class_node_current_scope_classes(parser->current_class, &scope, p_type);
			for (ClassNode *look : scope) {
				if (look->identifier && look->identifier->name == first) {
					result = look->get_datatype();
					break;
				}
				if (!look->has_member(first)) {
					continue;
				}
				// The member has to be resolved before it is fetched: the next line takes a copy,
				// and the type is read from that copy.
				resolve_class_member(look, first, p_type);
				const ClassNode::Member member = look->get_member(first);
				const DataType member_type = member.get_datatype();
				if (member.type == ClassNode::Member::CLASS || member.type == ClassNode::Member::ENUM) {
					result = member_type;
				} else if (member.type == ClassNode::Member::CONSTANT && member_type.is_meta_type) {
					result = member_type;
				} else if (member.type == ClassNode::Member::CONSTANT && static_cast<QZScriptParser::ConstantNode *>(member.node)->initializer && Object::down_cast<Script>(static_cast<QZScriptParser::ConstantNode *>(member.node)->initializer->reduced_value.get_validated_object())) {
					// A constant whose reduced value is a script object is also accepted, just as
					// for local constants.
					const Ref<Script> script(Object::down_cast<Script>(static_cast<QZScriptParser::ConstantNode *>(member.node)->initializer->reduced_value.get_validated_object()));
					if (!type_of_constant_script(script, result)) {
						push_error(vformat(R"~(Could not parse script from "%s".)~", script->get_path()), p_type);
						return fail();
					}
				} else {
					push_error(vformat(R"~("%s" is a %s but does not contain a type.)~", first, member_kind_words[member.type]), p_type);
					return fail();
				}
				break;
			}
		}
	}

	// Reached with an unset type when no branch matched the name, and also when the matching class
	// or member had no type yet.
	if (!is_set(result)) {
		push_error(vformat(R"~(Could not find type "%s" in the current scope.)~", first), p_type);
		return fail();
	}

	if (chain > 1) {
		if (result.kind == DataType::CLASS) {
			// Resolves the chain one name at a time, each against the type found before it. For
			// Outer.Inner.State, the first pass looks up Inner under Outer and the second State
			// under Inner. Each step must give a meta type, since a variable or a plain constant
			// cannot name a type.
			for (int i = 1; i < chain; i++) {
				IdentifierNode *name = p_type->type_chain[i];
				const DataType base = result;
				reduce_identifier_from_base(name, &base);
				result = name->get_datatype();
				if (!is_set(result)) {
					push_error(vformat(R"~(Could not find type "%s" under base "%s".)~", name->name, base.to_string()), name);
					return fail();
				}
				if (!result.is_meta_type) {
					push_error(vformat(R"~(Member "%s" under base "%s" is not a valid type.)~", name->name, base.to_string()), name);
					return fail();
				}
			}
		} else if (result.kind == DataType::NATIVE) {
			// The only types nested in an engine class are its enums, so a valid chain ends at the
			// second name.
			const StringName second = p_type->type_chain[1]->name;
			if (ClassDB::has_enum(result.native_type, second)) {
				if (chain > 2) {
					push_error("Enums cannot contain nested types.", p_type->type_chain[2]);
					return fail();
				}
				result = make_native_enum_type(second, result.native_type, true);
			} else {
				push_error(vformat(R"~(Could not find type "%s" in "%s".)~", second, first), p_type->type_chain[1]);
				return fail();
			}
		} else {
			push_error(vformat(R"~(Could not find nested type "%s" under base "%s".)~", p_type->type_chain[1]->name, result.to_string()), p_type->type_chain[1]);
			return fail();
		}
	}

	if (!p_type->container_types.is_empty()) {
		// The kind is tested along with the builtin_type because the meta type of a script enum
		// also carries DICTIONARY. Without it, an enum followed by two element types would pass as
		// a typed dictionary.
		if (result.builtin_type == Variant::ARRAY && result.kind == DataType::BUILTIN) {
			if (p_type->container_types.size() != 1) {
				push_error("Typed arrays require exactly one collection element type.", p_type);
				return fail();
			}
		} else if (result.builtin_type == Variant::DICTIONARY && result.kind == DataType::BUILTIN) {
			if (p_type->container_types.size() != 2) {
				push_error("Typed dictionaries require exactly two collection element types.", p_type);
				return fail();
			}
		} else {
			push_error("Only arrays and dictionaries can specify collection element types.", p_type);
			return fail();
		}
	}
	// Replaces the RESOLVING marker and stores the result for later calls.
	p_type->set_datatype(result);
	return result;
}

// Turns the type that a name stands for into the type of a value declared with it. An enum's
// values are integers, so DICTIONARY or NIL from the meta type becomes INT. An enum keeps its
// is_constant flag, which is why the element helper in resolve_type_specifier clears that flag
// itself.
QZScriptAnalyzer::DataType QZScriptAnalyzer::type_from_metatype(const DataType &p_meta_type) const {
	DataType result = p_meta_type;
	result.is_meta_type = false;
	result.is_pseudo_type = false;
	if (p_meta_type.kind == DataType::ENUM) {
		result.builtin_type = Variant::INT;
	} else {
		result.is_constant = false;
	}
	return result;
}

// ---- Makers

QZScriptAnalyzer::DataType QZScriptAnalyzer::make_enum_type(const StringName &p_enum_name, const String &p_base_name, bool p_meta) {
	DataType type;
	type.kind = DataType::ENUM;
	type.type_source = DataType::DECLARED;
	// The name of an enum used as a value is a dictionary of its entries, while one of its values
	// is an integer. The makers for engine enums replace the dictionary part.
	type.builtin_type = p_meta ? Variant::DICTIONARY : Variant::INT;
	type.enum_type = p_enum_name;
	type.is_constant = true;
	type.is_meta_type = p_meta;
	// The qualified name is the enum's identity in operator== and check_type_compatibility. Base
	// "Node" with "ProcessMode" gives "Node.ProcessMode"; an empty base leaves the bare name, as
	// for a global enum.
	type.native_type = p_base_name.is_empty() ? String(p_enum_name) : p_base_name + "." + String(p_enum_name);
	return type;
}

// Uses the fully qualified class name as the base, so equally named enums of two classes do not
// mix. The enum_values map stays empty here, unlike in the makers for built-in, global and native
// enums.
QZScriptAnalyzer::DataType QZScriptAnalyzer::make_class_enum_type(const StringName &p_enum_name, ClassNode *p_class, const String &p_script_path, bool p_meta) {
	DataType type = make_enum_type(p_enum_name, p_class->fqcn, p_meta);
	type.class_type = p_class;
	type.script_path = p_script_path;
	return type;
}

QZScriptAnalyzer::DataType QZScriptAnalyzer::make_builtin_enum_type(const StringName &p_enum_name, Variant::Type p_type, bool p_meta) {
	DataType type = make_enum_type(p_enum_name, Variant::get_type_name(p_type), p_meta);
	// Drops the DICTIONARY set by make_enum_type, so that the name of an engine enum is not typed
	// as a dictionary value. The global and native makers do the same.
	if (p_meta) {
		type.builtin_type = Variant::NIL;
		type.is_pseudo_type = true;
	}
	List<StringName> keys;
	Variant::get_enumerations_for_enum(p_type, p_enum_name, &keys);
	for (const StringName &key : keys) {
		type.enum_values[key] = Variant::get_enum_value(p_type, p_enum_name, key);
	}
	return type;
}

QZScriptAnalyzer::DataType QZScriptAnalyzer::make_global_enum_type(const StringName &p_enum_name, const StringName &p_base, bool p_meta) {
	DataType type = make_enum_type(p_enum_name, p_base, p_meta);
	if (p_meta) {
		type.builtin_type = Variant::NIL;
		type.is_pseudo_type = true;
	}
	HashMap<StringName, int64_t> values;
	// Looks up by the qualified name and not by p_enum_name, so base "Variant" with "Type" finds
	// the entries of "Variant.Type".
	CoreConstants::get_enum_values(type.native_type, &values);
	for (const KeyValue<StringName, int64_t> &E : values) {
		type.enum_values[E.key] = E.value;
	}
	return type;
}

QZScriptAnalyzer::DataType QZScriptAnalyzer::make_native_enum_type(const StringName &p_enum_name, const StringName &p_native_class, bool p_meta) {
	// Climbs to the class that declares the enum itself, so that one enum has one identity
	// whichever subclass it was reached through. ProcessMode asked for on Node2D is declared by
	// Node and becomes "Node.ProcessMode". Qualified with Node2D, it would compare as a different
	// enum. If no ancestor declares it, the base ends up empty and no values are added.
	StringName declaring = p_native_class;
	while (declaring != StringName() && !ClassDB::has_enum(declaring, p_enum_name, true)) {
		declaring = ClassDB::get_parent_class(declaring);
	}
	DataType type = make_enum_type(p_enum_name, declaring, p_meta);
	if (p_meta) {
		type.builtin_type = Variant::NIL;
		type.is_pseudo_type = true;
	}
	List<StringName> constants;
	ClassDB::get_enum_constants(declaring, p_enum_name, &constants, true);
	for (const StringName &constant : constants) {
		type.enum_values[constant] = ClassDB::get_integer_constant(declaring, constant);
	}
	return type;
}

// A null script still gives a SCRIPT meta type, but without a path, native base or script_type.
// Used as a source, such a type fails against native, script and class targets in
// check_type_compatibility.
QZScriptAnalyzer::DataType QZScriptAnalyzer::make_script_meta_type(const Ref<Script> &p_script) {
	DataType type;
	type.kind = DataType::SCRIPT;
	type.type_source = DataType::DECLARED;
	type.builtin_type = Variant::OBJECT;
	if (p_script.is_valid()) {
		type.native_type = p_script->get_instance_base_type();
		type.script_path = p_script->get_path();
	}
	type.script_type = p_script;
	type.is_constant = true;
	type.is_meta_type = true;
	return type;
}

QZScriptAnalyzer::DataType QZScriptAnalyzer::make_native_meta_type(const StringName &p_class_name) {
	DataType type;
	type.kind = DataType::NATIVE;
	type.type_source = DataType::DECLARED;
	type.builtin_type = Variant::OBJECT;
	type.native_type = p_class_name;
	type.is_constant = true;
	type.is_meta_type = true;
	return type;
}

QZScriptAnalyzer::DataType QZScriptAnalyzer::make_builtin_meta_type(Variant::Type p_type) {
	DataType type;
	type.kind = DataType::BUILTIN;
	type.type_source = DataType::DECLARED;
	type.builtin_type = p_type;
	type.is_constant = true;
	type.is_meta_type = true;
	return type;
}

// The signature travels in method_info, so code that sees a call through this type can know its
// parameters and return type.
QZScriptAnalyzer::DataType QZScriptAnalyzer::make_callable_type(const MethodInfo &p_info) {
	DataType type;
	type.kind = DataType::BUILTIN;
	type.builtin_type = Variant::CALLABLE;
	type.type_source = DataType::DECLARED;
	type.is_constant = true;
	type.method_info = p_info;
	return type;
}

// A signal type is a callable type with another builtin_type; the rest, signature included, is
// shared.
QZScriptAnalyzer::DataType QZScriptAnalyzer::make_signal_type(const MethodInfo &p_info) {
	DataType type = make_callable_type(p_info);
	type.builtin_type = Variant::SIGNAL;
	return type;
}

QZScriptAnalyzer::DataType QZScriptAnalyzer::make_global_class_meta_type(const StringName &p_class_name, const Node *p_source) {
	const String path = ScriptServer::get_global_class_path(p_class_name);
	if (path.get_extension() == "qz") {
		// As in resolve_type_specifier, the script under analysis answers from its own tree.
		if (QZScriptCache::canonical_script_path(path) == QZScriptCache::canonical_script_path(parser->script_path) && parser->head) {
			return parser->head->get_datatype();
		}
		// Returned after an error. Being of VARIANT kind, it passes later compatibility checks, so
		// the failure is reported once.
		DataType unknown;
		unknown.kind = DataType::VARIANT;
		const Ref<QZScriptParserRef> owner = get_depended_parser(path);
		if (owner.is_null()) {
			push_error(vformat(R"~(Could not find script for class "%s".)~", p_class_name), p_source);
			return unknown;
		}
		if (owner->raise_status(QZScriptParserRef::INHERITANCE_SOLVED) != OK || !owner->get_parser()->get_tree()) {
			push_error(vformat(R"~(Could not resolve class "%s", because of a parser error.)~", p_class_name), p_source);
			return unknown;
		}
		return owner->get_parser()->get_tree()->get_datatype();
	}
	return make_script_meta_type(ResourceLoader::load(path, "Script"));
}

// ---- Types of values and descriptions

QZScriptAnalyzer::DataType QZScriptAnalyzer::type_from_variant(const Variant &p_value, const Node *p_source) {
	// Types a value known during analysis. Containers also get the element types recorded at
	// runtime, and objects are typed by their script where they have one.
	DataType result;
	result.kind = DataType::BUILTIN;
	result.type_source = DataType::DECLARED;
	result.is_constant = true;
	result.builtin_type = p_value.get_type();
	// Reads one element type from the three parts a typed container stores. The most specific part
	// comes first: a container typed by a script also carries that script's native class name and
	// the OBJECT built-in type, so testing those earlier would lose the script. Returns false for
	// an untyped element.
	const auto element_from = [&](const Variant &p_script, const StringName &p_class_name, uint32_t p_builtin, DataType &r_element) {
		Script *script = Object::down_cast<Script>(p_script.get_validated_object());
		if (script) {
			r_element = type_from_metatype(type_from_script(Ref<Script>(script), p_source, true));
			return true;
		}
		if (p_class_name != StringName()) {
			r_element = type_from_metatype(make_native_meta_type(p_class_name));
			return true;
		}
		if (p_builtin != Variant::NIL) {
			r_element = type_from_metatype(make_builtin_meta_type(Variant::Type(p_builtin)));
			return true;
		}
		return false;
	};
	if (p_value.get_type() == Variant::ARRAY) {
		const Array array = p_value;
		DataType element;
		if (element_from(array.get_typed_script(), array.get_typed_class_name(), array.get_typed_builtin(), element)) {
			result.container_element_types.push_back(element);
		}
	} else if (p_value.get_type() == Variant::DICTIONARY) {
		const Dictionary dictionary = p_value;
		DataType key;
		DataType value;
		const bool has_key = element_from(dictionary.get_typed_key_script(), dictionary.get_typed_key_class_name(), dictionary.get_typed_key_builtin(), key);
		const bool has_value = element_from(dictionary.get_typed_value_script(), dictionary.get_typed_value_class_name(), dictionary.get_typed_value_builtin(), value);
		// Entries are positional, key at 0 and value at 1. When just the value is typed, a Variant
		// placeholder takes the key's place; when just the key is typed, the list has one entry.
		if (has_key || has_value) {
			result.container_element_types.push_back(has_key ? key : DataType::variant_element_type());
		}
		if (has_value) {
			result.container_element_types.push_back(value);
		}
	} else if (p_value.get_type() == Variant::OBJECT) {
		result.kind = DataType::NATIVE;
		Object *object = p_value.get_validated_object();
		// A null or already freed object has nothing to derive a type from, so the result is an
		// unset type that callers have to test for.
		if (object == nullptr) {
			return DataType();
		}
		result.native_type = object->get_class();
		Ref<Script> script;
		bool meta = false;
		// A value that is itself a script stands for the class it defines and gives a meta type.
		// Any other object is an instance, typed by the script attached to it.
		if (Script *as_script = Object::down_cast<Script>(object)) {
			script = Ref<Script>(as_script);
			meta = true;
		} else {
			script = object->get_script();
		}
		if (script.is_valid()) {
			return type_from_script(script, p_source, meta);
		}
		// QZScriptNativeClass is the object that represents an engine class by name, the same
		// class name that check_type_compatibility assigns to native meta types.
		result.is_meta_type = result.native_type == StringName("QZScriptNativeClass");
	}
	return result;
}

QZScriptAnalyzer::DataType QZScriptAnalyzer::type_from_script(const Ref<Script> &p_script, const Node *p_source, bool p_is_meta) {
	CHECK_FAIL_V(p_script.is_null(), DataType());
	DataType result;
	result.kind = DataType::NATIVE;
	result.type_source = DataType::DECLARED;
	result.is_constant = true;
	result.is_meta_type = p_is_meta;
	result.builtin_type = Variant::OBJECT;
	// The cast gives null for a script of another language, which selects the plain SCRIPT type in
	// the else branch.
	const Ref<QZScript> script = p_script;
	if (script.is_valid()) {
		// A script of this language is typed by its class node, from the cache's parse of its file.
		const String path = script->get_script_path();
		DataType unknown;
		unknown.kind = DataType::VARIANT;
		const Ref<QZScriptParserRef> owner = get_depended_parser(path);
		if (owner.is_null()) {
			push_error(vformat(R"~(Could not find script "%s".)~", path), p_source);
			return unknown;
		}
		ClassNode *found = nullptr;
		if (owner->raise_status(QZScriptParserRef::INHERITANCE_SOLVED) == OK) {
			QZScriptParser *other = owner->get_parser();
			// The script may belong to an inner class, so the node is looked up by qualified name.
			// For the file's root class that name is just the canonical path, and the tree itself
			// serves if the lookup finds nothing.
			found = other->find_class(script->get_fully_qualified_name());
			if (!found && script->get_fully_qualified_name() == QZScriptCache::canonical_script_path(path)) {
				found = other->get_tree();
			}
			// Run on the other file's own analyzer, because the node belongs to its parser. The
			// native_type read below depends on the inheritance being resolved.
			if (found && owner->get_analyzer()->resolve_class_inheritance_chain(found, nullptr) != OK) {
				found = nullptr;
			}
		}
		if (!found) {
			push_error(vformat(R"~(Could not resolve script "%s".)~", path), p_source);
			return unknown;
		}
		result.kind = DataType::CLASS;
		result.native_type = found->get_datatype().native_type;
		result.class_type = found;
		result.script_path = owner->get_parser()->get_script_path();
	} else {
		result.kind = DataType::SCRIPT;
		result.native_type = p_script->get_instance_base_type();
		result.script_path = p_script->get_path();
	}
	// Kept for both kinds, so a CLASS type still leads to the script object it came from.
	result.script_type = p_script;
	return result;
}

QZScriptAnalyzer::DataType QZScriptAnalyzer::type_from_property(const PropertyInfo &p_property, bool p_is_arg, bool p_is_readonly) {
	DataType result;
	result.type_source = DataType::DECLARED;
	result.is_read_only = p_is_readonly;
	// NIL in a description is ambiguous. For an argument it means any type is accepted; elsewhere
	// it means that only with the NIL_IS_VARIANT flag, and without the flag it stays a built-in
	// NIL, as for a method that returns nothing.
	if (p_property.type == Variant::NIL && (p_is_arg || (p_property.usage & PROPERTY_USAGE_NIL_IS_VARIANT))) {
		result.kind = DataType::VARIANT;
		return result;
	}
	result.builtin_type = p_property.type;
	if (p_property.type == Variant::OBJECT) {
		if (ScriptServer::is_global_class(p_property.class_name)) {
			result.kind = DataType::SCRIPT;
			result.script_path = ScriptServer::get_global_class_path(p_property.class_name);
			result.native_type = ScriptServer::get_global_class_native_base(p_property.class_name);
			// If the load fails or gives something other than a script, script_type stays null
			// while the path and native base remain set.
			const Ref<Resource> loaded = ResourceLoader::load(result.script_path);
			if (Script *script = Object::down_cast<Script>(loaded.ptr())) {
				result.script_type = Ref<Script>(script);
			}
		} else {
			result.kind = DataType::NATIVE;
			// An object property without a class name can hold any object, so it is typed by the
			// root class.
			result.native_type = p_property.class_name == StringName() ? StringName("Object") : p_property.class_name;
		}
		return result;
	}
	result.kind = DataType::BUILTIN;
	if (p_property.type == Variant::ARRAY && p_property.hint == PROPERTY_HINT_ARRAY_TYPE) {
		result.container_element_types.push_back(type_from_property_hint_string(p_property.hint_string));
	} else if (p_property.type == Variant::DICTIONARY && p_property.hint == PROPERTY_HINT_DICTIONARY_TYPE) {
		// The hint holds both types separated by a semicolon: "String;int" gives String for the
		// key at index 0 and int for the value at index 1.
		result.container_element_types.push_back(type_from_property_hint_string(p_property.hint_string.get_slicec(';', 0)));
		result.container_element_types.push_back(type_from_property_hint_string(p_property.hint_string.get_slicec(';', 1)));
	} else if (p_property.type == Variant::INT && (p_property.usage & PROPERTY_USAGE_CLASS_IS_ENUM) && p_property.class_name != StringName()) {
		if (CoreConstants::is_global_enum(p_property.class_name)) {
			// Replaces the whole result, so the read-only flag has to be set again, and
			// is_constant, which the enum maker turns on, has to be cleared for a property. A name
			// such as "Variant.Type" is passed whole with no base, which gives the same
			// native_type as the annotation does.
			result = make_global_enum_type(p_property.class_name, StringName(), false);
			result.is_constant = false;
			result.is_read_only = p_is_readonly;
		} else {
			// A class enum arrives as "Node.ProcessMode", which splits into base Node and enum
			// ProcessMode. A name that does not have exactly two parts leaves the property a plain
			// integer.
			const Vector<String> parts = String(p_property.class_name).split(".");
			if (parts.size() == 2) {
				result = make_enum_type(parts[1], parts[0], false);
				result.is_constant = false;
				result.is_read_only = p_is_readonly;
			}
		}
	}
	return result;
}

// Looks a name up as a built-in type, then an engine class, then a global script class. An unknown
// name logs an error and counts as Variant; the literal "Variant" gives the same type without the
// error.
QZScriptAnalyzer::DataType QZScriptAnalyzer::type_from_property_hint_string(const String &p_hint_string) {
	DataType result;
	result.type_source = DataType::DECLARED;
	const Variant::Type builtin = QZScriptParser::get_builtin_type(p_hint_string);
	if (builtin < Variant::VARIANT_MAX) {
		result.kind = DataType::BUILTIN;
		result.builtin_type = builtin;
	} else if (class_exists(p_hint_string)) {
		result.kind = DataType::NATIVE;
		result.builtin_type = Variant::OBJECT;
		result.native_type = p_hint_string;
	} else if (ScriptServer::is_global_class(p_hint_string)) {
		const Ref<Resource> loaded = ResourceLoader::load(ScriptServer::get_global_class_path(p_hint_string));
		result.kind = DataType::SCRIPT;
		result.builtin_type = Variant::OBJECT;
		if (Script *script = Object::down_cast<Script>(loaded.ptr())) {
			result.native_type = script->get_instance_base_type();
			result.script_type = Ref<Script>(script);
		}
	} else {
		result.kind = DataType::VARIANT;
		if (p_hint_string != "Variant") {
			ERROR_MSG("Could not find type from property hint string.");
		}
	}
	return result;
}

Ref<Script> QZScriptAnalyzer::get_depended_shallow_script(const String &p_path, Error &r_error) {
	// A uid reference is turned into a path first, so that the dependency list and the cache both
	// see the file under its path.
	const String path = p_path.begins_with("uid://") ? ResourceUID::ensure_path(p_path) : p_path;
	// Only so that the parser keeps the path among its dependencies.
	parser->get_depended_parser_for(path);
	if (!QZScriptCache::get_singleton()) {
		r_error = ERR_UNAVAILABLE;
		return Ref<Script>();
	}
	return QZScriptCache::get_shallow_script(path, r_error, parser->script_path);
}

// ---- Compatibility

bool QZScriptAnalyzer::check_type_compatibility(const DataType &p_target, const DataType &p_source, bool p_allow_implicit_conversion, const Node *p_source_node) {
	(void)p_source_node;
	// An unset type on either side is an internal error. It is logged, and the answer is true so
	// that the user does not also get a misleading type error.
	CHECK_FAIL_V_MSG(!is_set(p_target), true, "Parser bug (please report): Trying to check compatibility of unset target type");
	CHECK_FAIL_V_MSG(!is_set(p_source), true, "Parser bug (please report): Trying to check compatibility of unset value type");
	// With Variant on either side nothing can be ruled out before the code runs, so the pair is
	// accepted.
	if (p_target.kind == DataType::VARIANT || p_source.kind == DataType::VARIANT) {
		return true;
	}
	if (p_target.kind == DataType::BUILTIN) {
		bool valid = p_source.kind == DataType::BUILTIN && p_target.builtin_type == p_source.builtin_type;
		// Conversions count only when the caller allows them. With them, an int fits a float
		// target; without them, the built-in types have to be the same.
		if (!valid && p_allow_implicit_conversion) {
			valid = Variant::can_convert_strict(p_source.builtin_type, p_target.builtin_type);
		}
		// An enum value is an integer, so it fits an int target even where conversions are not
		// allowed. The enum's name is excluded, being a meta type.
		if (!valid && p_target.builtin_type == Variant::INT && p_source.kind == DataType::ENUM && !p_source.is_meta_type) {
			valid = true;
		}
		if (valid && p_target.builtin_type == Variant::ARRAY && p_source.builtin_type == Variant::ARRAY) {
			// Element types matter only if both sides have one, so an untyped array fits a typed
			// target. When both are typed they must be equal and not merely convertible:
			// Array[int] does not fit Array[float], although an int fits a float.
			if (has_element_type(p_target, 0) && has_element_type(p_source, 0)) {
				valid = types_equal(p_target.container_element_types[0], p_source.container_element_types[0]);
			}
		}
		// Key and value are checked independently, so a side that is typed for just one of them is
		// compared on that one alone.
		if (valid && p_target.builtin_type == Variant::DICTIONARY && p_source.builtin_type == Variant::DICTIONARY) {
			if (has_element_type(p_target, 0) && has_element_type(p_source, 0)) {
				valid = types_equal(p_target.container_element_types[0], p_source.container_element_types[0]);
			}
			if (valid && has_element_type(p_target, 1) && has_element_type(p_source, 1)) {
				valid = types_equal(p_target.container_element_types[1], p_source.container_element_types[1]);
			}
		}
		return valid;
	}
	if (p_target.kind == DataType::ENUM) {
		// Any integer is accepted for an enum without checking that it is one of the enum's
		// values. Between two enums the qualified names decide.
		if (p_source.kind == DataType::BUILTIN && p_source.builtin_type == Variant::INT) {
			return true;
		}
		return p_source.kind == DataType::ENUM && p_source.native_type == p_target.native_type;
	}
	// Built-in and enum targets have been answered above, so the target here is an object type and
	// null fits it.
	if (p_source.kind == DataType::BUILTIN && p_source.builtin_type == Variant::NIL) {
		return true;
	}
	// The source is reduced to up to three facts: its native class, its script and its class node.
	// The second switch then tests the target against the one it needs, and a fact left empty
	// makes that test fail.
	StringName src_native;
	Ref<Script> src_script;
	const ClassNode *src_class = nullptr;
	switch (p_source.kind) {
		case DataType::NATIVE:
			// A value known just by its engine class gives no proof that it carries the target's
			// script or class, so the pair is refused.
			if (p_target.kind != DataType::NATIVE) {
				return false;
			}
			// A class name used as a value is an object in its own right, an instance of
			// QZScriptNativeClass, and no instance of the class it names.
			src_native = p_source.is_meta_type ? StringName("QZScriptNativeClass") : p_source.native_type;
			break;
		case DataType::SCRIPT:
			if (p_target.kind == DataType::CLASS || p_source.script_type.is_null()) {
				return false;
			}
			if (p_source.is_meta_type) {
				// For a meta type the value is the script resource, so its own engine class counts
				// and not the base type of its instances.
				src_native = p_source.script_type->get_type_name();
			} else {
				src_script = p_source.script_type;
				src_native = src_script->get_instance_base_type();
			}
			break;
		case DataType::CLASS:
			if (p_source.is_meta_type) {
				src_native = "QZScript";
			} else if (p_source.class_type) {
				src_class = p_source.class_type;
				// Finds where the chain of class nodes ends. If A extends B and B extends Node,
				// the walk stops at B, whose base gives the native class Node. If the last base is
				// a script of another kind, src_script picks it up, so a SCRIPT target can still
				// match. The step limit ends the walk if the inheritance is cyclic.
				const ClassNode *last = src_class;
				int steps = 0;
				while (last->base_type.kind == DataType::CLASS && last->base_type.class_type && ++steps < 100000) {
					last = last->base_type.class_type;
				}
				src_native = last->base_type.native_type;
				src_script = last->base_type.script_type;
			}
			break;
		// Built-in values and enums leave all three facts empty, so every object target below
		// refuses them.
		default:
			break;
	}
	switch (p_target.kind) {
		case DataType::NATIVE: {
			const StringName target = p_target.is_meta_type ? StringName("QZScriptNativeClass") : p_target.native_type;
			return src_native != StringName() && ClassDB::is_parent_class(src_native, target);
		}
		case DataType::SCRIPT:
			if (p_target.is_meta_type) {
				// A script meta target asks for a script resource of the same engine class or one
				// derived from it; which class that script defines is not compared.
				return p_target.script_type.is_valid() && src_native != StringName() && ClassDB::is_parent_class(src_native, p_target.script_type->get_type_name());
			}
			// The target may be any ancestor, so each base script is tried, starting with the
			// source's own.
			for (Ref<Script> look = src_script; look.is_valid(); look = look->get_base_script()) {
				if (look == p_target.script_type) {
					return true;
				}
			}
			return false;
		case DataType::CLASS:
			if (p_target.is_meta_type) {
				// Any script resource of this language fits a class meta target, whichever class
				// it defines.
				return src_native != StringName() && ClassDB::is_parent_class(src_native, "QZScript");
			}
			// Climbs from the source class towards its bases. The qualified name is compared as
			// well as the pointer, because the target's node may come from another parse of the
			// same file. The walk ends at the first base that is not a class node.
			for (const ClassNode *look = src_class; look; look = look->base_type.class_type) {
				if (look == p_target.class_type || (p_target.class_type && look->fqcn == p_target.class_type->fqcn)) {
					return true;
				}
				if (look->base_type.kind != DataType::CLASS) {
					break;
				}
			}
			return false;
		default:
			return false;
	}
}
