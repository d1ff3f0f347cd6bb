// Keys, certificates and Crypto operations over Mbed TLS, checked against the openssl program:
// key and certificate texts both ways, self-signed certificates read by `openssl x509`, sign and
// verify against `openssl dgst`, encrypt and decrypt against `openssl pkeyutl`, and the error
// paths of bad input. Also the mended faults: no partial or truncated files on failed saves and
// a self-signed certificate that cannot be loaded back reported as a failure.
#include "modules/mbedtls/crypto_mbedtls.h"

#include "core/crypto/crypto_core.h"
#include "tests/error_capture.h"
#include "tests/modules/mbedtls/openssl_fixtures.h"

using namespace mbedtls_test;

namespace {

// Feeds openssl-made keys and certificates to the engine's Crypto classes and compares the results
// with what the openssl program makes of them, or with Python and known values for HMAC. Texts
// come in through key_from and cert_from; results go out as files in the fixture's temporary
// folder, where a shell command reads them back. That folder and its keys are shared by the tests
// of the program, so each test writes under file names of its own and leaves the fixture files as
// they are. Refusals are checked through ErrorCapture, whose last entry must belong to the call
// just made.
class CryptoMbedTLSTest : public MbedTLSTest {
protected:
	// Bound while the test object is constructed, before SetUp. The first use runs the openssl
	// commands and later tests get the same object. A failed command leaves ok false with some
	// texts empty, so tests that read fx assert ok first.
	const OpensslFixtures &fx = OpensslFixtures::get();

	// Uses EXPECT rather than ASSERT because a function that returns a value cannot hold an
	// ASSERT. A failed load is therefore recorded and the test runs on with the key as it stands.
	// p_public_only must fit the text: a public PEM loaded with false is refused.
	Ref<CryptoKey> key_from(const std::string &p_text, bool p_public_only = false) {
		Ref<CryptoKey> key = Ref<CryptoKey>(CryptoKey::create());
		EXPECT_EQ(key->load_from_string(String::parse_utf8(p_text.c_str()), p_public_only), OK);
		return key;
	}
	// OK here means that at least one certificate was read, not that each one in the text was: a
	// text with a corrupt block between two good ones passes as well.
	Ref<X509Certificate> cert_from(const std::string &p_text) {
		Ref<X509Certificate> cert = Ref<X509Certificate>(X509Certificate::create());
		EXPECT_EQ(cert->load_from_string(String::parse_utf8(p_text.c_str())), OK);
		return cert;
	}
	Vector<uint8_t> sha256(const std::string &p_msg) {
		Vector<uint8_t> out;
		// The hash is written straight through ptrw(), so the vector needs its full 32 bytes
		// beforehand.
		out.resize(32);
		CryptoCore::sha256(reinterpret_cast<const uint8_t *>(p_msg.data()), p_msg.size(), out.ptrw());
		return out;
	}
};

// The objects come from the static create() calls, so this pins that the Mbed TLS implementations
// show the interface's class name and not their own.
TEST_F(CryptoMbedTLSTest, ClassesReportTheInterfaceNames) {
	ASSERT_TRUE(fx.ok);
	Ref<Crypto> crypto = Ref<Crypto>(Crypto::create());
	Ref<CryptoKey> key = Ref<CryptoKey>(CryptoKey::create());
	Ref<X509Certificate> cert = Ref<X509Certificate>(X509Certificate::create());
	Ref<HMACContext> hmac = Ref<HMACContext>(HMACContext::create());
	ASSERT_TRUE(crypto.is_valid() && key.is_valid() && cert.is_valid() && hmac.is_valid());
	EXPECT_EQ(str(crypto->get_class()), "Crypto");
	EXPECT_EQ(str(key->get_class()), "CryptoKey");
	EXPECT_EQ(str(cert->get_class()), "X509Certificate");
	EXPECT_EQ(str(hmac->get_class()), "HMACContext");
	EXPECT_TRUE(key->is_public_only()); // nothing loaded yet
}

TEST_F(CryptoMbedTLSTest, KeysRoundTripWithOpenssl) {
	ASSERT_TRUE(fx.ok);
	// Private key from openssl: our public text equals openssl's, our private text is a key
	// openssl accepts with the same public half.
	Ref<CryptoKey> key = key_from(fx.rsa_key);
	EXPECT_FALSE(key->is_public_only());
	// Compared byte for byte, line breaks and final newline included.
	EXPECT_EQ(str(key->save_to_string(true)), fx.rsa_pub);
	const std::string priv = str(key->save_to_string(false));
	write_file(fx.path("ours.key"), priv);
	int status = 0;
	// One private key can be written in more than one PEM form, so the private text is not
	// compared directly; the public half that openssl derives from it is.
	EXPECT_EQ(run("openssl pkey -in " + fx.path("ours.key") + " -pubout 2>/dev/null", &status), fx.rsa_pub);
	EXPECT_EQ(status, 0);

	// Files: private and public loads, public-only saves.
	Ref<CryptoKey> from_file = Ref<CryptoKey>(CryptoKey::create());
	ASSERT_EQ(from_file->load(String::parse_utf8(fx.path("rsa.key").c_str()), false), OK);
	EXPECT_EQ(str(from_file->save_to_string(true)), fx.rsa_pub);
	Ref<CryptoKey> pub = Ref<CryptoKey>(CryptoKey::create());
	ASSERT_EQ(pub->load(String::parse_utf8(fx.path("rsa.pub").c_str()), true), OK);
	EXPECT_TRUE(pub->is_public_only());
	// The source key holds no private half, so this also shows that a public-only save does not
	// need one.
	ASSERT_EQ(pub->save(String::parse_utf8(fx.path("saved.pub").c_str()), true), OK);
	EXPECT_EQ(read_file(fx.path("saved.pub")), fx.rsa_pub);

	// Other key types the library parses.
	Ref<CryptoKey> ec = key_from(fx.ec_key);
	// The fixture keeps no public text for the EC key, so openssl derives it here.
	const std::string ec_pub = run("openssl pkey -in " + fx.path("ec.key") + " -pubout 2>/dev/null");
	EXPECT_EQ(str(ec->save_to_string(true)), ec_pub);
}

TEST_F(CryptoMbedTLSTest, BadKeyTextIsAClearError) {
	ASSERT_TRUE(fx.ok);
	// Half of the text keeps the BEGIN line but loses the END line.
	const std::string half = fx.rsa_key.substr(0, fx.rsa_key.size() / 2);
	const struct {
		const char *name;
		std::string text;
		bool public_only;
	} cases[] = {
		{ "empty", "", false },
		{ "garbage", "not a key at all", false },
		{ "truncated PEM", half, false },
		{ "public key as private", fx.rsa_pub, false },
		{ "certificate as public key", fx.cert, true },
		{ "empty public", "", true },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Ref<CryptoKey> key = Ref<CryptoKey>(CryptoKey::create());
		// Declared inside the loop so that each case starts with an empty list; a shared one would
		// let a silent case pass on the message of the case before.
		ErrorCapture errors;
		EXPECT_EQ(key->load_from_string(String::parse_utf8(c.text.c_str()), c.public_only), FAILED);
		ASSERT_FALSE(errors.errors.empty());
		// rfind with position 0 can match only at the start, so a result of 0 means "begins with".
		// What follows the prefix is left open, since it differs from case to case.
		EXPECT_EQ(errors.errors.back().message.rfind("Error parsing key '", 0), 0u) << errors.errors.back().message;
	}
	Ref<CryptoKey> key = Ref<CryptoKey>(CryptoKey::create());
	ErrorCapture errors;
	// A file that cannot be opened gives ERR_INVALID_PARAMETER, while text that was read but not
	// parsed gives FAILED, as in the cases above.
	EXPECT_EQ(key->load(String::parse_utf8(fx.path("missing.key").c_str())), ERR_INVALID_PARAMETER);
	EXPECT_NE(errors.errors.back().message.find("Cannot open CryptoKeyMbedTLS file"), std::string::npos);
}

TEST_F(CryptoMbedTLSTest, FailedKeySaveLeavesTheFileAlone) {
	ASSERT_TRUE(fx.ok);
	// An empty key cannot be encoded: the file that was there stays whole.
	const std::string path = fx.path("keep.key");
	write_file(path, "previous content\n");
	Ref<CryptoKey> empty = Ref<CryptoKey>(CryptoKey::create());
	ErrorCapture errors;
	// Pins the order inside save: encode first, open for writing after. Opening for writing
	// empties a file, so with the steps swapped the read below would no longer find the old
	// content.
	EXPECT_EQ(empty->save(String::parse_utf8(path.c_str())), FAILED);
	EXPECT_EQ(errors.errors.back().message.rfind("Error writing key '", 0), 0u);
	EXPECT_EQ(read_file(path), "previous content\n");
	EXPECT_EQ(str(empty->save_to_string()), "");
}

TEST_F(CryptoMbedTLSTest, SelfSignedCertificateIsWhatOpensslReads) {
	ASSERT_TRUE(fx.ok);
	Ref<Crypto> crypto = Ref<Crypto>(Crypto::create());
	Ref<CryptoKey> key = key_from(fx.rsa_key);
	// The two times are written as year, month, day, hour, minute, second without separators:
	// 20200102030405 is 2 January 2020, 03:04:05, which openssl prints below as "Jan  2 03:04:05
	// 2020 GMT".
	Ref<X509Certificate> cert = crypto->generate_self_signed_certificate(key, "CN=zunar.test,O=Zunar Games,C=IT", "20200102030405", "20400101000000");
	ASSERT_TRUE(cert.is_valid());
	ASSERT_EQ(cert->save(String::parse_utf8(fx.path("self.crt").c_str())), OK);
	int status = 0;
	// Standard error is merged into the text so that a failure message from openssl appears in the
	// assertion output.
	const std::string text = run("openssl x509 -in " + fx.path("self.crt") + " -noout -text 2>&1", &status);
	ASSERT_EQ(status, 0) << text;
	// The expected strings follow openssl's own layout, with spaces around the equals sign and the
	// day padded to two columns. Subject and issuer must be equal, as the certificate is issued by
	// its own key.
	EXPECT_NE(text.find("Subject: CN = zunar.test, O = Zunar Games, C = IT"), std::string::npos) << text;
	EXPECT_NE(text.find("Issuer: CN = zunar.test, O = Zunar Games, C = IT"), std::string::npos);
	EXPECT_NE(text.find("Not Before: Jan  2 03:04:05 2020 GMT"), std::string::npos);
	EXPECT_NE(text.find("Not After : Jan  1 00:00:00 2040 GMT"), std::string::npos);
	EXPECT_NE(text.find("CA:TRUE, pathlen:0"), std::string::npos);
	EXPECT_NE(text.find("Signature Algorithm: sha256WithRSAEncryption"), std::string::npos);
	EXPECT_NE(text.find("Version: 3"), std::string::npos);
	// Signed by the key itself.
	run("openssl verify -CAfile " + fx.path("self.crt") + " " + fx.path("self.crt") + " >/dev/null 2>&1", &status);
	EXPECT_EQ(status, 0);

	// The interface defaults.
	Ref<X509Certificate> plain = crypto->generate_self_signed_certificate(key);
	ASSERT_TRUE(plain.is_valid());
	write_file(fx.path("plain.crt"), str(plain->save_to_string()));
	const std::string plain_text = run("openssl x509 -in " + fx.path("plain.crt") + " -noout -subject -dates 2>&1");
	EXPECT_NE(plain_text.find("subject=CN = myserver, O = myorganisation, C = IT"), std::string::npos) << plain_text;
	EXPECT_NE(plain_text.find("notBefore=Jan  1 00:00:00 2014 GMT"), std::string::npos);
	EXPECT_NE(plain_text.find("notAfter=Jan  1 00:00:00 2034 GMT"), std::string::npos);
}

TEST_F(CryptoMbedTLSTest, SelfSignedCertificateFailuresAreReported) {
	ASSERT_TRUE(fx.ok);
	Ref<Crypto> crypto = Ref<Crypto>(Crypto::create());
	{
		// The inner block ends this capture before the table below starts its own.
		ErrorCapture errors;
		EXPECT_TRUE(crypto->generate_self_signed_certificate(Ref<CryptoKey>()).is_null());
		EXPECT_EQ(errors.errors.back().message, "Invalid private key argument.");
	}
	// A name the writer refuses, a date that is no date, and an empty key: each reported, no
	// certificate.
	Ref<CryptoKey> key = key_from(fx.rsa_key);
	Ref<CryptoKey> empty = Ref<CryptoKey>(CryptoKey::create());
	// Each row spoils a single argument and keeps the others valid, so the failure can come only
	// from the one named. "2014" has 4 digits where the full form has 14.
	const struct {
		const char *name;
		Ref<CryptoKey> key;
		const char *issuer;
		const char *not_before;
	} cases[] = {
		{ "unknown name attribute", key, "NOPE=x", "20140101000000" },
		{ "bad date", key, "CN=a", "2014" },
		{ "empty key", empty, "CN=a", "20140101000000" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		ErrorCapture errors;
		// The end date is the same valid one for each row.
		EXPECT_TRUE(crypto->generate_self_signed_certificate(c.key, c.issuer, c.not_before, "20340101000000").is_null());
		ASSERT_FALSE(errors.errors.empty());
		EXPECT_EQ(errors.errors.back().message.rfind("Failed to generate certificate: ", 0), 0u) << errors.errors.back().message;
	}
}

TEST_F(CryptoMbedTLSTest, SignAndVerifyAgreeWithOpensslBothWays) {
	ASSERT_TRUE(fx.ok);
	Ref<Crypto> crypto = Ref<Crypto>(Crypto::create());
	Ref<CryptoKey> key = key_from(fx.rsa_key);
	Ref<CryptoKey> pub = key_from(fx.rsa_pub, true);
	const std::string msg = "The quick brown fox jumps over the lazy dog";
	write_file(fx.path("msg.txt"), msg);
	// sign and verify take the finished digest, whereas openssl dgst takes the message file and
	// hashes it itself. The two sides agree only if this digest belongs to exactly the bytes in
	// msg.txt.
	const Vector<uint8_t> digest = sha256(msg);

	// Ours, checked by openssl.
	const Vector<uint8_t> sig = crypto->sign(HashingContext::HASH_SHA256, digest, key);
	// An RSA signature is as long as the modulus: 2048 bits / 8 = 256 bytes.
	ASSERT_EQ(sig.size(), 256);
	// Built from pointer and length, because a signature may contain zero bytes that would cut a C
	// string short.
	write_file(fx.path("ours.sig"), std::string(reinterpret_cast<const char *>(sig.ptr()), size_t(sig.size())));
	EXPECT_EQ(run("openssl dgst -sha256 -verify " + fx.path("rsa.pub") + " -signature " + fx.path("ours.sig") + " " + fx.path("msg.txt") + " 2>&1"), "Verified OK\n");

	// openssl's, checked by us, with the public half only.
	run("openssl dgst -sha256 -sign " + fx.path("rsa.key") + " -out " + fx.path("theirs.sig") + " " + fx.path("msg.txt"));
	const std::string theirs = read_file(fx.path("theirs.sig"));
	Vector<uint8_t> their_sig = bytes(theirs);
	EXPECT_EQ(their_sig, sig); // PKCS#1 v1.5 signatures are deterministic
	EXPECT_TRUE(crypto->verify(HashingContext::HASH_SHA256, digest, their_sig, pub));
	// XOR with 1 flips the lowest bit of byte 10, so the signature surely differs, whatever that
	// byte was. It comes after the equality and the successful verify, which need the untouched
	// bytes.
	their_sig.set(10, uint8_t(their_sig[10] ^ 1));
	EXPECT_FALSE(crypto->verify(HashingContext::HASH_SHA256, digest, their_sig, pub));
	// The other half of the check: the good signature with the digest of a different message.
	EXPECT_FALSE(crypto->verify(HashingContext::HASH_SHA256, sha256("another message"), sig, pub));

	// SHA-1 and MD5 digests too.
	Vector<uint8_t> sha1;
	// The digest length must fit the hash type handed to sign: 20 bytes for SHA-1, 32 for SHA-256.
	sha1.resize(20);
	CryptoCore::sha1(reinterpret_cast<const uint8_t *>(msg.data()), msg.size(), sha1.ptrw());
	const Vector<uint8_t> sig1 = crypto->sign(HashingContext::HASH_SHA1, sha1, key);
	write_file(fx.path("sha1.sig"), std::string(reinterpret_cast<const char *>(sig1.ptr()), size_t(sig1.size())));
	EXPECT_EQ(run("openssl dgst -sha1 -verify " + fx.path("rsa.pub") + " -signature " + fx.path("sha1.sig") + " " + fx.path("msg.txt") + " 2>&1"), "Verified OK\n");
}

TEST_F(CryptoMbedTLSTest, SignAndVerifyRefuseBadArguments) {
	ASSERT_TRUE(fx.ok);
	Ref<Crypto> crypto = Ref<Crypto>(Crypto::create());
	Ref<CryptoKey> key = key_from(fx.rsa_key);
	Ref<CryptoKey> pub = key_from(fx.rsa_pub, true);
	const Vector<uint8_t> digest = sha256("x");
	// The resize cuts this vector to 20 bytes; digest must keep its 32, since the other rows rely
	// on it to get past the size check.
	Vector<uint8_t> short_digest = digest;
	short_digest.resize(20);
	const struct {
		const char *name;
		// Held as an int so that a row can carry 7, which is meant to match no hash type; the cast
		// at the call turns it into the enum.
		int hash_type;
		Vector<uint8_t> hash;
		Ref<CryptoKey> key;
		const char *message;
	} cases[] = {
		{ "20-byte hash for SHA-256", HashingContext::HASH_SHA256, short_digest, key, "Invalid hash provided. Size must be 32" },
		{ "unknown hash type", 7, digest, key, "Invalid hash type." },
		{ "no key", HashingContext::HASH_SHA256, digest, Ref<CryptoKey>(), "Invalid key provided." },
		{ "public key", HashingContext::HASH_SHA256, digest, pub, "Invalid key provided. Cannot sign with public_only keys." },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		ErrorCapture errors;
		EXPECT_TRUE(crypto->sign(HashingContext::HashType(c.hash_type), c.hash, c.key).is_empty());
		ASSERT_FALSE(errors.errors.empty());
		EXPECT_EQ(errors.errors.back().message, c.message);
	}
	ErrorCapture errors;
	// The signature is empty too, yet the message expected is the one about the hash size.
	EXPECT_FALSE(crypto->verify(HashingContext::HASH_SHA256, short_digest, Vector<uint8_t>(), pub));
	EXPECT_EQ(errors.errors.back().message, "Invalid hash provided. Size must be 32");
}

TEST_F(CryptoMbedTLSTest, EncryptAndDecryptAgreeWithOpensslBothWays) {
	ASSERT_TRUE(fx.ok);
	Ref<Crypto> crypto = Ref<Crypto>(Crypto::create());
	Ref<CryptoKey> key = key_from(fx.rsa_key);
	Ref<CryptoKey> pub = key_from(fx.rsa_pub, true);
	const std::string plain = "secret message for the test";

	// This encryption pads with random bytes, so two results for one text differ and cannot be
	// compared the way the signatures are. Each side decrypts what the other encrypted instead.
	const Vector<uint8_t> ours = crypto->encrypt(pub, bytes(plain));
	ASSERT_EQ(ours.size(), 256);
	write_file(fx.path("ours.bin"), std::string(reinterpret_cast<const char *>(ours.ptr()), size_t(ours.size())));
	// With standard error merged in, an openssl complaint makes the comparison fail and is shown
	// in it.
	EXPECT_EQ(run("openssl pkeyutl -decrypt -inkey " + fx.path("rsa.key") + " -in " + fx.path("ours.bin") + " 2>&1"), plain);

	write_file(fx.path("plain.txt"), plain);
	run("openssl pkeyutl -encrypt -pubin -inkey " + fx.path("rsa.pub") + " -in " + fx.path("plain.txt") + " -out " + fx.path("theirs.bin"));
	const Vector<uint8_t> theirs = bytes(read_file(fx.path("theirs.bin")));
	EXPECT_EQ(crypto->decrypt(key, theirs), bytes(plain));

	// One capture serves the three refusals below. back() is the newest message, so each message
	// check has to stay right behind its call.
	ErrorCapture errors;
	EXPECT_TRUE(crypto->decrypt(pub, theirs).is_empty());
	EXPECT_EQ(errors.errors.back().message, "Invalid key provided. Cannot decrypt using a public_only key.");
	// 9 bytes, where this key's ciphertext blocks are 256.
	EXPECT_TRUE(crypto->decrypt(key, bytes("too short")).is_empty());
	EXPECT_EQ(errors.errors.back().message.rfind("Error while decrypting: ", 0), 0u);
	EXPECT_TRUE(crypto->encrypt(Ref<CryptoKey>(), bytes(plain)).is_empty());
	EXPECT_EQ(errors.errors.back().message, "Invalid key provided.");
}

TEST_F(CryptoMbedTLSTest, GeneratedRsaKeysAreValidForOpenssl) {
	ASSERT_TRUE(fx.ok);
	Ref<Crypto> crypto = Ref<Crypto>(Crypto::create());
	Ref<CryptoKey> key = crypto->generate_rsa(1024);
	ASSERT_TRUE(key.is_valid());
	EXPECT_FALSE(key->is_public_only());
	write_file(fx.path("gen.key"), str(key->save_to_string()));
	int status = 0;
	// The -check option makes openssl test that the parts of the private key fit together, and the
	// exit status carries the verdict.
	const std::string text = run("openssl pkey -in " + fx.path("gen.key") + " -check -noout -text 2>&1", &status);
	EXPECT_EQ(status, 0) << text;
	// The pattern stops after "bit" because the rest of that line varies between openssl releases.
	EXPECT_NE(text.find("Private-Key: (1024 bit"), std::string::npos) << text;
	EXPECT_NE(text.find("publicExponent: 65537"), std::string::npos);
	// A round trip through our own encryption.
	EXPECT_EQ(crypto->decrypt(key, crypto->encrypt(key, bytes("hello"))), bytes("hello"));
}

TEST_F(CryptoMbedTLSTest, RandomBytesComeInAnyCount) {
	Ref<Crypto> crypto = Ref<Crypto>(Crypto::create());
	// 1024 and 1025 lie on both sides of one 1024-byte piece, 2500 needs three (1024 + 1024 +
	// 452), and 0 must give an empty vector.
	for (int count : { 0, 1, 1024, 1025, 2500 }) {
		EXPECT_EQ(crypto->generate_random_bytes(count).size(), count);
	}
	// Two equal draws of 32 random bytes have a chance of 1 in 2^256, so equality would mean that
	// the generator repeats itself.
	EXPECT_NE(crypto->generate_random_bytes(32), crypto->generate_random_bytes(32));
	// 2500 bytes drawn in pieces are not all zero in the tail piece.
	const Vector<uint8_t> big = crypto->generate_random_bytes(2500);
	int nonzero = 0;
	// Starts at 2 * 1024 = 2048, the first byte of the third piece, which is 452 bytes long. About
	// 450 of them should be nonzero, as one byte in 256 is zero by chance, so the limit of 300
	// leaves ample room while an unfilled tail fails.
	for (int i = 2048; i < 2500; i++) {
		nonzero += big[i] != 0;
	}
	EXPECT_GT(nonzero, 300);
	ErrorCapture errors;
	EXPECT_TRUE(crypto->generate_random_bytes(-1).is_empty());
	// The text quotes the condition as written in the source, so renaming that parameter changes
	// the message.
	EXPECT_EQ(errors.last_error(), "Condition \"p_bytes < 0\" is true. Returning: Vector<uint8_t>()");
}

TEST_F(CryptoMbedTLSTest, CertificatesLoadPemChainsAndDer) {
	ASSERT_TRUE(fx.ok);
	// Two certificates back to back, saved and read again in the same order.
	Ref<X509Certificate> chain = cert_from(fx.cert + fx.other_cert);
	EXPECT_EQ(str(chain->save_to_string()), fx.cert + fx.other_cert);
	ASSERT_EQ(chain->save(String::parse_utf8(fx.path("chain.crt").c_str())), OK);
	EXPECT_EQ(read_file(fx.path("chain.crt")), fx.cert + fx.other_cert);
	Ref<X509Certificate> again = Ref<X509Certificate>(X509Certificate::create());
	ASSERT_EQ(again->load(String::parse_utf8(fx.path("chain.crt").c_str())), OK);
	EXPECT_EQ(str(again->save_to_string()), fx.cert + fx.other_cert);

	// A second load appends.
	Ref<X509Certificate> grown = cert_from(fx.cert);
	// Loading into an object that already holds a certificate keeps the first one and its place at
	// the front.
	ASSERT_EQ(grown->load_from_string(String::parse_utf8(fx.other_cert.c_str())), OK);
	EXPECT_EQ(str(grown->save_to_string()), fx.cert + fx.other_cert);

	// DER from memory.
	Ref<X509Certificate> der = Ref<X509Certificate>(X509Certificate::create());
	ASSERT_EQ(der->load_from_memory(reinterpret_cast<const uint8_t *>(fx.cert_der.data()), int(fx.cert_der.size())), OK);
	// The DER form holds the same bytes that PEM wraps in base64, so saving it gives back the
	// original PEM text exactly.
	EXPECT_EQ(str(der->save_to_string()), fx.cert);

	// One corrupt certificate among three: the other two load.
	std::string corrupt = fx.other_cert;
	corrupt[100] = corrupt[100] == 'A' ? 'B' : 'A';
	// An asterisk is no base64 character, so this block cannot even be decoded.
	corrupt[101] = '*';
	Ref<X509Certificate> mixed = cert_from(fx.cert + corrupt + fx.other_cert);
	EXPECT_EQ(str(mixed->save_to_string()), fx.cert + fx.other_cert);

	Ref<X509Certificate> empty = Ref<X509Certificate>(X509Certificate::create());
	EXPECT_EQ(str(empty->save_to_string()), "");
}

TEST_F(CryptoMbedTLSTest, BadCertificateInputIsAClearError) {
	ASSERT_TRUE(fx.ok);
	const struct {
		const char *name;
		std::string data;
	} cases[] = {
		{ "empty", "" },
		{ "garbage", "garbage" },
		{ "truncated DER", fx.cert_der.substr(0, fx.cert_der.size() / 2) },
		{ "PEM markers only", "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n" },
		{ "key instead of certificate", fx.rsa_key },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Ref<X509Certificate> cert = Ref<X509Certificate>(X509Certificate::create());
		ErrorCapture errors;
		EXPECT_EQ(cert->load_from_memory(reinterpret_cast<const uint8_t *>(c.data.data()), int(c.data.size())), FAILED);
		ASSERT_FALSE(errors.errors.empty());
		EXPECT_EQ(errors.errors.back().message.rfind("Error parsing X509 certificates: ", 0), 0u) << errors.errors.back().message;
		// A failed load leaves nothing behind: the object still saves as empty.
		EXPECT_EQ(str(cert->save_to_string()), "");
	}
	Ref<X509Certificate> cert = Ref<X509Certificate>(X509Certificate::create());
	ErrorCapture errors;
	EXPECT_EQ(cert->load(String::parse_utf8(fx.path("missing.crt").c_str())), ERR_INVALID_PARAMETER);
	EXPECT_EQ(errors.errors.back().message, "Cannot open X509CertificateMbedTLS file '" + fx.path("missing.crt") + "'.");
}

TEST_F(CryptoMbedTLSTest, CertificateTooLargeToEncodeLeavesTheFileAlone) {
	ASSERT_TRUE(fx.ok);
	// Many alternative names make a certificate whose PEM form passes 4096 bytes.
	std::string names = "subjectAltName=DNS:a0.zunar.test";
	for (int i = 1; i < 200; i++) {
		names += ",DNS:a" + std::to_string(i) + ".zunar.test";
	}
	int status = 0;
	// The name list stands in single quotes so that the shell hands it to -addext as one argument.
	run("openssl req -x509 -key " + fx.path("ec.key") + " -out " + fx.path("big.crt") + " -days 30 -subj /CN=big -addext '" + names + "' 2>/dev/null", &status);
	ASSERT_EQ(status, 0);
	// Guards the premise: at or below 4096 bytes the save failure expected further down would not
	// be put to the test.
	ASSERT_GT(read_file(fx.path("big.crt")).size(), 4096u);
	Ref<X509Certificate> big = Ref<X509Certificate>(X509Certificate::create());
	ASSERT_EQ(big->load(String::parse_utf8(fx.path("big.crt").c_str())), OK);
	const std::string path = fx.path("keep.crt");
	// The old content is a valid certificate, which must survive the failed save untouched.
	write_file(path, fx.cert);
	ErrorCapture errors;
	EXPECT_EQ(big->save(String::parse_utf8(path.c_str())), FAILED);
	EXPECT_EQ(errors.errors.back().message.rfind("Error writing certificate '", 0), 0u);
	EXPECT_EQ(read_file(path), fx.cert);
	// The same limit holds for saving to a string, which reports it with a message of its own and
	// returns an empty string.
	EXPECT_EQ(str(big->save_to_string()), "");
	EXPECT_EQ(errors.errors.back().message, "Error saving the certificate.");
}

TEST_F(CryptoMbedTLSTest, HmacMatchesPublishedVectorsAndPython) {
	Ref<Crypto> crypto = Ref<Crypto>(Crypto::create());
	// RFC 2202 and RFC 4231, test case 2.
	const Vector<uint8_t> key = bytes("Jefe");
	const Vector<uint8_t> msg = bytes("what do ya want for nothing?");
	EXPECT_EQ(hex(crypto->hmac_digest(HashingContext::HASH_SHA1, key, msg)), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
	EXPECT_EQ(hex(crypto->hmac_digest(HashingContext::HASH_SHA256, key, msg)), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");

	// A key longer than the block and a message fed in pieces, against Python's hmac.
	std::string long_key(200, 'k');
	std::string long_msg;
	for (int i = 0; i < 5000; i++) {
		long_msg.push_back(char('a' + i % 26));
	}
	// Python builds the same bytes as the loop above, since 97 is 'a'. Its print adds a newline,
	// which is why one is appended to our digest in the comparison.
	const std::string expected = run("python3 -c \"import hmac,hashlib; print(hmac.new(b'k'*200, bytes((97 + i % 26) for i in range(5000)), hashlib.sha256).hexdigest())\"");
	Ref<HMACContext> ctx = Ref<HMACContext>(HMACContext::create());
	ASSERT_EQ(ctx->start(HashingContext::HASH_SHA256, bytes(long_key)), OK);
	// Six pieces of 777 bytes make 4662 and the seventh has the remaining 338, as substr stops at
	// the end of the text. 777 is no multiple of 64, so pieces end in the middle of a hash block.
	for (size_t i = 0; i < long_msg.size(); i += 777) {
		ASSERT_EQ(ctx->update(bytes(long_msg.substr(i, 777))), OK);
	}
	EXPECT_EQ(hex(ctx->finish()) + "\n", expected);
	// Started again after finish.
	ASSERT_EQ(ctx->start(HashingContext::HASH_SHA1, key), OK);
	ASSERT_EQ(ctx->update(msg), OK);
	EXPECT_EQ(hex(ctx->finish()), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
}

TEST_F(CryptoMbedTLSTest, HmacContextRefusesMisuse) {
	Ref<HMACContext> ctx = Ref<HMACContext>(HMACContext::create());
	ErrorCapture errors;
	// The steps build on one context: update and finish before start, then two refused starts.
	// Those must leave it unstarted, or the valid start further down would be refused.
	EXPECT_EQ(ctx->update(bytes("x")), ERR_INVALID_DATA);
	EXPECT_EQ(errors.errors.back().message, "Start must be called before update.");
	EXPECT_TRUE(ctx->finish().is_empty());
	EXPECT_EQ(errors.errors.back().message, "Start must be called before finish.");
	EXPECT_EQ(ctx->start(HashingContext::HASH_MD5, bytes("k")), ERR_INVALID_PARAMETER);
	EXPECT_EQ(errors.errors.back().message, "Unsupported hash type.");
	EXPECT_EQ(ctx->start(HashingContext::HASH_SHA256, Vector<uint8_t>()), ERR_INVALID_PARAMETER);
	EXPECT_EQ(errors.errors.back().message, "Key must not be empty.");
	ASSERT_EQ(ctx->start(HashingContext::HASH_SHA256, bytes("k")), OK);
	// A second start is turned away without disturbing the running one, as finish below still
	// returns a digest.
	EXPECT_EQ(ctx->start(HashingContext::HASH_SHA256, bytes("k")), ERR_FILE_ALREADY_IN_USE);
	EXPECT_EQ(errors.errors.back().message, "HMACContext already started.");
	EXPECT_EQ(ctx->update(Vector<uint8_t>()), ERR_INVALID_PARAMETER);
	EXPECT_EQ(errors.errors.back().message, "Src must not be empty.");
	// No data was accepted, since the empty update was refused, and the result is still a full
	// 32-byte digest.
	EXPECT_EQ(ctx->finish().size(), 32);

	// hmac_digest passes the refusals on as an empty result.
	Ref<Crypto> crypto = Ref<Crypto>(Crypto::create());
	EXPECT_TRUE(crypto->hmac_digest(HashingContext::HASH_MD5, bytes("k"), bytes("m")).is_empty());
	EXPECT_TRUE(crypto->hmac_digest(HashingContext::HASH_SHA256, Vector<uint8_t>(), bytes("m")).is_empty());
	EXPECT_TRUE(crypto->hmac_digest(HashingContext::HASH_SHA256, bytes("k"), Vector<uint8_t>()).is_empty());
	// A context left started is freed with its object (the leak check of the fixture).
	Ref<HMACContext> dangling = Ref<HMACContext>(HMACContext::create());
	EXPECT_EQ(dangling->start(HashingContext::HASH_SHA1, bytes("k")), OK);
}

} // namespace
