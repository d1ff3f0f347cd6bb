// ClassDB properties and type-record tables: property declarations with their accessors, editor
// groupings, reading and writing an object's property by name, signals, integer constants and
// enumerations (kept in each class's type record), and the lazily gathered class defaults.

#include "core/object/class_db.h"

#include "core/object/object.h"
#include "core/object/qztype.h"
#include "core/variant/callable.h"

// Keeps each class's properties, signals, constants and enumerations in its ClassInfo record and
// reads them back by name. Properties go into an ordered declaration list and two maps on the
// record, while signals, constants and enumerations go into the record's qztype. Property queries
// walk from a class up through parent_record, so the nearest declaration wins; the other queries
// ask the qztype for a map with or without inherited entries. The methods reach the shared tables
// under a read or write lock. Code belonging to objects, such as accessors, validators and the
// temporary instance behind the defaults, runs after that lock is released.
void ClassDB::add_property(const StringName &p_class, const PropertyInfo &p_info, const StringName &p_setter, const StringName &p_getter, int p_index) {
	Locker::Lock lock(STATE_WRITE);
	ClassInfo *type = classes.getptr(p_class);
	CHECK_NULL_MSG(type, "Cannot get class \"" + String(p_class) + "\".");

	// A method of an ancestor counts; the walk takes no lock of its own here (nested hold).
	MethodBind *setter_bind = p_setter ? get_method(p_class, p_setter) : nullptr;
	// An empty accessor name leaves its bind null. Names are stored beside the binds, so
	// get_property and set_property can tell an absent accessor (empty name) from one that has no
	// bind and must be called by name through callp.
	MethodBind *getter_bind = p_getter ? get_method(p_class, p_getter) : nullptr;

	// The list keeps declaration order, with group markers in between, for get_property_list; the
	// maps serve lookups by name. Declaring the same name twice adds a second list entry but
	// overwrites the entry in property_info_map.
	type->declared_properties.push_back(p_info);
	const StringName name(p_info.name);
	type->property_info_map[name] = p_info;

	PropertyAccessor accessor;
	// An index of 0 or more makes several properties share one setter and getter, which then
	// receive the index as their first argument. A negative index means the accessors take none.
	accessor.index = p_index;
	accessor.setter = p_setter;
	accessor.getter = p_getter;
	accessor.setter_bind = setter_bind;
	accessor.getter_bind = getter_bind;
	accessor.type = p_info.type;
	type->property_accessors.insert(name, accessor);
}

// Packs the prefix and depth into one hint string: "shadow_" with depth 2 gives "shadow_,2", while
// depth 0 or below gives just "shadow_".
static String group_hint_string(const String &p_prefix, int p_indent_depth) {
	return p_indent_depth > 0 ? p_prefix + "," + itos(p_indent_depth) : p_prefix;
}

// The marker enters declared_properties only, so get_property_list returns it but has_property and
// get_property_info do not find it. It sits between properties by order of the calls, so it must
// be added before the properties it is to head.
void ClassDB::add_property_group(const StringName &p_class, const String &p_name, const String &p_prefix, int p_indent_depth) {
	Locker::Lock lock(STATE_WRITE);
	ClassInfo *type = classes.getptr(p_class);
	CHECK_NULL_MSG(type, "Cannot get class \"" + String(p_class) + "\".");
	type->declared_properties.push_back(PropertyInfo(Variant::NIL, p_name, PROPERTY_HINT_NONE, group_hint_string(p_prefix, p_indent_depth), PROPERTY_USAGE_GROUP));
}

// Works like add_property_group and depends on call order in the same way; the usage flag alone
// tells the two markers apart.
void ClassDB::add_property_subgroup(const StringName &p_class, const String &p_name, const String &p_prefix, int p_indent_depth) {
	Locker::Lock lock(STATE_WRITE);
	ClassInfo *type = classes.getptr(p_class);
	CHECK_NULL_MSG(type, "Cannot get class \"" + String(p_class) + "\".");
	type->declared_properties.push_back(PropertyInfo(Variant::NIL, p_name, PROPERTY_HINT_NONE, group_hint_string(p_prefix, p_indent_depth), PROPERTY_USAGE_SUBGROUP));
}

// Adds a list marker with no accessors. The element prefix travels in class_name, because the hint
// string stays empty here.
void ClassDB::add_property_array(const StringName &p_class, const StringName &p_path, const String &p_array_element_prefix) {
	Locker::Lock lock(STATE_WRITE);
	ClassInfo *type = classes.getptr(p_class);
	CHECK_NULL_MSG(type, "Cannot get class \"" + String(p_class) + "\".");
	PropertyInfo marker(Variant::NIL, String(p_path), PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_EDITOR | PROPERTY_USAGE_ARRAY);
	marker.class_name = StringName(p_array_element_prefix);
	type->declared_properties.push_back(marker);
}

// Unlike add_property_array, this declares a real integer property with accessors. Label and
// prefix share class_name, so "Points" and "point_" become "Points,point_". The lock is taken
// inside add_property.
void ClassDB::add_property_array_count(const StringName &p_class, const String &p_label, const StringName &p_count_property, const StringName &p_count_setter, const StringName &p_count_getter, const String &p_array_element_prefix, uint32_t p_count_usage) {
	PropertyInfo info(Variant::INT, String(p_count_property), PROPERTY_HINT_NONE, String(), p_count_usage | PROPERTY_USAGE_ARRAY);
	info.class_name = StringName(p_label + "," + p_array_element_prefix);
	add_property(p_class, info, p_count_setter, p_count_getter, -1);
}

// The signal is stored in the class's qztype, so the class record must exist and have its qztype
// set before this is called; otherwise nothing is added.
void ClassDB::add_signal(const StringName &p_class, const MethodInfo &p_signal) {
	Locker::Lock lock(STATE_WRITE);
	ClassInfo *type = classes.getptr(p_class);
	CHECK_NULL_MSG(type, "Cannot get class \"" + String(p_class) + "\".");
	CHECK_NULL(type->qztype);
	type->qztype->add_signal(p_signal);
}

// Has the same precondition as add_signal. The enumeration name and the bitfield flag are handed
// on with the value, and the qztype does the grouping that get_enum_constants and is_enum_bitfield
// read later.
void ClassDB::bind_integer_constant(const StringName &p_class, const StringName &p_enum, const StringName &p_name, int64_t p_constant, bool p_is_bitfield) {
	Locker::Lock lock(STATE_WRITE);
	ClassInfo *type = classes.getptr(p_class);
	CHECK_NULL_MSG(type, "Cannot get class \"" + String(p_class) + "\".");
	CHECK_NULL(type->qztype);
	type->qztype->bind_integer_constant(p_enum, p_name, p_constant, p_is_bitfield);
}

// ---- Property queries.

void ClassDB::get_property_list(const StringName &p_class, List<PropertyInfo> *r_list, bool p_no_inheritance, const Object *p_validator) {
	CHECK_NULL(r_list);
	// The validator is the object's own code: it runs after the lock is released.
	List<PropertyInfo>::Element *first_added = nullptr;
	{
		Locker::Lock lock(STATE_READ);
		// Lists the class's own entries first, then each ancestor's. A property redeclared in a
		// subclass therefore appears more than once, nearest first. An unknown class appends
		// nothing.
		for (const ClassInfo *type = classes.getptr(p_class); type; type = type->parent_record) {
			for (const PropertyInfo &pi : type->declared_properties) {
				r_list->push_back(pi);
				if (!first_added) {
					// Remembers where this call's entries begin, so that entries the caller
					// already had in the list are not passed to the validator.
					first_added = r_list->back();
				}
			}
			if (p_no_inheritance) {
				break;
			}
		}
	}
	if (p_validator) {
		for (List<PropertyInfo>::Element *E = first_added; E; E = E->get_next()) {
			// The validator receives a reference to the list entry and can change it in place.
			p_validator->validate_property(E->get());
		}
	}
}

// Finds the nearest declaration of the name. When it returns false, r_info is left unwritten.
bool ClassDB::get_property_info(const StringName &p_class, const StringName &p_property, PropertyInfo *r_info, bool p_no_inheritance, const Object *p_validator) {
	PropertyInfo info;
	bool found = false;
	{
		Locker::Lock lock(STATE_READ);
		for (const ClassInfo *type = classes.getptr(p_class); type; type = type->parent_record) {
			const PropertyInfo *declared = type->property_info_map.getptr(p_property);
			if (declared) {
				// A copy is taken so that the validator can edit it without changing the class
				// record, and so that it remains usable once the lock is gone.
				info = *declared;
				found = true;
				break;
			}
			if (p_no_inheritance) {
				break;
			}
		}
	}
	if (!found) {
		return false;
	}
	// The validator is the object's own code: it runs after the lock is released.
	if (p_validator) {
		p_validator->validate_property(info);
	}
	if (r_info) {
		*r_info = info;
	}
	return true;
}

// Looks at accessors only: constants, methods and signals that get_property would also resolve do
// not count here.
bool ClassDB::has_property(const StringName &p_class, const StringName &p_property, bool p_no_inheritance) {
	Locker::Lock lock(STATE_READ);
	for (const ClassInfo *type = classes.getptr(p_class); type; type = type->parent_record) {
		if (type->property_accessors.has(p_property)) {
			return true;
		}
		if (p_no_inheritance) {
			break;
		}
	}
	return false;
}

// Returns an empty name both for an unknown property and for one without a setter. The walk stops
// at the nearest accessor, so a subclass that redeclares a property without a setter hides its
// ancestor's setter.
StringName ClassDB::get_property_setter(const StringName &p_class, const StringName &p_property) {
	Locker::Lock lock(STATE_READ);
	for (const ClassInfo *type = classes.getptr(p_class); type; type = type->parent_record) {
		const PropertyAccessor *accessor = type->property_accessors.getptr(p_property);
		if (accessor) {
			return accessor->setter;
		}
	}
	return StringName();
}

// Mirrors get_property_setter: an empty result means either an unknown property or one without a
// getter.
StringName ClassDB::get_property_getter(const StringName &p_class, const StringName &p_property) {
	Locker::Lock lock(STATE_READ);
	for (const ClassInfo *type = classes.getptr(p_class); type; type = type->parent_record) {
		const PropertyAccessor *accessor = type->property_accessors.getptr(p_property);
		if (accessor) {
			return accessor->getter;
		}
	}
	return StringName();
}

// What a name resolves to on an object's class chain. Found under the read lock and acted on
// after it is released, so a setter or getter may itself use the class database.
namespace {
enum class PropertyTarget {
	NONE,
	ACCESSOR,
	CONSTANT,
	METHOD,
	SIGNAL,
};
} // namespace

// Returns true when the name was resolved, even if the getter call then failed; false means that
// nothing on the class chain, nor the special name "free", matched.
bool ClassDB::get_property(Object *p_object, const StringName &p_property, Variant &r_value) {
	CHECK_NULL_V(p_object, false);
	PropertyTarget target = PropertyTarget::NONE;
	PropertyAccessor accessor;
	int64_t constant = 0;
	{
		Locker::Lock lock(STATE_READ);
		// Distance on the class chain decides before the kind of member does: a constant in the
		// subclass hides a property of the same name in its parent. Within one class the order is
		// accessor, constant, method, signal.
		for (const ClassInfo *type = classes.getptr(p_object->get_type_name()); type && target == PropertyTarget::NONE; type = type->parent_record) {
			const PropertyAccessor *found = type->property_accessors.getptr(p_property);
			if (found) {
				// Copied because the pointer into the table must not be used once the lock is
				// released.
				accessor = *found;
				target = PropertyTarget::ACCESSOR;
				break;
			}
			// Passing true asks for this class's own constants only. With inherited ones included,
			// an ancestor's constant would win over a nearer ancestor's property or method.
			const int64_t *found_constant = type->qztype ? type->qztype->get_constant_map(true).getptr(p_property) : nullptr;
			if (found_constant) {
				constant = *found_constant;
				target = PropertyTarget::CONSTANT;
			} else if (type->method_map.has(p_property)) {
				target = PropertyTarget::METHOD;
			} else if (type->qztype && type->qztype->get_signal_map(true).has(p_property)) {
				target = PropertyTarget::SIGNAL;
			}
		}
	}

	switch (target) {
		case PropertyTarget::ACCESSOR: {
			if (!accessor.getter) {
				return true; // Write-only: handled, the output stays as it was.
			}
			Callable::CallError ce;
			if (accessor.index >= 0) {
				const Variant index = accessor.index;
				const Variant *args[1] = { &index };
				const Variant value = p_object->callp(accessor.getter, args, 1, ce);
				// A failed call yields a nil Variant and not whatever callp returned.
				r_value = ce.error == Callable::CallError::CALL_OK ? value : Variant();
			} else if (accessor.getter_bind) {
				r_value = accessor.getter_bind->call(p_object, nullptr, 0, ce);
			} else {
				const Variant value = p_object->callp(accessor.getter, nullptr, 0, ce);
				r_value = ce.error == Callable::CallError::CALL_OK ? value : Variant();
			}
			return true;
		}
		case PropertyTarget::CONSTANT:
			r_value = constant;
			return true;
		case PropertyTarget::METHOD:
			// Reading a method name yields a Callable bound to the object; the method is not run.
			r_value = Callable(p_object, p_property);
			return true;
		case PropertyTarget::SIGNAL:
			r_value = Signal(p_object, p_property);
			return true;
		case PropertyTarget::NONE:
			break;
	}
	// Reached only when no class on the chain claims the name, so a member registered as "free"
	// takes precedence.
	if (p_property == "free") {
		r_value = Callable(p_object, p_property);
		return true;
	}
	return false;
}

// Returns false only for a null object or when no accessor has this name, and r_valid is then left
// unwritten. With an accessor present it returns true, and r_valid tells whether the value was
// accepted: false for a property without a setter or a failed call.
bool ClassDB::set_property(Object *p_object, const StringName &p_property, const Variant &p_value, bool *r_valid) {
	CHECK_NULL_V(p_object, false);
	PropertyAccessor accessor;
	bool found = false;
	{
		Locker::Lock lock(STATE_READ);
		for (const ClassInfo *type = classes.getptr(p_object->get_type_name()); type; type = type->parent_record) {
			const PropertyAccessor *candidate = type->property_accessors.getptr(p_property);
			if (candidate) {
				accessor = *candidate;
				found = true;
				break;
			}
		}
	}
	if (!found) {
		return false;
	}
	if (!accessor.setter) {
		if (r_valid) {
			*r_valid = false;
		}
		return true;
	}
	const Variant index = accessor.index;
	const Variant *args[2] = { &index, &p_value };
	// Both call forms share one array. With index 3 and value 7 the setter gets two arguments, 3
	// and 7; with index -1 the pointer skips the first slot and the setter gets only 7.
	const Variant **argptrs = accessor.index >= 0 ? args : args + 1;
	const int argcount = accessor.index >= 0 ? 2 : 1;
	Callable::CallError ce;
	if (accessor.setter_bind) {
		accessor.setter_bind->call(p_object, argptrs, argcount, ce);
	} else {
		p_object->callp(accessor.setter, argptrs, argcount, ce);
	}
	if (r_valid) {
		*r_valid = ce.error == Callable::CallError::CALL_OK;
	}
	return true;
}

// ---- Class defaults.

Variant ClassDB::get_property_default_value(const StringName &p_class, const StringName &p_property, bool *r_valid) {
	bool filled;
	{
		Locker::Lock lock(STATE_READ);
		// Being filled is tracked apart from the value table, because set_default_value can create
		// a class's table before any instance has been read.
		filled = default_values_filled.has(p_class);
	}
	if (!filled) {
		// The temporary instance is made and read without the lock (its code may call back into
		// the database); its values enter the table under the lock.
		HashMap<StringName, Variant> found;
		Object *object = nullptr;
		// A class that cannot be instantiated leaves the found map empty but is still marked as
		// filled below, so later queries do not try again.
		if (can_instantiate(p_class) && !is_virtual(p_class)) {
			object = instantiate(p_class);
		}
		if (object) {
			List<PropertyInfo> properties;
			object->get_property_list(&properties);
			for (const PropertyInfo &pi : properties) {
				// Skips entries that are neither stored nor shown in the editor, which includes
				// group and subgroup markers.
				if (!(pi.usage & (PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_EDITOR))) {
					continue;
				}
				const StringName name(pi.name);
				// The list may name a property more than once when a subclass redeclares it; the
				// value is read only once.
				if (!found.has(name)) {
					found[name] = object->get(name);
				}
			}
			memdelete(object);
		}
		Locker::Lock lock(STATE_WRITE);
		// Checked again because another thread may have filled the table while the instance was
		// being read without the lock. The first to arrive wins and the later result is dropped.
		if (!default_values_filled.has(p_class)) {
			HashMap<StringName, Variant> &defaults = class_default_values[p_class];
			// Values set explicitly (set_default_value) take precedence over the instance's.
			for (const KeyValue<StringName, Variant> &E : found) {
				if (!defaults.has(E.key)) {
					defaults[E.key] = E.value;
				}
			}
			default_values_filled.insert(p_class);
		}
	}

	Locker::Lock lock(STATE_READ);
	const HashMap<StringName, Variant> *defaults = class_default_values.getptr(p_class);
	const Variant *value = defaults ? defaults->getptr(p_property) : nullptr;
	// r_valid separates a default that is nil from a property that has no default at all.
	if (r_valid) {
		*r_valid = value != nullptr;
	}
	return value ? *value : Variant();
}

// Works before or after the table is filled: set earlier, the value blocks the instance's value;
// set later, it overwrites it. The class name is not checked against the registered classes.
void ClassDB::set_default_value(const StringName &p_class, const StringName &p_name, const Variant &p_default) {
	Locker::Lock lock(STATE_WRITE);
	class_default_values[p_class][p_name] = p_default;
}

// Both tables go together. If the filled marks stayed behind, get_property_default_value would
// never gather the values again. Values given through set_default_value are lost as well.
void ClassDB::clear_default_values() {
	Locker::Lock lock(STATE_WRITE);
	class_default_values.clear();
	default_values_filled.clear();
}

// ---- Signals.

void ClassDB::get_signal_list(const StringName &p_class, List<MethodInfo> *r_signals, bool p_no_inheritance) {
	CHECK_NULL(r_signals);
	Locker::Lock lock(STATE_READ);
	const ClassInfo *record = classes.getptr(p_class);
	const QZType *type = record ? record->qztype : nullptr;
	CHECK_NULL_MSG(type, "Cannot get class \"" + String(p_class) + "\".");
	// The qztype's map already covers ancestors when inheritance is wanted, so there is no walk
	// over parent_record as there is for properties.
	for (const KeyValue<StringName, MethodInfo *> &E : type->get_signal_map(p_no_inheritance)) {
		r_signals->push_back(*E.value);
	}
}

// An unknown class simply gives false here, while get_signal_list treats it as an error.
bool ClassDB::has_signal(const StringName &p_class, const StringName &p_signal, bool p_no_inheritance) {
	Locker::Lock lock(STATE_READ);
	const ClassInfo *record = classes.getptr(p_class);
	if (!record || !record->qztype) {
		return false;
	}
	return record->qztype->get_signal_map(p_no_inheritance).has(p_signal);
}

// Searches inherited signals too. The MethodInfo is copied out under the lock, and r_signal keeps
// its old content when false is returned.
bool ClassDB::get_signal(const StringName &p_class, const StringName &p_signal, MethodInfo *r_signal) {
	CHECK_NULL_V(r_signal, false);
	Locker::Lock lock(STATE_READ);
	const ClassInfo *record = classes.getptr(p_class);
	if (!record || !record->qztype) {
		return false;
	}
	MethodInfo *const *signal = record->qztype->get_signal_map(false).getptr(p_signal);
	if (!signal) {
		return false;
	}
	*r_signal = **signal;
	return true;
}

// ---- Integer constants and enumerations.

void ClassDB::get_integer_constant_list(const StringName &p_class, List<String> *r_constants, bool p_no_inheritance) {
	CHECK_NULL(r_constants);
	Locker::Lock lock(STATE_READ);
	const ClassInfo *record = classes.getptr(p_class);
	const QZType *type = record ? record->qztype : nullptr;
	CHECK_NULL_MSG(type, "Cannot get class \"" + String(p_class) + "\".");
	for (const KeyValue<StringName, int64_t> &E : type->get_constant_map(p_no_inheritance)) {
		r_constants->push_back(String(E.key));
	}
}

bool ClassDB::has_integer_constant(const StringName &p_class, const StringName &p_name, bool p_no_inheritance) {
	Locker::Lock lock(STATE_READ);
	const ClassInfo *record = classes.getptr(p_class);
	const QZType *type = record ? record->qztype : nullptr;
	CHECK_NULL_V(type, false);
	return type->get_constant_map(p_no_inheritance).has(p_name);
}

// The result 0 can be a real constant or a missing one; only r_success tells them apart.
int64_t ClassDB::get_integer_constant(const StringName &p_class, const StringName &p_name, bool *r_success) {
	Locker::Lock lock(STATE_READ);
	const ClassInfo *record = classes.getptr(p_class);
	const int64_t *value = (record && record->qztype) ? record->qztype->get_constant_map(false).getptr(p_name) : nullptr;
	if (r_success) {
		*r_success = value != nullptr;
	}
	return value ? *value : 0;
}

// An empty name means that the constant is unknown or belongs to no enumeration.
StringName ClassDB::get_integer_constant_enum(const StringName &p_class, const StringName &p_name, bool p_no_inheritance) {
	Locker::Lock lock(STATE_READ);
	const ClassInfo *record = classes.getptr(p_class);
	const QZType *type = record ? record->qztype : nullptr;
	CHECK_NULL_V(type, StringName());
	const QZType::Enum *enum_info = type->get_integer_constant_enum(p_name, p_no_inheritance);
	return enum_info ? enum_info->name : StringName();
}

bool ClassDB::has_enum(const StringName &p_class, const StringName &p_name, bool p_no_inheritance) {
	Locker::Lock lock(STATE_READ);
	const ClassInfo *record = classes.getptr(p_class);
	const QZType *type = record ? record->qztype : nullptr;
	CHECK_NULL_V(type, false);
	return type->get_enum_map(p_no_inheritance).has(p_name);
}

// Appends to the caller's list and leaves it as it was for an unknown class.
void ClassDB::get_enum_list(const StringName &p_class, List<StringName> *r_enums, bool p_no_inheritance) {
	CHECK_NULL(r_enums);
	Locker::Lock lock(STATE_READ);
	const ClassInfo *record = classes.getptr(p_class);
	if (!record || !record->qztype) {
		return;
	}
	for (const KeyValue<StringName, QZType::Enum *> &E : record->qztype->get_enum_map(p_no_inheritance)) {
		r_enums->push_back(E.value->name);
	}
}

void ClassDB::get_enum_constants(const StringName &p_class, const StringName &p_enum, List<StringName> *r_constants, bool p_no_inheritance) {
	CHECK_NULL(r_constants);
	Locker::Lock lock(STATE_READ);
	const ClassInfo *record = classes.getptr(p_class);
	const QZType *type = record ? record->qztype : nullptr;
	CHECK_NULL_MSG(type, "Cannot get class \"" + String(p_class) + "\".");
	// The map holds pointers, so getptr gives a pointer to a pointer, null when the name is
	// absent. An unknown enumeration ends in the check below with nothing appended.
	QZType::Enum *const *found = type->get_enum_map(p_no_inheritance).getptr(p_enum);
	const QZType::Enum *enum_info = found ? *found : nullptr;
	CHECK_NULL(enum_info);
	for (const KeyValue<StringName, int64_t> &E : enum_info->values) {
		r_constants->push_back(E.key);
	}
}

// False covers an unknown class, an unknown enumeration and an ordinary enumeration alike.
bool ClassDB::is_enum_bitfield(const StringName &p_class, const StringName &p_name, bool p_no_inheritance) {
	Locker::Lock lock(STATE_READ);
	const ClassInfo *record = classes.getptr(p_class);
	const QZType *type = record ? record->qztype : nullptr;
	CHECK_NULL_V(type, false);
	QZType::Enum *const *found = type->get_enum_map(p_no_inheritance).getptr(p_name);
	return found && (*found)->is_bitfield;
}
