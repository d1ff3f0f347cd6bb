// XMLParser: node sequences, offsets and line counts, attributes, entities, the query reports,
// skip_section, seek, the three opens, and buffers without a terminating zero byte.
#include "core/io/xml_parser.h"

#include "core/io/file_access.h"
#include "core/object/class_db.h"
#include "drivers/unix/file_access_unix.h"
#include "tests/class_db_test_support.h"
#include "tests/core/io/raw_file_helpers.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

class XMLParserTest : public ObjectLeakCheckTest {
protected:
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		register_unix_file_access();
		static bool registered = false;
		if (!registered) {
			registered = true;
			free_class_db_at_exit();
			ClassDB::register_class<RefCounted>();
			ClassDB::register_class<XMLParser>();
		}
	}
};

// One line per node: type letter, then the node's text, then its attributes; "/" marks an empty
// element. E=element, /=end, T=text, C=comment, D=CDATA, U=unknown.
std::string describe(const XMLParser &p) {
	static const char *const letters = "-E/TCDU";
	std::string out(1, letters[p.get_node_type()]);
	out += ":";
	const String text = p.get_node_type() == XMLParser::NODE_TEXT ? p.get_node_data() : p.get_node_name();
	out += text.utf8().get_data();
	if (p.get_node_type() == XMLParser::NODE_ELEMENT) {
		for (int i = 0; i < p.get_attribute_count(); i++) {
			out += std::string(" ") + p.get_attribute_name(i).utf8().get_data() + "=" + p.get_attribute_value(i).utf8().get_data();
		}
		if (p.is_empty()) {
			out += " /";
		}
	}
	return out;
}

std::vector<std::string> read_all(XMLParser &p, int p_limit = 1000) {
	std::vector<std::string> nodes;
	while (p.read() == OK && p_limit-- > 0) {
		nodes.push_back(describe(p));
	}
	return nodes;
}

std::vector<std::string> parse_text(const std::string &p_text) {
	Ref<XMLParser> p;
	p.instantiate();
	if (p->open_buffer(bytes_of(p_text)) != OK) {
		return { "open failed" };
	}
	return read_all(*p.ptr());
}

struct NodeCase {
	const char *name;
	std::string document;
	std::vector<std::string> nodes;
};

TEST_F(XMLParserTest, NodeSequences) {
	const NodeCase cases[] = {
		{ "elements and text", "<a x=\"1\" y='2'>hi<b/></a>", { "E:a x=1 y=2", "T:hi", "E:b /", "/:a" } },
		{ "declaration and doctype", "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"v\">]><a/>",
				{ "U:?xml version=\"1.0\"?", "C:DOCTYPE a [<!ENTITY e \"v\">]", "E:a /" } },
		{ "comment keeps entities", "<a><!-- x &amp; y --></a>", { "E:a", "C: x &amp; y ", "/:a" } },
		{ "CDATA keeps entities", "<a><![CDATA[1 < 2 &amp; ]]></a>", { "E:a", "D:1 < 2 &amp; ", "/:a" } },
		{ "text entities resolved", "<a>&lt;&#65;&#x42;&unknown;&amp</a>", { "E:a", "T:<AB&unknown;&amp", "/:a" } },
		{ "attribute entities resolved", "<a v=\"&quot;x&apos;\"/>", { "E:a v=\"x' /" } },
		{ "other quote inside value", "<a v='say \"hi\"' w=\"it's\"/>", { "E:a v=say \"hi\" w=it's /" } },
		{ "slash after white space", "<a x=\"1\" />", { "E:a x=1 /" } },
		{ "end tag keeps white space", "<a></a >", { "E:a", "/:a " } },
		{ "short white space skipped", "<a>\n  <b/>\n</a>", { "E:a", "T:\n  ", "E:b /", "/:a" } },
		{ "two-byte white space dropped", "<a>\r\n<b/></a>", { "E:a", "E:b /", "/:a" } },
		{ "bare word runs to the next quote", "<a b c=\"1\">t</a>", { "E:a b=1", "T:t", "/:a" } },
		{ "nested doctype brackets", "<!DOCTYPE x <y> z><r/>", { "C:DOCTYPE x <y> z", "E:r /" } },
		{ "one-byte document", "<", {} },
		{ "final character never text", "<a/>x", { "E:a /" } },
		{ "byte order mark", "\xEF\xBB\xBF<a/>", { "T:", "E:a /" } },
		{ "unterminated comment", "<a><!-- open", { "E:a", "C: open" } },
		{ "unterminated attribute", "<a v=\"never closed", { "E:a v=never closed" } },
	};
	for (const NodeCase &c : cases) {
		EXPECT_EQ(parse_text(c.document), c.nodes) << c.name;
	}
}

TEST_F(XMLParserTest, EmptyFlagAndAttributesSurviveTextNodes) {
	Ref<XMLParser> p;
	p.instantiate();
	ASSERT_EQ(p->open_buffer(bytes_of("<r><e k=\"v\"/>text<x/></r>")), OK);
	ASSERT_EQ(p->read(), OK);
	ASSERT_EQ(p->read(), OK);
	ASSERT_EQ(p->read(), OK);
	EXPECT_EQ(p->get_node_type(), XMLParser::NODE_TEXT);
	EXPECT_TRUE(p->is_empty());
	EXPECT_EQ(p->get_attribute_count(), 1);
	EXPECT_EQ(p->get_named_attribute_value("k"), "v");
}

TEST_F(XMLParserTest, OffsetsAndLines) {
	Ref<XMLParser> p;
	p.instantiate();
	ASSERT_EQ(p->open_buffer(bytes_of("<a>\n <b/>\n<!--\n\n-->\n<!DOCTYPE\nx>\n<c/></a>")), OK);
	struct Step {
		XMLParser::NodeType type;
		uint64_t offset;
		int line;
	};
	const Step steps[] = {
		{ XMLParser::NODE_ELEMENT, 0, 0 },
		{ XMLParser::NODE_ELEMENT, 3, 1 }, // offset of the skipped white space, not of the '<'
		{ XMLParser::NODE_COMMENT, 9, 2 }, // line feeds inside a comment are not counted
		{ XMLParser::NODE_COMMENT, 19, 4 }, // those of a declaration are
		{ XMLParser::NODE_ELEMENT, 32, 5 },
		{ XMLParser::NODE_ELEMENT_END, 37, 5 },
	};
	for (const Step &s : steps) {
		ASSERT_EQ(p->read(), OK);
		EXPECT_EQ(p->get_node_type(), s.type) << s.offset;
		EXPECT_EQ(p->get_node_offset(), s.offset);
		EXPECT_EQ(p->get_current_line(), s.line) << s.offset;
	}
	EXPECT_EQ(p->read(), ERR_FILE_EOF);
}

TEST_F(XMLParserTest, TrailingWhiteSpaceAtTheEnd) {
	Ref<XMLParser> p;
	p.instantiate();
	// Two bytes of white space left: read succeeds, the node stays, then the end.
	ASSERT_EQ(p->open_buffer(bytes_of("<a/>\r\n")), OK);
	ASSERT_EQ(p->read(), OK);
	EXPECT_EQ(p->read(), OK);
	EXPECT_EQ(p->get_node_type(), XMLParser::NODE_ELEMENT);
	EXPECT_EQ(p->get_node_name(), "a");
	EXPECT_EQ(p->read(), ERR_FILE_EOF);
	// A single final line feed: the end at once.
	ASSERT_EQ(p->open_buffer(bytes_of("<a/>\n")), OK);
	ASSERT_EQ(p->read(), OK);
	EXPECT_EQ(p->read(), ERR_FILE_EOF);
}

TEST_F(XMLParserTest, QueryReports) {
	Ref<XMLParser> p;
	p.instantiate();
	ASSERT_EQ(p->open_buffer(bytes_of("<a k=\"v\">t</a>")), OK);
	ErrorCapture capture;
	ASSERT_EQ(p->read(), OK);
	EXPECT_EQ(p->get_node_data(), "");
	EXPECT_EQ(capture.last_error(), "Condition \"node_type != NODE_TEXT\" is true. Returning: String()");
	EXPECT_EQ(p->get_named_attribute_value("missing"), "");
	EXPECT_EQ(capture.errors.back().message, "Attribute not found: 'missing'.");
	const size_t reports = capture.errors.size();
	EXPECT_EQ(p->get_named_attribute_value_safe("missing"), "");
	EXPECT_EQ(capture.errors.size(), reports);
	EXPECT_TRUE(p->has_attribute("k"));
	EXPECT_FALSE(p->has_attribute("K"));
	EXPECT_EQ(p->get_attribute_name(1), "");
	EXPECT_EQ(p->get_attribute_value(-1), "");
	EXPECT_EQ(capture.errors.size(), reports + 2);
	ASSERT_EQ(p->read(), OK);
	EXPECT_EQ(p->get_node_name(), "");
	EXPECT_EQ(capture.last_error(), "Condition \"node_type == NODE_TEXT\" is true. Returning: String()");
}

TEST_F(XMLParserTest, SkipSection) {
	Ref<XMLParser> p;
	p.instantiate();
	// On a start element with nested children: stops on its end, having read them all.
	ASSERT_EQ(p->open_buffer(bytes_of("<a><b/><c>text</c><!--x--></a><next/>")), OK);
	ASSERT_EQ(p->read(), OK);
	p->skip_section();
	EXPECT_EQ(describe(*p.ptr()), "/:a");
	ASSERT_EQ(p->read(), OK);
	EXPECT_EQ(describe(*p.ptr()), "E:next /");
	// On a self-closing element: nothing is read.
	p->skip_section();
	EXPECT_EQ(describe(*p.ptr()), "E:next /");
	EXPECT_EQ(p->read(), ERR_FILE_EOF);

	// End names are not compared: the end of c closes b.
	ASSERT_EQ(p->open_buffer(bytes_of("<a><b></c></a><z/>")), OK);
	ASSERT_EQ(p->read(), OK);
	p->skip_section();
	EXPECT_EQ(describe(*p.ptr()), "/:a");

	// A missing end: reads to the end of the data without a report.
	ErrorCapture capture;
	ASSERT_EQ(p->open_buffer(bytes_of("<a><b></b>tail")), OK);
	ASSERT_EQ(p->read(), OK);
	p->skip_section();
	EXPECT_EQ(p->read(), ERR_FILE_EOF);
	EXPECT_TRUE(capture.errors.empty());
}

TEST_F(XMLParserTest, Seek) {
	Ref<XMLParser> p;
	p.instantiate();
	ErrorCapture capture;
	EXPECT_EQ(p->seek(0), ERR_FILE_EOF);
	EXPECT_EQ(capture.last_error(), "Parameter \"data\" is null.");

	ASSERT_EQ(p->open_buffer(bytes_of("<a x=\"1\"><b/></a>")), OK);
	EXPECT_EQ(p->seek(9), OK);
	EXPECT_EQ(describe(*p.ptr()), "E:b /");
	// Inside a tag: the rest of the tag reads as text up to the next '<'.
	EXPECT_EQ(p->seek(3), OK);
	EXPECT_EQ(describe(*p.ptr()), "T:x=\"1\">");
	const size_t reports = capture.errors.size();
	EXPECT_EQ(p->seek(16), ERR_FILE_EOF); // the last byte: no node, no report
	EXPECT_EQ(capture.errors.size(), reports);
	EXPECT_EQ(p->seek(17), ERR_FILE_EOF);
	EXPECT_EQ(capture.last_error(), "Condition \"p_pos >= length\" is true. Returning: ERR_FILE_EOF");
}

TEST_F(XMLParserTest, OpenFromFileAndFailures) {
	TempFolder folder;
	const std::string path = folder.join("doc.xml");
	FILE *f = fopen(path.c_str(), "wb");
	ASSERT_NE(f, nullptr);
	fputs("<root><item id=\"7\"/></root>", f);
	fclose(f);
	const std::string empty_path = folder.join("empty.xml");
	f = fopen(empty_path.c_str(), "wb");
	ASSERT_NE(f, nullptr);
	fclose(f);

	Ref<XMLParser> p;
	p.instantiate();
	ASSERT_EQ(p->open(String::parse_utf8(path.c_str())), OK);
	EXPECT_EQ(read_all(*p.ptr()), (std::vector<std::string>{ "E:root", "E:item id=7 /", "/:root" }));

	ErrorCapture capture;
	EXPECT_EQ(p->open(String::parse_utf8(folder.join("missing.xml").c_str())), ERR_FILE_NOT_FOUND);
	EXPECT_EQ(capture.errors.back().message, "Cannot open file '" + folder.join("missing.xml") + "'.");
	EXPECT_EQ(p->open(String::parse_utf8(empty_path.c_str())), ERR_FILE_CORRUPT);
	EXPECT_EQ(p->read(), ERR_FILE_EOF);

	EXPECT_EQ(p->open_buffer(Vector<uint8_t>()), ERR_INVALID_DATA);
	EXPECT_EQ(p->_open_buffer(reinterpret_cast<const uint8_t *>("x"), 0), ERR_INVALID_DATA);
	EXPECT_EQ(p->_open_buffer(nullptr, 4), ERR_INVALID_DATA);
	EXPECT_EQ(capture.last_error(), "Parameter \"p_buffer\" is null.");
}

// The caller's buffer of _open_buffer may lack the zero byte after its data (font tables): every
// scan stops at the length as well, with the same nodes as when the zero byte is there.
TEST_F(XMLParserTest, CallersBufferWithoutTerminator) {
	const std::vector<std::string> documents = {
		"<a k=\"v\">text<b/></a>",
		"<a k=\"unterminated",
		"<a><!-- unterminated comment",
		"<a><![CDATA[unterminated",
		"<!DOCTYPE unterminated <x",
		"<a>trailing text without end",
		"<?pi unterminated",
		"</end",
	};
	for (const std::string &doc : documents) {
		// The exact-size heap block lets the address sanitizer catch any read past it.
		std::vector<uint8_t> exact(doc.begin(), doc.end());
		uint8_t *block = new uint8_t[exact.size()];
		memcpy(block, exact.data(), exact.size());
		Ref<XMLParser> p;
		p.instantiate();
		ASSERT_EQ(p->_open_buffer(block, exact.size()), OK);
		std::vector<std::string> nodes = read_all(*p.ptr());
		p->_open_buffer(block, exact.size());
		p->skip_section();
		p->seek(1);
		p.unref();
		delete[] block;
		EXPECT_EQ(nodes, parse_text(doc)) << doc;
	}
}

TEST_F(XMLParserTest, ScriptInterface) {
	Variant parser = ClassDB::instantiate("XMLParser");
	ASSERT_EQ(parser.get_type(), Variant::OBJECT);
	Vector<uint8_t> doc = bytes_of("<a n=\"1\"/>");
	EXPECT_EQ(int(parser.call("open_buffer", doc)), int(OK));
	EXPECT_EQ(int(parser.call("read")), int(OK));
	EXPECT_EQ(String(parser.call("get_node_name")), "a");
	EXPECT_EQ(int(parser.call("get_node_type")), 1);
	EXPECT_EQ(String(parser.call("get_named_attribute_value", "n")), "1");
	bool valid = false;
	EXPECT_EQ(int64_t(ClassDB::get_integer_constant("XMLParser", "NODE_UNKNOWN", &valid)), 6);
	EXPECT_TRUE(valid);
	EXPECT_EQ(ClassDB::get_integer_constant_enum("XMLParser", "NODE_CDATA"), StringName("NodeType"));
}

} // namespace
