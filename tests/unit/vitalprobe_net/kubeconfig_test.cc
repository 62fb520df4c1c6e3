#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/shared_pki.h"
#include "support/test_host.h"
#include "vitalprobe/http/credentials.h"
#include "vitalprobe/kube/config.h"

namespace vitalprobe::kube {
namespace {

using ::testing::HasSubstr;
using vpnet_test::ReadFile;
using vpnet_test::SharedPki;

std::string Base64(const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(n >> s) & 63]);
  }
  if (i + 1 == bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    out += std::string{kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += std::string{kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], '='};
  }
  return out;
}

// A kubeconfig with one cluster "c", one user "u" and the current context
// "ctx" joining them; `cluster` and `user` are the bodies of their entries.
std::string Kubeconfig(const std::string& cluster, const std::string& user) {
  return "apiVersion: v1\nkind: Config\ncurrent-context: ctx\n"
         "contexts:\n- name: other\n  context: {cluster: nope, user: nope}\n"
         "- name: ctx\n  context:\n    cluster: c\n    user: u\n"
         "clusters:\n- name: c\n  cluster:\n" + cluster +
         "users:\n- name: u\n  user:\n" + user;
}

class KubeconfigTest : public vpnet_test::HostTest {};

TEST_F(KubeconfigTest, Table) {
  const fake::Pki& pki = SharedPki();
  vpnet_test::TempDir dir;
  vpnet_test::WriteFile(dir / "token", "file-token\n");
  std::string ca_data = Base64(ReadFile(pki.ca_cert));
  std::string cert_data = Base64(ReadFile(pki.client_cert));
  std::string key_data = Base64(ReadFile(pki.client_key));

  struct Case {
    std::string name;
    std::string text;
    std::string server = "https://127.0.0.1:6443";
    std::string token = "";
    bool roots = false;
    bool client = false;
    bool insecure = false;
  } cases[] = {
      {.name = "token and CA data",
       .text = Kubeconfig("    server: https://127.0.0.1:6443/\n    certificate-authority-data: " + ca_data + "\n",
                          "    token: abc\n"),
       .token = "abc",
       .roots = true},
      {.name = "CA file relative to the kubeconfig and a token file",
       .text = Kubeconfig("    server: https://127.0.0.1:6443\n    certificate-authority: ca.crt\n",
                          "    tokenFile: token\n"),
       .token = "file-token",
       .roots = true},
      {.name = "token wins over the token file",
       .text = Kubeconfig("    server: https://127.0.0.1:6443\n", "    token: inline\n    tokenFile: token\n"),
       .token = "inline"},
      {.name = "client certificate and key data",
       .text = Kubeconfig("    server: https://127.0.0.1:6443\n", "    client-certificate-data: " + cert_data +
                                                                 "\n    client-key-data: " + key_data + "\n"),
       .client = true},
      {.name = "client certificate and key files",
       .text = Kubeconfig("    server: https://127.0.0.1:6443\n", "    client-certificate: " + pki.client_cert +
                                                                 "\n    client-key: " + pki.client_key + "\n"),
       .client = true},
      {.name = "insecure only when set",
       .text = Kubeconfig("    server: https://127.0.0.1:6443\n    insecure-skip-tls-verify: true\n", "    {}\n"),
       .insecure = true},
      {.name = "insecure false",
       .text = Kubeconfig("    server: https://127.0.0.1:6443\n    insecure-skip-tls-verify: false\n", "    {}\n")},
  };
  struct BadCase {
    std::string name, text, error;
  } bad_cases[] = {
      {"insecure together with a CA",
       Kubeconfig("    server: https://127.0.0.1:6443\n    insecure-skip-tls-verify: true\n"
                  "    certificate-authority-data: " + ca_data + "\n", "    {}\n"),
       "insecure flag is not allowed"},
      {"exec users are not run",
       Kubeconfig("    server: https://127.0.0.1:6443\n",
                  "    exec:\n      command: /bin/sh\n      args: [-c, 'touch /tmp/pwned']\n"),
       "exec credentials, which are not supported"},
      {"auth-provider users are not run",
       Kubeconfig("    server: https://127.0.0.1:6443\n", "    auth-provider:\n      name: oidc\n"),
       "auth-provider, which is not supported"},
      {"certificate without key",
       Kubeconfig("    server: https://127.0.0.1:6443\n", "    client-certificate-data: " + cert_data + "\n"),
       "both a client certificate and a client key"},
      {"key of another certificate",
       Kubeconfig("    server: https://127.0.0.1:6443\n",
                  "    client-certificate-data: " + Base64(ReadFile(pki.server_cert)) +
                      "\n    client-key-data: " + key_data + "\n"),
       "does not match"},
      {"CA data without certificates",
       Kubeconfig("    server: https://127.0.0.1:6443\n    certificate-authority-data: " +
                      Base64("not a certificate") + "\n", "    {}\n"),
       "unable to load root certificates"},
      {"CA data not base64",
       Kubeconfig("    server: https://127.0.0.1:6443\n    certificate-authority-data: '!!'\n", "    {}\n"),
       "not base64"},
      {"missing CA file",
       Kubeconfig("    server: https://127.0.0.1:6443\n    certificate-authority: missing.crt\n", "    {}\n"),
       "No such file"},
      {"no server", Kubeconfig("    insecure-skip-tls-verify: true\n", "    {}\n"), "no server found"},
      {"server without scheme", Kubeconfig("    server: 127.0.0.1:6443\n", "    {}\n"),
       "not an http or https URL"},
      {"no current context", "apiVersion: v1\nclusters: []\n", "no current-context"},
      {"unknown context", "current-context: nope\ncontexts: []\n", "context \"nope\" does not exist"},
      {"unknown user",
       "current-context: ctx\ncontexts:\n- name: ctx\n  context: {cluster: c, user: ghost}\n"
       "clusters:\n- name: c\n  cluster: {server: 'https://127.0.0.1:6443'}\n",
       "user \"ghost\" does not exist"},
      {"not YAML", "current-context: [unclosed\n", "invalid kubeconfig"},
      {"not a mapping", "- a\n- b\n", "not a mapping"},
  };
  vpnet_test::WriteFile(dir / "ca.crt", ReadFile(pki.ca_cert));
  for (const BadCase& c : bad_cases) {
    SCOPED_TRACE(c.name);
    Result<ClusterConfig> config = ParseKubeconfig(c.text, dir.path());
    ASSERT_FALSE(config.ok());
    EXPECT_THAT(config.error(), HasSubstr(c.error));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<ClusterConfig> config = ParseKubeconfig(c.text, dir.path());
    ASSERT_TRUE(config.ok()) << config.error();
    EXPECT_EQ(config->server, c.server);
    EXPECT_EQ(config->bearer_token, c.token);
    EXPECT_EQ(config->tls.roots.has_value(), c.roots);
    if (c.roots) {
      EXPECT_EQ(config->tls.roots->size(), 1u);
    }
    EXPECT_EQ(config->tls.client.has_value(), c.client);
    EXPECT_EQ(config->tls.insecure_skip_verify, c.insecure);
  }
}

TEST_F(KubeconfigTest, LoadFromFileResolvesRelativeNames) {
  vpnet_test::TempDir dir;
  vpnet_test::WriteFile(dir / "ca.crt", ReadFile(SharedPki().ca_cert));
  vpnet_test::WriteFile(dir / "config",
                        Kubeconfig("    server: https://127.0.0.1:6443\n    certificate-authority: ca.crt\n",
                                   "    token: t\n"));
  Result<ClusterConfig> config = LoadKubeconfig(dir / "config");
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_TRUE(config->tls.roots.has_value());
  EXPECT_FALSE(LoadKubeconfig(dir / "missing").ok());
}

TEST_F(KubeconfigTest, InCluster) {
  std::string sa(kServiceAccountDir);
  host().Write(sa + "/token", "sa-token\n");
  host().Write(sa + "/ca.crt", ReadFile(SharedPki().ca_cert));

  EXPECT_THAT(InClusterConfig(host()).error(), HasSubstr("KUBERNETES_SERVICE_HOST and KUBERNETES_SERVICE_PORT"));
  host().vars["KUBERNETES_SERVICE_HOST"] = "fd00::1";
  EXPECT_FALSE(InClusterConfig(host()).ok());
  host().vars["KUBERNETES_SERVICE_PORT"] = "443";

  Result<ClusterConfig> config = InClusterConfig(host());
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config->server, "https://[fd00::1]:443");
  EXPECT_EQ(config->bearer_token, "sa-token");
  EXPECT_TRUE(config->tls.roots.has_value());

  // Without a usable ca.crt the system's roots remain; without a token, no config.
  host().Write(sa + "/ca.crt", "garbage");
  config = InClusterConfig(host());
  ASSERT_TRUE(config.ok());
  EXPECT_FALSE(config->tls.roots.has_value());
  EXPECT_THAT(host().LogText(), HasSubstr("unable to load in-cluster root ca certificate"));
  std::filesystem::remove(host().Path(sa + "/token"));
  EXPECT_FALSE(InClusterConfig(host()).ok());
}

}  // namespace
}  // namespace vitalprobe::kube
