#include "vitalprobe/kube/config.h"

#include <yaml-cpp/yaml.h>

#include "sys/ascii.h"
#include "sys/base64.h"
#include "sys/env.h"
#include "vitalprobe/http/credentials.h"
#include "vitalprobe/http/pem.h"
#include "vitalprobe/http/url.h"
#include "vitalprobe/log/log.h"

namespace vitalprobe::kube {

namespace {

template <class T>
Result<T> Fail(std::string text) {
  return Result<T>::Failure(std::move(text));
}

// Missing keys, nulls, maps and lists all read as an empty string, so callers need just one check
// for empty.
std::string Text(const YAML::Node& node) {
  return node && node.IsScalar() ? node.Scalar() : std::string();
}

// A key with nothing after its colon parses as null and counts as absent.
bool Present(const YAML::Node& node) { return node && !node.IsNull(); }

std::string ParentDir(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // A slash at position 0 is kept as "/", because cutting there would leave an empty folder;
  // /etc/kube/config gives /etc/kube.
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Resolve(const std::string& dir, const std::string& file) {
  // An empty name must stay empty: joined to the folder, it would look like a file that was given.
  if (file.empty() || file.front() == '/') return file;
  return dir + "/" + file;
}

// The entry `name` of a list of {name: ..., <field>: {...}}.
Result<YAML::Node> Named(const YAML::Node& list, const std::string& name, const char* field,
                         const char* what) {
  if (list && list.IsSequence()) {
    for (const YAML::Node& entry : list) {
      // IsMap comes first because yaml-cpp throws when a scalar is indexed by key. If several
      // entries share the name, the first one wins.
      if (entry.IsMap() && Text(entry["name"]) == name) {
        YAML::Node inner = entry[field];
        if (inner && inner.IsMap()) return inner;
        // The entry exists but has no usable body, so the caller judges the missing fields: a
        // cluster then fails for want of a server, while a user adds no credentials.
        return YAML::Node(YAML::NodeType::Map);
      }
    }
  }
  return Fail<YAML::Node>(std::string(what) + " \"" + name + "\" does not exist in the kubeconfig");
}

// PEM text from the base64 *-data field, else from the file field.
Result<std::string> Material(const YAML::Node& node, const char* data_key, const char* file_key,
                             const std::string& dir) {
  std::string data = Text(node[data_key]);
  // Inline data wins, and the file is then not read at all. White space is skipped because long
  // base64 values may be wrapped over several lines.
  if (!data.empty()) {
    std::string pem;
    if (!sys::DecodeBase64(data, &pem, nullptr, sys::Base64Skip::kWhiteSpace)) {
      return Fail<std::string>(std::string(data_key) + " is not base64");
    }
    return pem;
  }
  std::string file = Text(node[file_key]);
  // Having neither field is no error here; empty text tells the caller that nothing was given.
  if (file.empty()) return std::string();
  return http::ReadSmallFile(Resolve(dir, file));
}

Result<bool> Flag(const YAML::Node& node, const char* key) {
  YAML::Node v = node[key];
  // An absent or null key means false, but a value that yaml-cpp cannot convert, such as "maybe",
  // is an error.
  if (!Present(v)) return false;
  try {
    return v.as<bool>();
  } catch (const YAML::Exception&) {
    return Fail<bool>(std::string(key) + " is not a boolean");
  }
}

Result<ClusterConfig> ReadCluster(const YAML::Node& cluster, const std::string& name,
                                  const std::string& dir) {
  ClusterConfig config;
  config.server = Text(cluster["server"]);
  while (!config.server.empty() && config.server.back() == '/') config.server.pop_back();
  if (config.server.empty()) return Fail<ClusterConfig>("no server found for cluster \"" + name + "\"");
  if (!config.server.starts_with("https://") && !config.server.starts_with("http://")) {
    return Fail<ClusterConfig>("the server of cluster \"" + name + "\" is not an http or https URL");
  }
  Result<bool> insecure = Flag(cluster, "insecure-skip-tls-verify");
  if (!insecure.ok()) return Fail<ClusterConfig>(insecure.error());
  Result<std::string> ca = Material(cluster, "certificate-authority-data", "certificate-authority", dir);
  if (!ca.ok()) return Fail<ClusterConfig>(ca.error());
  // The two settings contradict each other; either one alone is accepted, and so is neither.
  if (*insecure && !ca->empty()) {
    return Fail<ClusterConfig>(
        "specifying a root certificates file with the insecure flag is not allowed");
  }
  config.tls.insecure_skip_verify = *insecure;
  if (!ca->empty()) {
    http::Certificates roots = http::Certificates::FromPem(*ca);
    // Text was given but held no certificate. Failing here keeps the roots from silently staying
    // unset.
    if (roots.empty()) return Fail<ClusterConfig>("unable to load root certificates: no certificate found");
    config.tls.roots = std::move(roots);
  }
  return config;
}

std::string ReadUser(const YAML::Node& user, const std::string& name, const std::string& dir,
                     ClusterConfig* config) {
  if (Present(user["exec"])) {
    return "user \"" + name + "\" uses exec credentials, which are not supported";
  }
  if (Present(user["auth-provider"])) {
    return "user \"" + name + "\" uses an auth-provider, which is not supported";
  }
  config->bearer_token = Text(user["token"]);
  std::string token_file = Text(user["tokenFile"]);
  if (config->bearer_token.empty() && !token_file.empty()) {
    Result<std::string> token = http::ReadSmallFile(Resolve(dir, token_file));
    if (!token.ok()) return token.error();
    config->bearer_token = sys::TrimSpace(*token);
  }
  Result<std::string> cert = Material(user, "client-certificate-data", "client-certificate", dir);
  if (!cert.ok()) return cert.error();
  Result<std::string> key = Material(user, "client-key-data", "client-key", dir);
  if (!key.ok()) return key.error();
  if (cert->empty() != key->empty()) {
    return "user \"" + name + "\" must give both a client certificate and a client key";
  }
  if (!cert->empty()) {
    Result<http::KeyPair> pair = http::KeyPair::FromPem(*cert, *key);
    if (!pair.ok()) return "unable to load the client certificate: " + pair.error();
    config->tls.client = std::move(*pair);
  }
  return "";
}

}  // namespace

Result<ClusterConfig> ParseKubeconfig(const std::string& text, const std::string& dir) {
  YAML::Node root;
  try {
    root = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    return Fail<ClusterConfig>("invalid kubeconfig: " + e.msg);
  }
  // Empty text parses to a null node and is refused here, as are a list and a bare word.
  if (!root.IsMap()) return Fail<ClusterConfig>("invalid kubeconfig: not a mapping");
  std::string current = Text(root["current-context"]);
  if (current.empty()) return Fail<ClusterConfig>("invalid kubeconfig: no current-context is set");
  Result<YAML::Node> context = Named(root["contexts"], current, "context", "context");
  if (!context.ok()) return Fail<ClusterConfig>(context.error());

  std::string cluster_name = Text((*context)["cluster"]);
  Result<YAML::Node> cluster = Named(root["clusters"], cluster_name, "cluster", "cluster");
  if (!cluster.ok()) return Fail<ClusterConfig>(cluster.error());
  Result<ClusterConfig> config = ReadCluster(*cluster, cluster_name, dir);
  if (!config.ok()) return config;

  std::string user_name = Text((*context)["user"]);
  // A context without a user is valid and leaves the configuration without credentials.
  if (!user_name.empty()) {
    Result<YAML::Node> user = Named(root["users"], user_name, "user", "user");
    if (!user.ok()) return Fail<ClusterConfig>(user.error());
    std::string err = ReadUser(*user, user_name, dir, &config.value());
    if (!err.empty()) return Fail<ClusterConfig>(err);
  }
  return config;
}

Result<ClusterConfig> LoadKubeconfig(const std::string& path) {
  Result<std::string> text = http::ReadSmallFile(path);
  if (!text.ok()) return Fail<ClusterConfig>(text.error());
  return ParseKubeconfig(*text, ParentDir(path));
}

Result<ClusterConfig> InClusterConfig(const sys::Env& env) {
  std::string host = env.Getenv("KUBERNETES_SERVICE_HOST").value_or("");
  std::string port = env.Getenv("KUBERNETES_SERVICE_PORT").value_or("");
  if (host.empty() || port.empty()) {
    return Fail<ClusterConfig>(
        "unable to load in-cluster configuration, KUBERNETES_SERVICE_HOST and "
        "KUBERNETES_SERVICE_PORT must be defined");
  }
  std::string dir(kServiceAccountDir);
  Result<std::string> token = http::ReadSmallFile(env.Path(dir + "/token"));
  if (!token.ok()) return Fail<ClusterConfig>(token.error());

  ClusterConfig config;
  config.server = "https://" + http::JoinHostPort(host, port);
  config.bearer_token = sys::TrimSpace(*token);
  // Without a usable ca.crt the system's roots are trusted.
  Result<http::Certificates> roots = http::LoadRoots(env.Path(dir + "/ca.crt"));
  if (!roots.ok() || roots->empty()) {
    log::Log(log::Level::kInfo, "unable to load in-cluster root ca certificate. error:" +
                                    (roots.ok() ? std::string("no certificate found") : roots.error()));
  } else {
    config.tls.roots = std::move(*roots);
  }
  return config;
}

}  // namespace vitalprobe::kube
