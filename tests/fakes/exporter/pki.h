// Test certificates made at run time with the openssl program: a CA that
// signs a server certificate (for 127.0.0.1, ::1 and localhost), a server
// certificate that names only another host (other-host.invalid) and a client
// certificate, and a second CA that signs nothing, for "wrong CA" cases.
//
//   fake::Pki pki;
//   ASSERT_TRUE(fake::Pki::Make(dir, &pki, &error)) << error;
#pragma once

#include <string>

namespace fake {

struct Pki {
  std::string ca_cert, ca_key;
  std::string server_cert, server_key;
  std::string other_host_cert, other_host_key;
  std::string client_cert, client_key;
  std::string other_ca_cert;

  // Writes every file below `dir` (which must exist). False with *error set
  // when openssl fails.
  static bool Make(const std::string& dir, Pki* out, std::string* error);
};

// The openssl program found when the build was configured.
const char* OpensslProgram();

}  // namespace fake
