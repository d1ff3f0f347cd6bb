// The grammar of the text value form: one Variant from the tokens of variant_parser.cpp.
// Keywords, fixed-size math constructors, packed arrays, typed containers, objects and resource
// references (through the caller's hooks, or loaded by path). Every reader leaves its output
// untouched on an error, and nesting is bounded so that hostile text cannot exhaust the stack.
#include "core/variant/variant_parser.h"

#include "core/crypto/crypto_core.h"
#include "core/io/resource_loader.h"
#include "core/io/resource_uid.h"
#include "core/math/aabb.h"
#include "core/math/basis.h"
#include "core/math/color.h"
#include "core/math/plane.h"
#include "core/math/projection.h"
#include "core/math/quaternion.h"
#include "core/math/rect2.h"
#include "core/math/rect2i.h"
#include "core/math/transform_2d.h"
#include "core/math/transform_3d.h"
#include "core/math/vector2.h"
#include "core/math/vector2i.h"
#include "core/math/vector3.h"
#include "core/math/vector3i.h"
#include "core/math/vector4.h"
#include "core/math/vector4i.h"
#include "core/object/class_db.h"
#include "core/object/script_language.h"
#include "core/string/node_path.h"
#include "core/string/string_name.h"
#include "core/templates/local_vector.h"
#include "core/templates/rid.h"
#include "core/variant/array.h"
#include "core/variant/callable.h"
#include "core/variant/dictionary.h"

#include <cmath>
#include <limits>

namespace {

// The element type of a typed container, as the text names it.
struct ResolvedType {
	// NIL means the container, or that side of a dictionary, stays untyped. The two fields below
	// are filled in only together with OBJECT, and a script is set only alongside the native class
	// it extends.
	Variant::Type type = Variant::NIL;
	StringName class_name;
	Variant script;
};

// Built-in type names (every type but Nil), from the type-name table, built once.
Variant::Type builtin_type_by_name(const String &p_name) {
	// VARIANT_MAX is the lookup's answer for an unknown name. Folding it into NIL gives callers
	// one value to test for "not a built-in type", so "int" yields INT while "Variant" or a class
	// name yields NIL.
	const Variant::Type type = Variant::get_type_by_name(p_name);
	return type == Variant::VARIANT_MAX ? Variant::NIL : type;
}

} // namespace

// One read: the stream, the caller's line counter and error text, the hooks, the object switch
// and the current nesting depth.
struct VariantParser::ValueReader {
	// The reader borrows the stream, the hooks and the two references below from its caller, so it
	// must not outlive the call that built it. Writing line or err changes the caller's own
	// variables at once.
	Stream *stream;
	int &line;
	String &err;
	ResourceHooks *hooks;
	bool allow_objects;
	// Counts the value() calls now open on a container or an identifier. Every successful enter()
	// is paired with one decrement in value(), so it is back at its old number when value()
	// returns, also after an error.
	int depth = 0;

	ValueReader(Stream *p_stream, int &r_line, String &r_err, ResourceHooks *p_hooks, bool p_allow_objects) :
			stream(p_stream), line(r_line), err(r_err), hooks(p_hooks), allow_objects(p_allow_objects) {}

	Error fail(const String &p_message, Error p_code = ERR_PARSE_ERROR) {
		// Each failure replaces the text stored before it, so the caller sees the message of the
		// last check that failed.
		err = p_message;
		return p_code;
	}

	Error next(Token &r_token) {
		return read_token(stream, r_token, line, err);
	}

	// Reads the token that must come next; anything else (a tokenizer error too) fails with p_message.
	Error expect(Token &r_token, TokenType p_type, const char *p_message) {
		// The result of next() is dropped on purpose: a tokenizer error gives a token type that
		// cannot match, and the message of this call site replaces the tokenizer's. The token
		// stays in r_token after a mismatch, and resolve_type() relies on that to look at what
		// came instead.
		next(r_token);
		if (r_token.type != p_type) {
			return fail(p_message);
		}
		return OK;
	}

	Error value(Token &r_token, Variant &r_value);
	Error keyword_or_constructor(Token &r_token, Variant &r_value);
	Error object(Token &r_token, Variant &r_value);
	Error resource(Token &r_token, const String &p_id, Variant &r_value);
	Error builtin_resource(Token &r_token, Variant &r_value);
	Error typed_array(Token &r_token, Variant &r_value);
	Error typed_dictionary(Token &r_token, Variant &r_value);
	Error resolve_type(Token &r_token, const String &p_id, TokenType p_follower, ResolvedType &r_type, bool &r_follower_consumed);
	Error array_items(Token &r_token, Array &r_array);
	Error dictionary_items(Token &r_token, Dictionary &r_dictionary);
	Error byte_list(Token &r_token, Vector<uint8_t> &r_bytes);
	Error string_list(Token &r_token, Vector<String> &r_strings);
	template <typename T>
	Error number_list(Token &r_token, LocalVector<T> &r_numbers, const char *p_wrong_element = "Expected float in constructor");
	template <typename T>
	Error fixed(Token &r_token, int p_count, LocalVector<T> &r_numbers);

	// Entered around every nested value; false (with the message set) when too deep.
	bool enter() {
		// A refused entry leaves depth unchanged, so callers return straight away without
		// decrementing. With the limit at 1024, the 1024th open level is accepted and the 1025th
		// refused.
		if (depth >= MAX_NESTING_DEPTH) {
			err = NESTING_ERROR_TEXT;
			return false;
		}
		depth++;
		return true;
	}
};

// ---- Number lists

namespace {

template <typename T>
T number_as(const Variant &p_number) {
	// The target type picks the conversion at compile time, so a 64-bit integer is never routed
	// through a float on its way into a 64-bit integer list. For the integer types a fractional
	// number loses its fraction: 2.7 becomes 2.
	if constexpr (std::is_same_v<T, float>) {
		return float(p_number);
	} else if constexpr (std::is_same_v<T, double>) {
		return double(p_number);
	} else if constexpr (std::is_same_v<T, int32_t>) {
		return int32_t(p_number);
	} else if constexpr (std::is_same_v<T, int64_t>) {
		return int64_t(p_number);
	} else {
		// Bytes keep the low 8 bits of the integer; a float is truncated toward zero first.
		return uint8_t(int64_t(p_number));
	}
}

// The number a list element stands for: a number token or one of the infinity and NaN words.
bool list_number(const VariantParser::Token &p_token, Variant &r_number) {
	if (p_token.type == VariantParser::TK_NUMBER) {
		r_number = p_token.value;
		return true;
	}
	// The words match the ones keyword_or_constructor() accepts for single values, so the two
	// places have to change together. Other identifiers are refused, which means neither true nor
	// a nested constructor can be a list element.
	if (p_token.type == VariantParser::TK_IDENTIFIER) {
		const String id = p_token.value;
		if (id == "inf") {
			r_number = std::numeric_limits<double>::infinity();
			return true;
		}
		if (id == "-inf" || id == "inf_neg") {
			r_number = -std::numeric_limits<double>::infinity();
			return true;
		}
		if (id == "nan") {
			r_number = std::numeric_limits<double>::quiet_NaN();
			return true;
		}
	}
	return false;
}

} // namespace

template <typename T>
Error VariantParser::ValueReader::number_list(Token &r_token, LocalVector<T> &r_numbers, const char *p_wrong_element) {
	// Elements are appended to r_numbers as they are read, so a list that fails halfway leaves the
	// earlier ones in it. Callers therefore pass a fresh local list and build their result only
	// after success.
	Error e = expect(r_token, TK_PARENTHESIS_OPEN, "Expected '(' in constructor");
	if (e) {
		return e;
	}
	next(r_token);
	// An empty list is accepted only here, directly after the opening parenthesis. After a comma
	// the loop demands another number, so "(1, 2,)" fails, unlike a trailing comma in an array or
	// a string list.
	if (r_token.type == TK_PARENTHESIS_CLOSE) {
		return OK;
	}
	while (true) {
		Variant number;
		if (!list_number(r_token, number)) {
			return fail(p_wrong_element);
		}
		r_numbers.push_back(number_as<T>(number));
		next(r_token);
		if (r_token.type == TK_PARENTHESIS_CLOSE) {
			return OK;
		}
		if (r_token.type != TK_COMMA) {
			return fail("Expected ',' or ')' in constructor");
		}
		next(r_token);
	}
}

template <typename T>
Error VariantParser::ValueReader::fixed(Token &r_token, int p_count, LocalVector<T> &r_numbers) {
	const Error e = number_list<T>(r_token, r_numbers);
	if (e) {
		return e;
	}
	// The whole list is read before it is counted, so both too few and too many numbers end here:
	// Vector3(1, 2) gives 2 against 3 and fails. Callers index the list without further checks and
	// depend on this exact count.
	if (int(r_numbers.size()) != p_count) {
		return fail(vformat("Expected %d arguments for constructor", p_count));
	}
	return OK;
}

Error VariantParser::ValueReader::byte_list(Token &r_token, Vector<uint8_t> &r_bytes) {
	Error e = expect(r_token, TK_PARENTHESIS_OPEN, "Expected '(' in constructor");
	if (e) {
		return e;
	}
	next(r_token);
	if (r_token.type == TK_PARENTHESIS_CLOSE) {
		return OK;
	}
	// Two forms share this constructor: one base64 string, or a list of numbers. The first token
	// decides which, and the two cannot be mixed.
	if (r_token.type == TK_STRING) {
		const CharString text = String(r_token.value).ascii();
		Vector<uint8_t> bytes;
		// Four base64 characters carry at most three bytes, and one byte is added as headroom.
		// Eight characters give 8 / 4 * 3 + 1 = 7 bytes of room for at most 6 decoded ones.
		bytes.resize(text.length() / 4 * 3 + 1);
		size_t decoded = 0;
		if (CryptoCore::b64_decode(bytes.ptrw(), bytes.size(), &decoded, reinterpret_cast<const uint8_t *>(text.get_data()), text.length()) != OK) {
			return fail("Invalid base64-encoded string");
		}
		// Cuts the buffer to what was really decoded, dropping the headroom and the bytes that
		// padding stood for. Four characters ending in two padding signs reserve 4 bytes and
		// decode to 1.
		bytes.resize(int64_t(decoded));
		e = expect(r_token, TK_PARENTHESIS_CLOSE, "Expected ')' in constructor");
		if (e) {
			return e;
		}
		r_bytes = bytes;
		return OK;
	}
	if (r_token.type != TK_NUMBER && r_token.type != TK_IDENTIFIER) {
		return fail("Expected base64 string, or list of numbers in constructor");
	}
	// The same list as the number constructors, already past its "(".
	LocalVector<uint8_t> numbers;
	// The first element is already in r_token, because it had to be read to tell the two forms
	// apart. That is why number_list(), which expects to read the "(" itself, cannot be called
	// here.
	while (true) {
		Variant number;
		if (!list_number(r_token, number)) {
			return fail("Expected number in constructor");
		}
		numbers.push_back(number_as<uint8_t>(number));
		next(r_token);
		if (r_token.type == TK_PARENTHESIS_CLOSE) {
			break;
		}
		if (r_token.type != TK_COMMA) {
			return fail("Expected ',' or ')' in constructor");
		}
		next(r_token);
	}
	Vector<uint8_t> bytes;
	bytes.resize(numbers.size());
	if (numbers.size()) {
		memcpy(bytes.ptrw(), numbers.ptr(), numbers.size());
	}
	r_bytes = bytes;
	return OK;
}

Error VariantParser::ValueReader::string_list(Token &r_token, Vector<String> &r_strings) {
	Error e = expect(r_token, TK_PARENTHESIS_OPEN, "Expected '('");
	if (e) {
		return e;
	}
	Vector<String> strings;
	while (true) {
		next(r_token);
		// Tested at the top of every round, so it accepts both the empty list and a comma just
		// before the closing parenthesis.
		if (r_token.type == TK_PARENTHESIS_CLOSE) {
			break;
		}
		if (r_token.type != TK_STRING) {
			return fail("Expected string");
		}
		strings.push_back(r_token.value);
		next(r_token);
		if (r_token.type == TK_PARENTHESIS_CLOSE) {
			break;
		}
		if (r_token.type != TK_COMMA) {
			return fail("Expected ',' or ')'");
		}
	}
	r_strings = strings;
	return OK;
}

// ---- Containers

Error VariantParser::ValueReader::array_items(Token &r_token, Array &r_array) {
	bool need_comma = false;
	while (true) {
		// Stops text that ends inside the array with a file-corruption code rather than a plain
		// parse error. It runs before each token, since a token read at the end of the stream is
		// reported as TK_EOF and not as an error.
		if (stream->at_end()) {
			return fail("Unexpected EOF while parsing array", ERR_FILE_CORRUPT);
		}
		Error e = next(r_token);
		if (e) {
			return e;
		}
		// The closing bracket is accepted in both states, after an element and after a comma, so
		// "[1, 2,]" reads as two elements. A comma with no element before it reaches value() and
		// fails there.
		if (r_token.type == TK_BRACKET_CLOSE) {
			return OK;
		}
		if (need_comma) {
			if (r_token.type != TK_COMMA) {
				return fail("Expected ','");
			}
			need_comma = false;
			continue;
		}
		Variant element;
		// value() takes the token already read as the start of the element and consumes the
		// element to its end, leaving the stream in front of the comma or bracket. Nested
		// containers come back into this method through that call, which also counts the depth.
		e = value(r_token, element);
		if (e) {
			return e;
		}
		r_array.push_back(element);
		need_comma = true;
	}
}

Error VariantParser::ValueReader::dictionary_items(Token &r_token, Dictionary &r_dictionary) {
	bool need_comma = false;
	while (true) {
		if (stream->at_end()) {
			return fail("Unexpected EOF while parsing dictionary", ERR_FILE_CORRUPT);
		}
		Error e = next(r_token);
		if (e) {
			return e;
		}
		if (r_token.type == TK_CURLY_BRACKET_CLOSE) {
			return OK;
		}
		if (need_comma) {
			if (r_token.type != TK_COMMA) {
				return fail("Expected '}' or ','");
			}
			need_comma = false;
			continue;
		}
		// A key may be any value the grammar knows, not just a string, so it goes through value()
		// like the item does.
		Variant key;
		e = value(r_token, key);
		if (e) {
			return e;
		}
		e = expect(r_token, TK_COLON, "Expected ':'");
		if (e) {
			return e;
		}
		e = next(r_token);
		if (e) {
			return e;
		}
		Variant item;
		e = value(r_token, item);
		// This one error code does not end the dictionary, so a single unavailable resource does
		// not cost the rest of its entries. It is tolerated only for the item; the same error in a
		// key is returned.
		if (e && e != ERR_FILE_MISSING_DEPENDENCIES) {
			return e;
		}
		if (e) {
			item = Variant(); // A missing dependency leaves its key with a null value.
		}
		// A key that occurs twice keeps the value read last.
		r_dictionary[key] = item;
		need_comma = true;
	}
}

Error VariantParser::ValueReader::resolve_type(Token &r_token, const String &p_id, TokenType p_follower, ResolvedType &r_type, bool &r_follower_consumed) {
	// Both outputs are reset before anything can return, because typed_dictionary() passes the
	// same flag for its key and its value type. In Dictionary[Resource, int] the first call sets
	// it; if it stayed set, the closing "]" after int would not be read.
	r_follower_consumed = false;
	r_type = ResolvedType();
	const Variant::Type builtin = builtin_type_by_name(p_id);
	// Built-in names are tested first, so "Object" is settled here as the bare OBJECT type with no
	// class name.
	if (builtin != Variant::NIL) {
		r_type.type = builtin;
		return OK;
	}
	if (p_id == "Resource" || p_id == "SubResource" || p_id == "ExtResource") {
		Variant res;
		// r_token still holds the identifier, so value() reads the full reference, such as
		// ExtResource("1"), through the same hooks and permission checks as an ordinary value.
		const Error e = value(r_token, res);
		if (e == OK) {
			// The reference has to give a usable script to act as an element type. Another kind of
			// resource, a null or an invalid script leaves the container untyped without failing
			// the read.
			const Ref<Script> script = res;
			if (script.is_valid() && script->is_valid()) {
				r_type.type = Variant::OBJECT;
				r_type.class_name = script->get_instance_base_type();
				r_type.script = script;
			}
			return OK;
		}
		// Recognises the bare class name by the way the reference failed. In Array[Resource]([])
		// resource() wanted "(" but read "]", which is the expected follower, so this was a type
		// name and not a broken reference. The test compares the message text, so the wording in
		// resource() and here must stay the same.
		if (p_id == "Resource" && e == ERR_PARSE_ERROR && err == "Expected '('" && r_token.type == p_follower) {
			// The plain word names the class itself; its follower has been read already.
			err = String();
			r_type.type = Variant::OBJECT;
			r_type.class_name = "Resource";
			r_follower_consumed = true;
			return OK;
		}
		return e;
	}
	// An engine class name gives an object type without a script. Names registered nowhere are not
	// reported, so a misspelt type yields an untyped container.
	if (ClassDB::class_exists(p_id)) {
		r_type.type = Variant::OBJECT;
		r_type.class_name = p_id;
	}
	return OK; // Anything else (for example "Variant") leaves the container untyped.
}

Error VariantParser::ValueReader::typed_array(Token &r_token, Variant &r_value) {
	Error e = expect(r_token, TK_BRACKET_OPEN, "Expected '['");
	if (e) {
		return e;
	}
	e = expect(r_token, TK_IDENTIFIER, "Expected type identifier");
	if (e) {
		return e;
	}
	ResolvedType element;
	bool consumed = false;
	// Converting the token's value makes a separate String for the call. resolve_type() may
	// overwrite r_token while it still needs the name, so the name must not live in the token.
	e = resolve_type(r_token, r_token.value, TK_BRACKET_CLOSE, element, consumed);
	if (e) {
		return e;
	}
	if (!consumed) {
		e = expect(r_token, TK_BRACKET_CLOSE, "Expected ']'");
		if (e) {
			return e;
		}
	}
	e = expect(r_token, TK_PARENTHESIS_OPEN, "Expected '('");
	if (e) {
		return e;
	}
	e = expect(r_token, TK_BRACKET_OPEN, "Expected '['");
	if (e) {
		return e;
	}
	// Items are collected in an untyped array and transferred in one step once the closing
	// parenthesis is confirmed. For Array[int]([1, 2]) the type is known first, array_items()
	// consumes up to and including "]", and only ")" is left to check.
	Array items;
	e = array_items(r_token, items);
	if (e) {
		return e;
	}
	e = expect(r_token, TK_PARENTHESIS_CLOSE, "Expected ')'");
	if (e) {
		return e;
	}
	Array result;
	if (element.type != Variant::NIL) {
		// The type must be set while the result is still empty, before assign() brings in the
		// elements.
		result.set_typed(element.type, element.class_name, element.script);
	}
	result.assign(items);
	r_value = result;
	return OK;
}

Error VariantParser::ValueReader::typed_dictionary(Token &r_token, Variant &r_value) {
	Error e = expect(r_token, TK_BRACKET_OPEN, "Expected '['");
	if (e) {
		return e;
	}
	e = expect(r_token, TK_IDENTIFIER, "Expected type identifier for key");
	if (e) {
		return e;
	}
	ResolvedType key_type;
	bool consumed = false;
	e = resolve_type(r_token, r_token.value, TK_COMMA, key_type, consumed);
	if (e) {
		return e;
	}
	if (!consumed) {
		e = expect(r_token, TK_COMMA, "Expected ',' after key type");
		if (e) {
			return e;
		}
	}
	e = expect(r_token, TK_IDENTIFIER, "Expected type identifier for value");
	if (e) {
		return e;
	}
	ResolvedType value_type;
	// The value type is followed by "]" where the key type was followed by ",", so the follower
	// passed here differs. It decides how a bare Resource is recognised in this position.
	e = resolve_type(r_token, r_token.value, TK_BRACKET_CLOSE, value_type, consumed);
	if (e) {
		return e;
	}
	if (!consumed) {
		e = expect(r_token, TK_BRACKET_CLOSE, "Expected ']'");
		if (e) {
			return e;
		}
	}
	e = expect(r_token, TK_PARENTHESIS_OPEN, "Expected '('");
	if (e) {
		return e;
	}
	e = expect(r_token, TK_CURLY_BRACKET_OPEN, "Expected '{'");
	if (e) {
		return e;
	}
	Dictionary items;
	e = dictionary_items(r_token, items);
	if (e) {
		return e;
	}
	e = expect(r_token, TK_PARENTHESIS_CLOSE, "Expected ')'");
	if (e) {
		return e;
	}
	Dictionary result;
	// One typed side is enough: Dictionary[Variant, int] passes NIL for the key and INT for the
	// value, which restricts the values only. With both sides NIL the result stays an ordinary
	// dictionary.
	if (key_type.type != Variant::NIL || value_type.type != Variant::NIL) {
		result.set_typed(key_type.type, key_type.class_name, key_type.script, value_type.type, value_type.class_name, value_type.script);
	}
	result.assign(items);
	r_value = result;
	return OK;
}

// ---- Objects and resources

Error VariantParser::ValueReader::object(Token &r_token, Variant &r_value) {
	Error e = expect(r_token, TK_PARENTHESIS_OPEN, "Expected '('");
	if (e) {
		return e;
	}
	e = expect(r_token, TK_IDENTIFIER, "Expected identifier with type of object");
	if (e) {
		return e;
	}
	const String type = r_token.value;
	// Checked after the type name is read, so that the message can name it, but before
	// instantiate(), so that refused text never runs a constructor.
	if (!allow_objects) {
		return fail(vformat("Object() of type '%s' is not allowed in this text", type), ERR_UNAUTHORIZED);
	}
	Object *obj = ClassDB::instantiate(type);
	if (!obj) {
		return fail(vformat("Can't instantiate Object() of type '%s'", type));
	}
	// A reference-counted object is held from here on; any other one is freed below when the
	// rest of its text fails, since nobody else will ever see it.
	Ref<RefCounted> ref = Ref<RefCounted>(Object::down_cast<RefCounted>(obj));
	// From here on, every error exit has to pass through this lambda. When ref is set, it releases
	// the object as it goes out of scope, so deleting it here as well would free it twice.
	const auto discard = [&](Error p_error) {
		if (ref.is_null()) {
			memdelete(obj);
		}
		return p_error;
	};

	e = expect(r_token, TK_COMMA, "Expected ',' after object type");
	if (e) {
		return discard(e);
	}
	bool need_comma = false;
	while (true) {
		if (stream->at_end()) {
			return discard(fail("Unexpected EOF while parsing Object()", ERR_FILE_CORRUPT));
		}
		e = next(r_token);
		if (e) {
			return discard(e);
		}
		if (r_token.type == TK_PARENTHESIS_CLOSE) {
			break;
		}
		if (need_comma) {
			if (r_token.type != TK_COMMA) {
				return discard(fail("Expected '}' or ','"));
			}
			need_comma = false;
			continue;
		}
		if (r_token.type != TK_STRING) {
			return discard(fail("Expected property name as string"));
		}
		// The name is copied out before the next token is read, because r_token is reused for the
		// colon and for the start of the value.
		const StringName property = String(r_token.value);
		e = expect(r_token, TK_COLON, "Expected ':'");
		if (e) {
			return discard(e);
		}
		e = next(r_token);
		if (e) {
			return discard(e);
		}
		Variant property_value;
		e = value(r_token, property_value);
		if (e) {
			return discard(e);
		}
		// Properties are applied one by one in text order while parsing goes on, so a repeated
		// name ends with its last value. The outcome of set() is not looked at: a property the
		// object does not accept does not fail the read.
		obj->set(property, property_value);
		need_comma = true;
	}
	// Storing the Ref lets the Variant share ownership of a reference-counted object. A plain
	// object is stored as a pointer only, so whoever receives the value is responsible for freeing
	// it.
	if (ref.is_valid()) {
		r_value = Variant(ref);
	} else {
		r_value = Variant(obj);
	}
	return OK;
}

Error VariantParser::ValueReader::resource(Token &r_token, const String &p_id, Variant &r_value) {
	// This check must stay ahead of the permission test and the hooks. resolve_type() calls in
	// here with a bare Resource and depends on failing at this point, with the following token
	// left in r_token, even when objects are not allowed.
	Error e = expect(r_token, TK_PARENTHESIS_OPEN, "Expected '('");
	if (e) {
		return e;
	}
	ResourceHookFunc hook = nullptr;
	if (hooks) {
		// The names that reach this method are the three its callers compare against, so the last
		// branch stands for SubResource.
		hook = p_id == "Resource" ? hooks->parse_resource : (p_id == "ExtResource" ? hooks->parse_ext_resource : hooks->parse_sub_resource);
	}
	if (!hook) {
		if (!allow_objects) {
			return fail(vformat("%s() is not allowed in this text", p_id), ERR_UNAUTHORIZED);
		}
		return builtin_resource(r_token, r_value);
	}
	Ref<Resource> res;
	// The hook reads directly from the stream and consumes the closing parenthesis, so r_token
	// still holds "(" afterwards. Callers have to read a new token before testing what follows.
	e = hook(hooks->context, stream, res, line, err);
	if (e && p_id == "ExtResource" && (e == ERR_FILE_NOT_FOUND || e == ERR_FILE_CANT_OPEN || e == ERR_CANT_OPEN)) {
		e = OK; // A missing external file is the loader's business: the value is what it gave.
	}
	if (e) {
		return e;
	}
	r_value = res;
	return OK;
}

Error VariantParser::ValueReader::builtin_resource(Token &r_token, Variant &r_value) {
	next(r_token);
	if (r_token.type != TK_STRING) {
		return fail("Expected string as argument for Resource()");
	}
	String uid_text;
	String path;
	const String first = r_token.value;
	(first.begins_with("uid://") ? uid_text : path) = first;
	next(r_token);
	if (r_token.type == TK_COMMA) {
		next(r_token);
		if (r_token.type != TK_STRING) {
			return fail("Expected string in Resource reference");
		}
		const String second = r_token.value;
		if (second.begins_with("uid://")) {
			if (!uid_text.is_empty()) {
				return fail("Two uid:// paths in one Resource reference");
			}
			uid_text = second;
		} else {
			if (!path.is_empty()) {
				return fail("Two non-uid paths in one Resource reference");
			}
			path = second;
		}
		next(r_token);
	}

	Ref<Resource> res;
	ResourceUID *uids = ResourceUID::get_singleton();
	// The UID is tried first, so a file that has moved is still found under its registered path.
	// The written path is the fallback when the UID is missing, unknown or fails to load.
	if (!uid_text.is_empty() && uids) {
		const ResourceUID::ID id = uids->text_to_id(uid_text);
		if (id != ResourceUID::INVALID_ID && uids->has_id(id)) {
			res = ResourceLoader::load(uids->get_id_path(id), String(), ResourceLoader::CACHE_MODE_REUSE);
		}
	}
	if (res.is_null() && !path.is_empty()) {
		res = ResourceLoader::load(path, String(), ResourceLoader::CACHE_MODE_REUSE);
	}
	if (res.is_null()) {
		return fail("Can't load resource at path: " + path + " with uid: " + uid_text);
	}
	if (r_token.type != TK_PARENTHESIS_CLOSE) {
		return fail("Expected ')'");
	}
	r_value = res;
	return OK;
}

// ---- Keywords and constructors

Error VariantParser::ValueReader::keyword_or_constructor(Token &r_token, Variant &r_value) {
	const String id = r_token.value;

	if (id == "true" || id == "false") {
		r_value = id == "true";
		return OK;
	}
	if (id == "null" || id == "nil") {
		r_value = Variant();
		return OK;
	}
	if (id == "inf") {
		r_value = std::numeric_limits<double>::infinity();
		return OK;
	}
	if (id == "-inf" || id == "inf_neg") {
		r_value = -std::numeric_limits<double>::infinity();
		return OK;
	}
	if (id == "nan") {
		r_value = std::numeric_limits<double>::quiet_NaN();
		return OK;
	}

	Error e = OK;
	if (id == "Vector2" || id == "Vector2i" || id == "Vector3" || id == "Vector3i" || id == "Vector4" || id == "Vector4i" || id == "Rect2i") {
		const bool integer = id.ends_with("i");
		// "Vector" has six letters, so index 6 is the digit: for "Vector3i" it is '3', and '3' -
		// '0' gives 3. "Rect2i" has no character there and gets its count of 4 by name.
		const int count = id == "Rect2i" ? 4 : int(id[6] - '0');
		if (integer) {
			LocalVector<int32_t> n;
			e = fixed(r_token, count, n);
			if (e) {
				return e;
			}
			if (id == "Vector2i") {
				r_value = Vector2i(n[0], n[1]);
			} else if (id == "Vector3i") {
				r_value = Vector3i(n[0], n[1], n[2]);
			} else if (id == "Vector4i") {
				r_value = Vector4i(n[0], n[1], n[2], n[3]);
			} else {
				// Rect2i is the only integer name left at this point: two numbers for the
				// position, then two for the size.
				r_value = Rect2i(n[0], n[1], n[2], n[3]);
			}
			return OK;
		}
		LocalVector<float> n;
		e = fixed(r_token, count, n);
		if (e) {
			return e;
		}
		if (count == 2) {
			r_value = Vector2(n[0], n[1]);
		} else if (count == 3) {
			r_value = Vector3(n[0], n[1], n[2]);
		} else {
			r_value = Vector4(n[0], n[1], n[2], n[3]);
		}
		return OK;
	}

	// The float constructors: their element count, then the value built from the list.
	struct FloatConstructor {
		const char *name;
		int count;
	};
	static const FloatConstructor float_constructors[] = {
		{ "Rect2", 4 },
		{ "Transform2D", 6 },
		{ "Matrix32", 6 },
		{ "Plane", 4 },
		{ "Quaternion", 4 },
		{ "Quat", 4 },
		{ "AABB", 6 },
		{ "Rect3", 6 },
		{ "Basis", 9 },
		{ "Matrix3", 9 },
		{ "Transform3D", 12 },
		{ "Transform", 12 },
		{ "Projection", 16 },
		{ "Color", 4 },
	};
	// Several names in the table are aliases that build the same type, such as "Quat" and
	// "Quaternion". A new entry needs its own branch below as well, because a name without one
	// ends in the last branch and becomes a Color.
	for (const FloatConstructor &c : float_constructors) {
		if (id != c.name) {
			continue;
		}
		LocalVector<float> n;
		e = fixed(r_token, c.count, n);
		if (e) {
			return e;
		}
		if (id == "Rect2") {
			r_value = Rect2(n[0], n[1], n[2], n[3]);
		} else if (id == "Transform2D" || id == "Matrix32") {
			Transform2D t;
			// The numbers come column by column: the x axis, the y axis, then the origin.
			// Transform2D(1, 0, 0, 1, 5, 7) is an unrotated transform moved to (5, 7).
			t.columns[0] = Vector2(n[0], n[1]);
			t.columns[1] = Vector2(n[2], n[3]);
			t.columns[2] = Vector2(n[4], n[5]);
			r_value = t;
		} else if (id == "Plane") {
			r_value = Plane(n[0], n[1], n[2], n[3]);
		} else if (id == "Quaternion" || id == "Quat") {
			r_value = Quaternion(n[0], n[1], n[2], n[3]);
		} else if (id == "AABB" || id == "Rect3") {
			r_value = AABB(Vector3(n[0], n[1], n[2]), Vector3(n[3], n[4], n[5]));
		} else if (id == "Basis" || id == "Matrix3" || id == "Transform3D" || id == "Transform") {
			Basis b;
			for (int i = 0; i < 3; i++) {
				// A basis is written row by row, unlike the column order of Transform2D and
				// Projection. Numbers 0 to 2 form the first row and 6 to 8 the last; in the
				// 12-number form, 9 to 11 are the origin.
				b.rows[i] = Vector3(n[i * 3 + 0], n[i * 3 + 1], n[i * 3 + 2]);
			}
			if (c.count == 9) {
				r_value = b;
			} else {
				r_value = Transform3D(b, Vector3(n[9], n[10], n[11]));
			}
		} else if (id == "Projection") {
			Projection p;
			for (int i = 0; i < 4; i++) {
				p.columns[i] = Vector4(n[i * 4 + 0], n[i * 4 + 1], n[i * 4 + 2], n[i * 4 + 3]);
			}
			r_value = p;
		} else {
			r_value = Color(n[0], n[1], n[2], n[3]);
		}
		return OK;
	}

	if (id == "NodePath") {
		e = expect(r_token, TK_PARENTHESIS_OPEN, "Expected '('");
		if (e) {
			return e;
		}
		e = expect(r_token, TK_STRING, "Expected string as argument for NodePath()");
		if (e) {
			return e;
		}
		const NodePath path = NodePath(String(r_token.value));
		e = expect(r_token, TK_PARENTHESIS_CLOSE, "Expected ')'");
		if (e) {
			return e;
		}
		r_value = path;
		return OK;
	}
	if (id == "RID") {
		e = expect(r_token, TK_PARENTHESIS_OPEN, "Expected '('");
		if (e) {
			return e;
		}
		next(r_token);
		if (r_token.type == TK_PARENTHESIS_CLOSE) {
			r_value = RID();
			return OK;
		}
		if (r_token.type != TK_NUMBER) {
			return fail("Expected number as argument or ')'");
		}
		const RID rid = RID::from_uint64(uint64_t(int64_t(r_token.value)));
		e = expect(r_token, TK_PARENTHESIS_CLOSE, "Expected ')'");
		if (e) {
			return e;
		}
		r_value = rid;
		return OK;
	}
	// Only the empty form is accepted, since a target object or method has no text form here. The
	// result is a null signal or callable.
	if (id == "Signal" || id == "Callable") {
		e = expect(r_token, TK_PARENTHESIS_OPEN, "Expected '('");
		if (e) {
			return e;
		}
		e = expect(r_token, TK_PARENTHESIS_CLOSE, "Expected ')'");
		if (e) {
			return e;
		}
		if (id == "Signal") {
			r_value = Signal();
		} else {
			r_value = Callable();
		}
		return OK;
	}
	if (id == "Object") {
		return object(r_token, r_value);
	}
	if (id == "Resource" || id == "SubResource" || id == "ExtResource") {
		return resource(r_token, id, r_value);
	}
	if (id == "Dictionary") {
		return typed_dictionary(r_token, r_value);
	}
	if (id == "Array") {
		return typed_array(r_token, r_value);
	}

	if (id == "PackedByteArray" || id == "PoolByteArray" || id == "ByteArray") {
		Vector<uint8_t> bytes;
		e = byte_list(r_token, bytes);
		if (e) {
			return e;
		}
		r_value = bytes;
		return OK;
	}
	if (id == "PackedStringArray" || id == "PoolStringArray" || id == "StringArray") {
		Vector<String> strings;
		e = string_list(r_token, strings);
		if (e) {
			return e;
		}
		r_value = strings;
		return OK;
	}
	if (id == "PackedInt32Array" || id == "PackedIntArray" || id == "PoolIntArray" || id == "IntArray") {
		LocalVector<int32_t> n;
		// The element type of n selects the conversion in number_list(), so the list and the
		// Vector below must be declared with the same type.
		e = number_list(r_token, n);
		if (e) {
			return e;
		}
		Vector<int32_t> values;
		values.resize(n.size());
		for (uint32_t i = 0; i < n.size(); i++) {
			values.ptrw()[i] = n[i];
		}
		r_value = values;
		return OK;
	}
	if (id == "PackedInt64Array") {
		LocalVector<int64_t> n;
		e = number_list(r_token, n);
		if (e) {
			return e;
		}
		Vector<int64_t> values;
		values.resize(n.size());
		for (uint32_t i = 0; i < n.size(); i++) {
			values.ptrw()[i] = n[i];
		}
		r_value = values;
		return OK;
	}
	if (id == "PackedFloat32Array" || id == "PackedRealArray" || id == "PoolRealArray" || id == "FloatArray") {
		LocalVector<float> n;
		e = number_list(r_token, n);
		if (e) {
			return e;
		}
		Vector<float> values;
		values.resize(n.size());
		for (uint32_t i = 0; i < n.size(); i++) {
			values.ptrw()[i] = n[i];
		}
		r_value = values;
		return OK;
	}
	if (id == "PackedFloat64Array") {
		// Read as doubles from the start, because a pass through float would round away digits
		// that a 64-bit array has to keep.
		LocalVector<double> n;
		e = number_list(r_token, n);
		if (e) {
			return e;
		}
		Vector<double> values;
		values.resize(n.size());
		for (uint32_t i = 0; i < n.size(); i++) {
			values.ptrw()[i] = n[i];
		}
		r_value = values;
		return OK;
	}

	// Grouped float arrays: numbers left over after the last full group are dropped.
	int group = 0;
	if (id == "PackedVector2Array" || id == "PoolVector2Array" || id == "Vector2Array") {
		group = 2;
	} else if (id == "PackedVector3Array" || id == "PoolVector3Array" || id == "Vector3Array") {
		group = 3;
	} else if (id == "PackedVector4Array" || id == "PoolVector4Array" || id == "Vector4Array") {
		group = 4;
	} else if (id == "PackedColorArray" || id == "PoolColorArray" || id == "ColorArray") {
		// The minus sign only separates colors from Vector4, which also takes four numbers per
		// element; the width below drops it again.
		group = -4;
	}
	if (group != 0) {
		LocalVector<float> n;
		e = number_list(r_token, n);
		if (e) {
			return e;
		}
		const uint32_t width = uint32_t(group < 0 ? -group : group);
		// Integer division finds the full groups: seven numbers for a Vector3 array give 7 / 3 = 2
		// elements, and the seventh is ignored.
		const int64_t count = int64_t(n.size() / width);
		if (group == 2) {
			Vector<Vector2> values;
			values.resize(count);
			for (int64_t i = 0; i < count; i++) {
				values.ptrw()[i] = Vector2(n[i * 2], n[i * 2 + 1]);
			}
			r_value = values;
		} else if (group == 3) {
			Vector<Vector3> values;
			values.resize(count);
			for (int64_t i = 0; i < count; i++) {
				values.ptrw()[i] = Vector3(n[i * 3], n[i * 3 + 1], n[i * 3 + 2]);
			}
			r_value = values;
		} else if (group == 4) {
			Vector<Vector4> values;
			values.resize(count);
			for (int64_t i = 0; i < count; i++) {
				values.ptrw()[i] = Vector4(n[i * 4], n[i * 4 + 1], n[i * 4 + 2], n[i * 4 + 3]);
			}
			r_value = values;
		} else {
			Vector<Color> values;
			values.resize(count);
			for (int64_t i = 0; i < count; i++) {
				values.ptrw()[i] = Color(n[i * 4], n[i * 4 + 1], n[i * 4 + 2], n[i * 4 + 3]);
			}
			r_value = values;
		}
		return OK;
	}

	// Class names and "Variant" also end here, since they have a meaning only inside the brackets
	// of a typed container.
	return fail(vformat("Unexpected identifier '%s'", id));
}

Error VariantParser::ValueReader::value(Token &r_token, Variant &r_value) {
	switch (r_token.type) {
		case TK_CURLY_BRACKET_OPEN: {
			if (!enter()) {
				return ERR_PARSE_ERROR;
			}
			Dictionary dictionary;
			const Error e = dictionary_items(r_token, dictionary);
			// The level is closed before the error is examined, because a failed value does not
			// always end the read: resolve_type() carries on after a bare Resource and
			// dictionary_items() after a missing dependency. A skipped decrement would use up the
			// nesting limit.
			depth--;
			if (e) {
				return e;
			}
			r_value = dictionary;
			return OK;
		}
		case TK_BRACKET_OPEN: {
			if (!enter()) {
				return ERR_PARSE_ERROR;
			}
			Array array;
			const Error e = array_items(r_token, array);
			depth--;
			if (e) {
				return e;
			}
			r_value = array;
			return OK;
		}
		case TK_IDENTIFIER: {
			// Every identifier counts as a level, even a plain true, because constructors, objects
			// and typed containers recurse from here. Numbers and strings do not count: inside
			// 1024 open brackets a 1 is still accepted, but true is refused.
			if (!enter()) {
				return ERR_PARSE_ERROR;
			}
			// The value is built in a local and handed over only on success, which keeps r_value
			// untouched on errors whatever the constructor did before it failed.
			Variant result;
			const Error e = keyword_or_constructor(r_token, result);
			depth--;
			if (e) {
				return e;
			}
			r_value = result;
			return OK;
		}
		case TK_STRING:
		case TK_NUMBER:
		case TK_STRING_NAME:
		case TK_COLOR:
			r_value = r_token.value;
			return OK;
		default:
			// Closing brackets, commas, colons and the end of the text land here when a value was
			// due, for example the second comma in "[1,,2]".
			return fail(vformat("Expected value, got '%s'", String(tk_name[r_token.type])));
	}
}

Error VariantParser::read_value(Token &r_token, Variant &r_value, Stream *p_stream, int &r_line, String &r_err_str, ResourceHooks *p_hooks, bool p_allow_objects) {
	// Each call builds a new reader whose depth starts at 0, so the nesting limit is counted
	// within a single read.
	ValueReader reader(p_stream, r_line, r_err_str, p_hooks, p_allow_objects);
	return reader.value(r_token, r_value);
}

Error VariantParser::read_variant(Stream *p_stream, Variant &r_ret, String &r_err_str, int &r_err_line, ResourceHooks *p_hooks, bool p_allow_objects) {
	Token token;
	// r_err_line is also the running line counter handed to the tokenizer, so it moves on during
	// successful reads and not just when an error is reported.
	const Error e = read_token(p_stream, token, r_err_line, r_err_str);
	if (e) {
		return e;
	}
	if (token.type == TK_EOF) {
		// No message is written in this case; the code alone tells a caller reading value after
		// value that the text has ended normally.
		return ERR_FILE_EOF;
	}
	return read_value(token, r_ret, p_stream, r_err_line, r_err_str, p_hooks, p_allow_objects);
}
