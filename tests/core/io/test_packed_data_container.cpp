// PackedDataContainer: the buffer layout (tags, tables, shared strings, hash order), reads by
// index and key with their fall-backs, iteration, views, the refusals of pack (non-containers,
// containers that hold themselves, data past the size bound) and reads of damaged buffers, which
// never leave the buffer.

#include "tests/core/io/marshalls_test_support.h"

#include "tests/error_capture.h"

#include <algorithm>

namespace {

class PackedDataContainerTest : public MarshallsTestBase {};

Ref<PackedDataContainer> packed_of(const Variant &p_value) {
	Ref<PackedDataContainer> container;
	container.instantiate();
	EXPECT_EQ(container->pack(p_value), OK);
	return container;
}

Variant key_of(const Object *p_object, const Variant &p_key, bool &r_valid) {
	return p_object->get_keyed(p_key, &r_valid);
}

TEST_F(PackedDataContainerTest, EmptyContainersHaveTheirEightByteRecords) {
	Ref<PackedDataContainer> array = packed_of(Array());
	EXPECT_EQ(hex_of(array->_get_data()), "feffffff00000000");
	EXPECT_EQ(array->size(), 0);
	Array iter;
	iter.push_back(Variant());
	EXPECT_FALSE(bool(array->_iter_init(iter)));

	EXPECT_EQ(hex_of(packed_of(Dictionary())->_get_data()), "ffffffff00000000");
}

TEST_F(PackedDataContainerTest, EqualStringsShareOneRecord) {
	Array a;
	a.push_back("a");
	a.push_back("a");
	a.push_back(StringName("a"));
	Ref<PackedDataContainer> c = packed_of(a);
	// Table: tag, count 3, offsets 20, 20, 32; then the string record and the name record.
	EXPECT_EQ(hex_of(c->_get_data()),
			"feffffff" "03000000" "14000000" "14000000" "20000000"
			"04000000" "01000000" "61000000"
			"15000000" "01000000" "61000000");
	bool valid = false;
	EXPECT_EQ(key_of(c.ptr(), 1, valid).get_type(), Variant::STRING);
	EXPECT_EQ(key_of(c.ptr(), 2, valid).get_type(), Variant::STRING_NAME);
}

TEST_F(PackedDataContainerTest, DictionariesAreStoredAndIteratedInHashOrder) {
	Dictionary d;
	const char *names[] = { "zeta", "alpha", "mid", "omega", "beta" };
	for (int i = 0; i < 5; i++) {
		d[names[i]] = i;
	}
	d[7] = "seven";
	Ref<PackedDataContainer> c = packed_of(d);
	EXPECT_EQ(c->size(), 6);

	std::vector<std::pair<uint32_t, std::string>> expected;
	for (const Variant &k : d.keys()) {
		expected.push_back({ k.hash(), k.stringify().utf8().get_data() });
	}
	std::stable_sort(expected.begin(), expected.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

	// The stored hashes ascend, and iteration yields the keys in that order.
	std::vector<std::string> iterated;
	Array iter;
	iter.push_back(Variant());
	for (bool more = c->_iter_init(iter); more; more = c->_iter_next(iter)) {
		iterated.push_back(c->_iter_get(iter[0]).stringify().utf8().get_data());
	}
	ASSERT_EQ(iterated.size(), expected.size());
	for (size_t i = 0; i < expected.size(); i++) {
		EXPECT_EQ(iterated[i], expected[i].second);
		const PackedByteArray data = c->_get_data();
		const uint8_t *h = data.ptr() + 8 + 12 * i;
		EXPECT_EQ(uint32_t(h[0]) | (uint32_t(h[1]) << 8) | (uint32_t(h[2]) << 16) | (uint32_t(h[3]) << 24), expected[i].first);
	}

	// Lookups by key give the values.
	bool valid = false;
	for (int i = 0; i < 5; i++) {
		EXPECT_EQ(int(key_of(c.ptr(), names[i], valid)), i);
		EXPECT_TRUE(valid);
	}
	EXPECT_EQ(String(key_of(c.ptr(), 7, valid)), "seven");
	EXPECT_TRUE(valid);
	// 7.0 hashes differently from 7: not found, and no property of that name either.
	key_of(c.ptr(), 7.0, valid);
	EXPECT_FALSE(valid);
}

TEST_F(PackedDataContainerTest, NestedContainersAreFreshViews) {
	Array inner;
	inner.push_back(10);
	inner.push_back(20);
	Dictionary d;
	d["list"] = inner;
	Ref<PackedDataContainer> c = packed_of(d);
	bool valid = false;
	const Variant first = key_of(c.ptr(), "list", valid);
	const Variant second = key_of(c.ptr(), "list", valid);
	const Ref<PackedDataContainerRef> view = first;
	ASSERT_TRUE(view.is_valid());
	EXPECT_NE(first.get_validated_object(), second.get_validated_object());
	EXPECT_EQ(view->size(), 2);
	EXPECT_EQ(int(key_of(view.ptr(), 1, valid)), 20);
	EXPECT_TRUE(valid);
	// A float index is truncated; a text index finds nothing, and a view has no fall-back.
	EXPECT_EQ(int(key_of(view.ptr(), 1.9, valid)), 20);
	EXPECT_TRUE(valid);
	EXPECT_EQ(key_of(view.ptr(), "1", valid).get_type(), Variant::NIL);
	EXPECT_FALSE(valid);
	key_of(view.ptr(), 2, valid);
	EXPECT_FALSE(valid);
	key_of(view.ptr(), -1, valid);
	EXPECT_FALSE(valid);
	key_of(view.ptr(), int64_t(1) << 32, valid); // Not wrapped to index 0.
	EXPECT_FALSE(valid);
	key_of(view.ptr(), "resource_name", valid);
	EXPECT_FALSE(valid);

	// Iterating through the value type's own loop reaches the same methods.
	Variant iterable = first;
	Variant iter;
	bool ok = false;
	std::vector<int> seen;
	for (bool more = iterable.iter_init(iter, ok); ok && more; more = iterable.iter_next(iter, ok)) {
		seen.push_back(int(iterable.iter_get(iter, ok)));
	}
	EXPECT_EQ(seen, (std::vector<int>{ 10, 20 }));
}

TEST_F(PackedDataContainerTest, ContainerFallsBackToItsProperties) {
	Array a;
	a.push_back(1);
	Ref<PackedDataContainer> c = packed_of(a);
	c->set_name("packed");
	bool valid = false;
	EXPECT_EQ(String(key_of(c.ptr(), "resource_name", valid)), "packed");
	EXPECT_TRUE(valid);
	EXPECT_EQ(key_of(c.ptr(), "1", valid).get_type(), Variant::NIL);
	EXPECT_FALSE(valid);
	EXPECT_EQ(int(key_of(c.ptr(), 0, valid)), 1);
	EXPECT_TRUE(valid);
}

TEST_F(PackedDataContainerTest, ObjectsAndRidsReadBackAsNull) {
	Ref<MarshallsProbe> probe;
	probe.instantiate();
	const RID rid = RID::from_uint64(77);
	Dictionary d;
	d[probe] = 1;
	d[rid] = 2;
	d["object"] = probe;
	d["rid"] = rid;
	Ref<PackedDataContainer> c = packed_of(d);
	bool valid = false;
	EXPECT_EQ(key_of(c.ptr(), "object", valid).get_type(), Variant::NIL);
	EXPECT_TRUE(valid);
	EXPECT_EQ(key_of(c.ptr(), "rid", valid).get_type(), Variant::NIL);
	EXPECT_TRUE(valid);
	// Stored under their own hashes with null keys: found by hash, never matched.
	key_of(c.ptr(), Variant(probe), valid);
	EXPECT_FALSE(valid);
	key_of(c.ptr(), rid, valid);
	EXPECT_FALSE(valid);
	int null_keys = 0;
	Array iter;
	iter.push_back(Variant());
	for (bool more = c->_iter_init(iter); more; more = c->_iter_next(iter)) {
		null_keys += c->_iter_get(iter[0]).get_type() == Variant::NIL ? 1 : 0;
	}
	EXPECT_EQ(null_keys, 2);
}

TEST_F(PackedDataContainerTest, PackRefusalsKeepTheOldBuffer) {
	Array a;
	a.push_back(1);
	a.push_back(2);
	a.push_back(3);
	Ref<PackedDataContainer> c = packed_of(a);
	const std::string before = hex_of(c->_get_data());
	{
		ErrorCapture capture;
		EXPECT_EQ(c->pack("text"), ERR_INVALID_DATA);
		EXPECT_EQ(c->pack(5), ERR_INVALID_DATA);
		EXPECT_EQ(capture.errors.back().message, "PackedDataContainer can pack only Array and Dictionary type.");
	}
	EXPECT_EQ(hex_of(c->_get_data()), before);
	EXPECT_EQ(c->size(), 3);

	// A container that holds itself.
	Array self;
	self.push_back(self);
	{
		ErrorCapture capture;
		EXPECT_EQ(c->pack(self), ERR_OUT_OF_MEMORY);
	}
	self.clear();
	EXPECT_EQ(hex_of(c->_get_data()), before);

	// 1025 levels (depths 0 to 1024) pack; one more does not.
	Variant deep = Array();
	for (int i = 0; i < Variant::MAX_RECURSION_DEPTH; i++) {
		Array outer;
		outer.push_back(deep);
		deep = outer;
	}
	Ref<PackedDataContainer> deep_container;
	deep_container.instantiate();
	EXPECT_EQ(deep_container->pack(deep), OK);
	Array deeper;
	deeper.push_back(deep);
	{
		ErrorCapture capture;
		EXPECT_EQ(deep_container->pack(deeper), ERR_OUT_OF_MEMORY);
	}

	// Data beyond the size bound (4 GiB for real; smaller here) is refused.
	{
		ErrorCapture capture;
		EXPECT_EQ(c->pack_limited(a, 39), ERR_OUT_OF_MEMORY);
		EXPECT_EQ(capture.errors.back().message, "PackedDataContainer can hold at most 4 GiB of data: its offsets are 32-bit.");
	}
	EXPECT_EQ(hex_of(c->_get_data()), before);
	EXPECT_EQ(c->pack_limited(a, 44), OK); // 20 bytes of table, three 8-byte ints.
	EXPECT_EQ(c->_get_data().size(), 44);
}

TEST_F(PackedDataContainerTest, StoredBytesReadTheSame) {
	Dictionary d;
	d["n"] = 1.5;
	Array list;
	list.push_back(Vector2(1, 2));
	list.push_back(PackedStringArray());
	d["list"] = list;
	Ref<PackedDataContainer> c = packed_of(d);
	Ref<PackedDataContainer> copy;
	copy.instantiate();
	copy->set("__data__", c->get("__data__"));
	EXPECT_EQ(hex_of(copy->_get_data()), hex_of(c->_get_data()));
	bool valid = false;
	EXPECT_EQ(double(key_of(copy.ptr(), "n", valid)), 1.5);
	const Ref<PackedDataContainerRef> view = key_of(copy.ptr(), "list", valid);
	ASSERT_TRUE(view.is_valid());
	EXPECT_EQ(Vector2(key_of(view.ptr(), 0, valid)), Vector2(1, 2));

	// "__data__" is stored and internal.
	List<PropertyInfo> props;
	c->get_property_list(&props);
	bool found = false;
	for (const PropertyInfo &p : props) {
		if (p.name == "__data__") {
			found = true;
			EXPECT_EQ(p.usage, uint32_t(PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_INTERNAL));
		}
	}
	EXPECT_TRUE(found);
}

// Every read a script can make, through views down to a few levels.
void read_everything(const Object *p_object, int p_levels) {
	bool valid = false;
	for (const Variant &key : { Variant(0), Variant(1), Variant(2), Variant("a"), Variant("list"), Variant(7) }) {
		const Variant value = key_of(p_object, key, valid);
		if (p_levels > 0 && value.get_validated_object()) {
			read_everything(value.get_validated_object(), p_levels - 1);
		}
	}
	Variant object(p_object);
	Array iter;
	iter.push_back(Variant());
	int steps = 0;
	for (bool more = bool(object.call("_iter_init", iter)); more && steps < 64; more = bool(object.call("_iter_next", iter)), steps++) {
		object.call("_iter_get", iter[0]);
	}
	object.call("size");
}

TEST_F(PackedDataContainerTest, DamagedBuffersAreNeverReadOutside) {
	Dictionary d;
	d["a"] = "text";
	Array list;
	list.push_back(1);
	list.push_back(Dictionary());
	list.push_back("a");
	d["list"] = list;
	d[7] = PackedByteArray();
	const PackedByteArray good = packed_of(d)->_get_data();

	ErrorCapture capture;
	Ref<PackedDataContainer> c;
	c.instantiate();
	// Every truncation.
	for (int len = 0; len < good.size(); len++) {
		c->_set_data(good.slice(0, len));
		read_everything(c.ptr(), 3);
	}
	// Every word replaced by a tag, a huge count or an offset near the end of the address space.
	for (uint32_t replacement : { 0xFFFFFFFEu, 0xFFFFFFFFu, 0x7FFFFFFFu, 0xFFFFFFFCu, uint32_t(good.size()) - 2 }) {
		for (int at = 0; at + 4 <= good.size(); at += 4) {
			PackedByteArray damaged = good;
			for (int i = 0; i < 4; i++) {
				damaged.write[at + i] = uint8_t(replacement >> (8 * i));
			}
			c->_set_data(damaged);
			read_everything(c.ptr(), 3);
		}
	}

	// A table that runs past the end counts as empty.
	PackedByteArray truncated_table;
	for (uint8_t b : { 0xFE, 0xFF, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00 }) {
		truncated_table.push_back(b);
	}
	c->_set_data(truncated_table);
	EXPECT_EQ(c->size(), 0);
	bool valid = true;
	c->get_keyed(0, &valid);
	EXPECT_FALSE(valid);

	// A view keeps its offset over a new pack and reads the new buffer safely.
	c->pack(d);
	const Ref<PackedDataContainerRef> view = key_of(c.ptr(), "list", valid);
	ASSERT_TRUE(view.is_valid());
	c->pack(Array());
	read_everything(view.ptr(), 2);
	EXPECT_EQ(view->size(), 0);
}

} // namespace
