// XMLParser: a forward-only ("pull") XML reader. The caller opens a file or a byte buffer and calls
// read() again and again; each call moves to the next node (element start or end, text, comment or
// declaration, CDATA section, processing instruction) and exposes its type, name or text, attributes,
// byte offset and the number of line feeds passed. No tree is built, well-formedness is not checked,
// end tags are not paired with start tags, and character entities are resolved only in text and
// attribute values.
#pragma once

#include "core/object/ref_counted.h"
#include "core/string/ustring.h"
#include "core/templates/vector.h"

class XMLParser : public RefCounted {
	ZCLASS(XMLParser, RefCounted);

public:
	enum NodeType {
		NODE_NONE,
		NODE_ELEMENT,
		NODE_ELEMENT_END,
		NODE_TEXT,
		NODE_COMMENT,
		NODE_CDATA,
		NODE_UNKNOWN,
	};

	struct Attribute {
		String name;
		String value;
	};

private:
	uint8_t *owned_copy = nullptr; // bytes this parser allocated (length + 1, zero-terminated)
	const uint8_t *data = nullptr; // owned_copy or a caller's buffer
	const uint8_t *cursor = nullptr;
	uint64_t length = 0;
	uint64_t current_line = 0;
	String node_name;
	bool empty_element = false;
	NodeType node_type = NODE_NONE;
	uint64_t node_offset = 0;
	Vector<Attribute> attributes;

	// The byte at p, or zero at and past the end of the data. Every scan goes through it, so a
	// caller's buffer without a terminating zero byte is never read past its length.
	uint8_t byte_at(const uint8_t *p_pos) const { return p_pos < data + length ? *p_pos : 0; }
	bool can_step() const;
	void free_owned_copy();
	void node_step();
	void parse_cdata();
	void parse_comment();
	void parse_closing_element();
	void parse_unknown();
	void parse_opening_element();

protected:
	static void _bind_methods();

public:
	Error read();
	NodeType get_node_type() const { return node_type; }
	String get_node_name() const;
	String get_node_data() const;
	uint64_t get_node_offset() const { return node_offset; }
	int get_attribute_count() const { return attributes.size(); }
	String get_attribute_name(int p_idx) const;
	String get_attribute_value(int p_idx) const;
	bool has_attribute(const String &p_name) const;
	String get_named_attribute_value(const String &p_name) const;
	String get_named_attribute_value_safe(const String &p_name) const;
	bool is_empty() const { return empty_element; }
	int get_current_line() const { return int(current_line); }

	// Reads on past the rest of the element the parser stands on, nested elements included, and
	// stops on its end (or at the end of the data). Does nothing on a self-closing element.
	void skip_section();
	Error seek(uint64_t p_pos);

	Error open(const String &p_path);
	Error open_buffer(const Vector<uint8_t> &p_buffer);
	// Parses the caller's bytes in place, without a copy; they must outlive the parsing.
	Error _open_buffer(const uint8_t *p_buffer, size_t p_size);

	XMLParser() = default;
	~XMLParser() override;
};
