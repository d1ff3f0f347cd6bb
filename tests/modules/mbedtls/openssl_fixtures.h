// Keys and certificates made once per test program with the openssl program (never real keys):
// an RSA key pair, an EC key, a self-signed certificate for "zunar.test", a second unrelated
// certificate, and DER forms. Held in a temporary folder removed at exit.
#pragma once

#include "tests/modules/mbedtls/mbedtls_test_support.h"
#include "tests/temp_folder.h"

namespace mbedtls_test {

struct OpensslFixtures {
	TempFolder tmp;
	std::string rsa_key; // PKCS#8 private key PEM
	std::string rsa_pub; // public key PEM
	std::string ec_key;
	std::string cert; // self-signed for CN=zunar.test with rsa_key
	std::string other_key;
	std::string other_cert; // self-signed for CN=other.test, another key
	std::string cert_der; // cert in DER
	bool ok = false;

	std::string path(const std::string &p_name) const { return tmp.join(p_name); }

	OpensslFixtures() {
		const std::string d = tmp.get();
		int status = 0;
		const std::string cmd =
				"cd " + d + " && "
							"openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.key 2>/dev/null && "
							"openssl pkey -in rsa.key -pubout -out rsa.pub 2>/dev/null && "
							"openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.key 2>/dev/null && "
							"openssl req -x509 -key rsa.key -out cert.crt -days 3650 -subj /CN=zunar.test -sha256 2>/dev/null && "
							"openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out other.key 2>/dev/null && "
							"openssl req -x509 -key other.key -out other.crt -days 3650 -subj /CN=other.test -sha256 2>/dev/null && "
							"openssl x509 -in cert.crt -outform DER -out cert.der 2>/dev/null";
		run(cmd, &status);
		ok = status == 0;
		rsa_key = read_file(path("rsa.key"));
		rsa_pub = read_file(path("rsa.pub"));
		ec_key = read_file(path("ec.key"));
		cert = read_file(path("cert.crt"));
		other_key = read_file(path("other.key"));
		other_cert = read_file(path("other.crt"));
		cert_der = read_file(path("cert.der"));
	}

	static const OpensslFixtures &get() {
		static OpensslFixtures fixtures;
		return fixtures;
	}
};

} // namespace mbedtls_test
