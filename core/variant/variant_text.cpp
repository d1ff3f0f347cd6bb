// Variant's text: the names of the types and back, and the human-readable form of every value
// that print, string conversion and error messages show. Containers print element by element,
// with strings, names and paths quoted inside them, and stop at a recursion limit.

#include "core/variant/variant.h"

#include "core/object/object.h"
#include "core/templates/hash_map.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant_internal.h"

namespace {

// Indexed by type code; scripts and serialised files use these exact spellings.
const char *const type_names[Variant::VARIANT_MAX] = {
	"Nil",
	"bool",
	"int",
	"float",
	"String",
	"Vector2",
	"Vector2i",
	"Rect2",
	"Rect2i",
	"Vector3",
	"Vector3i",
	"Transform2D",
	"Vector4",
	"Vector4i",
	"Plane",
	"Quaternion",
	"AABB",
	"Basis",
	"Transform3D",
	"Projection",
	"Color",
	"StringName",
	"NodePath",
	"RID",
	"Object",
	"Callable",
	"Signal",
	"Dictionary",
	"Array",
	"PackedByteArray",
	"PackedInt32Array",
	"PackedInt64Array",
	"PackedFloat32Array",
	"PackedFloat64Array",
	"PackedStringArray",
	"PackedVector2Array",
	"PackedVector3Array",
	"PackedColorArray",
	"PackedVector4Array",
};

// "[" elements "]", each element made into a Variant of its scalar type first. Byte elements
// become INT (their unsigned value), float elements FLOAT (widened to double).
template <typename T>
String stringify_packed(const Vector<T> &p_array, int p_recursion_count) {
	// Integers print as [1, 2], while a string array prints its elements quoted, as ["a", "b"].
	// The count is handed on unchanged and not checked, because packed elements are not containers
	// and cannot nest further.
	String text = "[";
	const int size = int(p_array.size());
	const T *elements = p_array.ptr();
	for (int i = 0; i < size; i++) {
		if (i > 0) {
			text += ", ";
		}
		// Resolved at compile time for each element type; types without a special case are passed
		// to Variant's constructor as they are.
		if constexpr (std::is_same_v<T, uint8_t>) {
			text += stringify_element(Variant(int64_t(elements[i])), p_recursion_count);
		} else if constexpr (std::is_same_v<T, float>) {
			text += stringify_element(Variant(double(elements[i])), p_recursion_count);
		} else {
			text += stringify_element(Variant(elements[i]), p_recursion_count);
		}
	}
	text += "]";
	return text;
}

} // namespace

String Variant::get_type_name(Type p_type) {
	// A code outside the table returns an empty string instead of reading past its end.
	if (p_type < NIL || p_type >= VARIANT_MAX) {
		return String();
	}
	// Position is the only link between a name and its type, so the table must keep the exact
	// order of the type enumeration.
	return type_names[p_type];
}

Variant::Type Variant::get_type_by_name(const String &p_type_name) {
	// Built once (thread-safe static initialisation) and only read afterwards.
	static const HashMap<String, Type> types_by_name = [] {
		HashMap<String, Type> map;
		// The map is filled from the same table that get_type_name reads, so a name obtained there
		// always leads back to its type.
		for (int i = 0; i < VARIANT_MAX; i++) {
			map.insert(type_names[i], Type(i));
		}
		return map;
	}();
	const Type *type = types_by_name.getptr(p_type_name);
	// An unknown name returns VARIANT_MAX, which is not a usable type, so callers must test for it
	// before indexing a table.
	return type ? *type : VARIANT_MAX;
}

String Variant::stringify(int p_recursion_count) const {
	// The count is the nesting depth of this value. Only dictionaries and arrays test and raise
	// it; the other cases ignore it or pass it along.
	switch (type) {
		case NIL:
			return "<null>";
		case BOOL:
			return _data._bool ? "true" : "false";
		case INT:
			return itos(_data._int);
		case FLOAT:
			return String::num_real_value(_data._float, true);
		case STRING:
			// Returned without quotes or escapes, so a string printed by itself appears as its
			// plain text; quoting belongs to stringify_element.
			return VariantPayload<String>::get(this);
		case VECTOR2:
			return String(VariantPayload<Vector2>::get(this));
		case VECTOR2I:
			return String(VariantPayload<Vector2i>::get(this));
		case RECT2:
			return String(VariantPayload<Rect2>::get(this));
		case RECT2I:
			return String(VariantPayload<Rect2i>::get(this));
		case VECTOR3:
			return String(VariantPayload<Vector3>::get(this));
		case VECTOR3I:
			return String(VariantPayload<Vector3i>::get(this));
		case TRANSFORM2D:
			// Transform2D, AABB, Basis, Transform3D and Projection are held through a pointer in
			// the data union, hence the dereference here and in their cases below.
			return String(*_data._transform2d);
		case VECTOR4:
			return String(VariantPayload<Vector4>::get(this));
		case VECTOR4I:
			return String(VariantPayload<Vector4i>::get(this));
		case PLANE:
			return String(VariantPayload<Plane>::get(this));
		case QUATERNION:
			return String(VariantPayload<Quaternion>::get(this));
		case AABB:
			return String(*_data._aabb);
		case BASIS:
			return String(*_data._basis);
		case TRANSFORM3D:
			return String(*_data._transform3d);
		case PROJECTION:
			return String(*_data._projection);
		case COLOR:
			return String(VariantPayload<Color>::get(this));
		case STRING_NAME:
			return String(VariantPayload<StringName>::get(this));
		case NODE_PATH:
			return String(VariantPayload<NodePath>::get(this));
		case RID:
			// The global qualifier is needed because RID alone names the type code inside Variant.
			return "RID(" + uitos(VariantPayload<::RID>::get(this).get_id()) + ")";
		case OBJECT: {
			const ObjData &obj_data = _get_obj();
			// A Variant that holds no object is told apart from one whose object has been freed,
			// which is recognised only further down. This test also has to precede the direct use
			// of the pointer.
			if (obj_data.obj == nullptr) {
				return "<Object#null>";
			}
			if (obj_data.id.is_ref_counted()) {
				// This Variant's own reference keeps the object alive: no lookup needed.
				return obj_data.obj->to_string();
			}
			// A plain object may have been freed behind the Variant's back: never touch the
			// pointer before the id confirms the object still lives.
			Object *object = get_validated_object();
			if (object == nullptr) {
				return "<Freed Object>";
			}
			return object->to_string();
		}
		case CALLABLE:
			return String(VariantPayload<Callable>::get(this));
		case SIGNAL:
			return String(VariantPayload<Signal>::get(this));
		case DICTIONARY: {
			// A self-containing dictionary would otherwise recurse without end.
			const int recursion_count = p_recursion_count;
			// Counting from 0, the levels 0 to 100 are printed and a dictionary at level 101 is
			// replaced by the short form. An error is reported, but the text around it is still
			// completed.
			CHECK_FAIL_V_MSG(recursion_count > 100, "{ ... }", "Maximum dictionary recursion reached!");
			const Dictionary &dictionary = VariantPayload<Dictionary>::get(this);
			String text = "{ ";
			bool first = true;
			for (Dictionary::ConstIterator entry = dictionary.first_element(); entry; ++entry) {
				if (!first) {
					text += ", ";
				}
				first = false;
				// Keys can be containers as well, so they are printed one level deeper just like
				// values. A key "a" with value 1 prints as { "a": 1 }.
				text += stringify_element(entry.key(), recursion_count + 1);
				text += ": ";
				text += stringify_element(entry.value(), recursion_count + 1);
			}
			text += " }";
			return text;
		}
		case ARRAY: {
			const int recursion_count = p_recursion_count;
			// Arrays and dictionaries raise the same count, so a cycle that passes through both
			// kinds is stopped as well.
			CHECK_FAIL_V_MSG(recursion_count > 100, "[...]", "Maximum array recursion reached!");
			const Array &array = VariantPayload<Array>::get(this);
			String text = "[";
			const int size = array.size();
			for (int i = 0; i < size; i++) {
				if (i > 0) {
					text += ", ";
				}
				// Going through stringify_element is what makes the string "1" appear as "1" in
				// quotes and the integer 1 without them.
				text += stringify_element(array.get(i), recursion_count + 1);
			}
			text += "]";
			return text;
		}
		// The packed types need separate cases because each payload has its own element type, from
		// which the template is chosen.
		case PACKED_BYTE_ARRAY:
			return stringify_packed(VariantPayload<PackedByteArray>::get(this), p_recursion_count);
		case PACKED_INT32_ARRAY:
			return stringify_packed(VariantPayload<PackedInt32Array>::get(this), p_recursion_count);
		case PACKED_INT64_ARRAY:
			return stringify_packed(VariantPayload<PackedInt64Array>::get(this), p_recursion_count);
		case PACKED_FLOAT32_ARRAY:
			return stringify_packed(VariantPayload<PackedFloat32Array>::get(this), p_recursion_count);
		case PACKED_FLOAT64_ARRAY:
			return stringify_packed(VariantPayload<PackedFloat64Array>::get(this), p_recursion_count);
		case PACKED_STRING_ARRAY:
			return stringify_packed(VariantPayload<PackedStringArray>::get(this), p_recursion_count);
		case PACKED_VECTOR2_ARRAY:
			return stringify_packed(VariantPayload<PackedVector2Array>::get(this), p_recursion_count);
		case PACKED_VECTOR3_ARRAY:
			return stringify_packed(VariantPayload<PackedVector3Array>::get(this), p_recursion_count);
		case PACKED_COLOR_ARRAY:
			return stringify_packed(VariantPayload<PackedColorArray>::get(this), p_recursion_count);
		case PACKED_VECTOR4_ARRAY:
			return stringify_packed(VariantPayload<PackedVector4Array>::get(this), p_recursion_count);
		default:
			// Each type named in the table has a case above, so this only catches a type added
			// without one, which then prints as its name in angle brackets.
			return "<" + get_type_name(type) + ">";
	}
}

// Gives the form used inside containers: the plain text is made first, then wrapped according to
// the type. Nested containers come back already formatted and pass through unchanged.
String stringify_element(const Variant &p_variant, int p_recursion_count) {
	const String text = p_variant.stringify(p_recursion_count);
	switch (p_variant.get_type()) {
		case Variant::STRING:
			// Escaping keeps the quotes unambiguous: a quote character inside the text is written
			// with a backslash and does not seem to end the string.
			return "\"" + text.c_escape() + "\"";
		case Variant::STRING_NAME:
			// The prefix separates the three text types, which would otherwise look alike: a
			// StringName prints as &"a", a NodePath as ^"a" and a String as "a".
			return "&\"" + text.c_escape() + "\"";
		case Variant::NODE_PATH:
			return "^\"" + text.c_escape() + "\"";
		default:
			return text;
	}
}
