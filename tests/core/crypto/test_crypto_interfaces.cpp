// The crypto interfaces without a backend (creation fails as specified, hmac_digest reports
// twice), constant_time_compare, TLSOptions, and the certificate and key resource handlers'
// extension rules.
#include "core/crypto/crypto.h"
#include "core/crypto/crypto_resource_format.h"
#include "core/crypto/tls_options.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Despite the name, the bytes count up from p_value: filled(4, 1) is 01 02 03 04. Neighbouring
// bytes therefore differ, and the cast wraps values above 255 round to 0.
Vector<uint8_t> filled(int p_size, uint8_t p_value) {
	Vector<uint8_t> out;
	out.resize(p_size);
	for (int i = 0; i < p_size; i++) {
		out.set(i, uint8_t(p_value + i));
	}
	return out;
}

class CryptoInterfacesTest : public ObjectLeakCheckTest {};

TEST_F(CryptoInterfacesTest, WithoutABackendCreationFailsAsSpecified) {
	ErrorCapture errors;
	EXPECT_EQ(Crypto::create(), nullptr);
	// Asserted before back() is used, since back() on an empty list is undefined. The exact count
	// also shows that each failed creation reports once.
	ASSERT_EQ(errors.errors.size(), 1u);
	EXPECT_EQ(errors.errors.back().message, "Crypto is not available when the mbedtls module is disabled.");
	EXPECT_EQ(HMACContext::create(), nullptr);
	ASSERT_EQ(errors.errors.size(), 2u);
	EXPECT_EQ(errors.errors.back().message, "HMACContext is not available when the mbedtls module is disabled.");
	// Keys and certificates are null without a word.
	EXPECT_EQ(CryptoKey::create(), nullptr);
	EXPECT_EQ(X509Certificate::create(), nullptr);
	Crypto::load_default_certificates("anything.crt");
	// Still the two reports from Crypto and HMACContext, so the key, certificate and default
	// certificate calls were all silent.
	EXPECT_EQ(errors.errors.size(), 2u);
}

// A Crypto with no operations of its own, to reach the two the core implements.
class BareCrypto : public Crypto {
public:
	// The overrides ignore their arguments and return empty values or false, so what the tests
	// observe comes from Crypto's own hmac_digest and constant_time_compare.
	Vector<uint8_t> generate_random_bytes(int) override { return Vector<uint8_t>(); }
	Ref<CryptoKey> generate_rsa(int) override { return Ref<CryptoKey>(); }
	Ref<X509Certificate> generate_self_signed_certificate(Ref<CryptoKey>, const String &, const String &, const String &) override { return Ref<X509Certificate>(); }
	Vector<uint8_t> sign(HashingContext::HashType, const Vector<uint8_t> &, Ref<CryptoKey>) override { return Vector<uint8_t>(); }
	bool verify(HashingContext::HashType, const Vector<uint8_t> &, const Vector<uint8_t> &, Ref<CryptoKey>) override { return false; }
	Vector<uint8_t> encrypt(Ref<CryptoKey>, const Vector<uint8_t> &) override { return Vector<uint8_t>(); }
	Vector<uint8_t> decrypt(Ref<CryptoKey>, const Vector<uint8_t> &) override { return Vector<uint8_t>(); }
};

TEST_F(CryptoInterfacesTest, HmacDigestWithoutABackendReportsTwice) {
	// The Ref takes hold of the new object at once and frees it when the test ends, so no
	// memdelete is needed.
	Ref<Crypto> crypto = Ref<Crypto>(memnew(BareCrypto));
	ErrorCapture errors;
	// The first report is the one HMACContext::create gives on its own; the second is
	// hmac_digest's, made when it has no context to work with. The order is part of the
	// expectation.
	EXPECT_TRUE(crypto->hmac_digest(HashingContext::HASH_SHA256, filled(4, 1), filled(4, 2)).is_empty());
	ASSERT_EQ(errors.errors.size(), 2u);
	EXPECT_EQ(errors.errors[0].message, "HMACContext is not available when the mbedtls module is disabled.");
	EXPECT_EQ(errors.errors[1].message, "HMAC is not available without mbedtls module.");
}

TEST_F(CryptoInterfacesTest, ConstantTimeCompare) {
	Ref<Crypto> crypto = Ref<Crypto>(memnew(BareCrypto));
	Vector<uint8_t> last_differs = filled(64, 3);
	// Byte 63 is 3 + 63 = 66, or 0x42, and becomes 0xc2. A single bit in the very last byte
	// differs, which a comparison that stops short would miss.
	last_differs.set(63, uint8_t(last_differs[63] ^ 0x80));
	Vector<uint8_t> first_differs = filled(64, 3);
	// This byte was 3. A comparison that kept only the result of the last byte would miss the
	// difference.
	first_differs.set(0, 0);
	const struct {
		const char *name;
		Vector<uint8_t> a;
		Vector<uint8_t> b;
		bool equal;
	} cases[] = {
		{ "both empty", Vector<uint8_t>(), Vector<uint8_t>(), true },
		{ "empty and not", Vector<uint8_t>(), filled(1, 0), false },
		{ "prefix", filled(31, 5), filled(32, 5), false },
		{ "equal 31", filled(31, 5), filled(31, 5), true },
		{ "equal 32", filled(32, 9), filled(32, 9), true },
		{ "equal 33", filled(33, 200), filled(33, 200), true },
		{ "last byte of 64", filled(64, 3), last_differs, false },
		{ "first byte of 64", filled(64, 3), first_differs, false },
	};
	// In the "prefix" row the first 31 bytes agree, so only the length tells the two apart. The
	// "empty and not" row uses a single zero byte, which must not count as empty. Lengths 31, 32
	// and 33 lie around a likely word or chunk border.
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(crypto->constant_time_compare(c.a, c.b), c.equal);
		// The swapped call makes the shorter buffer come second as well, so the result cannot
		// depend on which side's length is used.
		EXPECT_EQ(crypto->constant_time_compare(c.b, c.a), c.equal);
	}
}

TEST_F(CryptoInterfacesTest, TlsOptionsFactories) {
	// Called without arguments, the factory leaves the chain null and the name override empty. The
	// two flags tell the three kinds apart: both are false here, and the unsafe client and the
	// server each set one.
	Ref<TLSOptions> client = TLSOptions::client();
	EXPECT_FALSE(client->is_server());
	EXPECT_FALSE(client->is_unsafe_client());
	EXPECT_EQ(std_string(client->get_common_name_override()), "");
	EXPECT_TRUE(client->get_trusted_ca_chain().is_null());
	EXPECT_TRUE(client->get_private_key().is_null());
	EXPECT_TRUE(client->get_own_certificate().is_null());

	// A name override can be given without a certificate chain; the null Ref only fills the first
	// position.
	EXPECT_EQ(std_string(TLSOptions::client(Ref<X509Certificate>(), "name.test")->get_common_name_override()), "name.test");

	Ref<TLSOptions> unsafe = TLSOptions::client_unsafe();
	EXPECT_TRUE(unsafe->is_unsafe_client());
	EXPECT_FALSE(unsafe->is_server());
	EXPECT_TRUE(unsafe->get_trusted_ca_chain().is_null());

	// The server factory checks nothing: missing parts are refused by the connection.
	Ref<TLSOptions> server = TLSOptions::server(Ref<CryptoKey>(), Ref<X509Certificate>());
	EXPECT_TRUE(server->is_server());
	EXPECT_FALSE(server->is_unsafe_client());
	EXPECT_TRUE(server->get_trusted_ca_chain().is_null());
}

TEST_F(CryptoInterfacesTest, ResourceHandlersMapExtensions) {
	Ref<ResourceFormatLoaderCrypto> loader;
	loader.instantiate();
	const struct {
		const char *path;
		const char *type;
	} cases[] = {
		{ "res://a.crt", "X509Certificate" },
		{ "res://a.CRT", "X509Certificate" },
		{ "res://a.key", "CryptoKey" },
		{ "res://a.pub", "CryptoKey" },
		{ "res://a.Pub", "CryptoKey" },
		{ "res://a.pem", "" },
		{ "res://crt", "" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.path);
		EXPECT_EQ(std_string(loader->get_resource_type(c.path)), c.type);
	}
	List<String> exts;
	loader->get_recognized_extensions(&exts);
	std::string joined;
	for (const String &e : exts) {
		// The space after each entry keeps them apart, so the joined text checks both the order
		// and the absence of extras.
		joined += std_string(e) + " ";
	}
	EXPECT_EQ(joined, "crt key pub ");
	EXPECT_TRUE(loader->handles_type("X509Certificate"));
	EXPECT_TRUE(loader->handles_type("CryptoKey"));
	EXPECT_FALSE(loader->handles_type("Resource"));
	// The type name has to match in full; beginning with a handled name is not enough.
	EXPECT_FALSE(loader->handles_type("CryptoKeyX"));

	// Without a backend a key path yields nothing, with the reason in the error out-value.
	Error err = OK;
	EXPECT_TRUE(loader->load("res://a.key", "", &err).is_null());
	EXPECT_EQ(err, ERR_UNAVAILABLE);
	// err still holds ERR_UNAVAILABLE from the load before, so this also shows that each failure
	// writes its own reason.
	EXPECT_TRUE(loader->load("res://a.txt", "", &err).is_null());
	EXPECT_EQ(err, ERR_FILE_UNRECOGNIZED);

	Ref<ResourceFormatSaverCrypto> saver;
	saver.instantiate();
	Ref<Resource> plain;
	plain.instantiate();
	// A plain Resource is neither a key nor a certificate, so the saver refuses it and offers no
	// extensions for it.
	EXPECT_FALSE(saver->recognize(plain));
	List<String> none;
	saver->get_recognized_extensions(plain, &none);
	EXPECT_TRUE(none.is_empty());
	ErrorCapture errors;
	// The path ends in an extension that the loader knows, which leaves the kind of resource as
	// the thing being tested.
	EXPECT_EQ(saver->save(plain, "/tmp/never.crt"), ERR_INVALID_PARAMETER);
	EXPECT_EQ(errors.last_error(), "Method/function failed. Returning: ERR_INVALID_PARAMETER");
}

} // namespace
