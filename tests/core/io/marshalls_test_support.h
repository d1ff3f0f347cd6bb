// Test helpers for the binary value encoding and the code built on it: the value tables (operators,
// constructors) for the whole program, the classes the encoding names, a few probe classes with
// stored and unstored properties, a script whose instances have no members, and byte helpers.
#pragma once

#include "core/io/marshalls.h"
#include "core/io/packed_data_container.h"
#include "core/io/resource.h"
#include "core/object/class_db.h"
#include "core/object/script_language.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"

#include <cstdint>
#include <string>
#include <vector>

#include "tests/class_db_test_support.h"
#include "tests/object_test_support.h"

// The value tables that comparisons, hashing and typed containers use, for the whole program.
// Defined after the object environment's variable, so it is set up after and torn down before it.
class MarshallsValueTables : public testing::Environment {
public:
	void SetUp() override { Variant::register_builtin_tables(); }
	void TearDown() override { Variant::unregister_builtin_tables(); }
};

namespace marshalls_test_support_detail {
inline testing::Environment *const value_tables = testing::AddGlobalTestEnvironment(new MarshallsValueTables);
} // namespace marshalls_test_support_detail

// Reference-counted probe: "stored" and "text" are stored, "shown" is shown in the editor only.
// With grow_text set, every read of "text" gives a longer text than the one before.
class MarshallsProbe : public RefCounted {
	ZCLASS(MarshallsProbe, RefCounted);

public:
	int stored = 0;
	int shown = 0;
	String text;
	bool grow_text = false;

	void set_stored(int p_value) { stored = p_value; }
	int get_stored() const { return stored; }
	void set_shown(int p_value) { shown = p_value; }
	int get_shown() const { return shown; }
	void set_text(const String &p_text) { text = p_text; }
	String get_text() const {
		if (grow_text) {
			const_cast<MarshallsProbe *>(this)->text += "0123456789abcdef";
		}
		return text;
	}

protected:
	static void _bind_methods() {
		ClassDB::bind_method("set_stored", &MarshallsProbe::set_stored);
		ClassDB::bind_method("get_stored", &MarshallsProbe::get_stored);
		ClassDB::bind_method("set_shown", &MarshallsProbe::set_shown);
		ClassDB::bind_method("get_shown", &MarshallsProbe::get_shown);
		ClassDB::bind_method("set_text", &MarshallsProbe::set_text);
		ClassDB::bind_method("get_text", &MarshallsProbe::get_text);
		const StringName cls = get_class_static();
		ClassDB::add_property(cls, PropertyInfo(Variant::INT, "stored"), "set_stored", "get_stored");
		ClassDB::add_property(cls, PropertyInfo(Variant::INT, "shown", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_EDITOR), "set_shown", "get_shown");
		ClassDB::add_property(cls, PropertyInfo(Variant::STRING, "text"), "set_text", "get_text");
	}
};

// Not reference-counted: whoever takes a decoded one frees it.
class MarshallsPlainObject : public Object {
	ZCLASS(MarshallsPlainObject, Object);

public:
	int number = 0;
	void set_number(int p_value) { number = p_value; }
	int get_number() const { return number; }

protected:
	static void _bind_methods() {
		ClassDB::bind_method("set_number", &MarshallsPlainObject::set_number);
		ClassDB::bind_method("get_number", &MarshallsPlainObject::get_number);
		ClassDB::add_property(get_class_static(), PropertyInfo(Variant::INT, "number"), "set_number", "get_number");
	}
};

class MarshallsScriptInstance : public InertScriptInstance {
	Ref<Script> script;

public:
	explicit MarshallsScriptInstance(const Ref<Script> &p_script) :
			script(p_script) {}
	Ref<Script> get_script() const override { return script; }
	ScriptLanguage *get_language() override { return nullptr; }
};

// A script for RefCounted objects whose instances have no members.
class MarshallsScript : public Script {
	ZCLASS(MarshallsScript, Script);

public:
	bool can_instantiate() const override { return true; }
	ScriptInstance *instance_create(Object *) override { return memnew(MarshallsScriptInstance(Ref<Script>(this))); }
	Ref<Script> get_base_script() const override { return Ref<Script>(); }
	ScriptLanguage *get_language() const override { return nullptr; }
	String get_script_path() const override { return get_path(); }
	StringName get_instance_base_type() const override { return "RefCounted"; }
};

inline void register_marshalls_test_classes() {
	static bool done = false;
	if (!done) {
		done = true;
		free_class_db_at_exit();
		ClassDB::register_class<Object>();
		ClassDB::register_class<RefCounted>();
		ClassDB::register_class<Resource>();
		ClassDB::register_abstract_class<Script>();
		ClassDB::register_class<EncodedObjectAsID>();
		ClassDB::register_class<PackedDataContainer>();
		ClassDB::register_abstract_class<PackedDataContainerRef>();
		ClassDB::register_class<MarshallsProbe>();
		ClassDB::register_class<MarshallsPlainObject>();
		ClassDB::register_class<MarshallsScript>();
	}
}

class MarshallsTestBase : public ObjectLeakCheckTest {
protected:
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		register_marshalls_test_classes();
	}
};

inline std::vector<uint8_t> bytes_from_hex(const std::string &p_hex) {
	std::vector<uint8_t> out;
	for (size_t i = 0; i + 1 < p_hex.size(); i += 2) {
		out.push_back(uint8_t(std::stoul(p_hex.substr(i, 2), nullptr, 16)));
	}
	return out;
}

inline std::string hex_of(const uint8_t *p_data, size_t p_size) {
	static const char digits[] = "0123456789abcdef";
	std::string out;
	for (size_t i = 0; i < p_size; i++) {
		out += digits[p_data[i] >> 4];
		out += digits[p_data[i] & 15];
	}
	return out;
}

inline std::string hex_of(const Vector<uint8_t> &p_bytes) {
	return hex_of(p_bytes.ptr(), size_t(p_bytes.size()));
}

inline std::string hex_of(const std::vector<uint8_t> &p_bytes) {
	return hex_of(p_bytes.data(), p_bytes.size());
}

// The encoding of a value in full through both passes, as hex; "error" when encoding fails.
inline std::string encoded_hex(const Variant &p_value, bool p_full_objects = false) {
	Vector<uint8_t> bytes;
	if (encode_variant_to_bytes(p_value, bytes, p_full_objects) != OK) {
		return "error";
	}
	return hex_of(bytes);
}
