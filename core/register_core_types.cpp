// Start-up and shut-down of the core: registers every core class with the class database in a
// fixed order (with the kind of registration each needs), creates the core services (Time, the
// worker pool), records the native structures that extensions read, and frees all of it again
// at exit, the class database and the name table last.
#include "core/register_core_types.h"

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/core_constants.h"
#include "core/core_bind/core_bind_engine_debugger.h"
#include "core/crypto/aes_context.h"
#include "core/crypto/crypto.h"
#include "core/crypto/crypto_resource_format.h"
#include "core/crypto/hashing_context.h"
#include "core/crypto/tls_options.h"
#include "core/debugger/engine_profiler.h"
#include "core/extension/qzextension.h"
#include "core/extension/qzextension_manager.h"
#include "core/extension/qzextension_resource_loader.h"
#include "core/extension/zunar_instance.h"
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

// Whether this start-up brought up the name table (a host may have done so before), and so
// must take it down again.
bool owns_string_names = false;

// The services created here; nothing else deletes them.
Time *time_service = nullptr;
WorkerThreadPool *worker_pool = nullptr;
ResourceUID *resource_uid = nullptr;
// The host-name resolver of the platform; null when the platform registered none.
IP *ip = nullptr;
// The script-facing engine debugger (published as the singleton "EngineDebugger").
CoreBind::EngineDebugger *core_bind_engine_debugger = nullptr;
// The native-extension manager (published as the singleton "QZExtensionManager") and the loader
// of extension configuration files.
QZExtensionManager *qzextension_manager = nullptr;
Ref<QZExtensionResourceLoader> resource_loader_qzextension;
// The binary resource format's loader and saver, registered for the whole run.
Ref<ResourceFormatLoaderBinary> resource_loader_binary;
Ref<ResourceFormatSaverBinary> resource_saver_binary;
Ref<ResourceFormatLoaderImage> resource_loader_image;
Ref<ResourceFormatLoaderJSON> resource_loader_json;
Ref<ResourceFormatSaverJSON> resource_saver_json;
Ref<TranslationLoaderPO> resource_format_po;
Ref<ResourceFormatImporter> resource_format_importer;
Ref<ResourceFormatImporterSaver> resource_format_importer_saver;
// The certificate and key file handlers, asked after the handlers registered before them.
Ref<ResourceFormatLoaderCrypto> crypto_loader;
Ref<ResourceFormatSaverCrypto> crypto_saver;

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
	ClassDB::register_abstract_class<ImageFormatLoader>();
	ClassDB::register_class<ImageFormatLoaderExtension>();
	ClassDB::register_class<ResourceFormatLoader>();
	ClassDB::register_class<ResourceFormatSaver>();
	ClassDB::register_internal_class<ResourceLoader::LoadToken>();
	ClassDB::register_class<ResourceFormatLoaderBinary>();
	ClassDB::register_class<ResourceFormatSaverBinary>();
	resource_loader_binary.instantiate();
	ResourceLoader::add_resource_format_loader(resource_loader_binary);
	resource_saver_binary.instantiate();
	ResourceSaver::add_resource_format_saver(resource_saver_binary);
	ClassDB::register_abstract_class<ResourceImporter>();
	ClassDB::register_class<ResourceFormatImporter>();
	ClassDB::register_class<ResourceFormatImporterSaver>();
	resource_format_importer.instantiate();
	ResourceLoader::add_resource_format_loader(resource_format_importer);
	resource_format_importer_saver.instantiate();
	ResourceSaver::add_resource_format_saver(resource_format_importer_saver);
	ClassDB::register_class<ResourceFormatLoaderImage>();
	resource_loader_image.instantiate();
	ResourceLoader::add_resource_format_loader(resource_loader_image);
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
	ClassDB::register_class<PCKPacker>();
	ClassDB::register_abstract_class<StreamPeer>();
	ClassDB::register_class<StreamPeerGZIP>();
	ClassDB::register_class<StreamPeerTCP>();
	ClassDB::register_class<StreamPeerBuffer>();
	ClassDB::register_class<StreamPeerExtension>();
	ClassDB::register_custom_instance_class<StreamPeerTLS>();
	ClassDB::register_abstract_class<PacketPeer>();
	ClassDB::register_class<PacketPeerExtension>();
	ClassDB::register_class<PacketPeerStream>();
	ClassDB::register_abstract_class<StreamPeerSocket>();
	ClassDB::register_abstract_class<SocketServer>();
	ClassDB::register_class<TCPServer>();
	ClassDB::register_class<StreamPeerUDS>();
	ClassDB::register_class<UDSServer>();
	ClassDB::register_abstract_class<IP>();
	ClassDB::register_class<PacketPeerUDP>();
	ClassDB::register_class<UDPServer>();
	// Scripts that create an HTTPClient get the TCP implementation through the factory.
	HTTPClientTCP::make_default();
	ClassDB::register_custom_instance_class<HTTPClient>();
	ClassDB::register_abstract_class<DirAccess>();
	ClassDB::register_class<XMLParser>();
	ClassDB::register_class<AStar3D>();
	ClassDB::register_class<AStar2D>();
	ClassDB::register_class<AStarGrid2D>();
	ClassDB::register_class<EngineProfiler>();
	ClassDB::register_class<CoreBind::EngineDebugger>();
	core_bind_engine_debugger = memnew(CoreBind::EngineDebugger);
	ClassDB::register_class<ConfigFile>();
	ClassDB::register_class<JSON>();
	ClassDB::register_class<ResourceFormatLoaderJSON>();
	ClassDB::register_class<ResourceFormatSaverJSON>();
	resource_loader_json.instantiate();
	ResourceLoader::add_resource_format_loader(resource_loader_json);
	resource_saver_json.instantiate();
	ResourceSaver::add_resource_format_saver(resource_saver_json);
	ClassDB::register_class<TranslationLoaderPO>();
	resource_format_po.instantiate();
	ResourceLoader::add_resource_format_loader(resource_format_po);
	ClassDB::register_class<Expression>();
	ClassDB::register_class<Translation>();
	ClassDB::register_class<OptimizedTranslation>();
	ClassDB::register_class<TranslationDomain>();
	// One instance, made at start-up; scripts reach it as the singleton "TranslationServer".
	ClassDB::register_abstract_class<TranslationServer>();

	// Crypto: the interfaces come from a backend's creation hooks (null without one).
	ClassDB::register_class<AESContext>();
	ClassDB::register_class<HashingContext>();
	ClassDB::register_custom_instance_class<X509Certificate>();
	ClassDB::register_custom_instance_class<CryptoKey>();
	ClassDB::register_custom_instance_class<HMACContext>();
	ClassDB::register_custom_instance_class<Crypto>();
	ClassDB::register_abstract_class<TLSOptions>();
	ClassDB::register_custom_instance_class<PacketPeerDTLS>();
	ClassDB::register_custom_instance_class<DTLSServer>();
	crypto_loader.instantiate();
	ResourceLoader::add_resource_format_loader(crypto_loader);
	crypto_saver.instantiate();
	ResourceSaver::add_resource_format_saver(crypto_saver);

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

	// Native extensions: the manager (which fills the compatibility-hash table), its loader of
	// configuration files, and the embedding object.
	ClassDB::register_class<QZExtension>();
	ClassDB::register_abstract_class<QZExtensionManager>();
	ClassDB::register_abstract_class<ZunarInstance>();
	qzextension_manager = memnew(QZExtensionManager);
	resource_loader_qzextension.instantiate();
	ResourceLoader::add_resource_format_loader(resource_loader_qzextension);
	if (Engine::get_singleton()) {
		Engine::get_singleton()->add_singleton(Engine::Singleton("QZExtensionManager", qzextension_manager));
	}

	// The process-wide pool; its threads are started later in start-up.
	worker_pool = memnew(WorkerThreadPool);
	// The network settings of the core, when a settings store exists.
	if (ProjectSettings::get_singleton()) {
		ProjectSettings::define_global_with_info(PropertyInfo(Variant::INT, "network/limits/tcp/connect_timeout_seconds", PROPERTY_HINT_RANGE, "1,1800,1"), int64_t(30), false, false, false, false);
		ProjectSettings::define_global_with_info(PropertyInfo(Variant::INT, "network/limits/unix/connect_timeout_seconds", PROPERTY_HINT_RANGE, "1,1800,1"), int64_t(30), false, false, false, false);
		ProjectSettings::define_global_with_info(PropertyInfo(Variant::INT, "network/limits/packet_peer_stream/max_buffer_po2", PROPERTY_HINT_RANGE, "8,64,1,or_greater"), int64_t(16), false, false, false, false);
	}
	ip = IP::create();
	if (ip && Engine::get_singleton()) {
		Engine::get_singleton()->add_singleton(Engine::Singleton("IP", ip));
	}
}

void unregister_core_types() {
	// Load tasks end while the pool still runs them; then the pool goes, so that no task runs
	// while the rest is taken down.
	ResourceLoader::clear_load_tasks();
	memdelete(worker_pool);
	worker_pool = nullptr;
	if (ip) {
		if (Engine::get_singleton() && Engine::get_singleton()->has_singleton("IP")) {
			Engine::get_singleton()->remove_singleton("IP");
		}
		memdelete(ip);
		ip = nullptr;
	}

	// Registered formats go before the cache reports what is still alive.
	ResourceLoader::remove_resource_format_loader(resource_loader_qzextension);
	resource_loader_qzextension.unref();
	ResourceLoader::remove_resource_format_loader(crypto_loader);
	crypto_loader.unref();
	ResourceSaver::remove_resource_format_saver(crypto_saver);
	crypto_saver.unref();
	ResourceLoader::remove_script_loaders();
	ResourceSaver::remove_custom_savers();
	ResourceLoader::remove_resource_format_loader(resource_loader_binary);
	resource_loader_binary.unref();
	ResourceSaver::remove_resource_format_saver(resource_saver_binary);
	resource_saver_binary.unref();
	ResourceLoader::remove_resource_format_loader(resource_format_importer);
	resource_format_importer.unref();
	ResourceSaver::remove_resource_format_saver(resource_format_importer_saver);
	resource_format_importer_saver.unref();
	ResourceLoader::remove_resource_format_loader(resource_loader_image);
	resource_loader_image.unref();
	ResourceLoader::remove_resource_format_loader(resource_loader_json);
	resource_loader_json.unref();
	ResourceSaver::remove_resource_format_saver(resource_saver_json);
	resource_saver_json.unref();
	ResourceLoader::remove_resource_format_loader(resource_format_po);
	resource_format_po.unref();
	ImageLoader::cleanup();
	memdelete(resource_uid);
	resource_uid = nullptr;
	ResourceCache::clear();

	ClassDB::clear_default_values();
	FileAccessEncrypted::deinitialize();
	if (core_bind_engine_debugger) {
		memdelete(core_bind_engine_debugger);
		core_bind_engine_debugger = nullptr;
	}
	memdelete(time_service);
	time_service = nullptr;
	if (qzextension_manager) {
		if (Engine::get_singleton() && Engine::get_singleton()->has_singleton("QZExtensionManager")) {
			Engine::get_singleton()->remove_singleton("QZExtensionManager");
		}
		memdelete(qzextension_manager);
		qzextension_manager = nullptr;
	}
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
