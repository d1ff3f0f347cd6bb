// The crypto contexts and TLS over Mbed TLS against OpenSSL doing the same work in the same
// program: AES-256-CBC, SHA-256 and HMAC-SHA256 over 1 MiB, TLS 1.2 handshakes (RSA-2048,
// ECDHE) and bulk transfer of 1 MiB between a client and a server over in-memory pipes (ours:
// two stream peers; OpenSSL: a BIO pair), so only the crypto and record work is measured.
#include "bench/bench_support.h"

#include "core/crypto/aes_context.h"
#include "core/crypto/hashing_context.h"
#include "core/crypto/tls_options.h"
#include "core/io/stream_peer_tls.h"
#include "modules/mbedtls/register_types.h"
#include "platform/linux/os_linux.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <deque>
#include <memory>
#include <vector>

namespace {

// 1 MiB divides evenly both by the 16-byte AES block (65536 blocks) and by the 16384-byte chunks
// of the bulk benchmarks (64 chunks). Unpadded CBC and the chunk loops rely on this to end exactly
// at the end of the buffer.
constexpr int DATA_SIZE = 1 << 20;

// Built on the first call and then handed out by reference, so both libraries work on the same
// bytes.
const Vector<uint8_t> &sample() {
	static const Vector<uint8_t> data = [] {
		Vector<uint8_t> out;
		out.resize(DATA_SIZE);
		for (int i = 0; i < DATA_SIZE; i++) {
			// The product is unsigned and wraps at 2^32, and the shift keeps its top byte: i = 1
			// gives 0x9E3779B1 and so 0x9E, i = 2 wraps to 0x3C6EF362 and so 0x3C.
			out.set(i, uint8_t(i * 2654435761u >> 24));
		}
		return out;
	}();
	return data;
}

// Counts up from p_first, wrapping past 255: bytes(16, 7) is 7 to 22. Calling it with the same
// arguments gives both sides of a comparison the same key and IV.
Vector<uint8_t> bytes(int p_count, uint8_t p_first) {
	Vector<uint8_t> out;
	for (int i = 0; i < p_count; i++) {
		out.push_back(uint8_t(p_first + i));
	}
	return out;
}

// ---- Symmetric work

void BM_AesCbc_Engine(benchmark::State &state) {
	Ref<AESContext> aes;
	aes.instantiate();
	aes->start(AESContext::MODE_CBC_ENCRYPT, bytes(32, 1), bytes(16, 7));
	for (auto _ : state) {
		benchmark::DoNotOptimize(aes->update(sample()));
	}
	aes->finish();
	state.SetBytesProcessed(int64_t(state.iterations()) * DATA_SIZE);
}
BENCHMARK(BM_AesCbc_Engine)->Unit(benchmark::kMicrosecond);

void BM_AesCbc_OpenSSL(benchmark::State &state) {
	const Vector<uint8_t> key = bytes(32, 1), iv = bytes(16, 7);
	EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
	EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.ptr(), iv.ptr());
	// Without padding CBC takes whole blocks only. DATA_SIZE is a multiple of 16, so each update
	// writes as many bytes as it reads and no final call is needed.
	EVP_CIPHER_CTX_set_padding(ctx, 0);
	std::vector<uint8_t> out(DATA_SIZE + 16);
	for (auto _ : state) {
		int len = 0;
		// The context is not set up again between iterations: the chain carries on from the last
		// block of the previous one, and the key setup stays outside the timing.
		EVP_EncryptUpdate(ctx, out.data(), &len, sample().ptr(), DATA_SIZE);
		benchmark::DoNotOptimize(out.data());
	}
	EVP_CIPHER_CTX_free(ctx);
	state.SetBytesProcessed(int64_t(state.iterations()) * DATA_SIZE);
}
BENCHMARK(BM_AesCbc_OpenSSL)->Unit(benchmark::kMicrosecond);

void BM_Sha256_Engine(benchmark::State &state) {
	Ref<HashingContext> ctx;
	ctx.instantiate();
	for (auto _ : state) {
		// Started anew in each iteration so that each one yields a complete digest, like the
		// one-shot EVP_Digest below.
		ctx->start(HashingContext::HASH_SHA256);
		ctx->update(sample());
		benchmark::DoNotOptimize(ctx->finish());
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * DATA_SIZE);
}
BENCHMARK(BM_Sha256_Engine)->Unit(benchmark::kMicrosecond);

void BM_Sha256_OpenSSL(benchmark::State &state) {
	unsigned char md[32];
	for (auto _ : state) {
		unsigned int len = 0;
		EVP_Digest(sample().ptr(), DATA_SIZE, md, &len, EVP_sha256(), nullptr);
		benchmark::DoNotOptimize(md);
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * DATA_SIZE);
}
BENCHMARK(BM_Sha256_OpenSSL)->Unit(benchmark::kMicrosecond);

void BM_HmacSha256_Engine(benchmark::State &state) {
	Ref<HMACContext> ctx = Ref<HMACContext>(HMACContext::create());
	const Vector<uint8_t> key = bytes(32, 3);
	for (auto _ : state) {
		// The key is set in each iteration, as the one-shot HMAC call does on the OpenSSL side.
		ctx->start(HashingContext::HASH_SHA256, key);
		ctx->update(sample());
		benchmark::DoNotOptimize(ctx->finish());
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * DATA_SIZE);
}
BENCHMARK(BM_HmacSha256_Engine)->Unit(benchmark::kMicrosecond);

void BM_HmacSha256_OpenSSL(benchmark::State &state) {
	const Vector<uint8_t> key = bytes(32, 3);
	unsigned char md[32];
	for (auto _ : state) {
		unsigned int len = 0;
		HMAC(EVP_sha256(), key.ptr(), int(key.size()), sample().ptr(), DATA_SIZE, md, &len);
		benchmark::DoNotOptimize(md);
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * DATA_SIZE);
}
BENCHMARK(BM_HmacSha256_OpenSSL)->Unit(benchmark::kMicrosecond);

// ---- TLS

// One RSA-2048 key and its self-signed certificate, made once by the engine and shared with
// OpenSSL as PEM text.
struct Credentials {
	Ref<CryptoKey> key;
	Ref<X509Certificate> cert;
	std::string key_pem, cert_pem;
};

// The setup step in main makes the first call, so generating the RSA key is never timed. The
// reference is not const because the teardown drops the key and certificate through it.
Credentials &credentials() {
	static Credentials c = [] {
		Credentials out;
		Ref<Crypto> crypto = Ref<Crypto>(Crypto::create());
		out.key = crypto->generate_rsa(2048);
		out.cert = crypto->generate_self_signed_certificate(out.key, "CN=bench.test");
		out.key_pem = out.key->save_to_string().utf8().get_data();
		out.cert_pem = out.cert->save_to_string().utf8().get_data();
		return out;
	}();
	return c;
}

// One direction of a connection: an unbounded queue with no lock, since both ends are driven from
// one thread.
struct Pipe {
	std::deque<uint8_t> bytes;
};

// A stream that never blocks. A write is taken whole, and a read from an empty pipe returns OK
// with 0 bytes, so client and server can take turns on one thread.
class PipeStream : public StreamPeer {
public:
	std::shared_ptr<Pipe> in, out;
	Error put_partial_data(const uint8_t *p_data, int p_bytes, int &r_sent) override {
		out->bytes.insert(out->bytes.end(), p_data, p_data + p_bytes);
		r_sent = p_bytes;
		return OK;
	}
	Error put_data(const uint8_t *p_data, int p_bytes) override {
		int sent;
		return put_partial_data(p_data, p_bytes, sent);
	}
	Error get_partial_data(uint8_t *p_buffer, int p_bytes, int &r_received) override {
		r_received = 0;
		while (r_received < p_bytes && !in->bytes.empty()) {
			p_buffer[r_received++] = in->bytes.front();
			in->bytes.pop_front();
		}
		return OK;
	}
	Error get_data(uint8_t *p_buffer, int p_bytes) override {
		int got;
		return get_partial_data(p_buffer, p_bytes, got);
	}
	int get_available_bytes() const override { return int(in->bytes.size()); }
};

// Our client and server, connected over fresh pipes.
void engine_pair(Ref<StreamPeerTLS> &r_client, Ref<StreamPeerTLS> &r_server) {
	Credentials &c = credentials();
	auto ab = std::make_shared<Pipe>(), ba = std::make_shared<Pipe>();
	Ref<PipeStream> a, b;
	a.instantiate();
	b.instantiate();
	// Crossed over: what a writes to ab is what b reads, and ba carries the answers.
	a->out = ab;
	a->in = ba;
	b->out = ba;
	b->in = ab;
	r_client = Ref<StreamPeerTLS>(StreamPeerTLS::create());
	r_server = Ref<StreamPeerTLS>(StreamPeerTLS::create());
	r_server->accept_stream(b, TLSOptions::server(c.key, c.cert));
	// The certificate is self-signed, so the client is given that same certificate to trust, and
	// the host name matches its CN.
	r_client->connect_to_stream(a, "bench.test", TLSOptions::client(c.cert));
	// The limit of 100 rounds keeps a stuck handshake from hanging the run. Nothing is returned,
	// so a caller that cares must check the client's status.
	for (int i = 0; i < 100 && r_client->get_status() == StreamPeerTLS::STATUS_HANDSHAKING; i++) {
		r_client->poll();
		r_server->poll();
	}
}

void BM_TlsHandshake_Engine(benchmark::State &state) {
	for (auto _ : state) {
		Ref<StreamPeerTLS> client, server;
		engine_pair(client, server);
		if (client->get_status() != StreamPeerTLS::STATUS_CONNECTED) {
			state.SkipWithError("handshake failed");
			break;
		}
	}
}
BENCHMARK(BM_TlsHandshake_Engine)->Unit(benchmark::kMillisecond);

// The contexts, with the certificate and key loaded, last as long as the struct. The SSL objects
// belong to one connection: connect() makes them and close() frees them, while the destructor
// frees the contexts alone.
struct OpenSSLPair {
	SSL_CTX *server_ctx = nullptr, *client_ctx = nullptr;
	SSL *server = nullptr, *client = nullptr;

	OpenSSLPair() {
		Credentials &c = credentials();
		server_ctx = SSL_CTX_new(TLS_server_method());
		client_ctx = SSL_CTX_new(TLS_client_method());
		// The same protocol as the engine's library offers.
		SSL_CTX_set_max_proto_version(server_ctx, TLS1_2_VERSION);
		SSL_CTX_set_max_proto_version(client_ctx, TLS1_2_VERSION);
		// A memory BIO reads the PEM text in place without copying it, so the strings must outlive
		// it.
		BIO *kb = BIO_new_mem_buf(c.key_pem.data(), int(c.key_pem.size()));
		EVP_PKEY *pkey = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
		BIO *cb = BIO_new_mem_buf(c.cert_pem.data(), int(c.cert_pem.size()));
		X509 *x509 = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
		SSL_CTX_use_certificate(server_ctx, x509);
		SSL_CTX_use_PrivateKey(server_ctx, pkey);
		X509_STORE_add_cert(SSL_CTX_get_cert_store(client_ctx), x509);
		SSL_CTX_set_verify(client_ctx, SSL_VERIFY_PEER, nullptr);
		// The contexts hold their own references to the certificate and key, so the local ones can
		// go.
		X509_free(x509);
		EVP_PKEY_free(pkey);
		BIO_free(kb);
		BIO_free(cb);
	}
	bool connect() {
		server = SSL_new(server_ctx);
		client = SSL_new(client_ctx);
		SSL_set1_host(client, "bench.test");
		BIO *b1 = nullptr, *b2 = nullptr;
		// Size 0 picks OpenSSL's default buffer, which has room for one full TLS record. More than
		// that has to be read before the other side can go on writing.
		BIO_new_bio_pair(&b1, 0, &b2, 0);
		// The same BIO serves for reading and writing. The SSL object takes ownership of it, so
		// SSL_free releases it too.
		SSL_set_bio(client, b1, b1);
		SSL_set_bio(server, b2, b2);
		SSL_set_connect_state(client);
		SSL_set_accept_state(server);
		// Each call goes as far as the bytes at hand allow, and a side that has finished keeps
		// returning 1. In a full TLS 1.2 handshake the server finishes in round 2 and the client
		// in round 3, where both return 1.
		for (int i = 0; i < 100; i++) {
			const int rc = SSL_do_handshake(client);
			const int rs = SSL_do_handshake(server);
			if (rc == 1 && rs == 1) {
				return true;
			}
		}
		return false;
	}
	void close() {
		SSL_free(client);
		SSL_free(server);
		client = server = nullptr;
	}
	~OpenSSLPair() {
		SSL_CTX_free(server_ctx);
		SSL_CTX_free(client_ctx);
	}
};

void BM_TlsHandshake_OpenSSL(benchmark::State &state) {
	OpenSSLPair pair;
	for (auto _ : state) {
		if (!pair.connect()) {
			state.SkipWithError("handshake failed");
			break;
		}
		pair.close();
	}
}
BENCHMARK(BM_TlsHandshake_OpenSSL)->Unit(benchmark::kMillisecond);

void BM_TlsBulk_Engine(benchmark::State &state) {
	Ref<StreamPeerTLS> client, server;
	engine_pair(client, server);
	// 16384 bytes is the most plaintext one TLS record may carry.
	std::vector<uint8_t> buf(16384);
	for (auto _ : state) {
		int moved = 0;
		while (moved < DATA_SIZE) {
			client->put_data(sample().ptr() + moved, 16384);
			int got = 0;
			int have = 0;
			// A read may return less than asked, so this repeats until the whole chunk has
			// arrived. Asking for 16384 - have keeps the count exact, and each read overwrites buf
			// because only the transfer matters.
			while (have < 16384) {
				server->get_partial_data(buf.data(), 16384 - have, got);
				have += got;
			}
			moved += 16384;
		}
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * DATA_SIZE);
}
BENCHMARK(BM_TlsBulk_Engine)->Unit(benchmark::kMicrosecond);

void BM_TlsBulk_OpenSSL(benchmark::State &state) {
	OpenSSLPair pair;
	pair.connect();
	std::vector<uint8_t> buf(16384);
	for (auto _ : state) {
		int moved = 0;
		while (moved < DATA_SIZE) {
			SSL_write(pair.client, sample().ptr() + moved, 16384);
			int have = 0;
			while (have < 16384) {
				const int n = SSL_read(pair.server, buf.data(), 16384 - have);
				if (n <= 0) {
					break;
				}
				have += n;
			}
			moved += 16384;
		}
	}
	pair.close();
	state.SetBytesProcessed(int64_t(state.iterations()) * DATA_SIZE);
}
BENCHMARK(BM_TlsBulk_OpenSSL)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
	OS_Linux *os = nullptr;
	return run_benchmarks(
			argc, argv,
			[&] {
				start_object_runtime();
				os = new OS_Linux;
				initialize_mbedtls_module(MODULE_INITIALIZATION_LEVEL_CORE);
				credentials();
			},
			[&] {
				// The static credentials outlive this function, so their engine objects are
				// released by hand while the module and the object runtime are still up. The PEM
				// strings can wait for program exit.
				Credentials &c = credentials();
				c.key.unref();
				c.cert.unref();
				uninitialize_mbedtls_module(MODULE_INITIALIZATION_LEVEL_CORE);
				delete os;
				finish_object_runtime();
			});
}
