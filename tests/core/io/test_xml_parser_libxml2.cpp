// XMLParser against libxml2's xmlTextReader on well-formed documents: the same elements, ends,
// attributes, text, comments, CDATA sections and processing instructions, in the same order.
// The deliberate differences, normalised away before comparing:
// - white-space-only text of fewer than 3 bytes is no node here; libxml2 reports every run;
//   runs of white space only are therefore left out on both sides;
// - a processing instruction's node text here is "?target data?"; libxml2 splits target and data;
// - adjacent CDATA sections are one node in libxml2's reader, one node each here;
// - the XML declaration is a node here (libxml2 consumes it), as is a document type declaration.
#include "core/io/xml_parser.h"

#include "tests/object_test_support.h"

#include <gtest/gtest.h>
#include <libxml/xmlreader.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

class XMLParserOracleTest : public ObjectLeakCheckTest {};

// An empty string counts as white space too, because the search then finds nothing. The four
// characters are exactly the ones XML treats as white space, so a no-break space is content and
// its text is compared.
bool only_white_space(const std::string &p_text) {
	return p_text.find_first_not_of(" \t\r\n") == std::string::npos;
}

std::string utf8(const String &p_text) {
	return p_text.utf8().get_data();
}

// Flattens the document into one string per node: a kind word, then the name or content. libxml2()
// must build its strings in the same format, since the tests compare the two lists entry by entry.
std::vector<std::string> ours(const std::string &p_doc) {
	std::vector<std::string> out;
	Ref<XMLParser> p;
	p.instantiate();
	Vector<uint8_t> bytes;
	bytes.resize(int(p_doc.size()));
	memcpy(bytes.ptrw(), p_doc.data(), p_doc.size());
	if (p->open_buffer(bytes) != OK) {
		return { "open failed" };
	}
	// Holds the type of the node before the current one. It is set in the loop's increment, so a
	// node that adds no line still counts: two CDATA sections with a white-space node between them
	// stay two lines.
	XMLParser::NodeType previous = XMLParser::NODE_NONE;
	for (; p->read() == OK; previous = p->get_node_type()) {
		switch (p->get_node_type()) {
			case XMLParser::NODE_ELEMENT: {
				std::string line = "element " + utf8(p->get_node_name());
				for (int i = 0; i < p->get_attribute_count(); i++) {
					line += " " + utf8(p->get_attribute_name(i)) + "=" + utf8(p->get_attribute_value(i));
				}
				// A self-closing element is told apart only by this suffix. libxml2's reader
				// reports no end for it, so <c/> must give "element c empty" here with no "end c"
				// after it.
				out.push_back(line + (p->is_empty() ? " empty" : ""));
			} break;
			case XMLParser::NODE_ELEMENT_END:
				out.push_back("end " + utf8(p->get_node_name()));
				break;
			case XMLParser::NODE_TEXT: {
				const std::string text = utf8(p->get_node_data());
				if (!only_white_space(text)) {
					out.push_back("text " + text);
				}
			} break;
			case XMLParser::NODE_COMMENT: {
				const std::string text = utf8(p->get_node_name());
				// rfind with position 0 is a prefix test. A document type declaration arrives as a
				// comment node and is dropped here, because the other side lets that node type
				// fall through to its default. A real comment in a test document must not begin
				// with the same word.
				if (text.rfind("DOCTYPE", 0) != 0) {
					out.push_back("comment " + text);
				}
			} break;
			case XMLParser::NODE_CDATA:
				if (previous == XMLParser::NODE_CDATA) {
					// The line to extend is sure to exist and to be the right one: a CDATA node
					// adds or extends the last line, so after one the list ends with it. Sections
					// a and b in a row become "cdata ab".
					out.back() += utf8(p->get_node_name());
				} else {
					out.push_back("cdata " + utf8(p->get_node_name()));
				}
				break;
			case XMLParser::NODE_UNKNOWN: {
				std::string text = utf8(p->get_node_name());
				// "?target data?" -> "target data"
				text = text.substr(1, text.size() >= 2 ? text.size() - 2 : 0);
				// Drops the XML declaration, which has lost its question marks by now. The space
				// in the prefix matters: a target such as xml-stylesheet is an ordinary
				// instruction and stays.
				if (text.rfind("xml ", 0) != 0) {
					out.push_back("pi " + text);
				}
			} break;
			default:
				break;
		}
	}
	return out;
}

std::vector<std::string> libxml2(const std::string &p_doc) {
	std::vector<std::string> out;
	xmlTextReaderPtr reader = xmlReaderForMemory(p_doc.data(), int(p_doc.size()), nullptr, "UTF-8", XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
	if (!reader) {
		return { "open failed" };
	}
	// Absent values come back as null, for example the data of an instruction that has only a
	// target, and std::string must not be built from null. The copy is needed because the reader
	// owns these strings.
	auto str = [](const xmlChar *p_text) { return std::string(p_text ? reinterpret_cast<const char *>(p_text) : ""); };
	int ret;
	// The reader returns 1 for a node, 0 at the end and -1 on a parse error. The last value is
	// kept for the check after the loop.
	while ((ret = xmlTextReaderRead(reader)) == 1) {
		switch (xmlTextReaderNodeType(reader)) {
			case XML_READER_TYPE_ELEMENT: {
				std::string line = "element " + str(xmlTextReaderConstName(reader));
				// Must be asked before walking the attributes: once the reader stands on an
				// attribute, it answers no for any element.
				const bool empty = xmlTextReaderIsEmptyElement(reader);
				// Namespace declarations are visited before the other attributes, whatever their
				// order in the document. Test documents therefore have to write xmlns first for
				// the two lists to agree.
				while (xmlTextReaderMoveToNextAttribute(reader) == 1) {
					line += " " + str(xmlTextReaderConstName(reader)) + "=" + str(xmlTextReaderConstValue(reader));
				}
				xmlTextReaderMoveToElement(reader);
				out.push_back(line + (empty ? " empty" : ""));
			} break;
			case XML_READER_TYPE_END_ELEMENT:
				out.push_back("end " + str(xmlTextReaderConstName(reader)));
				break;
			// Runs of white space have node types of their own and end in the default case, so no
			// filter is needed here as it is in ours().
			case XML_READER_TYPE_TEXT:
				out.push_back("text " + str(xmlTextReaderConstValue(reader)));
				break;
			case XML_READER_TYPE_COMMENT:
				out.push_back("comment " + str(xmlTextReaderConstValue(reader)));
				break;
			case XML_READER_TYPE_CDATA:
				out.push_back("cdata " + str(xmlTextReaderConstValue(reader)));
				break;
			case XML_READER_TYPE_PROCESSING_INSTRUCTION:
				out.push_back("pi " + str(xmlTextReaderConstName(reader)) + " " + str(xmlTextReaderConstValue(reader)));
				break;
			default:
				break;
		}
	}
	xmlFreeTextReader(reader);
	// Parse messages are silenced by the reader options, so this extra line is what makes
	// malformed input visible. GeneratedDocuments looks for it at the end of the list.
	if (ret != 0) {
		out.push_back("libxml2 error");
	}
	return out;
}

// A random well-formed document: nested elements with attributes in either quote style, text with
// entity and character references, comments, CDATA sections, processing instructions, self-closing
// elements and UTF-8 text.
std::string random_document(std::mt19937 &p_rng) {
	// The counts 8 and 6 are repeated in the modulo operations below and must follow any change to
	// these tables. The svg prefix is declared on the root element, which svg:use depends on.
	static const char *const names[] = { "svg", "g", "path", "rect", "text", "svg:use", "a-b", "x_1" };
	static const char *const texts[] = { "hello", "a &lt; b &amp;&amp; c &gt; d", "&#65;&#x3b1;&#x4A;", "caf\xC3\xA9 \xE2\x82\xAC", "  spaced  out  ", "q &quot;x&quot; &apos;y&apos;" };
	std::uniform_int_distribution<int> pick(0, 99);
	std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root xmlns:svg=\"urn:test\">";
	std::vector<std::string> open;
	open.push_back("root");
	for (int step = 0; step < 200; step++) {
		const int r = pick(p_rng);
		// The thresholds give 25% openings, 20% closings, 30% text, and the rest to other nodes. A
		// refused branch falls to the next one: with 12 elements open, a draw of 10 closes one;
		// with only the root open, a draw of 30 writes text.
		if (r < 25 && open.size() < 12) {
			const std::string name = names[pick(p_rng) % 8];
			doc += "<" + name;
			const int attrs = pick(p_rng) % 3;
			for (int i = 0; i < attrs; i++) {
				const bool apostrophe = pick(p_rng) % 2;
				const std::string value = texts[pick(p_rng) % 6];
				// A raw quote of the enclosing kind would end the value early, so the attribute is
				// left out. Numbering names by i keeps them unique within an element, as XML
				// requires.
				if (value.find(apostrophe ? '\'' : '"') != std::string::npos) {
					continue;
				}
				doc += " k" + std::to_string(i) + "=" + (apostrophe ? "'" : "\"") + value + (apostrophe ? "'" : "\"");
			}
			if (pick(p_rng) % 3 == 0) {
				doc += pick(p_rng) % 2 ? "/>" : " />";
			} else {
				doc += ">";
				open.push_back(name);
			}
		} else if (r < 45 && open.size() > 1) {
			// The root is never closed here, so everything generated stays inside it.
			doc += "</" + open.back() + ">";
			open.pop_back();
		} else if (r < 75) {
			doc += texts[pick(p_rng) % 6];
		} else if (r < 82) {
			doc += "<!-- note " + std::to_string(step) + " & <b> -->";
		} else if (r < 89) {
			// The two brackets inside are followed by a space and must not end the section.
			doc += "<![CDATA[raw <x> & ]] " + std::to_string(step) + "]]>";
		} else if (r < 93) {
			doc += "<?target data " + std::to_string(step) + "?>";
		} else {
			// Five bytes, enough to be a node in XMLParser when it stands alone. Next to text it
			// becomes part of that text.
			doc += "\n    ";
		}
	}
	while (!open.empty()) {
		doc += "</" + open.back() + ">";
		open.pop_back();
	}
	return doc;
}

TEST_F(XMLParserOracleTest, HandWrittenDocuments) {
	const std::vector<std::string> documents = {
		"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\"><g id=\"glyph1\"><path d=\"M0 0L1 1\"/></g></svg>",
		"<?xml version=\"1.0\"?>\n<!-- lead -->\n<a><b>one</b><b>two &amp; three</b><c/></a>",
		"<a><![CDATA[ <not> a tag ]]><?pi some data?></a>",
		"<doc>\n  <item key='v1'>x</item>\n  <item key=\"v2\"/>\n</doc>\n",
	};
	for (const std::string &doc : documents) {
		EXPECT_EQ(ours(doc), libxml2(doc)) << doc;
	}
}

TEST_F(XMLParserOracleTest, GeneratedDocuments) {
	std::mt19937 rng(20261217);
	for (int i = 0; i < 40; i++) {
		const std::string doc = random_document(rng);
		const std::vector<std::string> expected = libxml2(doc);
		// Checks the generator rather than the parser: a document libxml2 rejects is no basis for
		// comparison.
		ASSERT_TRUE(expected.empty() || expected.back() != "libxml2 error") << doc;
		const std::vector<std::string> got = ours(doc);
		size_t first = 0;
		while (first < got.size() && first < expected.size() && got[first] == expected[first]) {
			first++;
		}
		EXPECT_EQ(first, expected.size()) << "first difference at node " << first << ": "
										  << (first < got.size() ? got[first] : "(none)") << " | "
										  << (first < expected.size() ? expected[first] : "(none)");
		// Catches extra nodes, which the check above cannot: with 3 expected nodes and 4 found,
		// the first 3 equal, it passes.
		EXPECT_EQ(got.size(), expected.size());
	}
}

} // namespace
