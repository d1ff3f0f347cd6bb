/*
 * Walks an XML document in memory one node at a time: read checks can_step, then node_step
 * collects text or picks a parse function by the byte after '<'. The results go into shared
 * fields, which the getters report until a later read replaces them. The bytes are either a
 * private zero-terminated copy, made by open and open_buffer, or the caller's own memory, borrowed
 * by _open_buffer; one of these calls must succeed before read or seek can deliver nodes. Tags are
 * reported as they stand, without checking that opening and closing names match.
 */
#include "core/io/xml_parser.h"

#include "core/io/file_access.h"
#include "core/object/class_db.h"
#include "core/os/memory.h"

namespace {

inline bool is_xml_white_space(uint8_t p_byte) {
	return p_byte == ' ' || p_byte == '\t' || p_byte == '\n' || p_byte == '\r';
}

// Turns the bytes from p_from up to, but not including, p_to into a String; an empty or reversed
// range gives an empty one.
String decode(const uint8_t *p_from, const uint8_t *p_to) {
	if (p_to <= p_from) {
		return String();
	}
	// Text longer than a String can hold is cut at that size.
	const int64_t size = MIN(int64_t(p_to - p_from), int64_t(INT32_MAX));
	return String::parse_utf8(reinterpret_cast<const char *>(p_from), int(size));
}

} // namespace

XMLParser::~XMLParser() {
	free_owned_copy();
}

// Frees only memory this parser allocated. A borrowed buffer leaves owned_copy null and is not
// touched.
void XMLParser::free_owned_copy() {
	if (owned_copy) {
		Memory::free_static(owned_copy);
		owned_copy = nullptr;
	}
}

// The signed subtraction keeps a length of 0 from wrapping round: it gives -1, so the test fails.
// A zero byte at the cursor also counts as the end.
bool XMLParser::can_step() const {
	// A node never begins at the last byte of the data.
	return cursor && int64_t(cursor - data) < int64_t(length) - 1 && byte_at(cursor) != 0;
}

Error XMLParser::read() {
	if (!can_step()) {
		return ERR_FILE_EOF;
	}
	node_step();
	return OK;
}

void XMLParser::node_step() {
	// Taken before any white space is skipped, so seeking to this offset later reads the same node
	// again.
	node_offset = uint64_t(cursor - data);

	// Text up to the next tag. Short runs of white space between tags are not nodes.
	const uint8_t *start = cursor;
	while (byte_at(cursor) != '<' && byte_at(cursor) != 0) {
		if (*cursor == '\n') {
			current_line++;
		}
		cursor++;
	}
	if (cursor > start) {
		bool only_space = true;
		for (const uint8_t *p = start; p < cursor; p++) {
			if (!is_xml_white_space(*p)) {
				only_space = false;
				break;
			}
		}
		// A line feed and one tab between tags (2 bytes) are passed over, but a line feed and two
		// spaces (3 bytes) become a text node. Text with any other character is kept whatever its
		// length.
		if (cursor - start >= 3 || !only_space) {
			node_type = NODE_TEXT;
			// Entities are decoded after the text has been cut out, so an escaped '<' cannot be
			// taken for the start of a tag.
			node_name = decode(start, cursor).xml_unescape();
			return;
		}
	}
	if (byte_at(cursor) == 0) {
		return;
	}

	cursor++; // the '<'
	switch (byte_at(cursor)) {
		case '!':
			if (byte_at(cursor + 1) == '[') {
				parse_cdata();
			} else {
				parse_comment();
			}
			break;
		case '/':
			parse_closing_element();
			break;
		case '?':
			parse_unknown();
			break;
		default:
			parse_opening_element();
			break;
	}
}

// The content is kept raw, with no entity decoding, and ends at the first "]]>". If that is
// missing, everything up to the end becomes the content.
void XMLParser::parse_cdata() {
	node_type = NODE_CDATA;
	// Pass the "![CDATA[" introducer without comparing its letters.
	for (int i = 0; i < 8; i++) {
		if (byte_at(cursor) == 0) {
			node_name = String();
			return;
		}
		cursor++;
	}
	const uint8_t *start = cursor;
	const uint8_t *end = nullptr;
	while (byte_at(cursor) != 0) {
		const uint8_t c = *cursor++;
		// The two bytes before the '>' may still be those of the introducer.
		if (c == '>' && cursor[-2] == ']' && cursor[-3] == ']') {
			end = cursor - 3 < start ? start : cursor - 3;
			break;
		}
	}
	node_name = decode(start, end ? end : cursor);
}

void XMLParser::parse_comment() {
	node_type = NODE_COMMENT;
	cursor++; // the '!'
	const uint8_t *data_end = data + length;

	if (cursor + 2 <= data_end && cursor[0] == '-' && cursor[1] == '-') {
		// "<!-- ... -->": searched by position, line feeds inside are not counted.
		const uint8_t *start = cursor + 2;
		// Bounded by the data length and not by a zero byte; the p + 3 limit keeps all three
		// compared bytes inside the data. An unclosed comment takes the rest of the document.
		for (const uint8_t *p = start; p + 3 <= data_end; p++) {
			if (p[0] == '-' && p[1] == '-' && p[2] == '>') {
				node_name = decode(start, p);
				cursor = p + 3;
				return;
			}
		}
		node_name = decode(start, data_end);
		cursor = data_end;
		return;
	}

	// A document type declaration or other "<!" markup: nested '<' and '>' are balanced.
	const uint8_t *start = cursor;
	// Starts at 1 for the '<' already passed. In "<!DOCTYPE a [<!ELEMENT b ANY>]>" the inner '<'
	// raises it to 2, the inner '>' returns it to 1, and the last '>' brings it to 0 and ends the
	// node.
	int depth = 1;
	while (byte_at(cursor) != 0) {
		const uint8_t c = *cursor;
		if (c == '\n') {
			current_line++;
		} else if (c == '<') {
			depth++;
		} else if (c == '>') {
			depth--;
			if (depth == 0) {
				break;
			}
		}
		cursor++;
	}
	node_name = decode(start, cursor);
	if (byte_at(cursor) == '>') {
		cursor++;
	}
}

// Clears the attributes and the empty flag, so those of an earlier opening tag are not reported
// for this one.
void XMLParser::parse_closing_element() {
	node_type = NODE_ELEMENT_END;
	empty_element = false;
	attributes.clear();
	cursor++; // the '/'
	const uint8_t *start = cursor;
	while (byte_at(cursor) != '>' && byte_at(cursor) != 0) {
		cursor++;
	}
	node_name = decode(start, cursor);
	if (byte_at(cursor) == '>') {
		cursor++;
	}
}

void XMLParser::parse_unknown() {
	node_type = NODE_UNKNOWN;
	const uint8_t *start = cursor; // the '?' belongs to the content
	while (byte_at(cursor) != '>' && byte_at(cursor) != 0) {
		if (*cursor == '\n') {
			current_line++;
		}
		cursor++;
	}
	node_name = decode(start, cursor);
	if (byte_at(cursor) == '>') {
		cursor++;
	}
}

// Reads the name, then attributes until '>', '/' or the end of the data. Each attribute is stored
// only once its opening quote has been found.
void XMLParser::parse_opening_element() {
	node_type = NODE_ELEMENT;
	empty_element = false;
	attributes.clear();

	const uint8_t *name_start = cursor;
	// A '/' does not stop the name, so "<br/>" is first read as "br/"; the slash is removed after
	// the loop.
	while (byte_at(cursor) != 0 && byte_at(cursor) != '>' && !is_xml_white_space(byte_at(cursor))) {
		cursor++;
	}
	const uint8_t *name_end = cursor;

	while (true) {
		const uint8_t c = byte_at(cursor);
		if (c == 0 || c == '>') {
			break;
		}
		if (is_xml_white_space(c)) {
			if (c == '\n') {
				current_line++;
			}
			cursor++;
			continue;
		}
		// Reached when the slash stands apart from the name, as in "<a b="1"/>". The cursor is
		// left on the '>', which the end of the function steps over.
		if (c == '/') {
			empty_element = true;
			cursor++;
			break;
		}

		// An attribute: its name ends only at white space or '='.
		const uint8_t *attr_name_start = cursor;
		while (byte_at(cursor) != 0 && byte_at(cursor) != '=' && !is_xml_white_space(byte_at(cursor))) {
			cursor++;
		}
		if (byte_at(cursor) == 0) {
			break;
		}
		const uint8_t *attr_name_end = cursor;
		// The byte that ended the name is consumed here, so a line feed in that place must be
		// counted now.
		if (*cursor == '\n') {
			current_line++;
		}
		cursor++;

		// The value opens at the next quote character of either kind, wherever it stands.
		while (byte_at(cursor) != 0 && byte_at(cursor) != '"' && byte_at(cursor) != '\'') {
			if (*cursor == '\n') {
				current_line++;
			}
			cursor++;
		}
		if (byte_at(cursor) == 0) {
			break;
		}
		const uint8_t quote = *cursor++;
		const uint8_t *value_start = cursor;
		// Only the quote character that opened the value closes it, so a value in double quotes
		// may contain single ones.
		while (byte_at(cursor) != 0 && byte_at(cursor) != quote) {
			if (*cursor == '\n') {
				current_line++;
			}
			cursor++;
		}
		const uint8_t *value_end = cursor;
		if (byte_at(cursor) == quote) {
			cursor++;
		}

		Attribute attribute;
		attribute.name = decode(attr_name_start, attr_name_end);
		// Unescaped only after the closing quote was found, so an escaped quote inside the value
		// does not cut it short.
		attribute.value = decode(value_start, value_end).xml_unescape();
		attributes.push_back(attribute);
	}

	if (name_end > name_start && name_end[-1] == '/') {
		name_end--;
		empty_element = true;
	}
	node_name = decode(name_start, name_end);
	if (byte_at(cursor) != 0) {
		cursor++;
	}
}

// Both getters read node_name, which holds a name or content depending on the type. This one
// refuses text nodes, and get_node_data accepts nothing else.
String XMLParser::get_node_name() const {
	CHECK_FAIL_V(node_type == NODE_TEXT, String());
	return node_name;
}

String XMLParser::get_node_data() const {
	CHECK_FAIL_V(node_type != NODE_TEXT, String());
	return node_name;
}

String XMLParser::get_attribute_name(int p_idx) const {
	CHECK_INDEX_V(p_idx, attributes.size(), String());
	return attributes[p_idx].name;
}

String XMLParser::get_attribute_value(int p_idx) const {
	CHECK_INDEX_V(p_idx, attributes.size(), String());
	return attributes[p_idx].value;
}

bool XMLParser::has_attribute(const String &p_name) const {
	for (const Attribute &attribute : attributes) {
		if (attribute.name == p_name) {
			return true;
		}
	}
	return false;
}

// With duplicate names the first attribute wins. A missing one is reported as an error, while
// get_named_attribute_value_safe returns an empty string silently.
String XMLParser::get_named_attribute_value(const String &p_name) const {
	int idx = -1;
	for (int i = 0; i < attributes.size(); i++) {
		if (attributes[i].name == p_name) {
			idx = i;
			break;
		}
	}
	CHECK_FAIL_V_MSG(idx < 0, String(), "Attribute not found: '" + p_name + "'.");
	return attributes[idx].value;
}

String XMLParser::get_named_attribute_value_safe(const String &p_name) const {
	for (const Attribute &attribute : attributes) {
		if (attribute.name == p_name) {
			return attribute.value;
		}
	}
	return String();
}

// Call it while on an opening element; it stops on the matching closing tag. For
// "<a><b/><c></c></a>" the depth starts at 1, ignores b, rises to 2 at c, falls to 1 at its end
// and to 0 at the end of a. Names are not compared, and the end of the data also stops it.
void XMLParser::skip_section() {
	if (is_empty()) {
		return;
	}
	int depth = 1;
	while (depth > 0 && read() == OK) {
		if (get_node_type() == NODE_ELEMENT && !is_empty()) {
			depth++;
		} else if (get_node_type() == NODE_ELEMENT_END) {
			depth--;
		}
	}
}

// Moves to a byte offset and reads the node there at once, so the getters describe it without
// another read.
Error XMLParser::seek(uint64_t p_pos) {
	CHECK_NULL_V(data, ERR_FILE_EOF);
	CHECK_FAIL_V(p_pos >= length, ERR_FILE_EOF);
	cursor = data + p_pos;
	return read();
}

Error XMLParser::open(const String &p_path) {
	Error err = OK;
	Ref<FileAccess> file = FileAccess::open(p_path, FileAccess::READ, &err);
	CHECK_FAIL_V_MSG(err != OK, err, "Cannot open file '" + p_path + "'.");

	length = file->get_length();
	CHECK_FAIL_V(length < 1, ERR_FILE_CORRUPT);

	uint8_t *copy = static_cast<uint8_t *>(Memory::alloc_static(size_t(length) + 1));
	if (!copy) {
		// With a length of 0, can_step refuses to go on, so the buffer still held from before is
		// not read using the new file's size.
		length = 0;
		CHECK_FAIL_V_MSG(true, ERR_OUT_OF_MEMORY, "Cannot allocate memory for the file '" + p_path + "'.");
	}
	free_owned_copy();
	owned_copy = copy;
	// A file that shrank after its length was taken is parsed as far as it could be read.
	length = file->get_buffer(owned_copy, length);
	// The byte after the content is zeroed at the length really read, which the extra allocated
	// byte leaves room for.
	owned_copy[length] = 0;
	data = cursor = owned_copy;
	current_line = 0;
	return OK;
}

Error XMLParser::open_buffer(const Vector<uint8_t> &p_buffer) {
	CHECK_FAIL_V(p_buffer.is_empty(), ERR_INVALID_DATA);
	const size_t size = size_t(p_buffer.size());
	// The new copy is allocated before the old one is freed, so a failed allocation leaves the
	// current document usable.
	uint8_t *copy = static_cast<uint8_t *>(Memory::alloc_static(size + 1));
	CHECK_NULL_V(copy, ERR_OUT_OF_MEMORY);
	free_owned_copy();
	owned_copy = copy;
	memcpy(owned_copy, p_buffer.ptr(), size);
	owned_copy[size] = 0;
	length = size;
	data = cursor = owned_copy;
	current_line = 0;
	return OK;
}

// Borrows the bytes without copying, so the caller must keep them alive and unchanged for as long
// as the parser reads from them.
Error XMLParser::_open_buffer(const uint8_t *p_buffer, size_t p_size) {
	CHECK_FAIL_V(p_size == 0, ERR_INVALID_DATA);
	CHECK_NULL_V(p_buffer, ERR_INVALID_DATA);
	free_owned_copy();
	data = cursor = p_buffer;
	length = p_size;
	current_line = 0;
	return OK;
}

void XMLParser::_bind_methods() {
	ClassDB::bind_method("read", &XMLParser::read);
	ClassDB::bind_method("get_node_type", &XMLParser::get_node_type);
	ClassDB::bind_method("get_node_name", &XMLParser::get_node_name);
	ClassDB::bind_method("get_node_data", &XMLParser::get_node_data);
	ClassDB::bind_method("get_node_offset", &XMLParser::get_node_offset);
	ClassDB::bind_method("get_attribute_count", &XMLParser::get_attribute_count);
	ClassDB::bind_method("get_attribute_name", &XMLParser::get_attribute_name);
	ClassDB::bind_method("get_attribute_value", &XMLParser::get_attribute_value);
	ClassDB::bind_method("has_attribute", &XMLParser::has_attribute);
	ClassDB::bind_method("get_named_attribute_value", &XMLParser::get_named_attribute_value);
	ClassDB::bind_method("get_named_attribute_value_safe", &XMLParser::get_named_attribute_value_safe);
	ClassDB::bind_method("is_empty", &XMLParser::is_empty);
	ClassDB::bind_method("get_current_line", &XMLParser::get_current_line);
	ClassDB::bind_method("skip_section", &XMLParser::skip_section);
	ClassDB::bind_method("seek", &XMLParser::seek);
	ClassDB::bind_method("open", &XMLParser::open);
	ClassDB::bind_method("open_buffer", &XMLParser::open_buffer);

	// Each name is bound to its index, so the order must follow the values of the node type enum,
	// and a new entry also needs a higher loop bound.
	static const char *const node_types[] = { "NODE_NONE", "NODE_ELEMENT", "NODE_ELEMENT_END", "NODE_TEXT", "NODE_COMMENT", "NODE_CDATA", "NODE_UNKNOWN" };
	for (int i = 0; i < 7; i++) {
		ClassDB::bind_integer_constant(get_class_static(), "NodeType", node_types[i], i);
	}
}
