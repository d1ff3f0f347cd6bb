// The module's set-up and the process-wide parts: the default certificate chain (an override
// file, the OS root store, the built-in bundle generated from Debian's ca-certificates), the
// engine mutex callbacks, and the certificate and key resource handlers with the backend.
#include "modules/mbedtls/crypto_mbedtls.h"
#include "modules/mbedtls/mbedtls_threading.h"

#include "core/crypto/crypto_resource_format.h"
#include "core/crypto/tls_options.h"
#include "core/io/dtls_server.h"
#include "core/io/stream_peer_tls.h"
#include "core/object/class_db.h"
#include "core/os/thread.h"
#include "tests/error_capture.h"
#include "tests/modules/mbedtls/openssl_fixtures.h"

#include "modules/mbedtls/certs_compressed.gen.h"

#include <atomic>

using namespace mbedtls_test;

namespace {

// An OS whose root store yields nothing, so the built-in bundle is used.
class OSWithoutRootStore : public OS_Linux {
public:
	String get_system_ca_certificates() override { return String(); }
};

// Each test that reads the openssl files asserts fx.ok first, because the fixtures are prepared
// outside this class and a failed preparation would otherwise surface as a misleading certificate
// or key error.
class MbedTLSModuleTest : public MbedTLSTest {
protected:
	const OpensslFixtures &fx = OpensslFixtures::get();
};

// Gives -1 for a null chain, so a chain that was never created can be told apart from one that
// exists but holds 0 certificates.
int certificate_count(const Ref<X509CertificateMbedTLS> &p_chain) {
	return p_chain.is_valid() ? p_chain->get_count() : -1;
}

TEST_F(MbedTLSModuleTest, DefaultChainFromAnOverrideFileIsLoadedOnce) {
	ASSERT_TRUE(fx.ok);
	EXPECT_TRUE(CryptoMbedTLS::get_default_chain().is_null());
	// Two PEM texts joined in one file must load as a chain of 2, which shows that parsing does
	// not stop after the first certificate.
	write_file(fx.path("two.crt"), fx.cert + fx.other_cert);
	Crypto::load_default_certificates(String::parse_utf8(fx.path("two.crt").c_str()));
	EXPECT_EQ(certificate_count(CryptoMbedTLS::get_default_chain()), 2);
	ErrorCapture errors;
	// The second load is refused because a chain already exists. The empty path would otherwise
	// ask for the OS store or the bundle, so the count staying at 2 shows that the override chain
	// was kept.
	Crypto::load_default_certificates("");
	EXPECT_EQ(errors.last_error(), "Condition \"default_certs.is_valid()\" is true.");
	EXPECT_EQ(certificate_count(CryptoMbedTLS::get_default_chain()), 2);
}

TEST_F(MbedTLSModuleTest, ABadOverridePathLeavesAnEmptyChain) {
	ErrorCapture errors;
	Crypto::load_default_certificates("/nonexistent/bundle.crt");
	// A bad path counts 0, not -1: the chain object exists but is empty. There is also no
	// fall-back to the OS store or the bundle, which would have given a count above 0.
	EXPECT_EQ(certificate_count(CryptoMbedTLS::get_default_chain()), 0);
}

TEST_F(MbedTLSModuleTest, DefaultChainFromTheOsRootStore) {
	const std::string system = read_file("/etc/ssl/certs/ca-certificates.crt");
	if (system.empty()) {
		GTEST_SKIP() << "no OS root store on this machine";
	}
	size_t count = 0;
	// The marker occurs once per PEM block, as the closing line says END instead. Searching again
	// from at + 1 steps past the current hit, so a file with three blocks gives count 3.
	for (size_t at = system.find("BEGIN CERTIFICATE"); at != std::string::npos; at = system.find("BEGIN CERTIFICATE", at + 1)) {
		count++;
	}
	Crypto::load_default_certificates("");
	EXPECT_EQ(certificate_count(CryptoMbedTLS::get_default_chain()), int(count));
}

TEST_F(MbedTLSModuleTest, BuiltInBundleWhenTheOsHasNone) {
	// The old OS is destroyed before the new one is built. Assigning the new object directly would
	// construct it while the old one still existed, and both would stand behind the single
	// OS::get_singleton().
	os.reset();
	os = std::make_unique<OSWithoutRootStore>();
	Crypto::load_default_certificates("");
	EXPECT_EQ(certificate_count(CryptoMbedTLS::get_default_chain()), _certs_count);
	// A lower bound, so that a nearly empty bundle cannot pass just because the chain and
	// _certs_count agree with each other.
	EXPECT_GT(_certs_count, 100);
	// What was built in is what openssl reads from the same bundle.
	const std::string system_subjects = run("openssl storeutl -noout -certs /etc/ssl/certs/ca-certificates.crt 2>/dev/null | grep -c '^[0-9]*: Certificate'");
	// grep -c prints the number followed by a newline, so a count of 140 has to compare as
	// "140\n". The check needs the machine's bundle to be the one the built-in copy was generated
	// from.
	EXPECT_EQ(std::to_string(_certs_count) + "\n", system_subjects);
}

TEST_F(MbedTLSModuleTest, MutexCallbacksGuardAndRefuseBadRecords) {
	// The caller owns the record and the callbacks manage the mutex inside it: init fills
	// record.mutex and free sets it back to null. That null is what later calls recognise as an
	// unusable record.
	zunar_mbedtls_mutex_t record;
	zunar_mbedtls_mutex_init(&record);
	ASSERT_NE(record.mutex, nullptr);
	// Recursive, and it excludes other threads.
	EXPECT_EQ(zunar_mbedtls_mutex_lock(&record), 0);
	// A mutex that is not recursive would block or fail here, on the second lock by the same
	// thread. Two locks need two unlocks before another thread can enter.
	EXPECT_EQ(zunar_mbedtls_mutex_lock(&record), 0);
	std::atomic<bool> other_got_it{ false };
	// The thread function captures nothing and gets its data through the void pointer. The pair
	// lives on this stack frame, so the frame must outlast the thread, which wait_to_finish()
	// ensures.
	std::pair<zunar_mbedtls_mutex_t *, std::atomic<bool> *> args(&record, &other_got_it);
	Thread other;
	other.start([](void *p_ud) {
		auto *a = static_cast<std::pair<zunar_mbedtls_mutex_t *, std::atomic<bool> *> *>(p_ud);
		zunar_mbedtls_mutex_lock(a->first);
		a->second->store(true);
		zunar_mbedtls_mutex_unlock(a->first);
	},
			&args);
	// Gives the other thread 2 ms to reach its lock call. A slow start cannot make the next check
	// fail, since the flag stays false for as long as this thread holds the mutex.
	OS::get_singleton()->delay_usec(2000);
	EXPECT_FALSE(other_got_it.load());
	EXPECT_EQ(zunar_mbedtls_mutex_unlock(&record), 0);
	EXPECT_EQ(zunar_mbedtls_mutex_unlock(&record), 0);
	// Joining has to follow both unlocks, or it would wait for a thread that is itself waiting for
	// the mutex. After the join the flag is final, and no one uses the mutex when it is freed.
	other.wait_to_finish();
	EXPECT_TRUE(other_got_it.load());
	zunar_mbedtls_mutex_free(&record);
	EXPECT_EQ(record.mutex, nullptr);

	ErrorCapture errors;
	EXPECT_EQ(zunar_mbedtls_mutex_lock(nullptr), -28);
	EXPECT_EQ(errors.last_error(), "Parameter \"p_mutex\" is null.");
	EXPECT_EQ(zunar_mbedtls_mutex_unlock(nullptr), -28);
	// This record is not null but was freed above, so its inner mutex is. The return value is the
	// same as for a null record, and the message is what separates the two cases.
	EXPECT_EQ(zunar_mbedtls_mutex_lock(&record), -28);
	EXPECT_EQ(errors.last_error(), "Parameter \"p_mutex->mutex\" is null.");
	EXPECT_EQ(zunar_mbedtls_mutex_unlock(&record), -28);
	// free and init return nothing, so the captured message is the evidence that a second free or
	// a null record was refused.
	zunar_mbedtls_mutex_free(&record);
	EXPECT_EQ(errors.last_error(), "Parameter \"p_mutex->mutex\" is null.");
	zunar_mbedtls_mutex_init(nullptr);
	EXPECT_EQ(errors.last_error(), "Parameter \"p_mutex\" is null.");
}

TEST_F(MbedTLSModuleTest, ResourceHandlersLoadAndSaveThroughTheBackend) {
	ASSERT_TRUE(fx.ok);
	Ref<ResourceFormatLoaderCrypto> loader;
	loader.instantiate();
	Ref<ResourceFormatSaverCrypto> saver;
	saver.instantiate();

	// The upper-case extension checks that the loader picks the certificate type without regard to
	// case.
	write_file(fx.path("server.CRT"), fx.cert);
	// Starts as FAILED so that the OK below must have been written by the loader.
	Error err = FAILED;
	Ref<X509Certificate> cert = loader->load(String::parse_utf8(fx.path("server.CRT").c_str()), "", &err);
	ASSERT_TRUE(cert.is_valid());
	EXPECT_EQ(err, OK);
	EXPECT_EQ(str(cert->save_to_string()), fx.cert);

	// A file that is not a key still gives a key object, and the error says why.
	write_file(fx.path("broken.key"), "not a key");
	ErrorCapture errors;
	Ref<CryptoKey> broken = loader->load(String::parse_utf8(fx.path("broken.key").c_str()), "", &err);
	EXPECT_TRUE(broken.is_valid());
	EXPECT_EQ(err, FAILED);
	// An absent file gives a different code from a file that is there but cannot be parsed, which
	// gave FAILED above.
	loader->load(String::parse_utf8(fx.path("absent.crt").c_str()), "", &err);
	EXPECT_EQ(err, ERR_INVALID_PARAMETER);

	// ".pub" loads the public half only; ".key" the private key.
	Ref<CryptoKey> pub = loader->load(String::parse_utf8(fx.path("rsa.pub").c_str()), "", &err);
	ASSERT_EQ(err, OK);
	EXPECT_TRUE(pub->is_public_only());
	write_file(fx.path("server.key"), fx.rsa_key);
	Ref<CryptoKey> key = loader->load(String::parse_utf8(fx.path("server.key").c_str()), "", &err);
	ASSERT_EQ(err, OK);
	EXPECT_FALSE(key->is_public_only());

	// Saver: extensions offered, and a private key saved as ".pub" is written as its public half.
	List<String> exts;
	// The order matters as well as the content: "key" comes first for a private key, with "pub" as
	// the second choice.
	saver->get_recognized_extensions(key, &exts);
	ASSERT_EQ(exts.size(), 2);
	EXPECT_EQ(str(exts.front()->get()), "key");
	EXPECT_EQ(str(exts.back()->get()), "pub");
	exts.clear();
	saver->get_recognized_extensions(pub, &exts);
	ASSERT_EQ(exts.size(), 1);
	EXPECT_EQ(str(exts.front()->get()), "pub");
	exts.clear();
	saver->get_recognized_extensions(cert, &exts);
	ASSERT_EQ(exts.size(), 1);
	EXPECT_EQ(str(exts.front()->get()), "crt");
	EXPECT_TRUE(saver->recognize(key));
	EXPECT_TRUE(saver->recognize(cert));

	ASSERT_EQ(saver->save(key, String::parse_utf8(fx.path("out.pub").c_str())), OK);
	// The output must match the public key file from the openssl fixtures byte for byte, so format
	// and line breaks count too.
	EXPECT_EQ(read_file(fx.path("out.pub")), fx.rsa_pub);
	ASSERT_EQ(saver->save(cert, String::parse_utf8(fx.path("out.crt").c_str())), OK);
	EXPECT_EQ(read_file(fx.path("out.crt")), fx.cert);
	// A public-only key asked for its private form fails, and the saver says so.
	EXPECT_EQ(saver->save(pub, String::parse_utf8(fx.path("out.key").c_str())), FAILED);
	// The capture has been collecting since the broken key was loaded, and the failing layers
	// below may report first. The saver's own message is therefore looked for at the end of the
	// list.
	EXPECT_EQ(errors.errors.back().message, "Cannot save Crypto resource to file '" + fx.path("out.key") + "'.");
}

TEST_F(MbedTLSModuleTest, ScriptsCreateEveryCryptoClassThroughTheClassDatabase) {
	ClassDB::register_custom_instance_class<Crypto>();
	ClassDB::register_custom_instance_class<CryptoKey>();
	ClassDB::register_custom_instance_class<X509Certificate>();
	ClassDB::register_custom_instance_class<HMACContext>();
	ClassDB::register_custom_instance_class<StreamPeerTLS>();
	ClassDB::register_custom_instance_class<PacketPeerDTLS>();
	ClassDB::register_custom_instance_class<DTLSServer>();
	// Registered as abstract, so its name is known but cannot be instantiated. Options are made
	// through static functions such as TLSOptions::client() instead.
	ClassDB::register_abstract_class<TLSOptions>();
	for (const char *name : { "Crypto", "CryptoKey", "X509Certificate", "HMACContext", "StreamPeerTLS", "PacketPeerDTLS", "DTLSServer" }) {
		SCOPED_TRACE(name);
		Object *made = ClassDB::instantiate(name);
		ASSERT_NE(made, nullptr);
		// The backend's object, shown under the interface's name.
		EXPECT_EQ(str(made->get_class()), name);
		// instantiate() returns a bare pointer. The Ref takes ownership, so the object is released
		// at the end of this round.
		Ref<RefCounted> holder(Object::down_cast<RefCounted>(made));
	}
	EXPECT_FALSE(ClassDB::can_instantiate("TLSOptions"));
	// Without the module: null, with a message for Crypto and HMACContext only.
	uninitialize_mbedtls_module(MODULE_INITIALIZATION_LEVEL_CORE);
	for (const char *name : { "Crypto", "HMACContext", "CryptoKey", "X509Certificate", "StreamPeerTLS", "PacketPeerDTLS", "DTLSServer" }) {
		SCOPED_TRACE(name);
		// A fresh capture for each name keeps one class's messages from counting for the next.
		ErrorCapture errors;
		EXPECT_EQ(ClassDB::instantiate(name), nullptr);
		const bool loud = std::string(name) == "Crypto" || std::string(name) == "HMACContext";
		// Checks both directions: a loud class must report something, and the other classes must
		// stay silent.
		EXPECT_EQ(!errors.errors.empty(), loud);
		// The expectation above does not stop the test, so emptiness is tested again before
		// front() is used.
		if (loud && !errors.errors.empty()) {
			EXPECT_EQ(errors.errors.front().message, std::string(name) + " is not available when the mbedtls module is disabled.");
		}
	}
	// Pairs with the uninitialize call above and leaves the module as the test found it.
	initialize_mbedtls_module(MODULE_INITIALIZATION_LEVEL_CORE);
}

} // namespace
