// PropertyListHelper through a class of items: indexed names (prefix with "/", signs and leading
// zeros, malformed forms), the list with defaults left unsaved and a filter, reads, writes,
// reverts, writes beyond the count, getter-less properties, and the release of base helpers.

#include "core/object/class_db.h"
#include "scene/property_list_helper.h"
#include "tests/scene/main/scene_main_test_environment.h"

namespace {

// A class whose items each have a text, a weight and a tag (the tag without setter and getter: the
// class reads it itself).
class IndexedItems : public Object {
	ZCLASS(IndexedItems, Object);

	// The description is shared by the class, while each object has its own helper set up from it
	// in the constructor. A setting made on one object's helper therefore need not touch the
	// others.
	static inline PropertyListHelper base_helper;
	PropertyListHelper helper;

public:
	struct Item {
		String text;
		double weight = 1.0;
	};
	std::vector<Item> items;
	// The marker lies far from the values under test, so that 0 and small negative counts such as
	// -2 can be used as overrides.
	int count_override = -1000; // When set, the count answered instead of the item count.
	int hidden_index = -1; // The filter hides "weight" at this index.
	int tag_reads = 0;

	int get_item_count() const { return count_override != -1000 ? count_override : int(items.size()); }
	// Writing a text grows the list up to the index, which is what makes writes beyond the count
	// possible; the weight setter does not grow it. A negative index would turn into a huge
	// size_t, so the helper has to refuse it before this is called.
	void set_item_text(int p_index, const String &p_text) {
		if (p_index >= int(items.size())) {
			items.resize(size_t(p_index) + 1);
		}
		items[size_t(p_index)].text = p_text;
	}
	String get_item_text(int p_index) const { return items[size_t(p_index)].text; }
	void set_item_weight(int p_index, double p_weight) { items[size_t(p_index)].weight = p_weight; }
	double get_item_weight(int p_index) const { return items[size_t(p_index)].weight; }
	bool shows(const String &p_name, int p_index) const { return !(p_name == "weight" && p_index == hidden_index); }

	// The base description, made once (again after a release), as classes made on first use do.
	static void ensure_base_helper() {
		// Each constructor comes through here, so the check keeps the properties from being added
		// twice. After a release the base has no properties and is described again.
		if (base_helper.has_properties()) {
			return;
		}
		base_helper.set_prefix("popup/item_");
		base_helper.set_count_getter(&IndexedItems::get_item_count);
		base_helper.set_property_filter(&IndexedItems::shows);
		base_helper.add_indexed_property(PropertyInfo(Variant::STRING, "text"), String(), &IndexedItems::set_item_text, &IndexedItems::get_item_text);
		base_helper.add_indexed_property(PropertyInfo(Variant::FLOAT, "weight"), 1.0, &IndexedItems::set_item_weight, &IndexedItems::get_item_weight);
		// Without a setter and getter the helper has no method to call and turns to the owner for
		// the value. The extra usage flag makes the property stored whatever its value, so the
		// list need not compare it with the default.
		base_helper.add_indexed_property(PropertyInfo(Variant::STRING, "tag", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_STORE_IF_NULL), String());
		PropertyListHelper::register_base_helper(get_class_static(), &base_helper);
	}

	PropertyListHelper &get_helper() { return helper; }

	bool _set(const StringName &p_name, const Variant &p_value) { return helper.property_set_value(p_name, p_value); }
	bool _get(const StringName &p_name, Variant &r_value) const {
		const String name = p_name;
		// The tag is answered before the helper is asked. The helper reads a getter-less property
		// from its owner, so passing the name on would send the request round in a circle.
		if (name.ends_with("/tag")) {
			const_cast<IndexedItems *>(this)->tag_reads++;
			r_value = "tag of " + name;
			return true;
		}
		return helper.property_get_value(name, r_value);
	}
	void _get_property_list(List<PropertyInfo> *p_list) const { helper.get_property_list(p_list); }
	bool _property_can_revert(const StringName &p_name) const { return helper.property_can_revert(p_name); }
	bool _property_get_revert(const StringName &p_name, Variant &r_value) const { return helper.property_get_revert(p_name, r_value); }

	IndexedItems() {
		// The base has to be described before the object's helper is set up from it, or the first
		// instance would start with no properties.
		ensure_base_helper();
		helper.init_for_object(&base_helper, this);
	}
};

// Keeps the names under the test's prefix, since the object's list may hold other properties as
// well. The usage flags are added in step with the names, so equal positions belong together.
std::vector<std::string> indexed_names(Object *p_object, std::vector<uint32_t> *r_usage = nullptr) {
	List<PropertyInfo> list;
	p_object->get_property_list(&list);
	std::vector<std::string> names;
	for (const PropertyInfo &info : list) {
		if (String(info.name).begins_with("popup/")) {
			names.push_back(String(info.name).utf8().get_data());
			if (r_usage) {
				r_usage->push_back(info.usage);
			}
		}
	}
	return names;
}

TEST(PropertyListHelper, IndexedNamesAndTheirForms) {
	IndexedItems *object = memnew(IndexedItems);
	object->items.resize(3);
	const PropertyListHelper &helper = object->get_helper();
	// Validity concerns the form of the name and not the range: with three items, the indices 3
	// and -1 still count as valid. For invalid names the index column is not compared.
	const struct {
		const char *name;
		bool valid;
		int index;
	} names[] = {
		{ "popup/item_2/text", true, 2 },
		{ "popup/item_+1/text", true, 1 },
		{ "popup/item_01/text", true, 1 },
		{ "popup/item_-1/text", true, -1 },
		{ "popup/item_3/text", true, 3 },
		{ "popup/item_2", false, 0 },
		{ "popup/item_x/text", false, 0 },
		{ "popup/item_/text", false, 0 },
		{ "popup/item_1/a/b", false, 0 },
		{ "item_1/text", false, 0 },
		{ "popup/item_1/other", false, 1 },
	};
	for (const auto &n : names) {
		int index = 0;
		EXPECT_EQ(helper.is_property_valid(n.name, &index), n.valid) << n.name;
		if (n.valid) {
			EXPECT_EQ(index, n.index) << n.name;
		}
		EXPECT_EQ(helper.property_can_revert(n.name), n.valid) << n.name;
	}

	// A getter-less property is read from the owner under the normalised name.
	Variant tag;
	ASSERT_TRUE(helper.property_get_value("popup/item_01/tag", tag));
	EXPECT_EQ(tag, Variant("tag of popup/item_1/tag"));

	// Differently written indices reach the same item: "+1" reads what was stored at 1.
	object->set_item_text(1, "one");
	EXPECT_EQ(object->get("popup/item_+1/text"), Variant("one"));
	bool valid = true;
	object->get("popup/item_3/text", &valid);
	EXPECT_FALSE(valid) << "beyond the count";
	Variant revert;
	// A name can be revertible in form and still yield no revert value: item_3 passes
	// property_can_revert above but lies past the three items.
	EXPECT_FALSE(helper.property_get_revert("popup/item_3/text", revert));
	EXPECT_TRUE(helper.property_get_revert("popup/item_2/weight", revert));
	EXPECT_EQ(revert, Variant(1.0));
	memdelete(object);
}

TEST(PropertyListHelper, ListOrderDefaultsAndTheFilter) {
	IndexedItems *object = memnew(IndexedItems);
	EXPECT_TRUE(indexed_names(object).empty());
	object->count_override = -2;
	EXPECT_TRUE(indexed_names(object).empty()) << "a negative count lists nothing";
	object->count_override = -1000;

	object->items.resize(2);
	// One value per item is moved off its default, so stored and unsaved entries alternate. With
	// three properties per item, usage position 3 is the text of item 1 and position 4 its weight.
	object->items[1].text = "second";
	object->items[0].weight = 0.0;
	std::vector<uint32_t> usage;
	EXPECT_EQ(indexed_names(object, &usage), (std::vector<std::string>{ "popup/item_0/text", "popup/item_0/weight", "popup/item_0/tag", "popup/item_1/text", "popup/item_1/weight", "popup/item_1/tag" }));
	const uint32_t unsaved = PROPERTY_USAGE_DEFAULT & ~PROPERTY_USAGE_STORAGE;
	EXPECT_EQ(usage[0], unsaved) << "an empty text is the default";
	EXPECT_EQ(usage[1], uint32_t(PROPERTY_USAGE_DEFAULT)) << "0.0 differs from 1.0";
	EXPECT_EQ(usage[2], uint32_t(PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_STORE_IF_NULL)) << "always stored";
	EXPECT_EQ(usage[3], uint32_t(PROPERTY_USAGE_DEFAULT));
	EXPECT_EQ(usage[4], unsaved);
	EXPECT_EQ(object->tag_reads, 0) << "a value always stored is not read for the list";

	object->hidden_index = 1;
	// Two items with three properties give 6 names, less the hidden one.
	EXPECT_EQ(indexed_names(object).size(), 5u) << "the filter hides weight at index 1";
	object->set("popup/item_1/weight", 4.0);
	EXPECT_EQ(object->get("popup/item_1/weight"), Variant(4.0)) << "still readable and writable";
	memdelete(object);
}

TEST(PropertyListHelper, DefaultsCompareStrictly) {
	IndexedItems *object = memnew(IndexedItems);
	object->items.resize(1);
	object->items[0].weight = 1.0;
	std::vector<uint32_t> usage;
	indexed_names(object, &usage);
	// Position 1 is the weight of item 0. It equals its default in both type and value, so the
	// storage bit is cleared.
	EXPECT_EQ(usage[1] & PROPERTY_USAGE_STORAGE, 0u) << "1.0 is the default 1.0";
	memdelete(object);
}

TEST(PropertyListHelper, WritesWithinOrBeyondTheCount) {
	IndexedItems *object = memnew(IndexedItems);
	object->items.resize(1);
	bool valid = true;
	// With one item, index 2 is beyond the count, so the write is refused before the setter could
	// grow the list.
	object->set("popup/item_2/text", "far", &valid);
	EXPECT_FALSE(valid);
	EXPECT_EQ(object->items.size(), 1u);
	object->get_helper().set_allow_set_beyond_count(true);
	// The same write now reaches the setter, which resizes the list to 3. Item 1 is filled in with
	// an empty text and the weight 1.0.
	object->set("popup/item_2/text", "far", &valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(object->items.size(), 3u);
	EXPECT_EQ(object->items[2].text, "far");
	object->set("popup/item_-1/text", "negative", &valid);
	EXPECT_FALSE(valid) << "no negative index, even beyond the count";
	memdelete(object);
}

TEST(PropertyListHelper, ReleasingTheBaseHelpersFreesTheirBinds) {
	IndexedItems *before = memnew(IndexedItems);
	before->items.resize(1);
	// Empties the registered base helpers, so has_properties() is false for the next constructor,
	// which then adds the properties and registers the base again.
	PropertyListHelper::release_base_helpers();
	// The instance made before still shares the freed binds: it is not used any more. A new
	// instance finds the base empty and describes it again, as its class does on first use.
	memdelete(before);
	IndexedItems *after = memnew(IndexedItems);
	after->items.resize(1);
	// One item with text, weight and tag gives 3 names. Zero would mean the base was not rebuilt,
	// and 6 that its properties were added twice.
	EXPECT_EQ(indexed_names(after).size(), 3u);
	memdelete(after);
}

} // namespace
