// FileAccess against Python's own modules: CSV lines written and read as csv.writer writes them
// (tools/gen_file_access_oracles.py), and get_half over all 65536 bit patterns against numpy's
// half floats (the image tests' table). Known differences from Python's writer, kept out of the cases: Python also quotes a
// field holding a carriage return, and writes a record of one empty field as "".
#include "core/io/file_access.h"

#include "drivers/unix/file_access_unix.h"
#include "tests/core/io/raw_file_helpers.h"
#include "tests/object_test_support.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Drives FileAccess on real files in a temporary folder and compares the results with tables
// stored as test data. The raw helpers read and write the same files without going through
// FileAccess, so a mistake in its writer cannot be cancelled out by one in its reader.
class FileAccessOracleTest : public ObjectLeakCheckTest {
protected:
	TempFolder folder;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		register_unix_file_access();
		// An ASSERT that fails in SetUp makes gtest skip the test body, so no path is built from
		// an empty root.
		ASSERT_FALSE(folder.get().empty());
	}

	String path(const char *p_name) const { return String::parse_utf8(folder.join(p_name).c_str()); }
};

// Turns two hex digits into one byte, so "612c" becomes "a,". A lone "-" means empty text, because
// an empty field would vanish when load_csv_cases splits on spaces. An odd last digit is dropped.
std::string from_hex(const std::string &p_hex) {
	std::string out;
	if (p_hex == "-") {
		return out;
	}
	for (size_t i = 0; i + 1 < p_hex.size(); i += 2) {
		out += char(std::stoi(p_hex.substr(i, 2), nullptr, 16));
	}
	return out;
}

// The line member is the complete file one store_csv_line call must produce, line ending included,
// since it is compared with the whole raw file.
struct CsvCase {
	String delimiter;
	Vector<String> fields;
	std::string line;
};

// Takes three text lines per case and ignores an incomplete last group. A table that cannot be
// opened gives no cases, which the count of 400 in the test catches.
std::vector<CsvCase> load_csv_cases() {
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/core/io/csv_cases.txt");
	std::vector<CsvCase> cases;
	std::string d, f, t;
	while (std::getline(file, d) && std::getline(file, f) && std::getline(file, t)) {
		CsvCase c;
		// Each line has a two-character lead that substr(2) skips. The delimiter is plain text,
		// unlike the hex fields and line.
		c.delimiter = String::parse_utf8(d.substr(2).c_str());
		std::istringstream fields(f.substr(2));
		std::string hex;
		while (fields >> hex) {
			const std::string text = from_hex(hex);
			c.fields.push_back(String::parse_utf8(text.data(), int(text.size())));
		}
		c.line = from_hex(t.substr(2));
		cases.push_back(c);
	}
	return cases;
}

TEST_F(FileAccessOracleTest, CsvLinesAsPythonWritesThem) {
	const std::vector<CsvCase> cases = load_csv_cases();
	ASSERT_EQ(cases.size(), 400u);
	for (size_t i = 0; i < cases.size(); i++) {
		const CsvCase &c = cases[i];
		{
			// The inner block releases the writer before the raw read, so the file is closed and
			// complete by then.
			Ref<FileAccess> out = FileAccess::open(path("w.csv"), FileAccess::WRITE);
			ASSERT_TRUE(out.is_valid());
			EXPECT_TRUE(out->store_csv_line(c.fields, c.delimiter));
		}
		EXPECT_EQ(read_raw(folder.join("w.csv")), c.line) << "case " << i;

		// The reader gets the table's bytes, not those just written, so each direction is judged
		// alone.
		write_raw(folder.join("r.csv"), c.line);
		Ref<FileAccess> in = FileAccess::open(path("r.csv"), FileAccess::READ);
		ASSERT_TRUE(in.is_valid());
		EXPECT_EQ(in->get_csv_line(c.delimiter), c.fields) << "case " << i;
	}
}

TEST_F(FileAccessOracleTest, HalfFloatsAsNumpyReadsThem) {
	std::ifstream table(std::string(ZUNAR_TEST_DATA_DIR) + "/image/half_to_float.bin", std::ios::binary);
	std::vector<float> expected(65536);
	// A table shorter than 65536 * 4 = 262144 bytes sets the stream's fail state, which the next
	// check catches.
	table.read(reinterpret_cast<char *>(expected.data()), std::streamsize(expected.size() * sizeof(float)));
	ASSERT_TRUE(table.good());

	std::string bytes;
	for (uint32_t bits = 0; bits < 65536; bits++) {
		// Low byte first: 0x3C00 is stored as 00 3C, matching the reader's default little-endian
		// order.
		bytes += char(bits & 0xFF);
		bytes += char(bits >> 8);
	}
	write_raw(folder.join("halves.bin"), bytes);
	Ref<FileAccess> f = FileAccess::open(path("halves.bin"), FileAccess::READ);
	ASSERT_TRUE(f.is_valid());
	int mismatches = 0;
	for (uint32_t bits = 0; bits < 65536; bits++) {
		const float got = f->get_half();
		// NaNs only have to be NaNs. Other values are compared by their bits, because == would
		// accept 0.0 for the -0.0 of pattern 0x8000.
		const bool same = std::isnan(expected[bits]) ? std::isnan(got) : std::memcmp(&got, &expected[bits], sizeof(float)) == 0;
		// The counter moves only when same is false, so every mismatch is counted but just the
		// first five are printed.
		if (!same && mismatches++ < 5) {
			ADD_FAILURE() << "half 0x" << std::hex << bits << ": " << got << " instead of " << expected[bits];
		}
	}
	EXPECT_EQ(mismatches, 0);
}

} // namespace
