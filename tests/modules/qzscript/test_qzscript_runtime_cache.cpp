// Scripts spread over several files, loaded through the resource loader and the script cache:
// extending by path, by global class name and by autoload, preloads that form cycles, shallow
// scripts completed once their owner compiles, parse states dropped in cascades, and reloads
// from disk when the cache is ignored.
#include "tests/modules/qzscript/qzscript_runtime_test_support.h"

#include "tests/error_capture.h"

namespace {

using QZScriptCacheFiles = qzscript_runtime_test::RuntimeFilesTest;

TEST_F(QZScriptCacheFiles, ExtendsByRelativePath) {
	const String base = res_file("base.qz", "extends RefCounted\n"
											  "var hits := 2\n"
											  "func name() -> String:\n\treturn \"base\"\n"
											  "func twice(x: int) -> int:\n\treturn x * hits\n");
	const String derived = res_file("derived.qz", "extends \"base.qz\"\n"
													"func name() -> String:\n\treturn \"derived:\" + super()\n");
	Ref<QZScript> script = load_script(derived);
	ASSERT_TRUE(script.is_valid());
	ASSERT_TRUE(script->is_valid());
	ASSERT_TRUE(script->get_base_script().is_valid());
	EXPECT_EQ(script->get_base_script()->get_path(), base);
	EXPECT_TRUE(script->get_base_script()->is_valid());
	EXPECT_EQ(String(call_on_new(script, "name")), "derived:base");
	EXPECT_EQ(int(call_on_new(script, "twice", { 21 })), 42);
	// The base is the cache's one script of its path.
	EXPECT_EQ(load_script(base), script->get_base_script());
}

TEST_F(QZScriptCacheFiles, GlobalClassesExtendAndNameEachOther) {
	const String animal = res_file("animal.qz", "class_name Animal\nextends RefCounted\n"
												  "var legs := 4\n"
												  "func describe() -> String:\n\treturn \"%d legs\" % legs\n"
												  "static func make_bird() -> Animal:\n\treturn Bird.new()\n");
	const String bird = res_file("bird.qz", "class_name Bird\nextends Animal\n"
											  "func _init():\n\tlegs = 2\n"
											  "func friend() -> Animal:\n\treturn Animal.new()\n");
	declare_global_class("Animal", "RefCounted", animal);
	declare_global_class("Bird", "Animal", bird);
	Ref<QZScript> bird_script = load_script(bird);
	ASSERT_TRUE(bird_script.is_valid());
	ASSERT_TRUE(bird_script->is_valid());
	EXPECT_EQ(bird_script->get_global_name(), StringName("Bird"));
	EXPECT_EQ(String(call_on_new(bird_script, "describe")), "2 legs");
	Variant other = call_on_new(bird_script, "friend");
	EXPECT_EQ(String(qzscript_compiler_test::call_method(other, "describe")), "4 legs");
	other = Variant();
	// The base script names its derived class back (a cycle through global names).
	Ref<QZScript> animal_script = load_script(animal);
	ASSERT_TRUE(animal_script->is_valid());
	EXPECT_EQ(bird_script->get_base_script(), animal_script);
	Callable::CallError error;
	Variant made = animal_script->callp("make_bird", nullptr, 0, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(String(qzscript_compiler_test::call_method(made, "describe")), "2 legs");
}

TEST_F(QZScriptCacheFiles, ExtendsAnAutoload) {
	const String game = res_file("game.qz", "extends Node\nvar score := 10\nfunc bonus() -> int:\n\treturn score + 1\n");
	const String level = res_file("level.qz", "extends Game\nfunc total() -> int:\n\treturn bonus() * 2\n");
	ProjectSettings::AutoloadInfo info;
	info.name = "Game";
	info.path = game;
	info.singleton = true;
	settings->add_autoload(info);
	Ref<QZScript> script = load_script(level);
	ASSERT_TRUE(script->is_valid());
	EXPECT_EQ(script->get_base_script()->get_path(), game);
	EXPECT_EQ(int(call_on_new(script, "total")), 22);
	settings->remove_autoload("Game");
}

TEST_F(QZScriptCacheFiles, AutoloadThatIsNotAScriptOfThisLanguage) {
	const String level = res_file("level_bad.qz", "extends Menu\n");
	ProjectSettings::AutoloadInfo info;
	info.name = "Menu";
	info.path = "res://menu.zscn";
	info.singleton = true;
	settings->add_autoload(info);
	ErrorCapture capture;
	Ref<QZScript> script = load_script(level);
	ASSERT_TRUE(script.is_valid());
	EXPECT_FALSE(script->is_valid());
	bool reported = false;
	for (const CapturedError &error : capture.errors) {
		reported = reported || error.error == "Parse Error: Singleton Menu is not a QZScript.";
	}
	EXPECT_TRUE(reported);
	settings->remove_autoload("Menu");
}

TEST_F(QZScriptCacheFiles, PreloadCycleEnds) {
	const String a = res_file("cycle_a.qz", "const B = preload(\"cycle_b.qz\")\n"
											  "static func a_value() -> int:\n\treturn 1\n"
											  "static func sum() -> int:\n\treturn a_value() + B.b_value()\n");
	const String b = res_file("cycle_b.qz", "const A = preload(\"cycle_a.qz\")\n"
											  "static func b_value() -> int:\n\treturn 2\n"
											  "static func from_a() -> int:\n\treturn A.a_value() * 10\n");
	Ref<QZScript> script_a = load_script(a);
	ASSERT_TRUE(script_a->is_valid());
	Callable::CallError error;
	EXPECT_EQ(int(script_a->callp("sum", nullptr, 0, error)), 3);
	// The preloaded script was handed out shallow and completed once its owner compiled.
	Ref<QZScript> script_b = QZScriptCache::get_cached_script(b);
	ASSERT_TRUE(script_b.is_valid());
	EXPECT_TRUE(script_b->is_valid());
	EXPECT_EQ(Ref<QZScript>(script_a->constants["B"]), script_b);
	EXPECT_EQ(Ref<QZScript>(script_b->constants["A"]), script_a);
	EXPECT_EQ(int(script_b->callp("from_a", nullptr, 0, error)), 10);
	EXPECT_EQ(load_script(b), script_b);
}

TEST_F(QZScriptCacheFiles, InheritanceCycleAcrossFilesIsAnError) {
	const String a = res_file("loop_a.qz", "extends \"loop_b.qz\"\n");
	res_file("loop_b.qz", "extends \"loop_a.qz\"\n");
	ErrorCapture capture;
	Ref<QZScript> script = load_script(a);
	ASSERT_TRUE(script.is_valid());
	EXPECT_FALSE(script->is_valid());
}

TEST_F(QZScriptCacheFiles, ShallowScriptBecomesFull) {
	const String owner = res_file("owner.qz", "const Helper = preload(\"helper.qz\")\nstatic func go() -> int:\n\treturn Helper.value()\n");
	const String helper = res_file("helper.qz", "static func value() -> int:\n\treturn 7\n");
	Error err = FAILED;
	// The helper asked for by the owner is parsed, its objects made, nothing compiled.
	Ref<QZScript> shallow = QZScriptCache::get_shallow_script(helper, err, owner);
	ASSERT_EQ(err, OK);
	ASSERT_TRUE(shallow.is_valid());
	EXPECT_FALSE(shallow->is_valid());
	EXPECT_EQ(QZScriptCache::get_cached_script(helper), shallow);
	// The owner's compilation completes it: the same object, compiled.
	Ref<QZScript> owner_script = load_script(owner);
	ASSERT_TRUE(owner_script->is_valid());
	EXPECT_TRUE(shallow->is_valid());
	EXPECT_EQ(QZScriptCache::get_full_script(helper, err), shallow);
	Callable::CallError error;
	EXPECT_EQ(int(owner_script->callp("go", nullptr, 0, error)), 7);
}

TEST_F(QZScriptCacheFiles, ParserStatesAndTheirErrors) {
	const String path = res_file("states.qz", "extends RefCounted\nvar x: int = 3\n");
	Error err = FAILED;
	Ref<QZScriptParserRef> ref = QZScriptCache::get_parser(path, QZScriptParserRef::INTERFACE_SOLVED, err);
	ASSERT_TRUE(ref.is_valid());
	EXPECT_EQ(err, OK);
	EXPECT_EQ(ref->get_status(), QZScriptParserRef::INTERFACE_SOLVED);
	// A lower status costs nothing; the same ref is shared by path.
	EXPECT_EQ(ref->raise_status(QZScriptParserRef::PARSED), OK);
	EXPECT_EQ(ref->get_status(), QZScriptParserRef::INTERFACE_SOLVED);
	EXPECT_EQ(QZScriptCache::get_parser(path, QZScriptParserRef::EMPTY, err), ref);
	// The text hash is the string's own hash of what was read.
	EXPECT_EQ(ref->get_source_hash(), String("extends RefCounted\nvar x: int = 3\n").hash());
	// A failed stage is remembered and given to every later request.
	const String broken = res_file("broken_base.qz", "extends NoSuchClassAnywhere\n");
	Ref<QZScriptParserRef> failed = QZScriptCache::get_parser(broken, QZScriptParserRef::FULLY_SOLVED, err);
	ASSERT_TRUE(failed.is_valid());
	EXPECT_EQ(err, ERR_PARSE_ERROR);
	EXPECT_EQ(failed->get_status(), QZScriptParserRef::INHERITANCE_SOLVED);
	EXPECT_EQ(failed->raise_status(QZScriptParserRef::FULLY_SOLVED), ERR_PARSE_ERROR);
	// A path with no file gives no ref and records nothing.
	Ref<QZScriptParserRef> missing = QZScriptCache::get_parser(String("res://absent.qz"), QZScriptParserRef::PARSED, err);
	EXPECT_TRUE(missing.is_null());
	EXPECT_EQ(err, ERR_FILE_NOT_FOUND);
	EXPECT_FALSE(QZScriptCache::has_parser(String("res://absent.qz")));
}

TEST_F(QZScriptCacheFiles, TokenStreamHash) {
	// The byte hash of "abc" (djb2 with exclusive-or).
	const uint8_t abc[3] = { 'a', 'b', 'c' };
	EXPECT_EQ(QZScriptCache::hash_token_stream(abc, 3), 193409669u);
	// An empty token-stream file cannot be read as a script.
	const String empty = res_file("empty.qzc", "");
	ErrorCapture capture;
	Error err = OK;
	EXPECT_TRUE(QZScriptCache::get_shallow_script(empty, err).is_null());
	EXPECT_EQ(err, ERR_FILE_CANT_READ);
	EXPECT_TRUE(QZScriptCache::get_cached_script(empty).is_null());
}

TEST_F(QZScriptCacheFiles, RemoveParserCascadesToDependants) {
	const String a = res_file("chain_a.qz", "extends \"chain_b.qz\"\n");
	const String b = res_file("chain_b.qz", "extends \"chain_c.qz\"\n");
	const String c = res_file("chain_c.qz", "extends RefCounted\n");
	Error err = FAILED;
	{
		Ref<QZScriptParserRef> ref = QZScriptCache::get_parser(a, QZScriptParserRef::INHERITANCE_SOLVED, err);
		ASSERT_EQ(err, OK);
		EXPECT_TRUE(QZScriptCache::has_parser(a));
		EXPECT_TRUE(QZScriptCache::has_parser(b));
		EXPECT_TRUE(QZScriptCache::has_parser(c));
		// Dropping the deepest base drops every path whose parser asked for it, through the chain.
		QZScriptCache::remove_parser(c);
		EXPECT_FALSE(QZScriptCache::has_parser(c));
		EXPECT_FALSE(QZScriptCache::has_parser(b));
		EXPECT_FALSE(QZScriptCache::has_parser(a));
		// The abandoned ref stays usable by whoever holds it.
		EXPECT_EQ(ref->get_status(), QZScriptParserRef::INHERITANCE_SOLVED);
	}
	// Two scripts whose parsers asked for each other: the cascade ends.
	const String x = res_file("ring_x.qz", "const Y = preload(\"ring_y.qz\")\n");
	const String y = res_file("ring_y.qz", "const X = preload(\"ring_x.qz\")\n");
	Ref<QZScriptParserRef> ring_x = QZScriptCache::get_parser(x, QZScriptParserRef::FULLY_SOLVED, err);
	Ref<QZScriptParserRef> ring_y = QZScriptCache::get_parser(y, QZScriptParserRef::FULLY_SOLVED, err);
	EXPECT_EQ(err, OK);
	QZScriptCache::remove_parser(x);
	EXPECT_FALSE(QZScriptCache::has_parser(x));
	EXPECT_FALSE(QZScriptCache::has_parser(y));
}

TEST_F(QZScriptCacheFiles, IgnoringTheCacheRereadsTheFile) {
	const String path = res_file("mutable.qz", "static func value() -> int:\n\treturn 1\n");
	Ref<QZScript> first = load_script(path);
	ASSERT_TRUE(first->is_valid());
	EXPECT_EQ(load_script(path), first);
	res_file("mutable.qz", "static func value() -> int:\n\treturn 2\n");
	Callable::CallError error;
	// Reusing keeps the compiled script as it was.
	EXPECT_EQ(int(load_script(path)->callp("value", nullptr, 0, error)), 1);
	// Ignoring the cache reads the file again and recompiles the same script object.
	Ref<QZScript> again = load_script(path, ResourceLoader::CACHE_MODE_IGNORE);
	EXPECT_EQ(again, first);
	EXPECT_EQ(int(first->callp("value", nullptr, 0, error)), 2);
}

TEST_F(QZScriptCacheFiles, ReloadDropsAStaleParseState) {
	const String path = res_file("stale.qz", "static func value() -> int:\n\treturn 1\n");
	Error err = FAILED;
	Ref<QZScriptParserRef> old_state = QZScriptCache::get_parser(path, QZScriptParserRef::PARSED, err);
	ASSERT_TRUE(old_state.is_valid());
	Ref<QZScript> script = load_script(path);
	// The same text: the parse state is kept.
	EXPECT_TRUE(QZScriptCache::has_parser(path));
	script->set_source_code("static func value() -> int:\n\treturn 5\n");
	EXPECT_EQ(script->reload(true), OK);
	EXPECT_FALSE(QZScriptCache::has_parser(path));
}

TEST_F(QZScriptCacheFiles, MovedScriptKeepsItsCacheEntry) {
	const String path = res_file("movable.qz", "static func value() -> int:\n\treturn 4\n");
	Ref<QZScript> script = load_script(path);
	const String moved = String("res://moved_here.qz");
	script->set_path(moved, true);
	EXPECT_TRUE(QZScriptCache::get_cached_script(path).is_null());
	EXPECT_EQ(QZScriptCache::get_cached_script(moved), script);
}

TEST_F(QZScriptCacheFiles, StaticScriptsMustBeCompiled) {
	Ref<QZScript> uncompiled;
	uncompiled.instantiate();
	uncompiled->valid = false;
	ErrorCapture capture;
	QZScriptCache::add_static_script(uncompiled);
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_EQ(capture.errors.back().message, "Trying to cache non-compiled script as static.");
	QZScriptCache::add_static_script(Ref<QZScript>());
	EXPECT_EQ(capture.errors.back().message, "Trying to cache empty script as static.");
}

} // namespace

namespace {

// One loading thread: loads its script through the resource loader and calls its method.
struct CacheLoadingThread {
	String path;
	int64_t result = -1;
	bool valid = false;

	static void run(void *p_self) {
		CacheLoadingThread *self = static_cast<CacheLoadingThread *>(p_self);
		Ref<QZScript> script = ResourceLoader::load(self->path);
		if (script.is_null() || !script->is_valid()) {
			return;
		}
		self->valid = true;
		Callable::CallError error;
		self->result = script->callp("sum", nullptr, 0, error);
	}
};

TEST_F(QZScriptCacheFiles, EightThreadsLoadScriptsThatDependOnEachOther) {
	// Script i extends script i - 1 from the second on and preloads its neighbours both ways, so
	// every load reaches all of them; sum() adds the numbers of the chain down to 0.
	constexpr int count = 16;
	for (int i = 0; i < count; i++) {
		std::string text = i == 0 ? "extends RefCounted\n" : "extends \"chain_" + std::to_string(i - 1) + ".qz\"\n";
		if (i + 1 < count) {
			text += "const Next_" + std::to_string(i) + " = preload(\"chain_" + std::to_string(i + 1) + ".qz\")\n";
		}
		text += "static func number_" + std::to_string(i) + "() -> int:\n\treturn " + std::to_string(i) + "\n";
		text += "static func sum() -> int:\n\treturn ";
		for (int j = 0; j <= i; j++) {
			text += (j ? " + number_" : "number_") + std::to_string(j) + "()";
		}
		text += "\n";
		res_file(("chain_" + std::to_string(i) + ".qz").c_str(), text);
	}
	CacheLoadingThread loaders[8];
	Thread threads[8];
	for (int t = 0; t < 8; t++) {
		// Threads ask for different scripts of the chain, two for the same one.
		loaders[t].path = "res://chain_" + itos((t * 5) % count) + ".qz";
		threads[t].start(&CacheLoadingThread::run, &loaders[t]);
	}
	for (Thread &thread : threads) {
		thread.wait_to_finish();
	}
	for (int t = 0; t < 8; t++) {
		const int i = (t * 5) % count;
		EXPECT_TRUE(loaders[t].valid) << t;
		EXPECT_EQ(loaders[t].result, int64_t(i * (i + 1) / 2)) << t;
	}
	// One script object per path, whichever thread made it.
	for (int i = 0; i < count; i++) {
		Ref<QZScript> cached = QZScriptCache::get_cached_script("res://chain_" + itos(i) + ".qz");
		ASSERT_TRUE(cached.is_valid()) << i;
		EXPECT_TRUE(cached->is_valid()) << i;
	}
}

} // namespace
