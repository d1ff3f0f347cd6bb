// The writer of the text value form: one Variant handed out piece by piece to a caller's store
// function, resources written as whatever the caller's encode function answers. The parser of
// variant_parser_value.cpp reads every text written here back to an equal value.
#include "core/variant/variant_parser.h"

#include "core/crypto/crypto_core.h"
#include "core/io/resource_loader.h"
#include "core/io/resource_uid.h"
#include "core/object/script_language.h"
#include "core/string/node_path.h"
#include "core/string/string_name.h"
#include "core/templates/local_vector.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"

#include <cmath>
#include <limits>

namespace {

// Dictionary key order: texts (String or StringName alike) code point by code point, other
// types by type code, one type by its less-than operator. Keys with no order among themselves
// (objects, NaN) may compare in any way; the sort below stays correct for any answer.
bool key_less(const Variant &p_a, const Variant &p_b) {
	const Variant::Type ta = p_a.get_type();
	const Variant::Type tb = p_b.get_type();
	const bool a_text = ta == Variant::STRING || ta == Variant::STRING_NAME;
	const bool b_text = tb == Variant::STRING || tb == Variant::STRING_NAME;
	if (a_text && b_text) {
		return String(p_a) < String(p_b);
	}
	// Folding StringName onto String puts both kinds of text in one block. Without it, a String
	// key and a StringName key would be ordered by type code while two Strings are ordered by
	// content, and the order would contradict itself.
	const Variant::Type oa = a_text ? Variant::STRING : ta;
	const Variant::Type ob = b_text ? Variant::STRING : tb;
	// Values of different types are not compared as numbers: int 100 and float 0.5 are ordered by
	// their type codes alone.
	if (oa != ob) {
		return oa < ob;
	}
	bool valid = false;
	Variant result;
	Variant::evaluate(Variant::OP_LESS, p_a, p_b, result, valid);
	// A pair without a usable less-than operator answers false in both directions, which the merge
	// treats as equal, so such keys stay in the order the dictionary listed them.
	return valid && result.get_type() == Variant::BOOL && bool(result);
}

// Bottom-up merge sort through a scratch buffer: every access stays inside the two arrays
// whatever the comparison answers, so keys without a strict weak order cannot make it run
// outside its range (an introsort's unguarded scans could).
void sort_keys(LocalVector<Variant> &r_keys) {
	const uint32_t n = r_keys.size();
	if (n < 2) {
		return;
	}
	LocalVector<Variant> scratch;
	scratch.resize(n);
	// The two pointers trade roles after each pass: sorted runs are read from one array and merged
	// into the other, so no pass overwrites what it still has to read.
	LocalVector<Variant> *from = &r_keys;
	LocalVector<Variant> *to = &scratch;
	// At the start of a pass, each run of width keys is already sorted; merging neighbours doubles
	// that length until one run covers everything. Five keys take passes of width 1, 2 and 4.
	for (uint32_t width = 1; width < n; width *= 2) {
		for (uint32_t lo = 0; lo < n; lo += 2 * width) {
			// Clamping both bounds to n handles a short or absent right run. With n = 5, width = 2
			// and lo = 4, mid and hi are both 5, so the last key is simply copied across by the
			// left-run loop.
			const uint32_t mid = MIN(lo + width, n);
			const uint32_t hi = MIN(lo + 2 * width, n);
			uint32_t i = lo, j = mid, k = lo;
			while (i < mid && j < hi) {
				// Take from the right only when it is strictly smaller: equal keys keep their order.
				if (key_less((*from)[j], (*from)[i])) {
					(*to)[k++] = (*from)[j++];
				} else {
					(*to)[k++] = (*from)[i++];
				}
			}
			while (i < mid) {
				(*to)[k++] = (*from)[i++];
			}
			while (j < hi) {
				(*to)[k++] = (*from)[j++];
			}
		}
		LocalVector<Variant> *swap = from;
		from = to;
		to = swap;
	}
	// The newest result is in whichever array was written last. Five keys need three passes and
	// end in the scratch buffer, so they are copied back; four keys need two and are already in
	// place.
	if (from != &r_keys) {
		for (uint32_t i = 0; i < n; i++) {
			r_keys[i] = (*from)[i];
		}
	}
}

// The text of a resource reference: the encode function's answer, else the path form when the
// resource lives in a file of its own; empty when there is neither.
String resource_text(const Ref<Resource> &p_res, VariantWriter::ResourceEncodeFunc p_encode, void *p_encode_context) {
	// The reference must be valid, since its path is read without a check. The encode function may
	// be null, and an empty answer from it means "no opinion", which lets the path form take over.
	String text;
	if (p_encode) {
		text = p_encode(p_encode_context, p_res);
	}
	if (text.is_empty() && p_res->get_path().is_resource_file()) {
		text = VariantWriter::resource_reference_text(p_res->get_path());
	}
	return text;
}

// How a typed container names one of its types: its script's reference, its class, its
// built-in type, or "Variant" when untyped.
String container_type_text(Variant::Type p_type, const StringName &p_class_name, const Variant &p_script, VariantWriter::ResourceEncodeFunc p_encode, void *p_encode_context, const char *p_failure) {
	// The most specific name wins: script first, then class, then built-in type. A scripted
	// element type usually has a class name as well, so testing the class earlier would lose the
	// script.
	const Ref<Script> script = p_script;
	if (script.is_valid()) {
		const String text = resource_text(script, p_encode, p_encode_context);
		if (!text.is_empty()) {
			return text;
		}
		ERROR_MSG(p_failure);
		// A script that yields no reference text is reported, and the class name stands in so that
		// the type brackets are still filled.
		return String(p_class_name);
	}
	if (p_class_name != StringName()) {
		return String(p_class_name);
	}
	if (p_type == Variant::NIL) {
		return "Variant";
	}
	return Variant::get_type_name(p_type);
}

// Writes the pieces of one value; every component goes through format_real or itos.
struct Writer {
	VariantWriter::StoreFunc store;
	void *store_context;
	VariantWriter::ResourceEncodeFunc encode;
	void *encode_context;
	// Changes two spellings only: negative infinity becomes inf_neg, and packed bytes are listed
	// as decimal numbers instead of base64.
	bool compatible;

	void put(const String &p_text) const { store(store_context, p_text); }
	String r(double p_value) const { return VariantWriter::format_real(p_value, compatible); }
	String d(double p_value) const { return VariantWriter::format_double(p_value, compatible); }

	// "Name(" components ")" in one piece.
	void reals(const char *p_name, std::initializer_list<double> p_values) const {
		String text = p_name;
		text += "(";
		bool first = true;
		for (double v : p_values) {
			if (!first) {
				text += ", ";
			}
			first = false;
			text += r(v);
		}
		text += ")";
		put(text);
	}
	void ints(const char *p_name, std::initializer_list<int64_t> p_values) const {
		String text = p_name;
		text += "(";
		bool first = true;
		for (int64_t v : p_values) {
			if (!first) {
				text += ", ";
			}
			first = false;
			text += itos(v);
		}
		text += ")";
		put(text);
	}
	// A packed array: the name, then every element's components separated by ", ".
	template <typename T, typename F>
	void packed(const char *p_name, const Vector<T> &p_array, F p_element) const {
		// Elements are stored one piece at a time, so a large array is not gathered into one
		// string first. An empty array still gives the name and both parentheses.
		put(String(p_name) + "(");
		const T *elements = p_array.ptr();
		for (int64_t i = 0; i < p_array.size(); i++) {
			if (i > 0) {
				put(", ");
			}
			put(p_element(elements[i]));
		}
		put(")");
	}

	void value(const Variant &p_variant, int p_depth) const;
	void object(const Variant &p_variant, int p_depth) const;
	void dictionary(const Dictionary &p_dictionary, int p_depth) const;
	void array(const Array &p_array, int p_depth) const;
};

void Writer::object(const Variant &p_variant, int p_depth) const {
	// The depth limit is what ends a cycle, such as an object whose property leads back to itself.
	// The test comes before the object is touched, and null keeps the surrounding text well
	// formed.
	if (p_depth > VariantWriter::MAX_DEPTH) {
		ERROR_MSG("Max recursion reached");
		put("null");
		return;
	}
	// A reference to an object that has been freed comes back as null here and is written like an
	// empty one.
	Object *obj = p_variant.get_validated_object();
	if (!obj) {
		put("null");
		return;
	}
	// The cast gives an empty reference for objects that are not resources. A resource without any
	// reference text falls through and is written inline with its properties, like other objects.
	const Ref<Resource> res = Ref<Resource>(Variant(obj));
	if (res.is_valid()) {
		const String text = resource_text(res, encode, encode_context);
		if (!text.is_empty()) {
			put(text);
			return;
		}
	}
	put("Object(" + obj->get_class() + ",");
	List<PropertyInfo> properties;
	obj->get_property_list(&properties);
	bool first = true;
	for (const PropertyInfo &property : properties) {
		// Either flag is enough: a property is written if it is marked for storage or is a script
		// variable. Others, such as editor groupings, are skipped before the comma logic, so they
		// leave no stray separator.
		if (!(property.usage & (PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_SCRIPT_VARIABLE))) {
			continue;
		}
		put((first ? String("\"") : String(",\"")) + property.name + "\":");
		first = false;
		value(obj->get(property.name), p_depth + 1);
	}
	put(")\n");
}

void Writer::dictionary(const Dictionary &p_dictionary, int p_depth) const {
	const bool typed = p_dictionary.is_typed();
	if (typed) {
		const String key_type = container_type_text(Variant::Type(p_dictionary.get_typed_key_builtin()), p_dictionary.get_typed_key_class_name(), p_dictionary.get_typed_key_script(), encode, encode_context, "Failed to encode a path to a custom script for a dictionary key type.");
		const String value_type = container_type_text(Variant::Type(p_dictionary.get_typed_value_builtin()), p_dictionary.get_typed_value_class_name(), p_dictionary.get_typed_value_script(), encode, encode_context, "Failed to encode a path to a custom script for a dictionary value type.");
		// The typed wrapper opens before the depth test and closes after it, so a dictionary cut
		// off at the limit still reads as "Dictionary[K, V]({})" with balanced parentheses.
		put("Dictionary[" + key_type + ", " + value_type + "](");
	}
	if (p_depth > VariantWriter::MAX_DEPTH) {
		ERROR_MSG("Max recursion reached");
		put("{}");
	} else {
		// Sorting works on a separate list of keys, leaving the dictionary's own order alone.
		// Equal contents inserted in a different order therefore give the same text wherever the
		// keys have a real order.
		LocalVector<Variant> keys = p_dictionary.list_keys();
		sort_keys(keys);
		if (keys.is_empty()) {
			put("{}");
		} else {
			put("{\n");
			for (uint32_t i = 0; i < keys.size(); i++) {
				value(keys[i], p_depth + 1);
				put(": ");
				// Key and value both go one level deeper, since a key can itself be a container
				// and must count towards the limit.
				value(p_dictionary[keys[i]], p_depth + 1);
				put(i + 1 < keys.size() ? ",\n" : "\n");
			}
			put("}");
		}
	}
	if (typed) {
		put(")");
	}
}

void Writer::array(const Array &p_array, int p_depth) const {
	const bool typed = p_array.is_typed();
	if (typed) {
		const String element_type = container_type_text(Variant::Type(p_array.get_typed_builtin()), p_array.get_typed_class_name(), p_array.get_typed_script(), encode, encode_context, "Failed to encode a path to a custom script for an array type.");
		put("Array[" + element_type + "](");
	}
	// An array that contains itself is written as nested brackets until the depth passes
	// MAX_DEPTH, where "[]" ends it. Plain values are not tested, because they cannot recurse.
	if (p_depth > VariantWriter::MAX_DEPTH) {
		ERROR_MSG("Max recursion reached");
		put("[]");
	} else {
		put("[");
		for (int i = 0; i < p_array.size(); i++) {
			if (i > 0) {
				put(", ");
			}
			value(p_array[i], p_depth + 1);
		}
		put("]");
	}
	if (typed) {
		put(")");
	}
}

void Writer::value(const Variant &p_variant, int p_depth) const {
	switch (p_variant.get_type()) {
		case Variant::NIL:
			put("null");
			break;
		case Variant::BOOL:
			put(bool(p_variant) ? "true" : "false");
			break;
		case Variant::INT:
			put(itos(int64_t(p_variant)));
			break;
		case Variant::FLOAT: {
			String text = d(double(p_variant));
			// A float must keep a mark that tells it from an int: zero is formatted as "0" and
			// becomes "0.0" here. The compatible inf_neg needs no test of its own, because the "e"
			// in it already prevents the suffix.
			if (text != "inf" && text != "-inf" && text != "nan" && !text.contains(".") && !text.contains("e") && !text.contains("E")) {
				text += ".0";
			}
			put(text);
		} break;
		case Variant::STRING:
			// Minimal escaping covers what would break the quoting and leaves line breaks as they
			// are, so multi-line strings stay readable. StringName, NodePath and packed strings
			// use the full escape instead.
			put("\"" + String(p_variant).c_escape_minimal() + "\"");
			break;
		case Variant::VECTOR2: {
			const Vector2 v = p_variant;
			reals("Vector2", { v.x, v.y });
		} break;
		case Variant::VECTOR2I: {
			const Vector2i v = p_variant;
			ints("Vector2i", { v.x, v.y });
		} break;
		case Variant::RECT2: {
			const Rect2 v = p_variant;
			reals("Rect2", { v.position.x, v.position.y, v.size.x, v.size.y });
		} break;
		case Variant::RECT2I: {
			const Rect2i v = p_variant;
			ints("Rect2i", { v.position.x, v.position.y, v.size.x, v.size.y });
		} break;
		case Variant::VECTOR3: {
			const Vector3 v = p_variant;
			reals("Vector3", { v.x, v.y, v.z });
		} break;
		case Variant::VECTOR3I: {
			const Vector3i v = p_variant;
			ints("Vector3i", { v.x, v.y, v.z });
		} break;
		case Variant::TRANSFORM2D: {
			const Transform2D t = p_variant;
			// Component order is part of the format: this type goes column by column with the
			// origin last, while Basis and Transform3D go row by row and Projection by columns.
			// Changing an order would silently transpose values on reading.
			reals("Transform2D", { t.columns[0].x, t.columns[0].y, t.columns[1].x, t.columns[1].y, t.columns[2].x, t.columns[2].y });
		} break;
		case Variant::VECTOR4: {
			const Vector4 v = p_variant;
			reals("Vector4", { v.x, v.y, v.z, v.w });
		} break;
		case Variant::VECTOR4I: {
			const Vector4i v = p_variant;
			ints("Vector4i", { v.x, v.y, v.z, v.w });
		} break;
		case Variant::PLANE: {
			const Plane p = p_variant;
			reals("Plane", { p.normal.x, p.normal.y, p.normal.z, p.d });
		} break;
		case Variant::QUATERNION: {
			const Quaternion q = p_variant;
			reals("Quaternion", { q.x, q.y, q.z, q.w });
		} break;
		case Variant::AABB: {
			const ::AABB b = p_variant;
			reals("AABB", { b.position.x, b.position.y, b.position.z, b.size.x, b.size.y, b.size.z });
		} break;
		case Variant::BASIS: {
			const Basis b = p_variant;
			reals("Basis", { b.rows[0].x, b.rows[0].y, b.rows[0].z, b.rows[1].x, b.rows[1].y, b.rows[1].z, b.rows[2].x, b.rows[2].y, b.rows[2].z });
		} break;
		case Variant::TRANSFORM3D: {
			const Transform3D t = p_variant;
			const Basis &b = t.basis;
			reals("Transform3D", { b.rows[0].x, b.rows[0].y, b.rows[0].z, b.rows[1].x, b.rows[1].y, b.rows[1].z, b.rows[2].x, b.rows[2].y, b.rows[2].z, t.origin.x, t.origin.y, t.origin.z });
		} break;
		case Variant::PROJECTION: {
			const Projection p = p_variant;
			reals("Projection", { p.columns[0].x, p.columns[0].y, p.columns[0].z, p.columns[0].w, p.columns[1].x, p.columns[1].y, p.columns[1].z, p.columns[1].w,
										p.columns[2].x, p.columns[2].y, p.columns[2].z, p.columns[2].w, p.columns[3].x, p.columns[3].y, p.columns[3].z, p.columns[3].w });
		} break;
		case Variant::COLOR: {
			const Color c = p_variant;
			reals("Color", { c.r, c.g, c.b, c.a });
		} break;
		case Variant::STRING_NAME:
			// The leading ampersand is what separates a StringName from a String with the same
			// characters.
			put("&\"" + String(p_variant).c_escape() + "\"");
			break;
		case Variant::NODE_PATH:
			put("NodePath(\"" + String(NodePath(p_variant)).c_escape() + "\")");
			break;
		case Variant::RID: {
			const ::RID rid = p_variant;
			put(rid.get_id() == 0 ? String("RID()") : "RID(" + itos(int64_t(rid.get_id())) + ")");
		} break;
		case Variant::OBJECT:
			object(p_variant, p_depth);
			break;
		case Variant::CALLABLE:
			// Only the type is kept for callables and signals; the text carries neither target nor
			// name.
			put("Callable()");
			break;
		case Variant::SIGNAL:
			put("Signal()");
			break;
		case Variant::DICTIONARY:
			dictionary(p_variant, p_depth);
			break;
		case Variant::ARRAY:
			array(p_variant, p_depth);
			break;
		case Variant::PACKED_BYTE_ARRAY: {
			const Vector<uint8_t> bytes = p_variant;
			// Bytes 1, 2, 3 become "1, 2, 3" in the compatible form and the quoted base64 "AQID"
			// otherwise. An empty array has its own branch, so it is written without an empty pair
			// of quotes.
			if (compatible) {
				packed("PackedByteArray", bytes, [](uint8_t b) { return itos(b); });
			} else if (bytes.is_empty()) {
				put("PackedByteArray()");
			} else {
				put("PackedByteArray(\"" + CryptoCore::b64_encode_str(bytes.ptr(), size_t(bytes.size())) + "\")");
			}
		} break;
		case Variant::PACKED_INT32_ARRAY:
			packed("PackedInt32Array", Vector<int32_t>(p_variant), [](int32_t v) { return itos(v); });
			break;
		case Variant::PACKED_INT64_ARRAY:
			packed("PackedInt64Array", Vector<int64_t>(p_variant), [](int64_t v) { return itos(v); });
			break;
		case Variant::PACKED_FLOAT32_ARRAY:
			// 32-bit elements use the float-aware formatter and the 64-bit case below the plain
			// double one, matching the precision each array can hold when it is read back.
			packed("PackedFloat32Array", Vector<float>(p_variant), [this](float v) { return r(v); });
			break;
		case Variant::PACKED_FLOAT64_ARRAY:
			packed("PackedFloat64Array", Vector<double>(p_variant), [this](double v) { return d(v); });
			break;
		case Variant::PACKED_STRING_ARRAY:
			packed("PackedStringArray", Vector<String>(p_variant), [](const String &s) { return "\"" + s.c_escape() + "\""; });
			break;
		case Variant::PACKED_VECTOR2_ARRAY:
			// Vectors and colours are flattened: two Vector2 elements give four numbers in a row,
			// and only the component count per element tells a reader where one ends.
			packed("PackedVector2Array", Vector<Vector2>(p_variant), [this](const Vector2 &v) { return r(v.x) + ", " + r(v.y); });
			break;
		case Variant::PACKED_VECTOR3_ARRAY:
			packed("PackedVector3Array", Vector<Vector3>(p_variant), [this](const Vector3 &v) { return r(v.x) + ", " + r(v.y) + ", " + r(v.z); });
			break;
		case Variant::PACKED_COLOR_ARRAY:
			packed("PackedColorArray", Vector<Color>(p_variant), [this](const Color &c) { return r(c.r) + ", " + r(c.g) + ", " + r(c.b) + ", " + r(c.a); });
			break;
		case Variant::PACKED_VECTOR4_ARRAY:
			packed("PackedVector4Array", Vector<Vector4>(p_variant), [this](const Vector4 &v) { return r(v.x) + ", " + r(v.y) + ", " + r(v.z) + ", " + r(v.w); });
			break;
		default:
			break; // Refused by VariantWriter::write before any piece is stored.
	}
}

} // namespace

String VariantWriter::format_real(double p_value, bool p_compatible) {
	// Negative zero compares equal to zero, so both give "0" and the sign is dropped. NaN fails
	// this comparison and goes on to the general path.
	if (p_value == 0.0) {
		return "0";
	}
	if (p_compatible && std::isinf(p_value) && p_value < 0) {
		return "inf_neg";
	}
	// Values that a 32-bit float holds exactly get the float's (shorter) digits. The range test
	// keeps the narrowing defined; NaN and the infinities read the same on either path.
	if (std::isfinite(p_value) && std::fabs(p_value) <= double(std::numeric_limits<float>::max()) && double(float(p_value)) == p_value) {
		// A float 0.1 widened to double prints as "0.1" here instead of "0.10000000149011612". The
		// double 0.1 changes when narrowed, so it fails the test and takes the double path.
		return String::num_scientific(float(p_value));
	}
	return String::num_scientific(p_value);
}

String VariantWriter::format_double(double p_value, bool p_compatible) {
	if (p_value == 0.0) {
		return "0";
	}
	if (p_compatible && std::isinf(p_value) && p_value < 0) {
		return "inf_neg";
	}
	return String::num_scientific(p_value);
}

String VariantWriter::resource_reference_text(const String &p_path) {
	const ResourceUID::ID uid = ResourceLoader::get_resource_uid(p_path);
	const String path = p_path.c_escape_minimal();
	// Without a known UID, or before the UID registry exists, the reference holds the path alone.
	// Otherwise the UID comes first and the path second.
	if (uid == ResourceUID::INVALID_ID || !ResourceUID::get_singleton()) {
		return "Resource(\"" + path + "\")";
	}
	return "Resource(\"" + ResourceUID::get_singleton()->id_to_text(uid) + "\", \"" + path + "\")";
}

// The context must point to a live String, because it is cast back without any check. Pieces are
// appended, so clearing old text is up to the caller.
Error VariantWriter::append_to_string(void *p_context, const String &p_text) {
	*static_cast<String *>(p_context) += p_text;
	return OK;
}

Error VariantWriter::write(const Variant &p_variant, StoreFunc p_store, void *p_store_context, ResourceEncodeFunc p_encode, void *p_encode_context, int p_depth, bool p_compatible) {
	CHECK_NULL_V(p_store, ERR_INVALID_PARAMETER);
	// The type is checked before anything is stored, so a refused value leaves the caller's output
	// untouched.
	if (p_variant.get_type() < 0 || p_variant.get_type() >= Variant::VARIANT_MAX) {
		FAIL_V_MSG(ERR_BUG, "Unknown variant type");
	}
	const Writer writer{ p_store, p_store_context, p_encode, p_encode_context, p_compatible };
	// The starting depth comes from the caller, so a write nested inside another can continue the
	// count instead of getting a fresh allowance.
	writer.value(p_variant, p_depth);
	return OK;
}

Error VariantWriter::write_to_string(const Variant &p_variant, String &r_string, ResourceEncodeFunc p_encode, void *p_encode_context, bool p_compatible) {
	// Old contents are dropped first because the store function only appends; after a refused
	// write the string is therefore empty.
	r_string = String();
	return write(p_variant, append_to_string, &r_string, p_encode, p_encode_context, 0, p_compatible);
}

String Variant::to_serialised_text() const {
	String text;
	// With no encode function, a resource in its own file is written by path or UID and others as
	// inline objects.
	VariantWriter::write_to_string(*this, text, nullptr, nullptr, true);
	return text;
}
