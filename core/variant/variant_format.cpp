// Text formatting over Variant values: String::sprintf (printf-style conversions, the engine of
// vformat and of the scripts' % operator) and String::format (named or numbered placeholders
// filled from an Array, a Dictionary or an Object's properties).

#include "core/string/ustring.h"

#include "core/object/object.h"
#include "core/object/property_info.h"
#include "core/templates/list.h"
#include "core/templates/local_vector.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"
#include "core/variant/variant_internal.h"

#include <climits>
#include <cmath>

namespace {

// The one-character texts conversions pad and sign with, made once.
struct PadTexts {
	const String zero = "0";
	const String space = " ";
	const String minus = "-";
	const String plus = "+";
};

// C++ builds a function-local static once, on the first call, even when threads race for it, and
// keeps it until exit. The pointers sprintf takes to the minus and plus texts therefore stay
// valid.
const PadTexts &pad_texts() {
	static const PadTexts texts;
	return texts;
}

// Width and precision digits saturate instead of overflowing int.
ZN_INLINE int append_digit(int p_value, int p_digit) {
	// The limit is tested before multiplying, because signed overflow is undefined. With a 32-bit
	// int, 214748364 followed by 7 gives exactly 2147483647, while the same number followed by 8
	// fails the test and yields INT_MAX.
	if (p_value > (INT_MAX - p_digit) / 10) {
		return INT_MAX;
	}
	return p_value * 10 + p_digit;
}

// Pads p_text to p_field characters with p_pad, then puts p_sign (if any) in front of the
// padding (p_sign_first) or directly before the text (after leading blanks).
String pad_with_sign(const String &p_text, int p_field, const String &p_pad, bool p_left_align, const String *p_sign, bool p_sign_first) {
	// p_field doesn't count the sign, so callers that pass one ask for a field one narrower. For
	// -42 in a width of 5 the field is 4: blanks give "  42" and then "  -42", zeros with the sign
	// first give "0042" and then "-0042".
	String padded = p_left_align ? p_text.rpad(p_field, p_pad) : p_text.lpad(p_field, p_pad);
	if (p_sign == nullptr) {
		return padded;
	}
	if (p_sign_first) {
		return *p_sign + padded;
	}
	// The length difference is the number of pad characters on the left, so it is where the text
	// begins. With left alignment the padding lies on the right, which is why callers then set
	// p_sign_first.
	return padded.insert(padded.length() - p_text.length(), *p_sign);
}

// The fixed-point text of a magnitude with p_precision decimals; NaN and infinity stay as
// "nan" and "inf".
String fixed_text(double p_magnitude, int p_precision) {
	String text = String::num(p_magnitude, p_precision);
	if (std::isfinite(p_magnitude)) {
		text = text.pad_decimals(p_precision);
	}
	return text;
}

bool is_vector_type(Variant::Type p_type) {
	switch (p_type) {
		case Variant::VECTOR2:
		case Variant::VECTOR2I:
		case Variant::VECTOR3:
		case Variant::VECTOR3I:
		case Variant::VECTOR4:
		case Variant::VECTOR4I:
			return true;
		default:
			return false;
	}
}

// The components of a vector Variant as single-precision values; returns how many there are.
int vector_components(const Variant &p_value, float *r_components) {
	// r_components needs room for four floats. A return of 0 serves %v as its type check. Integer
	// components pass through float too, so those beyond 2^24 can be rounded: 16777217 becomes
	// 16777216.
	switch (p_value.get_type()) {
		case Variant::VECTOR2: {
			const Vector2 &v = VariantPayload<Vector2>::get(&p_value);
			r_components[0] = float(v.x);
			r_components[1] = float(v.y);
			return 2;
		}
		case Variant::VECTOR2I: {
			const Vector2i &v = VariantPayload<Vector2i>::get(&p_value);
			r_components[0] = float(v.x);
			r_components[1] = float(v.y);
			return 2;
		}
		case Variant::VECTOR3: {
			const Vector3 &v = VariantPayload<Vector3>::get(&p_value);
			r_components[0] = float(v.x);
			r_components[1] = float(v.y);
			r_components[2] = float(v.z);
			return 3;
		}
		case Variant::VECTOR3I: {
			const Vector3i &v = VariantPayload<Vector3i>::get(&p_value);
			r_components[0] = float(v.x);
			r_components[1] = float(v.y);
			r_components[2] = float(v.z);
			return 3;
		}
		case Variant::VECTOR4: {
			const Vector4 &v = VariantPayload<Vector4>::get(&p_value);
			r_components[0] = float(v.x);
			r_components[1] = float(v.y);
			r_components[2] = float(v.z);
			r_components[3] = float(v.w);
			return 4;
		}
		case Variant::VECTOR4I: {
			const Vector4i &v = VariantPayload<Vector4i>::get(&p_value);
			r_components[0] = float(v.x);
			r_components[1] = float(v.y);
			r_components[2] = float(v.z);
			r_components[3] = float(v.w);
			return 4;
		}
		default:
			return 0;
	}
}

} // namespace

String String::sprintf(const Variant *p_values, int p_count, bool *r_error) const {
	// The flag starts as true and is cleared only just before the finished text is returned, so
	// each early return below reports failure by itself. What it returns is then the error
	// message, not partly formatted text.
	if (r_error) {
		*r_error = true;
	}
	if (p_values == nullptr || p_count < 0) {
		p_count = 0;
	}
	const PadTexts &texts = pad_texts();

	String formatted;
	const char32_t *format = get_data();
	const int format_length = length();

	// One flag per value, checked after the scan. A counter would not do, because numbered
	// conversions such as %2$s can skip values or take one twice.
	LocalVector<uint8_t> used;
	used.resize(uint32_t(p_count));
	for (int i = 0; i < p_count; i++) {
		used[i] = 0;
	}
	int next_value = 0;

	// Conversion state, reset at each '%' that starts a conversion.
	bool in_conversion = false;
	// -1 means no '$' number was given; otherwise this is the zero-based index of the value to
	// take.
	int arg_position = -1;
	int width = 0;
	int precision = 6;
	bool reading_precision = false;
	bool zero_pad = false;
	bool left_align = false;
	bool plus_sign = false;
	bool unsigned_mode = false;

	// The value the current conversion character takes, marked used; null past the list.
	auto take_value = [&]() -> const Variant * {
		// A numbered conversion leaves next_value where it was: in "%2$s %s" the first conversion
		// takes the second value and the next one takes the first. '*' draws on the same list, so
		// in "%*d" the width comes first and the number second.
		const int index = arg_position >= 0 ? arg_position : next_value;
		if (index >= p_count) {
			return nullptr;
		}
		used[index] = 1;
		if (arg_position < 0) {
			next_value++;
		}
		return &p_values[index];
	};

	// Outside a conversion, characters are copied as they are. After '%', each character either
	// adjusts the conversion state or ends the conversion by writing its text and clearing
	// in_conversion.
	for (int i = 0; i < format_length; i++) {
		const char32_t c = format[i];
		if (!in_conversion) {
			if (c == '%') {
				in_conversion = true;
				arg_position = -1;
				width = 0;
				precision = 6;
				reading_precision = false;
				zero_pad = false;
				left_align = false;
				plus_sign = false;
				unsigned_mode = false;
			} else {
				formatted += c;
			}
			continue;
		}

		switch (c) {
			case '%': {
				formatted += '%';
				in_conversion = false;
			} break;
			case '0':
			case '1':
			case '2':
			case '3':
			case '4':
			case '5':
			case '6':
			case '7':
			case '8':
			case '9': {
				const int digit = int(c - '0');
				// Until a '.' is seen, digits build the width, and a leading 0 is a flag. In
				// "%08.3f" the 0 sets zero_pad, 8 becomes the width and 3 the precision; in "%10d"
				// the 0 is an ordinary digit.
				if (reading_precision) {
					precision = append_digit(precision, digit);
				} else if (c == '0' && width == 0) {
					if (left_align) {
						WARN_MSG("'0' flag ignored with '-' flag in string format");
					} else {
						zero_pad = true;
					}
				} else {
					width = append_digit(width, digit);
				}
			} break;
			case '$': {
				// The digits before '$' were collected as a width, so they become a position here
				// and the width starts afresh. In "%2$5d" the 2 turns into arg_position 1, and the
				// 5 that follows is the real width.
				if (width > 0) {
					arg_position = width - 1;
				}
				width = 0;
				zero_pad = false;
			} break;
			case '.': {
				if (reading_precision) {
					return "too many decimal points in format";
				}
				reading_precision = true;
				// A '.' with no digits after it means no decimals, since the default of 6 is
				// dropped here.
				precision = 0;
			} break;
			case '+': {
				plus_sign = true;
			} break;
			case '-': {
				left_align = true;
			} break;
			case 'u': {
				unsigned_mode = true;
			} break;
			case '*': {
				const Variant *value = take_value();
				if (value == nullptr) {
					return "not enough arguments for format string";
				}
				const Variant::Type type = value->get_type();
				if (type != Variant::INT && type != Variant::FLOAT && !is_vector_type(type)) {
					return "* wants number or vector";
				}
				const int amount = (type == Variant::INT || type == Variant::FLOAT) ? int(*value) : 0;
				if (reading_precision) {
					precision = amount;
				} else {
					width = amount;
				}
			} break;
			case 'd':
			case 'o':
			case 'x':
			case 'X': {
				const Variant *value = take_value();
				if (value == nullptr) {
					return "not enough arguments for format string";
				}
				if (value->get_type() != Variant::INT && value->get_type() != Variant::FLOAT) {
					return "a number is required";
				}
				const int64_t number = int64_t(*value);
				const int base = c == 'd' ? 10 : (c == 'o' ? 8 : 16);
				const bool capitalize = c == 'X';

				String digits;
				if (unsigned_mode) {
					uint64_t bits = uint64_t(number);
					// In hexadecimal, a negative number that fits in 32 bits shows its 32-bit
					// pattern, so -1 gives ffffffff. Lower numbers and the other bases use all 64
					// bits: %ud of -1 gives 18446744073709551615.
					if (base == 16 && number < 0 && number >= INT32_MIN) {
						bits = uint64_t(uint32_t(int32_t(number)));
					}
					digits = String::num_uint64(bits, base, capitalize);
				} else {
					// The magnitude in unsigned arithmetic: the most negative value keeps its digits.
					const uint64_t magnitude = number < 0 ? uint64_t(0) - uint64_t(number) : uint64_t(number);
					digits = String::num_uint64(magnitude, base, capitalize);
				}

				// In unsigned mode the digits already hold the whole bit pattern, so no minus may
				// be added.
				const bool negative = number < 0 && !unsigned_mode;
				const bool signed_text = negative || plus_sign;
				const String *sign = signed_text ? (negative ? &texts.minus : &texts.plus) : nullptr;
				formatted += pad_with_sign(digits, signed_text ? width - 1 : width, zero_pad ? texts.zero : texts.space, left_align, sign, left_align || zero_pad);
				in_conversion = false;
			} break;
			case 'f': {
				const Variant *value = take_value();
				if (value == nullptr) {
					return "not enough arguments for format string";
				}
				if (value->get_type() != Variant::INT && value->get_type() != Variant::FLOAT) {
					return "a number is required";
				}
				const double number = double(*value);
				const bool finite = std::isfinite(number);
				const String text = fixed_text(std::fabs(number), precision);

				// signbit is used instead of a comparison with 0 so that negative zero keeps its
				// minus.
				const bool negative = std::signbit(number);
				const bool signed_text = negative || plus_sign;
				const String *sign = signed_text ? (negative ? &texts.minus : &texts.plus) : nullptr;
				formatted += pad_with_sign(text, signed_text ? width - 1 : width, (zero_pad && finite) ? texts.zero : texts.space, left_align, sign, left_align || zero_pad);
				in_conversion = false;
			} break;
			case 'v': {
				const Variant *value = take_value();
				if (value == nullptr) {
					return "not enough arguments for format string";
				}
				float components[4];
				const int count = vector_components(*value, components);
				if (count == 0) {
					return "%v requires a vector type (Vector2/3/4/2i/3i/4i)";
				}
				String text = "(";
				// Width and precision apply to each component, not to the whole text: "%5.1v" with
				// Vector2(1.5, -2) gives "(  1.5,  -2.0)".
				for (int k = 0; k < count; k++) {
					if (k > 0) {
						text += ", ";
					}
					const double component = double(components[k]);
					const bool finite = std::isfinite(component);
					// Unlike in %f, this is a plain comparison, so negative zero and NaN
					// components get no minus.
					const bool negative = component < 0;
					const String number_text = fixed_text(std::fabs(component), precision);
					text += pad_with_sign(number_text, negative ? width - 1 : width, (zero_pad && finite) ? texts.zero : texts.space, left_align, negative ? &texts.minus : nullptr, left_align || zero_pad);
				}
				text += ")";
				formatted += text;
				in_conversion = false;
			} break;
			case 's': {
				const Variant *value = take_value();
				if (value == nullptr) {
					return "not enough arguments for format string";
				}
				const String text = value->stringify();
				formatted += left_align ? text.rpad(width, texts.space) : text.lpad(width, texts.space);
				in_conversion = false;
			} break;
			case 'c': {
				const Variant *value = take_value();
				if (value == nullptr) {
					return "not enough arguments for format string";
				}
				String text;
				const Variant::Type type = value->get_type();
				if (type == Variant::INT || type == Variant::FLOAT) {
					const int code = int(*value);
					// The accepted codes are 0 to 0x10FFFF without 0xD800 to 0xDFFF, the
					// surrogates, which are halves of UTF-16 pairs and not characters.
					if (code < 0) {
						return "unsigned integer is lower than minimum";
					}
					if (code >= 0xD800 && code <= 0xDFFF) {
						return "unsigned integer is invalid Unicode character";
					}
					if (code > 0x10FFFF) {
						return "unsigned integer is greater than maximum";
					}
					const char32_t character = char32_t(code);
					text.append_utf32(&character, 1);
				} else if (type == Variant::STRING && VariantPayload<String>::get(value).length() == 1) {
					text = VariantPayload<String>::get(value);
				} else {
					return "%c requires number or single-character string";
				}
				formatted += left_align ? text.rpad(width, texts.space) : text.lpad(width, texts.space);
				in_conversion = false;
			} break;
			default: {
				return "unsupported format character";
			}
		}
	}

	// The format ended before a conversion letter, as in "100%" or "%5".
	if (in_conversion) {
		return "incomplete format";
	}
	// A value that no conversion took is an error: "%2$s" with two values fails because the first
	// was not used.
	for (int i = 0; i < p_count; i++) {
		if (!used[i]) {
			return "not all arguments converted during string formatting";
		}
	}

	if (r_error) {
		*r_error = false;
	}
	return formatted;
}

String String::format(const Variant &p_values, const String &p_placeholder) const {
	// Keys are replaced one after the other, each pass searching the result of the one before.
	// Inserted text can therefore match a later placeholder: with "{_}", the text "{0}" filled
	// from ["{1}", "x"] becomes "{1}" and then "x".
	String new_string = *this;
	// Each "_" of the placeholder stands for the key.
	auto placeholder_for = [&p_placeholder](const String &p_key) {
		return p_placeholder.replace("_", p_key);
	};

	switch (p_values.get_type()) {
		case Variant::ARRAY: {
			const Array &values = VariantPayload<Array>::get(&p_values);
			// With a "_" in the placeholder, element i replaces each occurrence of its own index.
			// Without one, each element fills the first placeholder still left: "?, ?" with [1, 2]
			// becomes "1, ?" and then "1, 2".
			const bool keyed = p_placeholder.contains("_");
			for (int i = 0; i < values.size(); i++) {
				const Variant &element = values[i];
				// An inner array is a key and its value, and may be mixed with plain elements. It
				// still uses up an index, so a plain element after a pair at 0 fills placeholder
				// 1.
				if (element.get_type() == Variant::ARRAY) {
					const Array &pair = VariantPayload<Array>::get(&element);
					if (pair.size() != 2) {
						ERROR_MSG(vformat("Invalid format: the inner Array at index %d needs to contain only 2 elements, as a key-value pair.", i));
						continue;
					}
					new_string = new_string.replace(placeholder_for(pair[0].stringify()), pair[1].stringify());
				} else if (keyed) {
					new_string = new_string.replace(placeholder_for(itos(i)), element.stringify());
				} else {
					new_string = new_string.replace_first(p_placeholder, element.stringify());
				}
			}
		} break;
		case Variant::DICTIONARY: {
			const Dictionary &values = VariantPayload<Dictionary>::get(&p_values);
			for (Dictionary::ConstIterator entry = values.first_element(); entry; ++entry) {
				new_string = new_string.replace(placeholder_for(entry.key().stringify()), entry.value().stringify());
			}
		} break;
		case Variant::OBJECT: {
			const Object *obj = p_values.get_validated_object();
			CHECK_NULL_V(obj, new_string);
			List<PropertyInfo> properties;
			obj->get_property_list(&properties);
			// Each listed property is read and turned into text whether or not the format mentions
			// it, so getters with side effects run here too.
			for (const PropertyInfo &property : properties) {
				new_string = new_string.replace(placeholder_for(property.name), obj->get(property.name).stringify());
			}
		} break;
		default: {
			ERROR_MSG("Invalid type: use Array, Dictionary or Object.");
		} break;
	}
	return new_string;
}
