// XMLParser against libxml2's xmlTextReader on a large generated SVG document: a full read
// touching every node's name, text and attributes, parsed in place and from a copy.
#include "bench/bench_support.h"

#include "core/io/xml_parser.h"

#include <libxml/xmlreader.h>

#include <cstring>
#include <random>
#include <string>

namespace {

// About 6 MB of SVG: groups of paths, rectangles and text with attributes, comments, a style
// block in CDATA, and indentation between the elements.
const std::string &large_svg() {
	// Built once on first use and kept until exit, so the benchmarks share one document and
	// generate it before their timed loops.
	static const std::string document = [] {
		// The fixed seed gives the same coordinates on every run of the same build.
		std::mt19937 rng(7);
		std::uniform_real_distribution<double> coord(0.0, 1000.0);
		std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"1000\">\n";
		doc += "  <style><![CDATA[ .a { fill: red; } .b > .c { stroke: blue; } ]]></style>\n";
		char buffer[256];
		// The size is tested once per group, so the document ends slightly above 6,000,000 bytes,
		// with its last group complete.
		for (int g = 0; doc.size() < 6'000'000; g++) {
			doc += "  <g id=\"group" + std::to_string(g) + "\" transform=\"translate(3,4)\">\n";
			doc += "    <!-- group " + std::to_string(g) + " -->\n";
			for (int i = 0; i < 8; i++) {
				// Each coordinate takes at most 7 characters, as in "1000.00", so the line stays
				// near 114 bytes and fits. A longer template could be cut off by snprintf and
				// leave broken markup.
				snprintf(buffer, sizeof(buffer), "    <path class=\"a\" d=\"M%.2f %.2f L%.2f %.2f Q%.2f %.2f %.2f %.2f Z\" stroke-width=\"1.5\"/>\n",
						coord(rng), coord(rng), coord(rng), coord(rng), coord(rng), coord(rng), coord(rng), coord(rng));
				doc += buffer;
			}
			snprintf(buffer, sizeof(buffer), "    <rect x=\"%.1f\" y=\"%.1f\" width=\"10\" height=\"20\" rx='2'/>\n", coord(rng), coord(rng));
			doc += buffer;
			// The entity makes the parsers decode text instead of only passing it through.
			doc += "    <text x=\"1\" y=\"2\">Label &amp; caption " + std::to_string(g) + "</text>\n  </g>\n";
		}
		doc += "</svg>\n";
		return doc;
	}();
	return document;
}

int64_t consume_ours(XMLParser &p_parser) {
	int64_t total = 0;
	// Any result other than OK ends the loop, so the end of the document and a parse error look
	// the same here.
	while (p_parser.read() == OK) {
		if (p_parser.get_node_type() == XMLParser::NODE_TEXT) {
			total += p_parser.get_node_data().length();
		} else {
			total += p_parser.get_node_name().length();
		}
		for (int i = 0; i < p_parser.get_attribute_count(); i++) {
			total += p_parser.get_attribute_value(i).length();
		}
	}
	return total;
}

void BM_XMLParserInPlace(benchmark::State &state) {
	const std::string &doc = large_svg();
	for (auto _ : state) {
		Ref<XMLParser> parser;
		parser.instantiate();
		// The parser works on the string's own bytes, which stay valid because the document is
		// static.
		parser->_open_buffer(reinterpret_cast<const uint8_t *>(doc.data()), doc.size());
		benchmark::DoNotOptimize(consume_ours(*parser.ptr()));
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_XMLParserInPlace)->Unit(benchmark::kMillisecond);

void BM_XMLParserCopy(benchmark::State &state) {
	const std::string &doc = large_svg();
	Vector<uint8_t> bytes;
	bytes.resize(int(doc.size()));
	// Filling the vector happens once, outside the timed loop.
	memcpy(bytes.ptrw(), doc.data(), doc.size());
	for (auto _ : state) {
		Ref<XMLParser> parser;
		parser.instantiate();
		parser->open_buffer(bytes);
		benchmark::DoNotOptimize(consume_ours(*parser.ptr()));
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_XMLParserCopy)->Unit(benchmark::kMillisecond);

void BM_LibXml2TextReader(benchmark::State &state) {
	const std::string &doc = large_svg();
	for (auto _ : state) {
		xmlTextReaderPtr reader = xmlReaderForMemory(doc.data(), int(doc.size()), nullptr, "UTF-8", 0);
		int64_t total = 0;
		// The reader returns 1 for each node, 0 at the end and -1 on error, so both of the latter
		// stop the loop.
		while (xmlTextReaderRead(reader) == 1) {
			const xmlChar *text = xmlTextReaderConstValue(reader);
			const xmlChar *name = xmlTextReaderConstName(reader);
			// Elements have no value of their own, so their name is counted instead, much as
			// consume_ours does. Both strings belong to the reader and must not be freed here.
			total += text ? int64_t(strlen(reinterpret_cast<const char *>(text))) : int64_t(strlen(reinterpret_cast<const char *>(name)));
			while (xmlTextReaderMoveToNextAttribute(reader) == 1) {
				total += int64_t(strlen(reinterpret_cast<const char *>(xmlTextReaderConstValue(reader))));
			}
			// Moves back from the last attribute to the element that owns it before the next read.
			xmlTextReaderMoveToElement(reader);
		}
		xmlFreeTextReader(reader);
		benchmark::DoNotOptimize(total);
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_LibXml2TextReader)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	// The object runtime has to be up before a benchmark instantiates an XMLParser.
	return run_benchmarks(argc, argv, start_object_runtime, finish_object_runtime);
}
