// Fuzzes the controller-mapping parser: any text adds at most one mapping, malformed entries are
// reported and skipped, and every binding it keeps names a known mapped button or axis.
#include "core/input/input.h"
#include "core/string/print_string.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

Input *fuzz_input() {
	static Input *input = [] {
		print_line_enabled = false;
		print_error_enabled = false;
		return memnew(Input);
	}();
	return input;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Input *input = fuzz_input();
	const int before = input->get_mapping_database().size();
	input->parse_mapping(fuzz_text(data, size));
	const int after = input->get_mapping_database().size();
	FUZZ_ASSERT(after == before || after == before + 1);
	if (after == before) {
		return 0;
	}
	const Input::JoyDeviceMapping mapping = input->get_mapping_database()[after - 1];
	for (const Input::JoyBinding &binding : mapping.bindings) {
		if (binding.output_kind == Input::BINDING_BUTTON) {
			FUZZ_ASSERT(binding.output_index >= 0 && binding.output_index < int(JoyButton::SDL_MAX));
		} else {
			FUZZ_ASSERT(binding.output_kind == Input::BINDING_AXIS);
			FUZZ_ASSERT(binding.output_index >= 0 && binding.output_index < int(JoyAxis::SDL_MAX));
			FUZZ_ASSERT(binding.output_span >= -1 && binding.output_span <= 1);
		}
		FUZZ_ASSERT(binding.input_kind >= Input::BINDING_BUTTON && binding.input_kind <= Input::BINDING_HAT);
	}
	// Drop the entries of that guid again so a long run keeps its memory flat.
	input->remove_joy_mapping(mapping.guid);
	return 0;
}
