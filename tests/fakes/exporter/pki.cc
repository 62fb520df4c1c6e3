/*
 * Makes short-lived test certificates by running the openssl program. Pki::Make writes one config
 * file, has MakeCa create two self-signed CAs, then has MakeLeaf sign three certificates with the
 * first. Each command goes through Openssl, which turns a nonzero exit into false and an error
 * text.
 */
#include "fakes/exporter/pki.h"

#include <fstream>
#include <vector>

#include "fakes/run.h"

namespace fake {

namespace {

// Commands pick an extension section by name with -extensions, and -subj replaces the CN given
// here. server_ext and other_host_ext differ only in subjectAltName, so a client that accepts one
// and rejects the other does so over the host name.
constexpr const char* kConfig = R"([req]
distinguished_name = dn
prompt = no
[dn]
CN = placeholder
[ca_ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[server_ext]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1,IP:::1,DNS:localhost
[other_host_ext]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:other-host.invalid
[client_ext]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = clientAuth
)";

bool Openssl(const std::vector<std::string>& args, std::string* error) {
  RunResult r = Run(OpensslProgram(), args, {.timeout = std::chrono::milliseconds(30000)});
  if (r.exit_code == 0) return true;
  *error = "openssl " + (args.empty() ? "" : args[0]) + " failed: " + r.error + r.err;
  return false;
}

bool MakeCa(const std::string& cnf, const std::string& key, const std::string& cert,
            const std::string& name, std::string* error) {
  return Openssl({"req", "-x509", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                  "-nodes", "-keyout", key, "-out", cert, "-days", "3", "-subj", "/CN=" + name,
                  "-config", cnf, "-extensions", "ca_ext"},
                 error);
}

bool MakeLeaf(const std::string& dir, const std::string& cnf, const std::string& name,
              const std::string& ext, const Pki& ca, std::string* key, std::string* cert,
              std::string* error) {
  *key = dir + "/" + name + ".key";
  *cert = dir + "/" + name + ".crt";
  std::string csr = dir + "/" + name + ".csr";
  // The request carries just the key and subject; the extensions come from -extfile when the CA
  // signs it. -nodes leaves the key unencrypted, so nothing waits for a passphrase.
  return Openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                  "-keyout", *key, "-out", csr, "-subj", "/CN=" + name, "-config", cnf},
                 error) &&
         Openssl({"x509", "-req", "-in", csr, "-CA", ca.ca_cert, "-CAkey", ca.ca_key,
                  "-CAcreateserial", "-days", "3", "-out", *cert, "-extfile", cnf,
                  "-extensions", ext},
                 error);
}

}  // namespace

const char* OpensslProgram() { return ZEL_OPENSSL_PROGRAM; }

bool Pki::Make(const std::string& dir, Pki* out, std::string* error) {
  std::string cnf = dir + "/openssl.cnf";
  // The unnamed stream closes at the end of this statement, so the config is written out before
  // openssl reads it.
  std::ofstream(cnf) << kConfig;
  Pki pki;
  pki.ca_cert = dir + "/ca.crt";
  pki.ca_key = dir + "/ca.key";
  pki.other_ca_cert = dir + "/other-ca.crt";
  // The first CA must exist before any MakeLeaf, which signs with its files. A failure skips the
  // remaining steps and leaves *out unchanged, but files already written stay in dir.
  if (!MakeCa(cnf, pki.ca_key, pki.ca_cert, "Test CA", error) ||
      !MakeCa(cnf, dir + "/other-ca.key", pki.other_ca_cert, "Other CA", error) ||
      !MakeLeaf(dir, cnf, "server", "server_ext", pki, &pki.server_key, &pki.server_cert, error) ||
      !MakeLeaf(dir, cnf, "other-host.invalid", "other_host_ext", pki, &pki.other_host_key,
                &pki.other_host_cert, error) ||
      !MakeLeaf(dir, cnf, "client", "client_ext", pki, &pki.client_key, &pki.client_cert, error)) {
    return false;
  }
  *out = pki;
  return true;
}

}  // namespace fake
