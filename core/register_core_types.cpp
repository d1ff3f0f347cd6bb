// Start-up and shut-down of the core: registers every core class with the class database in a
// fixed order (with the kind of registration each needs), creates the core services (Time, the
// worker pool), records the native structures that extensions read, and frees all of it again
// at exit, the class database and the name table last.
#include "core/register_core_types.h"

#include "core/config/project_settings.h"
#include "core/core_constants.h"
#include "core/debugger/engine_profiler.h"
#include "core/input/input.h"
#include "core/input/input_event.h"
#include "core/input/input_event_midi.h"
#include "core/input/input_map.h"
#include "core/input/shortcut.h"
#include "core/io/config_file.h"
#include "core/io/dir_access.h"
#include "core/io/file_access.h"
#include "core/io/file_access_compressed.h"
#include "core/io/file_access_encrypted.h"
#include "core/io/file_access_memory.h"
#include "core/io/ip.h"
#include "core/io/json.h"
#include "core/io/image.h"
#include "core/io/image_loader.h"
#include "core/io/marshalls.h"
#include "core/io/missing_resource.h"
#include "core/io/packed_data_container.h"
#include "core/io/resource.h"
#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "core/io/resource_uid.h"
#include "core/io/stream_peer.h"
#include "core/io/stream_peer_gzip.h"
#include "core/io/stream_peer_tcp.h"
#include "core/io/xml_parser.h"
#include "core/math/a_star.h"
#include "core/math/a_star_grid_2d.h"
#include "core/math/expression.h"
#include "core/math/triangle_mesh.h"
#include "core/object/class_db.h"
#include "core/object/object.h"
#include "core/object/ref_counted.h"
#include "core/object/script_backtrace.h"
#include "core/object/script_language.h"
#include "core/object/script_language_extension.h"
#include "core/object/undo_redo.h"
#include "core/object/worker_thread_pool.h"
#include "core/os/main_loop.h"
#include "core/os/time.h"
#include "core/string/core_string_names.h"
#include "core/string/string_name.h"
#include "core/variant/variant.h"

namespace {

// Whether this start-up brought up the name table (a host may have done so before), and so
// must take it down again.
bool owns_string_names = false;

// The services created here; nothing else deletes them.
Time *time_service = nullptr;
WorkerThreadPool *worker_pool = nullptr;
ResourceUID *resource_uid = nullptr;
// The host-name resolver of the platform; null when the platform registered none.
IP *ip = nullptr;

} // namespace

void register_core_types() {
	if (!StringName::is_configured()) {
		StringName::setup();
		owns_string_names = true;
	}
	CoreStringNames::create();
	register_global_constants();

	ClassDB::register_class<Object>();
	ClassDB::register_class<RefCounted>();
	ClassDB::register_class<WeakRef>();
	ClassDB::register_class<Time>();

	time_service = memnew(Time);

	// Operators, built-in methods, member accessors, constructors (which typed containers convert
	// through) and pointer destructors of the value types.
	Variant::register_builtin_tables();

	ClassDB::register_class<Resource>();
	Resource::register_res_extension();
	ClassDB::register_class<MissingResource>();
	ClassDB::register_class<Image>();
	ClassDB::register_class<ResourceFormatLoader>();
	ClassDB::register_class<ResourceFormatSaver>();
	ClassDB::register_internal_class<ResourceLoader::LoadToken>();
	// One instance, made here; scripts reach it as a singleton and cannot make another.
	ClassDB::register_abstract_class<ResourceUID>();
	resource_uid = memnew(ResourceUID);

	ClassDB::register_abstract_class<Script>();
	ClassDB::register_abstract_class<ScriptLanguage>();
	ClassDB::register_class<ScriptBacktrace>();
	// Implemented by extensions: known to scripts as a class to extend.
	ClassDB::register_class<ScriptLanguageExtension>(true);
	ClassDB::register_class<ScriptExtension>(true);
	ClassDB::register_abstract_class<InputEvent>();
	ClassDB::register_abstract_class<InputEventFromWindow>();
	ClassDB::register_abstract_class<InputEventWithModifiers>();
	ClassDB::register_class<InputEventKey>();
	ClassDB::register_abstract_class<InputEventMouse>();
	ClassDB::register_class<InputEventMouseButton>();
	ClassDB::register_class<InputEventMouseMotion>();
	ClassDB::register_class<InputEventScreenTouch>();
	ClassDB::register_class<InputEventScreenDrag>();
	ClassDB::register_class<InputEventJoypadButton>();
	ClassDB::register_class<InputEventJoypadMotion>();
	ClassDB::register_abstract_class<InputEventGesture>();
	ClassDB::register_class<InputEventMagnifyGesture>();
	ClassDB::register_class<InputEventPanGesture>();
	ClassDB::register_class<InputEventAction>();
	ClassDB::register_class<InputEventShortcut>();
	ClassDB::register_class<Shortcut>();
	ClassDB::register_class<InputMap>();
	ClassDB::register_class<InputEventMIDI>();
	ClassDB::register_abstract_class<WorkerThreadPool>();

	ClassDB::register_class<MainLoop>();
	ClassDB::register_class<UndoRedo>();
	ClassDB::register_class<TriangleMesh>();
	ClassDB::register_abstract_class<FileAccess>();
	ClassDB::register_class<FileAccessCompressed>();
	ClassDB::register_class<FileAccessEncrypted>();
	ClassDB::register_class<FileAccessMemory>();
	ClassDB::register_abstract_class<StreamPeer>();
	ClassDB::register_class<StreamPeerGZIP>();
	ClassDB::register_class<StreamPeerTCP>();
	ClassDB::register_abstract_class<DirAccess>();
	ClassDB::register_class<XMLParser>();
	ClassDB::register_class<AStar3D>();
	ClassDB::register_class<AStar2D>();
	ClassDB::register_class<AStarGrid2D>();
	ClassDB::register_class<EngineProfiler>();
	ClassDB::register_class<ConfigFile>();
	ClassDB::register_class<JSON>();
	ClassDB::register_class<Expression>();

	ClassDB::register_abstract_class<Input>();
	ClassDB::register_class<ProjectSettings>();

	// The binary value encoding's placeholder for objects sent by id, and the packed containers
	// built on that encoding; scripts receive container views only from reads.
	ClassDB::register_class<EncodedObjectAsID>();
	ClassDB::register_class<PackedDataContainer>();
	ClassDB::register_abstract_class<PackedDataContainerRef>();

	// Data layouts shared with native extensions, by name; the sizes are the published ones that
	// extensions were built against.
	ClassDB::register_native_struct("ObjectID", "uint64_t id = 0", 8);
	ClassDB::register_native_struct("AudioFrame", "float left;float right", 8);
	ClassDB::register_native_struct("ScriptLanguageExtensionProfilingInfo", "StringName signature;uint64_t call_count;uint64_t total_time;uint64_t self_time", 40);

	// The process-wide pool; its threads are started later in start-up.
	worker_pool = memnew(WorkerThreadPool);
	ip = IP::create();
}

void unregister_core_types() {
	// Load tasks end while the pool still runs them; then the pool goes, so that no task runs
	// while the rest is taken down.
	ResourceLoader::clear_load_tasks();
	memdelete(worker_pool);
	worker_pool = nullptr;
	if (ip) {
		memdelete(ip);
		ip = nullptr;
	}

	// Registered formats go before the cache reports what is still alive.
	ResourceLoader::remove_script_loaders();
	ResourceSaver::remove_custom_savers();
	ImageLoader::cleanup();
	memdelete(resource_uid);
	resource_uid = nullptr;
	ResourceCache::clear();

	ClassDB::clear_default_values();
	FileAccessEncrypted::deinitialize();
	memdelete(time_service);
	time_service = nullptr;
	// The value types' tables go while objects still exist (they may hold values that reference
	// them); then the object table reports what is still alive and is freed.
	Variant::unregister_builtin_tables();
	ObjectDB::cleanup();
	unregister_global_constants();
	ClassDB::cleanup();
	// Released before the name table reports the names still held.
	CoreStringNames::destroy();
	if (owns_string_names) {
		StringName::cleanup();
		owns_string_names = false;
	}
}
