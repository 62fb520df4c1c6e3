#include "vitalprobe/http/pem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/shared_pki.h"
#include "support/test_host.h"

namespace vitalprobe::http {
namespace {

using ::testing::HasSubstr;
using vpnet_test::ReadFile;
using vpnet_test::SharedPki;

TEST(PemTest, DamagedBlocksAreSkipped) {
  std::string ca = ReadFile(SharedPki().ca_cert);
  std::string other = ReadFile(SharedPki().other_ca_cert);
  struct Case {
    std::string name;
    std::string pem;
    size_t certificates;
  } cases[] = {
      {"two good", ca + other, 2},
      {"bad base64 between good ones",
       ca + "-----BEGIN CERTIFICATE-----\n!!!not base64!!!\n-----END CERTIFICATE-----\n" + other, 2},
      {"valid base64, not a certificate",
       "-----BEGIN CERTIFICATE-----\naGVsbG8gd29ybGQ=\n-----END CERTIFICATE-----\n" + ca, 1},
      {"unterminated block first", "-----BEGIN CERTIFICATE-----\nMIIB\n" + ca, 1},
      {"other block types", "-----BEGIN PRIVATE KEY-----\naGVsbG8=\n-----END PRIVATE KEY-----\n" + ca, 1},
      {"certificate with headers", "-----BEGIN CERTIFICATE-----\nProc-Type: 4,ENCRYPTED\n\n" +
                                       ca.substr(ca.find('\n') + 1),
       0},
      {"CRLF line ends", [&] {
         std::string crlf;
         for (char c : ca) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return crlf;
       }(), 1},
      {"text around blocks", "subject=CN = Test CA\n" + ca + "trailing words\n", 1},
      {"nothing", "no certificates here", 0},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Certificates::FromPem(c.pem).size(), c.certificates) << c.name;
  }
}

TEST(PemTest, KeyPair) {
  const fake::Pki& pki = SharedPki();
  std::string cert = ReadFile(pki.client_cert);
  std::string key = ReadFile(pki.client_key);

  Result<KeyPair> pair = KeyPair::FromPem(cert + ReadFile(pki.ca_cert), "junk\n" + key);
  ASSERT_TRUE(pair.ok()) << pair.error();
  EXPECT_EQ(pair->chain().size(), 2u);  // leaf first, then the chain

  struct Case {
    std::string name, cert, key, error;
  } cases[] = {
      {"no certificate", "", key, "failed to find any PEM certificate"},
      {"no key", cert, "", "failed to find any PEM private key"},
      {"key of another certificate", ReadFile(pki.server_cert), key, "does not match"},
      {"damaged key", cert, "-----BEGIN PRIVATE KEY-----\naGVsbG8=\n-----END PRIVATE KEY-----\n",
       "failed to parse the private key"},
      {"encrypted legacy key", cert,
       "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00\n\naGVsbG8=\n"
       "-----END RSA PRIVATE KEY-----\n",
       "encrypted private keys are not supported"},
  };
  for (const Case& c : cases) {
    Result<KeyPair> bad = KeyPair::FromPem(c.cert, c.key);
    ASSERT_FALSE(bad.ok()) << c.name;
    EXPECT_THAT(bad.error(), HasSubstr(c.error)) << c.name;
  }
}

}  // namespace
}  // namespace vitalprobe::http
