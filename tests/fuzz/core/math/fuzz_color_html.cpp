// Fuzzes Color::html and the colour-text readers: a text accepted as an HTML colour gives channels
// in [0, 1] that print back to the same colour, and any text gives a result without a fault.
#include "core/math/color.h"
#include "tests/fuzz/fuzz_support.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	const String text = fuzz_text(data, size);
	const bool valid = Color::html_is_valid(text);
	const Color color = Color::html(text);
	if (valid) {
		for (int i = 0; i < 4; i++) {
			FUZZ_ASSERT(color[i] >= 0.0f && color[i] <= 1.0f);
		}
		const Color again = Color::html(color.to_html(true));
		for (int i = 0; i < 4; i++) {
			FUZZ_ASSERT(std::fabs(again[i] - color[i]) < 0.5f / 255.0f);
		}
	}
	(void)Color::from_string(text, Color());
	(void)Color::lookup_named_color(text);
	(void)Color::named(text);
	return 0;
}
