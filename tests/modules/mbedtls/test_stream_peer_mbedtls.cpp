// TLS streams over Mbed TLS: our client against our server over an in-memory stream pair
// (verified, unverified and name-overridden clients, wrong names and wrong chains, key locks,
// data in both directions), the status a failed handshake ends in, and set-up refusals.
#include "modules/mbedtls/stream_peer_mbedtls.h"

#include "tests/error_capture.h"
#include "tests/modules/mbedtls/openssl_fixtures.h"

using namespace mbedtls_test;

namespace {

// Both peers run on one thread over two joined memory streams, so nothing moves unless a test or
// handshake() polls, and there are no ports or delays to wait for.
class StreamPeerMbedTLSTest : public MbedTLSTest {
protected:
	const OpensslFixtures &fx = OpensslFixtures::get();
	Ref<MemoryStream> client_end;
	Ref<MemoryStream> server_end;
	Ref<StreamPeerTLS> client;
	Ref<StreamPeerTLS> server;
	Ref<CryptoKey> server_key;
	Ref<X509Certificate> server_cert;

	void SetUp() override {
		MbedTLSTest::SetUp();
		make_stream_pair(client_end, server_end);
		// create() returns null while the module is not initialized, so the module has to be up by
		// this point.
		client = Ref<StreamPeerTLS>(StreamPeerTLS::create());
		server = Ref<StreamPeerTLS>(StreamPeerTLS::create());
		server_key = key_text(fx.rsa_key);
		server_cert = cert_text(fx.cert);
	}
	void TearDown() override {
		// The TLS peers go first, then the streams, key and certificate they were using, and the
		// base class is torn down after those.
		client.unref();
		server.unref();
		client_end.unref();
		server_end.unref();
		server_key.unref();
		server_cert.unref();
		MbedTLSTest::TearDown();
	}

	static Ref<CryptoKey> key_text(const std::string &p_text) {
		Ref<CryptoKey> key = Ref<CryptoKey>(CryptoKey::create());
		// EXPECT is used because ASSERT needs a function that returns void. After a failed load
		// the object is still returned, with the failure recorded here.
		EXPECT_EQ(key->load_from_string(String::parse_utf8(p_text.c_str())), OK);
		return key;
	}
	static Ref<X509Certificate> cert_text(const std::string &p_text) {
		Ref<X509Certificate> cert = Ref<X509Certificate>(X509Certificate::create());
		EXPECT_EQ(cert->load_from_string(String::parse_utf8(p_text.c_str())), OK);
		return cert;
	}

	// Starts both sides and polls until neither is handshaking (bounded).
	void handshake(const String &p_name, const Ref<TLSOptions> &p_client_options) {
		// The server is set up before the client sends its hello. A failed ASSERT leaves this
		// helper but not the calling test, so callers check the status themselves.
		ASSERT_EQ(server->accept_stream(server_end, TLSOptions::server(server_key, server_cert)), OK);
		ErrorCapture quiet; // handshake failures are reported; the tests read the status
		// The result is not checked, since several callers want a failure. What they compare is
		// the status that is left at the end.
		client->connect_to_stream(client_end, p_name, p_client_options);
		for (int i = 0; i < 200; i++) {
			// Taken before this round's poll, so it says whether the client was still busy when
			// the round began.
			const bool client_busy = client->get_status() == StreamPeerTLS::STATUS_HANDSHAKING;
			if (client_busy) {
				client->poll();
			}
			// A connected server is polled too, because the client may still send something after
			// the server considers itself done, such as an alert rejecting the certificate.
			if (server->get_status() == StreamPeerTLS::STATUS_CONNECTED || server->get_status() == StreamPeerTLS::STATUS_HANDSHAKING) {
				server->poll();
			}
			// Both tests together give the server one more round. If the client finishes in round
			// 5, client_busy is still true there, so round 6 polls the server once more and then
			// stops.
			if (!client_busy && client->get_status() != StreamPeerTLS::STATUS_HANDSHAKING) {
				break;
			}
		}
	}
};

TEST_F(StreamPeerMbedTLSTest, ClientsConnectOrFailAsTheirOptionsSay) {
	ASSERT_TRUE(fx.ok);
	Ref<X509Certificate> other = cert_text(fx.other_cert);
	// The process-wide default chain (trusted when options carry none): the other certificate.
	Crypto::load_default_certificates(String::parse_utf8(fx.path("other.crt").c_str()));
	// A name override replaces the host in the check, so it can rescue a wrong host or spoil a
	// right one. Unsafe options skip the name, but a chain given to them is still enforced. A
	// wrong name has a status of its own, while an untrusted chain ends in plain STATUS_ERROR.
	const struct {
		const char *name;
		const char *host;
		Ref<TLSOptions> options;
		StreamPeerTLS::Status expected;
	} cases[] = {
		{ "trusted chain, right name", "zunar.test", TLSOptions::client(server_cert), StreamPeerTLS::STATUS_CONNECTED },
		{ "trusted chain, wrong name", "wrong.test", TLSOptions::client(server_cert), StreamPeerTLS::STATUS_ERROR_HOSTNAME_MISMATCH },
		{ "override matches, host does not", "wrong.test", TLSOptions::client(server_cert, "zunar.test"), StreamPeerTLS::STATUS_CONNECTED },
		{ "override does not match", "zunar.test", TLSOptions::client(server_cert, "wrong.test"), StreamPeerTLS::STATUS_ERROR_HOSTNAME_MISMATCH },
		{ "untrusted chain", "zunar.test", TLSOptions::client(other), StreamPeerTLS::STATUS_ERROR },
		{ "unsafe without chain", "anything", TLSOptions::client_unsafe(), StreamPeerTLS::STATUS_CONNECTED },
		{ "unsafe with chain, wrong name", "wrong.test", TLSOptions::client_unsafe(server_cert), StreamPeerTLS::STATUS_CONNECTED },
		{ "unsafe with untrusted chain", "zunar.test", TLSOptions::client_unsafe(other), StreamPeerTLS::STATUS_ERROR },
		{ "default options, default chain does not trust", "zunar.test", Ref<TLSOptions>(), StreamPeerTLS::STATUS_ERROR },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		// A new pair and new peers for each case, so that unread bytes from a failed handshake
		// cannot reach the next one.
		make_stream_pair(client_end, server_end);
		client = Ref<StreamPeerTLS>(StreamPeerTLS::create());
		server = Ref<StreamPeerTLS>(StreamPeerTLS::create());
		handshake(c.host, c.options);
		EXPECT_EQ(client->get_status(), c.expected);
		if (c.expected != StreamPeerTLS::STATUS_CONNECTED) {
			// A failed peer has dropped its stream and can be used again.
			EXPECT_TRUE(client->get_stream().is_null());
		}
	}
}

TEST_F(StreamPeerMbedTLSTest, DataTravelsBothWaysInPieces) {
	ASSERT_TRUE(fx.ok);
	// Set before the handshake, so handshake messages are split as well as data. At 700 bytes a
	// write, the 100000 bytes below need at least 143 writes, and the client has to resume after
	// each partial one.
	client_end->max_chunk = 700; // the transport takes small writes
	handshake("zunar.test", TLSOptions::client(server_cert));
	ASSERT_EQ(client->get_status(), StreamPeerTLS::STATUS_CONNECTED);
	ASSERT_EQ(server->get_status(), StreamPeerTLS::STATUS_CONNECTED);
	EXPECT_EQ(client->get_stream(), Ref<StreamPeer>(client_end));

	std::vector<uint8_t> big(100000);
	for (size_t i = 0; i < big.size(); i++) {
		// i * 7 alone repeats every 256 bytes, which could hide lost or swapped blocks. The slowly
		// growing i / 251 breaks that: byte 0 is 0, while byte 256 is 1792 + 1, which wraps to 1.
		big[i] = uint8_t(i * 7 + i / 251);
	}
	ASSERT_EQ(client->put_data(big.data(), int(big.size())), OK);
	std::vector<uint8_t> got(big.size());
	size_t have = 0;
	// A partial read returns what is ready, possibly 0 bytes. A TLS record carries at most 16384
	// bytes, so the data takes at least seven records. The limit on rounds keeps lost data from
	// hanging the test.
	for (int i = 0; i < 1000 && have < got.size(); i++) {
		int n = 0;
		ASSERT_EQ(server->get_partial_data(got.data() + have, int(got.size() - have), n), OK);
		have += size_t(n);
	}
	ASSERT_EQ(have, big.size());
	EXPECT_EQ(got, big);

	const std::string reply = "reply from the server";
	ASSERT_EQ(server->put_data(reinterpret_cast<const uint8_t *>(reply.data()), int(reply.size())), OK);
	// The count covers decrypted bytes, so the client has to be polled first to take the record
	// from the stream.
	client->poll();
	EXPECT_EQ(client->get_available_bytes(), int(reply.size()));
	std::string back(reply.size(), '\0');
	ASSERT_EQ(client->get_data(reinterpret_cast<uint8_t *>(back.data()), int(back.size())), OK);
	EXPECT_EQ(back, reply);

	// Zero bytes out is answered at once.
	int sent = -1;
	// sent starts at -1 so that the 0 must come from the call. The null pointer is acceptable
	// because no byte is read from it.
	EXPECT_EQ(client->put_partial_data(nullptr, 0, sent), OK);
	EXPECT_EQ(sent, 0);

	client->disconnect_from_stream();
	EXPECT_EQ(client->get_status(), StreamPeerTLS::STATUS_DISCONNECTED);
	EXPECT_TRUE(client->get_stream().is_null());
	ErrorCapture errors;
	// After a disconnect, writing is an error but asking for available bytes just gives 0.
	EXPECT_EQ(client->put_data(big.data(), 10), ERR_UNCONFIGURED);
	EXPECT_EQ(client->get_available_bytes(), 0);
}

TEST_F(StreamPeerMbedTLSTest, AServerLocksItsKeyAndChain) {
	ASSERT_TRUE(fx.ok);
	handshake("zunar.test", TLSOptions::client(server_cert));
	ASSERT_EQ(server->get_status(), StreamPeerTLS::STATUS_CONNECTED);
	{
		ErrorCapture errors;
		// The running session uses these very objects, so loading new content into them would
		// change the key and chain under it. The lock turns that into ERR_ALREADY_IN_USE.
		EXPECT_EQ(server_key->load_from_string(String::parse_utf8(fx.other_key.c_str())), ERR_ALREADY_IN_USE);
		EXPECT_EQ(errors.errors.back().message, "Key is in use");
		EXPECT_EQ(server_cert->load_from_string(String::parse_utf8(fx.other_cert.c_str())), ERR_ALREADY_IN_USE);
		EXPECT_EQ(errors.errors.back().message, "Certificate is already in use.");
	}
	// Both peers are disconnected, because the client was given the same certificate object as its
	// trusted chain.
	server->disconnect_from_stream();
	client->disconnect_from_stream();
	// Free again: the chain grows by the load; the key is no longer refused as in use (the
	// library itself decides about a second key in the same key object).
	EXPECT_EQ(server_cert->load_from_string(String::parse_utf8(fx.other_cert.c_str())), OK);
	ErrorCapture errors;
	EXPECT_NE(server_key->load_from_string(String::parse_utf8(fx.other_key.c_str())), ERR_ALREADY_IN_USE);
	// The returned code alone could hide a refusal that was reported in another way, so the
	// messages are checked too.
	for (const CapturedError &e : errors.errors) {
		EXPECT_NE(e.message, "Key is in use");
	}
}

TEST_F(StreamPeerMbedTLSTest, SetUpRefusals) {
	ASSERT_TRUE(fx.ok);
	ErrorCapture errors;
	EXPECT_EQ(client->connect_to_stream(Ref<StreamPeer>(), "zunar.test", TLSOptions::client()), ERR_INVALID_PARAMETER);
	// Options carry a role: server options are refused by a connecting client, and client options
	// by an accepting server.
	EXPECT_EQ(client->connect_to_stream(client_end, "zunar.test", TLSOptions::server(server_key, server_cert)), ERR_INVALID_PARAMETER);
	EXPECT_EQ(server->accept_stream(server_end, TLSOptions::client()), ERR_INVALID_PARAMETER);
	EXPECT_EQ(server->accept_stream(server_end, Ref<TLSOptions>()), ERR_INVALID_PARAMETER);
	EXPECT_EQ(server->accept_stream(server_end, TLSOptions::server(Ref<CryptoKey>(), server_cert)), ERR_INVALID_PARAMETER);
	// No default chain has been loaded: a client without a chain of its own cannot start.
	const size_t before = errors.errors.size();
	// Null options stand for an ordinary verifying client that trusts the default chain. With no
	// such chain there is nothing to verify against, so the call fails instead of connecting
	// unverified.
	EXPECT_EQ(client->connect_to_stream(client_end, "zunar.test", Ref<TLSOptions>()), ERR_UNCONFIGURED);
	bool reported = false;
	for (size_t i = before; i < errors.errors.size(); i++) {
		reported = reported || errors.errors[i].message == "SSL module failed to initialize!";
	}
	EXPECT_TRUE(reported);
	// The refusals leave the peer disconnected and not in an error status, since no handshake was
	// begun.
	EXPECT_EQ(client->get_status(), StreamPeerTLS::STATUS_DISCONNECTED);
	// poll outside a connection does nothing but report.
	client->poll();
	EXPECT_EQ(client->get_status(), StreamPeerTLS::STATUS_DISCONNECTED);
}

TEST_F(StreamPeerMbedTLSTest, AContextIsSetUpOnceUntilTornDown) {
	ASSERT_TRUE(fx.ok);
	Ref<TLSContextMbedTLS> ctx;
	ctx.instantiate();
	ASSERT_EQ(ctx->init_client(MBEDTLS_SSL_TRANSPORT_STREAM, "zunar.test", TLSOptions::client(server_cert)), OK);
	ErrorCapture errors;
	// The second call uses identical arguments, so being active already is the sole reason for the
	// refusal.
	EXPECT_EQ(ctx->init_client(MBEDTLS_SSL_TRANSPORT_STREAM, "zunar.test", TLSOptions::client(server_cert)), ERR_ALREADY_IN_USE);
	// Stops the test before front() if nothing was captured.
	ASSERT_GE(errors.errors.size(), 1u);
	EXPECT_EQ(errors.errors.front().message, "This SSL context is already active");
	ctx->teardown();
	// A null context marks one that is not set up. Teardown returns the object to that state, and
	// init_client() works again afterwards.
	EXPECT_EQ(ctx->get_context(), nullptr);
	EXPECT_EQ(ctx->init_client(MBEDTLS_SSL_TRANSPORT_STREAM, "zunar.test", TLSOptions::client(server_cert)), OK);
	EXPECT_NE(ctx->get_context(), nullptr);
}

TEST_F(StreamPeerMbedTLSTest, TheModuleInstallsAndRemovesTheFactory) {
	EXPECT_TRUE(StreamPeerTLS::is_available());
	// The object comes from the backend but reports the interface's class name, which is what
	// scripts see.
	EXPECT_EQ(str(client->get_class()), "StreamPeerTLS");
	EXPECT_EQ(client->get_status(), StreamPeerTLS::STATUS_DISCONNECTED);
	// client and server from SetUp() still exist here: removing the factory stops new peers from
	// being made and leaves these two in place.
	uninitialize_mbedtls_module(MODULE_INITIALIZATION_LEVEL_CORE);
	EXPECT_FALSE(StreamPeerTLS::is_available());
	EXPECT_EQ(StreamPeerTLS::create(), nullptr);
	// Other levels install nothing.
	initialize_mbedtls_module(MODULE_INITIALIZATION_LEVEL_SERVERS);
	initialize_mbedtls_module(MODULE_INITIALIZATION_LEVEL_SCENE);
	EXPECT_FALSE(StreamPeerTLS::is_available());
	{
		// Crypto::create() reports an error without the module, unlike StreamPeerTLS::create(), so
		// the message is captured.
		ErrorCapture errors;
		EXPECT_EQ(Crypto::create(), nullptr);
	}
	// Only the core level installs the factory. It is put back before tear-down, so the test ends
	// with the module as it was at the start.
	initialize_mbedtls_module(MODULE_INITIALIZATION_LEVEL_CORE);
	EXPECT_TRUE(StreamPeerTLS::is_available());
}

} // namespace
