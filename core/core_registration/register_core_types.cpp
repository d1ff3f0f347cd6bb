// Start-up and shut-down of the core: registers every core class with the class database in a
// fixed order and kind (105 registrations), creates the core formats, services and script-facing
// wrappers, defines the core settings, publishes the core singletons, brackets the core extension
// level, and frees all of it again at exit, the class database and the name table last.
#include "core/core_registration/register_core_types.h"

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/core_constants.h"
#include "core/core_bind/core_bind_engine_debugger.h"
#include "core/core_bind/core_bind_class_db.h"
#include "core/core_bind/core_bind_engine.h"
#include "core/core_bind/core_bind_geometry.h"
#include "core/core_bind/core_bind_logger.h"
#include "core/core_bind/core_bind_marshalls.h"
#include "core/core_bind/core_bind_os.h"
#include "core/core_bind/core_bind_resource.h"
#include "core/core_bind/core_bind_thread.h"
#include "core/extension/qzextension.h"
#include "core/extension/qzextension_manager.h"
#include "core/extension/qzextension_resource_loader.h"
#include "core/extension/zunar_instance.h"
#include "core/os/os.h"
#include "core/crypto/aes_context.h"
#include "core/crypto/crypto.h"
#include "core/crypto/crypto_resource_format.h"
#include "core/crypto/hashing_context.h"
#include "core/crypto/tls_options.h"
#include "core/debugger/engine_profiler.h"
#include "core/input/input.h"
#include "core/input/input_event.h"
#include "core/input/input_event_midi.h"
#include "core/input/input_map.h"
#include "core/input/shortcut.h"
#include "core/io/config_file.h"
#include "core/io/dir_access.h"
#include "core/io/dtls_server.h"
#include "core/io/file_access.h"
#include "core/io/file_access_compressed.h"
#include "core/io/file_access_encrypted.h"
#include "core/io/file_access_memory.h"
#include "core/io/pck_packer.h"
#include "core/io/ip.h"
#include "core/io/json.h"
#include "core/io/json_resource_format.h"
#include "core/io/translation_loader_po.h"
#include "core/io/image.h"
#include "core/io/image_loader.h"
#include "core/io/marshalls.h"
#include "core/io/missing_resource.h"
#include "core/io/packed_data_container.h"
#include "core/io/resource.h"
#include "core/io/resource_format_binary.h"
#include "core/io/resource_importer.h"
#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "core/io/resource_uid.h"
#include "core/io/stream_peer.h"
#include "core/io/stream_peer_gzip.h"
#include "core/io/stream_peer_tcp.h"
#include "core/io/stream_peer_tls.h"
#include "core/io/packet_peer.h"
#include "core/io/packet_peer_dtls.h"
#include "core/io/packet_peer_stream.h"
#include "core/io/http_client.h"
#include "core/io/http_client_tcp.h"
#include "core/io/packet_peer_udp.h"
#include "core/io/socket_server.h"
#include "core/io/udp_server.h"
#include "core/io/stream_peer_socket.h"
#include "core/io/stream_peer_uds.h"
#include "core/io/tcp_server.h"
#include "core/io/uds_server.h"
#include "core/io/xml_parser.h"
#include "core/math/a_star.h"
#include "core/math/a_star_grid_2d.h"
#include "core/math/expression.h"
#include "core/math/random_number_generator.h"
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
#include "core/string/optimized_translation.h"
#include "core/string/string_name.h"
#include "core/string/translation.h"
#include "core/string/translation_domain.h"
#include "core/string/translation_server.h"
#include "core/variant/variant.h"

namespace {

// Whether this start-up brought up the name table (a host, such as a test program, may have done
// so before), and so must take it down again.
bool owns_string_names = false;

// The objects made here, one handle each; nothing else deletes them. Other code reaches them
// through the singleton pointers their constructors set, or by name through Engine.
Time *time_service = nullptr;
WorkerThreadPool *worker_pool = nullptr;
ResourceUID *resource_uid = nullptr;
QZExtensionManager *extension_manager = nullptr;
// The platform's resolver; null when the platform installed no factory.
IP *ip = nullptr;

// The script-facing wrappers, created in this order and deleted in the reverse one.
CoreBind::Geometry2D *geometry_2d = nullptr;
CoreBind::Geometry3D *geometry_3d = nullptr;
CoreBind::ResourceLoader *resource_loader = nullptr;
CoreBind::ResourceSaver *resource_saver = nullptr;
CoreBind::OS *os = nullptr;
CoreBind::Engine *engine = nullptr;
CoreBind::Special::ClassDB *class_db = nullptr;
CoreBind::Marshalls *marshalls = nullptr;
CoreBind::EngineDebugger *engine_debugger = nullptr;

// The core resource formats: each handle holds one reference, the loader or saver list another.
Ref<TranslationLoaderPO> resource_format_po;
Ref<ResourceFormatSaverBinary> resource_saver_binary;
Ref<ResourceFormatLoaderBinary> resource_loader_binary;
Ref<ResourceFormatImporter> resource_format_importer;
Ref<ResourceFormatImporterSaver> resource_format_importer_saver;
Ref<ResourceFormatLoaderImage> resource_loader_image;
Ref<ResourceFormatSaverCrypto> resource_saver_crypto;
Ref<ResourceFormatLoaderCrypto> resource_loader_crypto;
Ref<ResourceFormatSaverJSON> resource_saver_json;
Ref<ResourceFormatLoaderJSON> resource_loader_json;
Ref<QZExtensionResourceLoader> resource_loader_qzextension;


void begin_scope(const char *p_label) {
	if (OS::get_singleton()) {
		OS::get_singleton()->begin_benchmark_scope("Core", p_label);
	}
}

void end_scope(const char *p_label) {
	if (OS::get_singleton()) {
		OS::get_singleton()->end_benchmark_scope("Core", p_label);
	}
}

template <typename T>
void add_loader(Ref<T> &r_handle) {
	r_handle.instantiate();
	ResourceLoader::add_resource_format_loader(r_handle);
}

template <typename T>
void add_saver(Ref<T> &r_handle) {
	r_handle.instantiate();
	ResourceSaver::add_resource_format_saver(r_handle);
}

template <typename T>
void remove_loader(Ref<T> &r_handle) {
	ResourceLoader::remove_resource_format_loader(r_handle);
	r_handle.unref();
}

template <typename T>
void remove_saver(Ref<T> &r_handle) {
	ResourceSaver::remove_resource_format_saver(r_handle);
	r_handle.unref();
}

template <typename T>
void delete_wrapper(T *&r_object) {
	if (r_object) {
		memdelete(r_object);
		r_object = nullptr;
	}
}

// Translation resources are known by their own file extension, recorded for the base class so
// that OptimizedTranslation (registered after it) does not take it over.
void register_translation_extension() {
	ClassDB::add_resource_base_extension(StringName("translation"), StringName(Translation::get_class_static()));
}

} // namespace

void register_core_types() {
	begin_scope("Register Types");

	if (!StringName::is_configured()) {
		StringName::setup();
		owns_string_names = true;
	}
	register_global_constants();
	CoreStringNames::create();

	ClassDB::register_class<Object>();
	ClassDB::register_class<RefCounted>();
	ClassDB::register_class<WeakRef>();
	ClassDB::register_class<Resource>();
	Resource::register_res_extension();
	ClassDB::register_class<Time>();

	time_service = memnew(Time);

	// Operators, built-in methods, member accessors, constructors (which typed containers convert
	// through) and pointer destructors of the value types.
	Variant::register_builtin_tables();

	ClassDB::register_class<ResourceFormatLoader>();
	ClassDB::register_class<ResourceFormatSaver>();

	// The core formats stand first in their lists, in this order, before any later start-up step
	// appends its own.
	add_loader(resource_format_po);
	add_saver(resource_saver_binary);
	add_loader(resource_loader_binary);
	add_loader(resource_format_importer);
	add_saver(resource_format_importer_saver);
	add_loader(resource_loader_image);

	ClassDB::register_abstract_class<Script>();
	ClassDB::register_abstract_class<ScriptLanguage>();
	ClassDB::register_class<ScriptBacktrace>();
	// Implemented by extensions: known to scripts as classes to extend, never made directly.
	ClassDB::register_class<ScriptExtension>(true);
	ClassDB::register_class<ScriptLanguageExtension>(true);
	ClassDB::register_class<MissingResource>();
	ClassDB::register_class<Image>();
	ClassDB::register_class<Shortcut>();
	ClassDB::register_abstract_class<InputEvent>();
	ClassDB::register_abstract_class<InputEventFromWindow>();
	ClassDB::register_abstract_class<InputEventWithModifiers>();
	ClassDB::register_class<InputEventKey>();
	ClassDB::register_class<InputEventShortcut>();
	ClassDB::register_abstract_class<InputEventMouse>();
	ClassDB::register_class<InputEventMouseButton>();
	ClassDB::register_class<InputEventMouseMotion>();
	ClassDB::register_class<InputEventJoypadButton>();
	ClassDB::register_class<InputEventJoypadMotion>();
	ClassDB::register_class<InputEventScreenDrag>();
	ClassDB::register_class<InputEventScreenTouch>();
	ClassDB::register_class<InputEventAction>();
	ClassDB::register_abstract_class<InputEventGesture>();
	ClassDB::register_class<InputEventMagnifyGesture>();
	ClassDB::register_class<InputEventPanGesture>();
	ClassDB::register_class<InputEventMIDI>();
	ClassDB::register_abstract_class<StreamPeer>();
	ClassDB::register_abstract_class<StreamPeerSocket>();
	ClassDB::register_abstract_class<SocketServer>();
	ClassDB::register_class<StreamPeerExtension>();
	ClassDB::register_class<StreamPeerBuffer>();
	ClassDB::register_class<StreamPeerGZIP>();
	ClassDB::register_class<StreamPeerTCP>();
	ClassDB::register_class<TCPServer>();
	ClassDB::register_class<StreamPeerUDS>();
	ClassDB::register_class<UDSServer>();
	ClassDB::register_abstract_class<PacketPeer>();
	ClassDB::register_class<PacketPeerExtension>();
	ClassDB::register_class<PacketPeerStream>();
	ClassDB::register_class<PacketPeerUDP>();
	ClassDB::register_class<UDPServer>();
	ClassDB::register_abstract_class<WorkerThreadPool>();
	// Scripts that create an HTTPClient get the TCP implementation through its factory slot.
	HTTPClientTCP::make_default();
	ClassDB::register_custom_instance_class<HTTPClient>();
	ClassDB::register_class<HashingContext>();
	ClassDB::register_class<AESContext>();
	// The crypto and TLS classes come from the factories a crypto backend installs (null without).
	ClassDB::register_custom_instance_class<X509Certificate>();
	ClassDB::register_custom_instance_class<CryptoKey>();
	ClassDB::register_abstract_class<TLSOptions>();
	ClassDB::register_custom_instance_class<HMACContext>();
	ClassDB::register_custom_instance_class<Crypto>();
	ClassDB::register_custom_instance_class<StreamPeerTLS>();
	ClassDB::register_custom_instance_class<PacketPeerDTLS>();
	ClassDB::register_custom_instance_class<DTLSServer>();

	add_saver(resource_saver_crypto);
	add_loader(resource_loader_crypto);
	add_saver(resource_saver_json);
	add_loader(resource_loader_json);

	ClassDB::register_class<MainLoop>();
	ClassDB::register_class<Translation>();
	register_translation_extension();
	ClassDB::register_class<TranslationDomain>();
	ClassDB::register_class<OptimizedTranslation>();
	ClassDB::register_class<UndoRedo>();
	ClassDB::register_class<TriangleMesh>();
	ClassDB::register_abstract_class<FileAccess>();
	ClassDB::register_abstract_class<DirAccess>();
	ClassDB::register_class<CoreBind::Thread>();
	ClassDB::register_class<CoreBind::Mutex>();
	ClassDB::register_class<CoreBind::Semaphore>();
	ClassDB::register_class<CoreBind::Logger>(true);
	ClassDB::register_class<XMLParser>();
	ClassDB::register_class<JSON>();
	ClassDB::register_class<ConfigFile>();
	ClassDB::register_class<PCKPacker>();
	ClassDB::register_class<AStar3D>();
	ClassDB::register_class<AStar2D>();
	ClassDB::register_class<AStarGrid2D>();
	ClassDB::register_class<EncodedObjectAsID>();
	ClassDB::register_class<RandomNumberGenerator>();
	ClassDB::register_class<PackedDataContainer>();
	ClassDB::register_abstract_class<PackedDataContainerRef>();
	ClassDB::register_abstract_class<ImageFormatLoader>();
	ClassDB::register_class<ImageFormatLoaderExtension>();
	ClassDB::register_abstract_class<ResourceImporter>();
	ClassDB::register_class<QZExtension>();
	ClassDB::register_abstract_class<ZunarInstance>();
	ClassDB::register_abstract_class<QZExtensionManager>();
	ClassDB::register_abstract_class<ResourceUID>();
	ClassDB::register_class<EngineProfiler>();

	// One instance each, made here; scripts reach them as singletons and cannot make another.
	resource_uid = memnew(ResourceUID);
	extension_manager = memnew(QZExtensionManager);
	add_loader(resource_loader_qzextension);

	ClassDB::register_abstract_class<IP>();
	ClassDB::register_class<CoreBind::Geometry2D>();
	ClassDB::register_class<CoreBind::Geometry3D>();
	ClassDB::register_class<CoreBind::ResourceLoader>();
	ClassDB::register_class<CoreBind::ResourceSaver>();
	ClassDB::register_class<CoreBind::OS>();
	ClassDB::register_class<CoreBind::Engine>();
	ClassDB::register_class<CoreBind::Special::ClassDB>();
	ClassDB::register_class<CoreBind::Marshalls>();
	ClassDB::register_class<CoreBind::EngineDebugger>();
	ClassDB::register_class<TranslationServer>();
	ClassDB::register_abstract_class<Input>();
	ClassDB::register_class<InputMap>();
	ClassDB::register_class<Expression>();
	ClassDB::register_class<ProjectSettings>();

	ip = IP::create();

	geometry_2d = memnew(CoreBind::Geometry2D);
	geometry_3d = memnew(CoreBind::Geometry3D);
	resource_loader = memnew(CoreBind::ResourceLoader);
	resource_saver = memnew(CoreBind::ResourceSaver);
	os = memnew(CoreBind::OS);
	engine = memnew(CoreBind::Engine);
	class_db = memnew(CoreBind::Special::ClassDB);
	marshalls = memnew(CoreBind::Marshalls);
	engine_debugger = memnew(CoreBind::EngineDebugger);

	// Data layouts shared with native extensions, by name; the sizes are the published ones that
	// extensions were built against.
	ClassDB::register_native_struct("ObjectID", "uint64_t id = 0", 8);
	ClassDB::register_native_struct("AudioFrame", "float left;float right", 8);
	ClassDB::register_native_struct("ScriptLanguageExtensionProfilingInfo", "StringName signature;uint64_t call_count;uint64_t total_time;uint64_t self_time", 40);

	// The process-wide pool; its threads are started later in start-up.
	worker_pool = memnew(WorkerThreadPool);

	end_scope("Register Types");
}

void register_core_settings() {
	CHECK_NULL_MSG(ProjectSettings::get_singleton(), "The core settings need the project settings.");
	ProjectSettings::define_global_with_info(PropertyInfo(Variant::INT, "network/limits/tcp/connect_timeout_seconds", PROPERTY_HINT_RANGE, "1,1800,1"), int64_t(30), false, false, false, false);
	ProjectSettings::define_global_with_info(PropertyInfo(Variant::INT, "network/limits/unix/connect_timeout_seconds", PROPERTY_HINT_RANGE, "1,1800,1"), int64_t(30), false, false, false, false);
	ProjectSettings::define_global_with_info(PropertyInfo(Variant::INT, "network/limits/packet_peer_stream/max_buffer_po2", PROPERTY_HINT_RANGE, "8,64,1,or_greater"), int64_t(16), true, false, false, false);
	ProjectSettings::define_global_with_info(PropertyInfo(Variant::STRING, "network/tls/certificate_bundle_override", PROPERTY_HINT_FILE, "*.crt"), String(), false, false, false, false);
	ProjectSettings::define_global("threading/worker_pool/max_threads", int64_t(-1), false, false, false, false);
	ProjectSettings::define_global("threading/worker_pool/low_priority_thread_ratio", 0.3, false, false, false, false);
}

void register_startup_singletons() {
	Engine *engine_singleton = Engine::get_singleton();
	CHECK_NULL(engine_singleton);
	engine_singleton->add_singleton(Engine::Singleton("Engine", CoreBind::Engine::get_singleton()));
	engine_singleton->add_singleton(Engine::Singleton("ProjectSettings", ProjectSettings::get_singleton()));
	engine_singleton->add_singleton(Engine::Singleton("OS", CoreBind::OS::get_singleton()));
	engine_singleton->add_singleton(Engine::Singleton("Time", Time::get_singleton()));
	engine_singleton->add_singleton(Engine::Singleton("ClassDB", class_db));
}

void register_first_core_singletons() {
	register_startup_singletons();
}

void register_core_extensions() {
	begin_scope("Register Extensions");
	// Fills the interface table, loads the project's extensions and raises them to the core level.
	initialize_core_extensions();
	end_scope("Register Extensions");
}

void register_core_singletons() {
	begin_scope("Register Singletons");
	Engine *engine_singleton = Engine::get_singleton();
	if (engine_singleton) {
		// Published as the platform made it, null included; the only entry with a class name.
		engine_singleton->add_singleton(Engine::Singleton("IP", ip, "IP"));
		engine_singleton->add_singleton(Engine::Singleton("Geometry2D", CoreBind::Geometry2D::get_singleton()));
		engine_singleton->add_singleton(Engine::Singleton("Geometry3D", CoreBind::Geometry3D::get_singleton()));
		engine_singleton->add_singleton(Engine::Singleton("ResourceLoader", CoreBind::ResourceLoader::get_singleton()));
		engine_singleton->add_singleton(Engine::Singleton("ResourceSaver", CoreBind::ResourceSaver::get_singleton()));
		engine_singleton->add_singleton(Engine::Singleton("Marshalls", CoreBind::Marshalls::get_singleton()));
		engine_singleton->add_singleton(Engine::Singleton("TranslationServer", TranslationServer::get_singleton()));
		engine_singleton->add_singleton(Engine::Singleton("Input", Input::get_singleton()));
		engine_singleton->add_singleton(Engine::Singleton("InputMap", InputMap::get_singleton()));
		engine_singleton->add_singleton(Engine::Singleton("EngineDebugger", CoreBind::EngineDebugger::get_singleton()));
		engine_singleton->add_singleton(Engine::Singleton("QZExtensionManager", QZExtensionManager::get_singleton()));
		engine_singleton->add_singleton(Engine::Singleton("ResourceUID", ResourceUID::get_singleton()));
		engine_singleton->add_singleton(Engine::Singleton("WorkerThreadPool", worker_pool));
	}
	end_scope("Register Singletons");
}

void unregister_core_extensions() {
	begin_scope("Unregister Extensions");
	// Lowers the extensions from the core level when they reached it, then empties the table.
	deinitialize_core_extensions();
	end_scope("Unregister Extensions");
}

void unregister_core_types() {
	begin_scope("Unregister Types");

	// Load tasks end while the pool still runs them; then the pool goes, so that no task runs
	// while the rest is taken down.
	ResourceLoader::clear_load_tasks();
	delete_wrapper(worker_pool);

	delete_wrapper(engine_debugger);
	delete_wrapper(marshalls);
	delete_wrapper(class_db);
	delete_wrapper(engine);
	delete_wrapper(os);
	delete_wrapper(resource_saver);
	delete_wrapper(resource_loader);
	delete_wrapper(geometry_3d);
	delete_wrapper(geometry_2d);

	delete_wrapper(extension_manager);
	delete_wrapper(resource_uid);
	delete_wrapper(ip);

	// Formats that later start-up steps added from scripts go first; then the core ones.
	ResourceLoader::remove_script_loaders();
	ResourceSaver::remove_custom_savers();
	remove_loader(resource_loader_image);
	remove_saver(resource_saver_binary);
	remove_loader(resource_loader_binary);
	remove_loader(resource_format_importer);
	remove_saver(resource_format_importer_saver);
	remove_loader(resource_format_po);
	remove_saver(resource_saver_crypto);
	remove_loader(resource_loader_crypto);
	remove_saver(resource_saver_json);
	remove_loader(resource_loader_json);
	remove_loader(resource_loader_qzextension);
	ImageLoader::cleanup();

	ClassDB::clear_default_values();
	delete_wrapper(time_service);

	// The value types' tables go while objects still exist (they may hold values that reference
	// them); then the object table reports what is still alive.
	Variant::unregister_builtin_tables();
	ObjectDB::cleanup();
	unregister_global_constants();
	ResourceCache::clear();
	ClassDB::cleanup();
	// Released before the name table reports the names still held.
	CoreStringNames::destroy();
	if (owns_string_names) {
		StringName::cleanup();
		owns_string_names = false;
	}
	FileAccessEncrypted::deinitialize();

	end_scope("Unregister Types");
}
