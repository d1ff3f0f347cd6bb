// Test helpers for the QZScript virtual machine: a fixture that brings up the value tables, the
// language singleton and the stand-in engine classes, short-hands for operand addresses, an
// assembler front for the byte-code generator that verifies everything it finishes, and a
// callable that records what it is called with.
#pragma once

#include "modules/qzscript/qzscript.h"
#include "modules/qzscript/qzscript_byte_code_verifier.h"
#include "modules/qzscript/qzscript_byte_codegen.h"
#include "modules/qzscript/qzscript_function_state.h"
#include "modules/qzscript/qzscript_language.h"

#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "tests/error_capture.h"
#include "tests/modules/qzscript/qzscript_class_stand_ins.h"
#include "tests/object_test_support.h"

#include <functional>
#include <string>
#include <vector>

namespace qzscript_vm_test {

using Address = QZScriptCodeGenerator::Address;
using Gen = QZScriptByteCodeGenerator;

inline QZScriptDataType builtin(Variant::Type p_type) {
	return QZScriptDataType::builtin(p_type);
}

inline QZScriptDataType typed_array(Variant::Type p_element) {
	QZScriptDataType type = builtin(Variant::ARRAY);
	type.set_container_element_type(0, builtin(p_element));
	return type;
}

inline QZScriptDataType native(const char *p_class) {
	QZScriptDataType type;
	type.kind = QZScriptDataType::NATIVE;
	type.builtin_type = Variant::OBJECT;
	type.native_type = StringName(p_class);
	return type;
}

inline Address local(uint32_t p_position, const QZScriptDataType &p_type = QZScriptDataType()) {
	return Address(Address::LOCAL_VARIABLE, p_position, p_type);
}

inline Address param(uint32_t p_position, const QZScriptDataType &p_type = QZScriptDataType()) {
	return Address(Address::FUNCTION_PARAMETER, p_position, p_type);
}

// A constant operand; typed with its own type unless p_untyped.
inline Address constant(Gen &p_gen, const Variant &p_value, bool p_untyped = false) {
	return Address(Address::CONSTANT, p_gen.add_constant(p_value), p_untyped ? QZScriptDataType() : builtin(p_value.get_type()));
}

inline Address temporary(Gen &p_gen, const QZScriptDataType &p_type = QZScriptDataType()) {
	return Address(Address::TEMPORARY, p_gen.add_temporary(p_type), p_type);
}

inline Address member(uint32_t p_index) {
	return Address(Address::MEMBER, p_index);
}

inline std::string text(const String &p_text) {
	return std::string(p_text.utf8().get_data());
}

inline std::string disassembly(const QZScriptFunction *p_function) {
	return text(QZScriptByteCodeVerifier::disassemble(p_function));
}

// Assembles one function: write_start, the body, write_end. The verifier must accept the result.
inline QZScriptFunction *assemble(QZScript *p_script, const char *p_name, const std::function<void(Gen &)> &p_body, const QZScriptDataType &p_return_type = QZScriptDataType()) {
	Gen gen;
	gen.write_start(p_script, StringName(p_name), false, Variant(), p_return_type);
	p_body(gen);
	QZScriptFunction *function = gen.write_end();
	if (function) {
		Vector<String> problems;
		const bool ok = QZScriptByteCodeVerifier::verify(function, &problems);
		std::string all;
		for (const String &problem : problems) {
			all += text(problem) + "\n";
		}
		EXPECT_TRUE(ok) << all << disassembly(function);
	}
	return function;
}

// Assembles a function into p_script, which owns it from then on.
inline QZScriptFunction *add_function(QZScript *p_script, const char *p_name, const std::function<void(Gen &)> &p_body, const QZScriptDataType &p_return_type = QZScriptDataType()) {
	QZScriptFunction *function = assemble(p_script, p_name, p_body, p_return_type);
	if (function) {
		p_script->add_member_function(function);
	}
	return function;
}

inline Variant call(QZScriptFunction *p_function, const std::vector<Variant> &p_args, Callable::CallError *r_error = nullptr, QZScriptInstance *p_instance = nullptr) {
	std::vector<const Variant *> pointers;
	for (const Variant &arg : p_args) {
		pointers.push_back(&arg);
	}
	Callable::CallError error;
	Variant result = p_function->call(p_instance, pointers.empty() ? nullptr : pointers.data(), int(p_args.size()), error);
	if (r_error) {
		*r_error = error;
	}
	return result;
}

// Builds the same function twice, once as written and once with general instructions only, and
// runs both on the same arguments: the two results must agree. Returns the result.
inline Variant call_both_ways(QZScript *p_script, const std::function<void(Gen &)> &p_body, const std::vector<Variant> &p_args, const QZScriptDataType &p_return_type = QZScriptDataType()) {
	QZScriptFunction *typed = assemble(p_script, "typed_form", p_body, p_return_type);
	Gen::set_general_instructions_only(true);
	QZScriptFunction *general = assemble(p_script, "general_form", p_body, p_return_type);
	Gen::set_general_instructions_only(false);
	// Each run gets its own copies of the containers it may change.
	std::vector<Variant> typed_args, general_args;
	for (const Variant &arg : p_args) {
		typed_args.push_back(arg.duplicate(true));
		general_args.push_back(arg.duplicate(true));
	}
	const Variant typed_result = call(typed, typed_args);
	const Variant general_result = call(general, general_args);
	EXPECT_TRUE(typed_result.hash_compare(general_result)) << text(typed_result.stringify()) << " / " << text(general_result.stringify()) << "\n"
														 << disassembly(typed) << "---\n"
														 << disassembly(general);
	memdelete(typed);
	memdelete(general);
	return typed_result;
}

// Records every call it receives.
class RecordingCallable : public CallableCustom {
	static bool equal(const CallableCustom *p_a, const CallableCustom *p_b) { return p_a == p_b; }
	static bool less(const CallableCustom *p_a, const CallableCustom *p_b) { return p_a < p_b; }

public:
	std::vector<std::vector<Variant>> *calls;

	explicit RecordingCallable(std::vector<std::vector<Variant>> *p_calls) :
			calls(p_calls) {}
	uint32_t hash() const override { return uint32_t(uintptr_t(this)); }
	String get_text() const override { return "recording"; }
	CompareEqualFunc get_equal_function() const override { return &equal; }
	CompareLessFunc get_less_function() const override { return &less; }
	ObjectID get_object_id() const override { return ObjectID(); }
	bool is_valid() const override { return true; }
	void call(const Variant **p_arguments, int p_argcount, Variant &r_return_value, Callable::CallError &r_call_error) const override {
		std::vector<Variant> args;
		for (int i = 0; i < p_argcount; i++) {
			args.push_back(*p_arguments[i]);
		}
		calls->push_back(args);
		r_return_value = Variant();
		r_call_error.error = Callable::CallError::CALL_OK;
	}
};

// Value tables, the language and the stand-in classes for every test of the machine; each test
// must leave no object behind.
class QZScriptVMTest : public ObjectLeakCheckTest {
protected:
	static inline QZScriptLanguage *language = nullptr;

	static void SetUpTestSuite() {
		Variant::register_builtin_tables();
		qzscript_test::register_class_stand_ins();
		language = memnew(QZScriptLanguage);
	}
	static void TearDownTestSuite() {
		memdelete(language);
		language = nullptr;
		Variant::unregister_builtin_tables();
	}

	Ref<QZScript> script;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		script.instantiate();
		script->source_path = "res://vm_test.qz";
	}
	void TearDown() override {
		script.unref();
		ObjectLeakCheckTest::TearDown();
	}
};

} // namespace qzscript_vm_test
