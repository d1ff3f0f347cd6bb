// SpriteFrames: the animation map and its checked accessors with their reports, the sorted and
// insertion-ordered listings, the stored form written and read (older forms and malformed entries
// included), and a round trip through the text resource format that loads back equal.

#include "tests/core/io/resource_format_test_support.h"
#include "tests/error_capture.h"

#include "core/object/callable_method_pointer.h"
#include "core/object/class_db.h"
#include "scene/resources/resource_format_text.h"
#include "scene/resources/sprite_frames.h"

namespace {

// A frame picture with one stored value, so a loaded frame can be told apart.
class SpriteFramesTestTexture : public Texture2D {
	ZCLASS(SpriteFramesTestTexture, Texture2D);

	int tag = 0;

protected:
	static void _bind_methods() {
		// The text saver and loader reach a resource's values through its registered properties,
		// so this binding is what carries the tag through a save. Without it a loaded texture
		// would come back with the tag 0.
		ClassDB::bind_method("set_tag", &SpriteFramesTestTexture::set_tag);
		ClassDB::bind_method("get_tag", &SpriteFramesTestTexture::get_tag);
		ClassDB::add_property(get_class_static(), PropertyInfo(Variant::INT, "tag"), "set_tag", "get_tag");
	}

public:
	void set_tag(int p_tag) { tag = p_tag; }
	int get_tag() const { return tag; }
};

// Counts the resource's change notices.
class SpriteFramesChangeCounter : public Object {
	ZCLASS(SpriteFramesChangeCounter, Object);

public:
	int count = 0;
	void on_changed() { count++; }
};

// The fold runs over the comma operator, so the values are pushed from left to right, and wrapping
// them in Variant lets one call mix strings, dictionaries and objects. A call without arguments
// gives an empty array.
template <typename... T>
Array sprite_frames_array(const T &...p_values) {
	Array array;
	(array.push_back(Variant(p_values)), ...);
	return array;
}

Ref<SpriteFramesTestTexture> sprite_frames_texture(int p_tag) {
	Ref<SpriteFramesTestTexture> texture;
	texture.instantiate();
	texture->set_tag(p_tag);
	return texture;
}

// Gives a test a fresh library whose "changed" signal feeds a counter, so a test can tell a silent
// call from one that notifies. The count starts at 0 after construction, as the connection is made
// once the library exists.
class SpriteFramesTest : public ResourceTestBase {
protected:
	Ref<SpriteFrames> frames;
	SpriteFramesChangeCounter *counter = nullptr;

	int changes() const { return counter->count; }

	void SetUp() override {
		ResourceTestBase::SetUp();
		register_resource_format_test_classes();
		// Registration comes before any instance is made. The text loader creates resources by
		// class name, so a class left out here could not be built again from the file.
		ClassDB::register_class<SpriteFrames>();
		ClassDB::register_class<SpriteFramesTestTexture>();
		frames.instantiate();
		// The counter is a plain Object without reference counting, so the fixture owns it and has
		// to delete it by hand in TearDown.
		counter = memnew(SpriteFramesChangeCounter);
		frames->connect("changed", callable_mp(counter, &SpriteFramesChangeCounter::on_changed));
	}
	void TearDown() override {
		// The library goes before the counter because its signal still points at the counter. In
		// this order the receiver outlives the fixture's reference to the sender.
		frames.unref();
		memdelete(counter);
		ResourceTestBase::TearDown();
	}
};

TEST_F(SpriteFramesTest, ANewLibraryHoldsTheDefaultAnimation) {
	EXPECT_EQ(frames->get_animation_names(), Vector<String>({ "default" }));
	EXPECT_DOUBLE_EQ(frames->get_animation_speed("default"), 5.0);
	EXPECT_TRUE(frames->get_animation_loop("default"));
	EXPECT_EQ(frames->get_animation_loop_mode("default"), SpriteFrames::LOOP_LINEAR);
	EXPECT_EQ(frames->get_frame_count("default"), 0);

	// The stored form is what ends up in files, so key order and value types are pinned as well as
	// the values. A changed type here would alter what is written.
	const Array stored = frames->_get_animations();
	ASSERT_EQ(stored.size(), 1);
	const Dictionary d = stored[0];
	EXPECT_EQ(d.keys(), sprite_frames_array("name", "speed", "loop", "frames"));
	EXPECT_EQ(d["name"].get_type(), Variant::STRING_NAME);
	EXPECT_EQ(StringName(d["name"]), StringName("default"));
	EXPECT_EQ(d["speed"].get_type(), Variant::FLOAT);
	EXPECT_DOUBLE_EQ(double(d["speed"]), 5.0);
	// The loop is written as an integer mode and not as a flag: 1 is the linear mode, and 2 is
	// read back as ping-pong in the reader test below.
	EXPECT_EQ(d["loop"].get_type(), Variant::INT);
	EXPECT_EQ(int64_t(d["loop"]), 1);
	EXPECT_EQ(Array(d["frames"]).size(), 0);
}

TEST_F(SpriteFramesTest, NamesSortByCodePointAndTheListKeepsInsertionOrder) {
	frames->remove_animation("default");
	// The names are added in an order that is not sorted, so a sorted result cannot come from
	// insertion order. Upper-case letters have lower code points than lower-case ones: R is 82, W
	// is 87 and i is 105, which puts "idle" last.
	frames->add_animation("idle");
	frames->add_animation("Walk");
	frames->add_animation("Run");
	EXPECT_EQ(frames->get_animation_names(), Vector<String>({ "Run", "Walk", "idle" }));

	// A rename takes the entry out and puts it in again under the new name, so it loses its place:
	// idle, Walk, Run becomes Walk, Run, zz. Code that relies on list order has to expect this.
	frames->rename_animation("idle", "zz");
	List<StringName> listed;
	frames->get_animation_list(&listed);
	std::vector<std::string> order;
	for (const StringName &name : listed) {
		order.push_back(String(name).utf8().get_data());
	}
	EXPECT_EQ(order, (std::vector<std::string>{ "Walk", "Run", "zz" }));
}

TEST_F(SpriteFramesTest, FramesAreInsertedClampedReplacedAndRemovedWithChangeNotices) {
	const Ref<SpriteFramesTestTexture> a = sprite_frames_texture(1);
	const Ref<SpriteFramesTestTexture> b = sprite_frames_texture(2);
	const Ref<SpriteFramesTestTexture> c = sprite_frames_texture(3);
	// Without a position a frame goes to the end. The list grows as [a], then [b, a] from position
	// 0, then [b, a, c] from position 2, which equals the count, then [b, a, c, c], since 99 lies
	// past the end and appends. The durations 0.0 and -3.0 are both raised to 0.01.
	frames->add_frame("default", a, 0.0);
	frames->add_frame("default", b, -3.0, 0);
	frames->add_frame("default", c, 2.0, 2);
	frames->add_frame("default", c, 1.0, 99);
	EXPECT_EQ(changes(), 4);
	ASSERT_EQ(frames->get_frame_count("default"), 4);
	EXPECT_EQ(frames->get_frame_texture("default", 0), Ref<Texture2D>(b));
	EXPECT_EQ(frames->get_frame_texture("default", 1), Ref<Texture2D>(a));
	EXPECT_FLOAT_EQ(frames->get_frame_duration("default", 0), 0.01f);
	EXPECT_FLOAT_EQ(frames->get_frame_duration("default", 1), 0.01f);
	EXPECT_FLOAT_EQ(frames->get_frame_duration("default", 2), 2.0f);

	{
		ErrorCapture capture;
		// With four frames the valid indices are 0 to 3, so 4 is the first one past the end. Too
		// large an index is ignored in silence and reads give a null texture and the duration 1.0,
		// whereas a negative index is reported.
		frames->set_frame("default", 4, a);
		EXPECT_TRUE(capture.errors.empty());
		EXPECT_EQ(changes(), 4) << "an index at the count changes nothing and sends nothing";
		EXPECT_EQ(frames->get_frame_texture("default", 4), Ref<Texture2D>());
		EXPECT_FLOAT_EQ(frames->get_frame_duration("default", 4), 1.0f);
		EXPECT_TRUE(capture.errors.empty()) << "reads past the count are silent";

		frames->set_frame("default", -1, a);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"p_idx < 0\" is true.");
	}
	// The count moves from 4 to 5 here, which also shows that the refused write at -1 sent no
	// notice.
	frames->set_frame("default", 3, a, 0.5);
	EXPECT_EQ(changes(), 5);
	EXPECT_EQ(frames->get_frame_texture("default", 3), Ref<Texture2D>(a));

	{
		ErrorCapture capture;
		// Unlike set_frame, removal reports an index past the end. The error comes from the
		// container's own bounds check, which is why its text speaks of prev_size and not of an
		// animation.
		frames->remove_frame("default", 7);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Index p_index = 7 is out of bounds (prev_size = 4).");
		EXPECT_EQ(frames->get_frame_count("default"), 4);
		EXPECT_EQ(changes(), 6) << "the notice is sent even when the index was refused";
	}
	frames->clear("default");
	EXPECT_EQ(frames->get_frame_count("default"), 0);
	EXPECT_EQ(changes(), 7);
}

// Runs a table of bad calls, with one report expected from each, then checks that the library is
// as it was before the table.
TEST_F(SpriteFramesTest, RefusedCallsReportTheirTextsAndChangeNothing) {
	struct Case {
		const char *label;
		std::function<void()> call;
		const char *error;
		// Empty when the check gives no explanation besides its condition, as for the negative
		// frame indices.
		const char *message;
	};
	// A speed other than the default 5.0 shows afterwards that no refused call changed or reset
	// it. Setting it sends no notice either, which is why the count is still expected to be 0 at
	// the end.
	frames->set_animation_speed("default", 7.0);
	// Checks run in a fixed order: duplicating or renaming "default" onto itself passes the source
	// check and fails on the target. The speed message prints the value cut to an integer, so -0.5
	// reads as 0 and -2.7 as -2. For the readers, the text after "Returning:" names the fallback
	// value the caller receives.
	const Case cases[] = {
		{ "add existing", [&] { frames->add_animation("default"); }, "Condition \"animations.has(p_anim)\" is true.", "SpriteFrames already has animation 'default'." },
		{ "duplicate missing", [&] { frames->duplicate_animation("nope", "x"); }, "Condition \"!animations.has(p_from)\" is true.", "SpriteFrames doesn't have animation 'nope'." },
		{ "duplicate onto existing", [&] { frames->duplicate_animation("default", "default"); }, "Condition \"animations.has(p_to)\" is true.", "Animation 'default' already exists." },
		{ "rename missing", [&] { frames->rename_animation("nope", "x"); }, "Condition \"!animations.has(p_prev)\" is true.", "SpriteFrames doesn't have animation 'nope'." },
		{ "rename onto existing", [&] { frames->rename_animation("default", "default"); }, "Condition \"animations.has(p_next)\" is true.", "Animation 'default' already exists." },
		{ "negative speed", [&] { frames->set_animation_speed("default", -0.5); }, "Condition \"p_fps < 0\" is true.", "Animation speed cannot be negative (0)." },
		{ "negative speed shown truncated", [&] { frames->set_animation_speed("default", -2.7); }, "Condition \"p_fps < 0\" is true.", "Animation speed cannot be negative (-2)." },
		{ "speed of missing", [&] { frames->set_animation_speed("nope", 1.0); }, "Condition \"!E\" is true.", "Animation 'nope' doesn't exist." },
		{ "loop of missing", [&] { frames->set_animation_loop("nope", true); }, "Condition \"!E\" is true.", "Animation 'nope' doesn't exist." },
		{ "frame of missing", [&] { frames->add_frame("nope", Ref<Texture2D>()); }, "Condition \"!E\" is true.", "Animation 'nope' doesn't exist." },
		{ "read speed of missing", [&] { (void)frames->get_animation_speed("nope"); }, "Condition \"!E\" is true. Returning: 0", "Animation 'nope' doesn't exist." },
		{ "read count of missing", [&] { (void)frames->get_frame_count("nope"); }, "Condition \"!E\" is true. Returning: 0", "Animation 'nope' doesn't exist." },
		{ "read loop of missing", [&] { (void)frames->get_animation_loop("nope"); }, "Condition \"!E\" is true. Returning: LoopMode::LOOP_NONE", "Animation 'nope' doesn't exist." },
		{ "read texture of missing", [&] { (void)frames->get_frame_texture("nope", 0); }, "Condition \"!E\" is true. Returning: Ref<Texture2D>()", "Animation 'nope' doesn't exist." },
		{ "read texture at -1", [&] { (void)frames->get_frame_texture("default", -1); }, "Condition \"p_idx < 0\" is true. Returning: Ref<Texture2D>()", "" },
		{ "read duration of missing", [&] { (void)frames->get_frame_duration("nope", 0); }, "Condition \"!E\" is true. Returning: 1.0", "Animation 'nope' doesn't exist." },
		{ "read duration at -1", [&] { (void)frames->get_frame_duration("default", -1); }, "Condition \"p_idx < 0\" is true. Returning: 1.0", "" },
	};
	for (const Case &c : cases) {
		// A fresh capture for each row keeps earlier reports out, so the count of 1 belongs to
		// this call alone. The size is asserted first because the next lines index the first
		// error.
		ErrorCapture capture;
		c.call();
		ASSERT_EQ(capture.errors.size(), 1u) << c.label;
		EXPECT_EQ(capture.errors[0].error, c.error) << c.label;
		EXPECT_EQ(capture.errors[0].message, c.message) << c.label;
		// Searching backwards from position 0 can match just at the start, so this is a prefix
		// test: the report has to come from a SpriteFrames method and not from a container below
		// it.
		EXPECT_EQ(capture.errors[0].function.rfind("SpriteFrames::", 0), 0u) << c.label;
	}
	EXPECT_EQ(frames->get_animation_names(), Vector<String>({ "default" }));
	EXPECT_DOUBLE_EQ(frames->get_animation_speed("default"), 7.0);
	EXPECT_EQ(changes(), 0);

	// The speed check is strictly "less than 0", so 0.0 is the lowest accepted value. Removing an
	// unknown name is a silent no-op, unlike renaming or duplicating one.
	ErrorCapture capture;
	frames->remove_animation("nope");
	frames->set_animation_speed("default", 0.0);
	EXPECT_TRUE(capture.errors.empty()) << "removing a missing name and a zero speed are accepted";
}

TEST_F(SpriteFramesTest, LoopModesAndCopiesShareNothingVisible) {
	// The boolean accessors cannot express ping-pong: it reads as false although the animation
	// repeats. Writing true afterwards replaces the mode with linear, so a caller that uses the
	// flag loses the ping-pong setting.
	frames->set_animation_loop_mode("default", SpriteFrames::LOOP_PINGPONG);
	EXPECT_FALSE(frames->get_animation_loop("default"));
	frames->set_animation_loop("default", true);
	EXPECT_EQ(frames->get_animation_loop_mode("default"), SpriteFrames::LOOP_LINEAR);

	frames->add_frame("default", sprite_frames_texture(1));
	frames->duplicate_animation("default", "copy");
	// The duplicate starts with the one frame of its source, so adding one gives 2 there while the
	// source stays at 1. Frame storage shared between the two would show up as 2 in both.
	frames->add_frame("copy", sprite_frames_texture(2));
	EXPECT_EQ(frames->get_frame_count("default"), 1) << "the copy's frames are its own once changed";
	EXPECT_EQ(frames->get_frame_count("copy"), 2);

	// Clearing everything drops "copy" and builds the default animation anew, with speed 5.0 and
	// no frames, instead of leaving the library empty.
	frames->clear_all();
	EXPECT_EQ(frames->get_animation_names(), Vector<String>({ "default" }));
	EXPECT_DOUBLE_EQ(frames->get_animation_speed("default"), 5.0);
	EXPECT_EQ(frames->get_frame_count("default"), 0);
}

TEST_F(SpriteFramesTest, TheReaderTakesOlderFormsAndSkipsMalformedEntries) {
	const Ref<SpriteFramesTestTexture> bare = sprite_frames_texture(5);
	Array stored;
	// A flag loop and a bare texture frame (the older forms).
	Dictionary older;
	// The integer speed 12 is accepted where a float is stored today. It is replaced later by the
	// second "walk" element, so the final speed is 20.0.
	older["name"] = "walk";
	older["speed"] = 12;
	older["loop"] = true;
	older["frames"] = sprite_frames_array(bare);
	stored.push_back(older);
	// Missing keys: the element is skipped.
	Dictionary no_loop;
	no_loop["name"] = "broken";
	no_loop["speed"] = 1.0;
	no_loop["frames"] = Array();
	stored.push_back(no_loop);
	// A number converts to an empty dictionary, so the element fails at the first key that is
	// looked up, "name", and gives one report, not one for each missing key.
	stored.push_back(42);
	// A frame without a duration is skipped alone; a string name is interned.
	Dictionary frame_ok;
	frame_ok["texture"] = bare;
	// The reader raises the duration as add_frame does: 0.0 becomes 0.01.
	frame_ok["duration"] = 0.0;
	Dictionary frame_bad;
	frame_bad["texture"] = bare;
	Dictionary run;
	run["name"] = String("run");
	run["speed"] = 3.0;
	run["loop"] = 2;
	// The good frame stands between two bad ones, so reading has to go on after the first failure.
	// The null entry converts to an empty dictionary and fails on "texture", which is checked
	// before "duration".
	run["frames"] = sprite_frames_array(frame_bad, frame_ok, Variant());
	stored.push_back(run);
	// The same name again: the first position, the last content.
	Dictionary walk_again = older.duplicate();
	// Dictionaries are shared by reference, so without the duplicate this write would also change
	// the "walk" element already in the array, and the test could not tell which of the two won.
	walk_again["speed"] = 20.0;
	stored.push_back(walk_again);

	ErrorCapture capture;
	frames->_set_animations(stored);
	std::vector<std::string> reports;
	for (const CapturedError &e : capture.errors) {
		reports.push_back(e.error);
	}
	// The reports follow the stored order: the element without a loop, the number 42, then the two
	// bad frames inside "run". "Continuing." marks a skipped entry, not an aborted read.
	EXPECT_EQ(reports, (std::vector<std::string>{
							   "Condition \"!d.has(\"loop\")\" is true. Continuing.",
							   "Condition \"!d.has(\"name\")\" is true. Continuing.",
							   "Condition \"!f.has(\"duration\")\" is true. Continuing.",
							   "Condition \"!f.has(\"texture\")\" is true. Continuing.",
					   }));
	EXPECT_EQ(changes(), 0) << "reading sends no change notice";
	List<StringName> listed;
	frames->get_animation_list(&listed);
	// Only "walk" and "run" are left, so reading replaces the whole map: the "default" animation
	// made with the library is gone too.
	ASSERT_EQ(listed.size(), 2);
	EXPECT_EQ(listed.front()->get(), StringName("walk"));
	EXPECT_DOUBLE_EQ(frames->get_animation_speed("walk"), 20.0);
	EXPECT_EQ(frames->get_animation_loop_mode("walk"), SpriteFrames::LOOP_LINEAR);
	ASSERT_EQ(frames->get_frame_count("walk"), 1);
	EXPECT_EQ(frames->get_frame_texture("walk", 0), Ref<Texture2D>(bare));
	// A bare texture carries no duration, so the reader gives it 1.0.
	EXPECT_FLOAT_EQ(frames->get_frame_duration("walk", 0), 1.0f);
	EXPECT_EQ(frames->get_animation_loop_mode("run"), SpriteFrames::LOOP_PINGPONG);
	ASSERT_EQ(frames->get_frame_count("run"), 1);
	EXPECT_FLOAT_EQ(frames->get_frame_duration("run", 0), 0.01f);

	frames->_set_animations(Array());
	EXPECT_TRUE(frames->get_animation_names().is_empty()) << "an empty store leaves no animation, not even the default";
}

TEST_F(SpriteFramesTest, AStoredLibraryLoadsBackEqual) {
	TempFolder dir;
	Ref<ResourceFormatLoaderText> loader;
	Ref<ResourceFormatSaverText> saver;
	loader.instantiate();
	saver.instantiate();

	frames->add_animation("jump");
	frames->set_animation_speed("jump", 24.5);
	frames->set_animation_loop_mode("jump", SpriteFrames::LOOP_PINGPONG);
	frames->add_frame("jump", sprite_frames_texture(7), 0.25);
	// A frame without a picture is legal and its duration has to survive, so the null texture must
	// be stored and not dropped.
	frames->add_frame("jump", Ref<Texture2D>(), 3.0);
	frames->add_frame("default", sprite_frames_texture(8));

	const String file = to_engine(dir.join("frames.zres"));
	ASSERT_EQ(saver->save(frames, file, 0), OK);
	// Starting from FAILED means that OK can come only from the loader having set it.
	Error err = FAILED;
	// Ignoring the cache makes the loader build its objects from the file. A cached object could
	// be the saved one itself, and the comparison would then prove nothing.
	Ref<SpriteFrames> loaded = loader->load(file, String(), &err, false, nullptr, ResourceFormatLoader::CACHE_MODE_IGNORE);
	ASSERT_EQ(err, OK);
	ASSERT_TRUE(loaded.is_valid());
	EXPECT_EQ(loaded->get_animation_names(), frames->get_animation_names());
	for (const String &name : frames->get_animation_names()) {
		EXPECT_DOUBLE_EQ(loaded->get_animation_speed(name), frames->get_animation_speed(name));
		EXPECT_EQ(loaded->get_animation_loop_mode(name), frames->get_animation_loop_mode(name));
		// Equal counts are asserted before the frames are compared, since reads past the count are
		// silent and would return plausible defaults.
		ASSERT_EQ(loaded->get_frame_count(name), frames->get_frame_count(name));
		for (int i = 0; i < frames->get_frame_count(name); i++) {
			EXPECT_FLOAT_EQ(loaded->get_frame_duration(name, i), frames->get_frame_duration(name, i));
			const Ref<SpriteFramesTestTexture> original = frames->get_frame_texture(name, i);
			const Ref<SpriteFramesTestTexture> back = loaded->get_frame_texture(name, i);
			// Compares presence before content. The second "jump" frame is null on both sides, and
			// stopping on a mismatch keeps the tag comparison from calling through a null
			// reference.
			ASSERT_EQ(original.is_valid(), back.is_valid()) << name.utf8().get_data() << " frame " << i;
			if (original.is_valid()) {
				EXPECT_EQ(back->get_tag(), original->get_tag());
			}
		}
	}
}

} // namespace
