// Helpers for the resource file format tests: a resource holding one stored property of every
// value type (with values every format keeps exactly), the graph the round trips save, and small
// file helpers. The formats' loaders and savers are registered for the duration of a test.
#pragma once

#include "tests/core/io/resource_test_support.h"
#include "tests/temp_folder.h"

#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "core/math/aabb.h"
#include "core/math/basis.h"
#include "core/math/plane.h"
#include "core/math/projection.h"
#include "core/math/quaternion.h"
#include "core/math/rect2.h"
#include "core/math/rect2i.h"
#include "core/math/transform_2d.h"
#include "core/math/transform_3d.h"
#include "core/math/vector4.h"
#include "core/math/vector4i.h"
#include "core/string/node_path.h"
#include "core/variant/variant.h"
#include "drivers/unix/file_access_unix.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// One stored property per entry of `entries`, named after it; values live in a map.
class AllTypesResource : public Resource {
	ZCLASS(AllTypesResource, Resource);

public:
	// The name serves as the property name and as the key in the values map; the type is what the
	// property list declares, and expect_same_values picks its kind of comparison by it.
	struct Entry {
		const char *name;
		Variant::Type type;
	};
	// The one table behind known(), the property list and the comparison loop. A new entry also
	// needs a value in fill_all_types: without one it reads as nil on both sides and the
	// comparison passes without testing the type.
	static const std::vector<Entry> &entries() {
		static const std::vector<Entry> list = {
			{ "v_bool", Variant::BOOL },
			{ "v_int", Variant::INT },
			{ "v_int_big", Variant::INT },
			{ "v_float", Variant::FLOAT },
			{ "v_float_exact", Variant::FLOAT },
			{ "v_string", Variant::STRING },
			{ "v_vector2", Variant::VECTOR2 },
			{ "v_vector2i", Variant::VECTOR2I },
			{ "v_rect2", Variant::RECT2 },
			{ "v_rect2i", Variant::RECT2I },
			{ "v_vector3", Variant::VECTOR3 },
			{ "v_vector3i", Variant::VECTOR3I },
			{ "v_transform2d", Variant::TRANSFORM2D },
			{ "v_vector4", Variant::VECTOR4 },
			{ "v_vector4i", Variant::VECTOR4I },
			{ "v_plane", Variant::PLANE },
			{ "v_quaternion", Variant::QUATERNION },
			{ "v_aabb", Variant::AABB },
			{ "v_basis", Variant::BASIS },
			{ "v_transform3d", Variant::TRANSFORM3D },
			{ "v_projection", Variant::PROJECTION },
			{ "v_color", Variant::COLOR },
			{ "v_string_name", Variant::STRING_NAME },
			{ "v_node_path", Variant::NODE_PATH },
			{ "v_node_path_abs", Variant::NODE_PATH },
			{ "v_object", Variant::OBJECT },
			{ "v_dictionary", Variant::DICTIONARY },
			{ "v_array", Variant::ARRAY },
			{ "v_packed_byte", Variant::PACKED_BYTE_ARRAY },
			{ "v_packed_byte_long", Variant::PACKED_BYTE_ARRAY },
			{ "v_packed_int32", Variant::PACKED_INT32_ARRAY },
			{ "v_packed_int64", Variant::PACKED_INT64_ARRAY },
			{ "v_packed_float32", Variant::PACKED_FLOAT32_ARRAY },
			{ "v_packed_float64", Variant::PACKED_FLOAT64_ARRAY },
			{ "v_packed_string", Variant::PACKED_STRING_ARRAY },
			{ "v_packed_vector2", Variant::PACKED_VECTOR2_ARRAY },
			{ "v_packed_vector3", Variant::PACKED_VECTOR3_ARRAY },
			{ "v_packed_color", Variant::PACKED_COLOR_ARRAY },
			{ "v_packed_vector4", Variant::PACKED_VECTOR4_ARRAY },
			{ "v_nil", Variant::NIL },
		};
		return list;
	}

	// A listed name that is missing here has not been set, and _get reports it as nil.
	HashMap<StringName, Variant> values;

	// Scans the table and compares interned names. It gates _set and _get alike, so a name outside
	// the table is neither stored nor answered.
	static bool known(const StringName &p_name) {
		for (const Entry &e : entries()) {
			if (p_name == StringName(e.name)) {
				return true;
			}
		}
		return false;
	}

protected:
	bool _set(const StringName &p_name, const Variant &p_value) {
		if (!known(p_name)) {
			return false;
		}
		// The value is kept as it arrives, with no check against the declared type, so a loader
		// that hands over the wrong type is caught later by the type comparison in
		// expect_same_values.
		values[p_name] = p_value;
		return true;
	}
	bool _get(const StringName &p_name, Variant &r_ret) const {
		if (!known(p_name)) {
			return false;
		}
		// A lookup by pointer tells an unset name from a stored one without inserting, which a
		// const method could not do. The property exists either way, so the answer is true even
		// for nil.
		const Variant *v = values.getptr(p_name);
		r_ret = v ? *v : Variant();
		return true;
	}
	void _get_property_list(List<PropertyInfo> *p_list) const {
		for (const Entry &e : entries()) {
			// The storage flag is what makes the savers consider the property. An entry of type
			// NIL gets a second flag, which says that the property may hold any Variant instead of
			// having no type.
			p_list->push_back(PropertyInfo(e.type, e.name, PROPERTY_HINT_NONE, "", uint32_t(PROPERTY_USAGE_STORAGE) | (e.type == Variant::NIL ? uint32_t(PROPERTY_USAGE_NIL_IS_VARIANT) : 0u)));
		}
	}
	// Empty because the properties come from _get_property_list and the _set and _get pair, not
	// from bound setters and getters.
	static void _bind_methods() {}
};

// Every value type (except RID, Callable and Signal, which no file keeps) with values that 32-bit
// reals hold exactly, so that every format must give them back unchanged.
inline void fill_all_types(const Ref<AllTypesResource> &p_res, const Ref<Resource> &p_sub) {
	// Goes through the generic property setter and so ends in _set, the same route by name that a
	// loader can take. The names used below must be in entries(), or _set refuses them.
	auto set = [&](const char *p_name, const Variant &p_value) { p_res->set(StringName(p_name), p_value); };
	set("v_bool", true);
	set("v_int", -7);
	set("v_int_big", int64_t(1) << 40);
	set("v_float", 0.1);
	set("v_float_exact", -2.5);
	set("v_string", String::parse_utf8("h\xc3\xa9llo \"quoted\"\nline ; not a comment"));
	set("v_vector2", Vector2(1.5, -2));
	set("v_vector2i", Vector2i(3, -4));
	set("v_rect2", Rect2(1, 2, 3.25, 4));
	set("v_rect2i", Rect2i(-1, 2, 30, 40));
	set("v_vector3", Vector3(0.5, 0.25, -8));
	set("v_vector3i", Vector3i(1, 2, 3));
	set("v_transform2d", Transform2D(Vector2(1, 2), Vector2(3, 4), Vector2(5, 6)));
	set("v_vector4", Vector4(1, 2, 3, 4.5));
	set("v_vector4i", Vector4i(-1, -2, -3, -4));
	set("v_plane", Plane(Vector3(0, 1, 0), 2.5));
	set("v_quaternion", Quaternion(0.5, 0.5, 0.5, 0.5));
	set("v_aabb", AABB(Vector3(1, 2, 3), Vector3(4, 5, 6)));
	set("v_basis", Basis(Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(7, 8, 9)));
	set("v_transform3d", Transform3D(Basis(Vector3(1, 0, 0), Vector3(0, 2, 0), Vector3(0, 0, 3)), Vector3(4, 5, 6)));
	Projection p;
	for (int c = 0; c < 4; c++) {
		// Column 3 becomes (3, 3.5, 6, -3) and column 0 (0, 0.5, 0, 0). The matrix is not
		// symmetric, so swapped columns or a transposed matrix would show up in the comparison.
		p.columns[c] = Vector4(c, c + 0.5, c * 2, -c);
	}
	set("v_projection", p);
	set("v_color", Color(0.25, 0.5, 0.75, 1));
	set("v_string_name", StringName("a_name"));
	set("v_node_path", NodePath("a/b:c"));
	set("v_node_path_abs", NodePath("/root/x:y:z"));
	set("v_object", p_sub);
	Dictionary d;
	// An integer key beside a string key: a format that turned keys into text would no longer
	// compare equal.
	d[1] = "one";
	d["k"] = Vector2(1, 2);
	Array inner;
	inner.push_back(1);
	inner.push_back("two");
	d["list"] = inner;
	set("v_dictionary", d);
	Array a;
	a.push_back(1);
	a.push_back("x");
	a.push_back(Vector3(1, 2, 3));
	a.push_back(Variant());
	// The sub-resource has to stay the last element, because expect_same_values compares the last
	// one by identity and those before it by value.
	a.push_back(p_sub);
	set("v_array", a);
	Vector<uint8_t> bytes;
	for (int i = 0; i < 5; i++) {
		// Gives 250 to 254, all above 127, so a byte read back as a signed number would differ.
		bytes.push_back(uint8_t(250 + i));
	}
	set("v_packed_byte", bytes);
	Vector<uint8_t> long_bytes;
	for (int i = 0; i < 70; i++) {
		// The largest value is 69 * 3 = 207, so the cast to a byte loses nothing.
		long_bytes.push_back(uint8_t(i * 3));
	}
	set("v_packed_byte_long", long_bytes);
	set("v_packed_int32", Vector<int32_t>({ 1, -2, 2147483647 }));
	set("v_packed_int64", Vector<int64_t>({ int64_t(1) << 50, -3 }));
	set("v_packed_float32", Vector<float>({ 0.5f, -1.25f }));
	set("v_packed_float64", Vector<double>({ 0.1, 1e300 }));
	set("v_packed_string", Vector<String>({ "a", String::parse_utf8("\xc3\xbc"), "" }));
	set("v_packed_vector2", Vector<Vector2>({ Vector2(1, 2), Vector2(-3, 4) }));
	set("v_packed_vector3", Vector<Vector3>({ Vector3(1, 2, 3) }));
	set("v_packed_color", Vector<Color>({ Color(1, 0, 0, 1), Color(0, 0.5, 1, 0.25) }));
	set("v_packed_vector4", Vector<Vector4>({ Vector4(1, 2, 3, 4) }));
	set("v_nil", Variant());
}

// A main resource with every value type and one sub-resource that holds another (value 5, whose
// own sub-resource has value 42).
inline Ref<AllTypesResource> make_graph() {
	// Built from the innermost resource outwards. The references stored in sub and main keep leaf
	// and sub alive after these locals are gone.
	Ref<TestDataResource> leaf;
	leaf.instantiate();
	leaf->set_value(42);
	Ref<TestDataResource> sub;
	sub.instantiate();
	sub->set_value(5);
	sub->set_sub(leaf);
	Ref<AllTypesResource> main;
	main.instantiate();
	fill_all_types(main, sub);
	return main;
}

// Compares every stored property; sub-resources by their own stored values.
inline void expect_same_values(const Ref<AllTypesResource> &p_expected, const Ref<Resource> &p_loaded) {
	// The typed reference is empty when the loaded resource is of another class, which the next
	// line reports. A failed ASSERT leaves just this helper, so the calling test runs on unless it
	// checks for fatal failures itself.
	Ref<AllTypesResource> got = p_loaded;
	ASSERT_TRUE(got.is_valid());
	for (const AllTypesResource::Entry &e : AllTypesResource::entries()) {
		const Variant want = p_expected->get(e.name);
		const Variant have = got->get(e.name);
		// Loading creates new objects, so comparing the two references would fail even for a
		// perfect copy. The stored values are compared instead, down to the resource inside the
		// sub-resource.
		if (e.type == Variant::OBJECT) {
			Ref<TestDataResource> ws = want;
			Ref<TestDataResource> hs = have;
			ASSERT_TRUE(hs.is_valid()) << e.name;
			EXPECT_EQ(hs->get_value(), ws->get_value());
			ASSERT_TRUE(hs->get_sub().is_valid());
			// The 42 is the leaf value set in make_graph, not read from p_expected, so the two
			// must change together.
			EXPECT_EQ(Ref<TestDataResource>(hs->get_sub())->get_value(), 42);
			continue;
		}
		if (e.type == Variant::ARRAY) {
			// The last element is the sub-resource: the same loaded object as v_object.
			const Array wa = want;
			const Array ha = have;
			ASSERT_EQ(ha.size(), wa.size());
			// With the five elements from fill_all_types, indexes 0 to 3 are compared by value and
			// index 4 is left for the identity check below. The expected array must not be empty,
			// or that check would use index -1.
			for (int i = 0; i < wa.size() - 1; i++) {
				EXPECT_TRUE(ha[i] == wa[i]) << e.name << "[" << i << "]";
			}
			// A format that wrote the shared sub-resource twice would load two equal but separate
			// objects, and fails here.
			EXPECT_TRUE(ha[wa.size() - 1] == got->get("v_object"));
			continue;
		}
		// Checked apart from equality, since an integer and a float of the same value can compare
		// equal although the format changed the type.
		EXPECT_EQ(have.get_type(), want.get_type()) << e.name;
		EXPECT_TRUE(have == want) << e.name << ": " << have.stringify().utf8().get_data() << " vs " << want.stringify().utf8().get_data();
	}
}

// Registers the test classes and the POSIX file and directory access the formats read through.
// An object that is no resource: files naming it as a resource class must be refused.
class PlainTestObject : public Object {
	ZCLASS(PlainTestObject, Object);

protected:
	static void _bind_methods() {}
};

inline void register_resource_format_test_classes() {
	// Stands outside the guard, so it runs on each call, even when an earlier test has already
	// registered the classes.
	register_unix_file_access();
	static bool done = false;
	if (!done) {
		done = true;
		// Equality of values (default filtering, comparisons) goes through the operator tables.
		Variant::register_operator_tables();
		ClassDB::register_class<PlainTestObject>();
		// Registers Resource, the base of AllTypesResource, before that class is registered below.
		// It has its own guard, so it does nothing if a resource fixture has already run it.
		register_resource_test_classes();
		Resource::register_res_extension();
		ClassDB::register_class<AllTypesResource>();
	}
}

// A file that cannot be opened gives an empty string, the same as an empty file, so a test that
// cares about the difference must check for it.
inline std::string read_file_bytes(const std::string &p_path) {
	std::ifstream in(p_path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces existing content. The stream is flushed and closed when the function returns, so the
// file can be read right after the call; a failed write is not reported.
inline void write_file_bytes(const std::string &p_path, const std::string &p_bytes) {
	std::ofstream out(p_path, std::ios::binary);
	out.write(p_bytes.data(), std::streamsize(p_bytes.size()));
}

// Conversion stops at the first zero byte, as the text is passed on as a C string.
inline String to_engine(const std::string &p_path) {
	return String::parse_utf8(p_path.c_str());
}
