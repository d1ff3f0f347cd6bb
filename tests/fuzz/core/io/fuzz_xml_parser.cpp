// Fuzzes the XML pull parser over both opens: a copy (with its terminating zero byte) and the
// caller's exact-size buffer (without one), then skip_section and seek. The first byte picks the
// open, the seek position and whether to skip sections; the rest is the document. Both opens must
// give the same node sequence.
#include "core/io/xml_parser.h"

#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct NodeRecord {
	int type;
	String name;
	uint64_t offset;
	int line;
};

std::vector<NodeRecord> read_nodes(XMLParser &p_parser, bool p_skip) {
	std::vector<NodeRecord> nodes;
	while (p_parser.read() == OK) {
		const XMLParser::NodeType type = p_parser.get_node_type();
		nodes.push_back({ int(type), p_parser.get_node_type() == XMLParser::NODE_TEXT ? p_parser.get_node_data() : p_parser.get_node_name(), p_parser.get_node_offset(), p_parser.get_current_line() });
		for (int i = 0; i < p_parser.get_attribute_count(); i++) {
			p_parser.get_attribute_value(i);
		}
		if (p_skip && type == XMLParser::NODE_ELEMENT) {
			p_parser.skip_section();
		}
	}
	return nodes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size < 2) {
		return 0;
	}
	const uint8_t control = data[0];
	const bool skip = control & 1;
	const size_t doc_size = size - 1;

	Ref<XMLParser> copied;
	copied.instantiate();
	Vector<uint8_t> bytes;
	bytes.resize(int(doc_size));
	memcpy(bytes.ptrw(), data + 1, doc_size);
	FUZZ_ASSERT(copied->open_buffer(bytes) == OK);
	const std::vector<NodeRecord> expected = read_nodes(*copied.ptr(), skip);

	// An exact-size heap block: any read past it is caught by the address sanitizer.
	std::vector<uint8_t> exact(data + 1, data + size);
	Ref<XMLParser> in_place;
	in_place.instantiate();
	FUZZ_ASSERT(in_place->_open_buffer(exact.data(), exact.size()) == OK);
	const std::vector<NodeRecord> got = read_nodes(*in_place.ptr(), skip);

	// Text after an embedded zero byte ends the document in both; the results agree node by node.
	FUZZ_ASSERT(got.size() == expected.size());
	for (size_t i = 0; i < got.size(); i++) {
		FUZZ_ASSERT(got[i].type == expected[i].type && got[i].name == expected[i].name && got[i].offset == expected[i].offset && got[i].line == expected[i].line);
	}

	const uint64_t position = (uint64_t(control) * 7919u) % (doc_size + 1);
	in_place->seek(position);
	in_place->skip_section();
	copied->seek(position);
	return 0;
}
