// DebuggerMarshalls: serializing the three debugger records into fixed array layouts and reading
// them back with every position and count checked.

#include "core/debugger/debugger_marshalls.h"

#include "core/io/marshalls.h"

namespace DebuggerMarshalls {

// Turns debugger records into flat arrays and back. Each serialize pushes its values in a fixed
// order, and the matching deserialize checks types and counts by index before it reads them. Frame
// lists are flattened to three values per frame behind a count of values, not of frames. Any
// change to a push order has to be made in the reader as well.
Array ScriptStackDump::serialize() const {
	Array arr;
	// Two frames store 6 here and make an array of 7 elements.
	arr.push_back(int64_t(frames.size()) * 3);
	for (const ScriptLanguage::StackInfo &frame : frames) {
		arr.push_back(frame.file);
		arr.push_back(frame.line);
		arr.push_back(frame.func);
	}
	return arr;
}

bool ScriptStackDump::deserialize(const Array &p_arr) {
	CHECK_FAIL_V(p_arr.is_empty(), false);
	CHECK_FAIL_V(p_arr[0].get_type() != Variant::INT, false);
	const int64_t size = p_arr[0];
	// Both tests protect the loop below: a multiple of 3 that matches the real length keeps i + 1
	// and i + 2 inside the array. An array of 7 passes only with a count of 6.
	CHECK_FAIL_V(size < 0 || size % 3 != 0 || size != int64_t(p_arr.size()) - 1, false);
	// Old frames go only once the header is accepted. A bad frame found later still returns false,
	// with the frames before it already stored.
	frames.clear();
	for (int64_t i = 1; i < p_arr.size(); i += 3) {
		CHECK_FAIL_V(p_arr[i].get_type() != Variant::STRING || p_arr[i + 1].get_type() != Variant::INT || p_arr[i + 2].get_type() != Variant::STRING, false);
		ScriptLanguage::StackInfo frame;
		frame.file = p_arr[i];
		frame.line = int(int64_t(p_arr[i + 1]));
		frame.func = p_arr[i + 2];
		frames.push_back(frame);
	}
	return true;
}

Array ScriptStackVariable::serialize(int p_max_size) const {
	Array arr;
	arr.push_back(name);
	arr.push_back(scope);
	// Taken from the original value, before it may be swapped for nil below, so the receiver still
	// learns the real type.
	arr.push_back(int(value.get_type()));

	Variant var = value;
	if (value.get_type() == Variant::OBJECT && value.get_validated_object() == nullptr) {
		var = Variant(); // a freed object: the stored type code above tells it from a nil value
	}
	int len = 0;
	// With a null buffer nothing is written; the call only measures the encoded length into len.
	const Error err = encode_variant(var, nullptr, 0, len, false);
	if (err != OK) {
		ERROR_MSG("Failed to encode variant.");
	}
	// With the default limit of 1,048,576 bytes, a value of exactly that length is still sent, and
	// one byte more turns it into nil.
	if (p_max_size >= 0 && len > p_max_size) {
		arr.push_back(Variant());
	} else {
		arr.push_back(var);
	}
	arr.push_back(type_name);
	return arr;
}

// Position 3 is left unchecked because it may hold a value of any type. A nil there with a
// different received_type means the sender withheld the value.
bool ScriptStackVariable::deserialize(const Array &p_arr) {
	CHECK_FAIL_V(p_arr.size() != 5, false);
	CHECK_FAIL_V(p_arr[0].get_type() != Variant::STRING, false);
	CHECK_FAIL_V(p_arr[1].get_type() != Variant::INT, false);
	CHECK_FAIL_V(p_arr[2].get_type() != Variant::INT, false);
	CHECK_FAIL_V(p_arr[4].get_type() != Variant::STRING, false);
	name = p_arr[0];
	scope = int(int64_t(p_arr[1]));
	received_type = int(int64_t(p_arr[2]));
	value = p_arr[3];
	type_name = p_arr[4];
	return true;
}

Array OutputError::serialize() const {
	Array arr;
	arr.push_back(hour);
	arr.push_back(minute);
	arr.push_back(second);
	arr.push_back(millisecond);
	arr.push_back(source_file);
	arr.push_back(source_function);
	arr.push_back(source_line);
	arr.push_back(error);
	arr.push_back(error_description);
	arr.push_back(is_warning);
	arr.push_back(int64_t(callstack.size()) * 3);
	// The order here is file, function, line, unlike the stack dump's file, line, function, so the
	// two frame loops cannot be shared.
	for (const ScriptLanguage::StackInfo &frame : callstack) {
		arr.push_back(frame.file);
		arr.push_back(frame.func);
		arr.push_back(frame.line);
	}
	return arr;
}

bool OutputError::deserialize(const Array &p_arr) {
	// The fixed part fills positions 0 to 10, so a shorter array could not be indexed by the
	// checks that follow.
	CHECK_FAIL_V(p_arr.size() < 11, false);
	for (int i : { 0, 1, 2, 3, 6, 10 }) {
		CHECK_FAIL_V(p_arr[i].get_type() != Variant::INT, false);
	}
	for (int i : { 4, 5, 7, 8 }) {
		CHECK_FAIL_V(p_arr[i].get_type() != Variant::STRING, false);
	}
	CHECK_FAIL_V(p_arr[9].get_type() != Variant::BOOL, false);
	const int64_t stack_size = p_arr[10];
	// An error with one frame has 14 elements and a stored count of 3, which equals 14 - 11.
	CHECK_FAIL_V(stack_size < 0 || stack_size % 3 != 0 || stack_size != int64_t(p_arr.size()) - 11, false);
	hour = int(int64_t(p_arr[0]));
	minute = int(int64_t(p_arr[1]));
	second = int(int64_t(p_arr[2]));
	millisecond = int(int64_t(p_arr[3]));
	source_file = p_arr[4];
	source_function = p_arr[5];
	source_line = int(int64_t(p_arr[6]));
	error = p_arr[7];
	error_description = p_arr[8];
	is_warning = p_arr[9];
	callstack.clear();
	for (int64_t i = 11; i < p_arr.size(); i += 3) {
		CHECK_FAIL_V(p_arr[i].get_type() != Variant::STRING || p_arr[i + 1].get_type() != Variant::STRING || p_arr[i + 2].get_type() != Variant::INT, false);
		ScriptLanguage::StackInfo frame;
		frame.file = p_arr[i];
		frame.func = p_arr[i + 1];
		frame.line = int(int64_t(p_arr[i + 2]));
		callstack.push_back(frame);
	}
	return true;
}

String stack_variable_type_name(const Variant &p_value) {
	if (p_value.get_type() != Variant::OBJECT) {
		return String();
	}
	// Yields null for a freed object, so the calls below only touch a live one.
	Object *obj = p_value.get_validated_object();
	if (!obj) {
		return String();
	}
	if (ScriptInstance *instance = obj->get_script_instance()) {
		Ref<Script> script = instance->get_script();
		// A script without a global name falls through to the object's own class.
		if (script.is_valid() && !String(script->get_global_name()).is_empty()) {
			return script->get_global_name();
		}
	}
	return obj->get_class();
}

} // namespace DebuggerMarshalls
