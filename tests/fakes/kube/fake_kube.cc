/*
 * Imitates the part of the Kubernetes API that lists pods and services, over HTTP GET. Tests
 * replace the stored objects or script failures and delays, and Handle turns each request into a
 * JSON list or a Status error. A request is recorded, optionally held, checked for its token and a
 * scripted failure, then routed by path and filtered by its selectors. One mutex guards all the
 * changeable state and is released only during a hold.
 */
#include "fakes/kube/fake_kube.h"

#include <nlohmann/json.hpp>

namespace fake {

namespace {

using nlohmann::json;

// One requirement of a selector: key op value, op "=" or "!="; "exists" and
// "!exists" for a bare label key.
struct Requirement {
  std::string key, op, value;
};

// Splits at every `sep` that no backslash escapes; the escapes stay.
std::vector<std::string> SplitEscaped(const std::string& text, char sep) {
  // Starts with one empty part, so n separators give n + 1 parts and an empty text gives one.
  // Splitting "a=x\,y,b=z" at commas gives "a=x\,y" and "b=z".
  std::vector<std::string> out(1);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      out.back().push_back(c);
      // Copies the escaped character without testing it against `sep`. The backslash stays because
      // ParseSelector still has to tell an escaped '=' from a real one.
      out.back().push_back(text[++i]);
    } else if (c == sep) {
      out.emplace_back();
    } else {
      out.back().push_back(c);
    }
  }
  return out;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Drops the backslash and keeps the character after it, so "\\" becomes "\". A lone backslash
    // at the end is kept.
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    out.push_back(text[i]);
  }
  return out;
}

// Field selectors escape "\", "," and "=" in values; label selectors have no
// escapes. False when a requirement does not parse.
bool ParseSelector(const std::string& text, bool fields, std::vector<Requirement>* out) {
  // No selector means no requirements, and an object with nothing to fail is kept.
  if (text.empty()) return true;
  for (const std::string& part : SplitEscaped(text, ',')) {
    size_t pos = std::string::npos;
    // Finds the first operator: a '=' or a '!' directly before one. A '!' elsewhere is no
    // operator, so "!app" reaches the branch for bare keys.
    for (size_t i = 0; i < part.size(); ++i) {
      if (part[i] == '\\') {
        ++i;
      } else if (part[i] == '=' || (part[i] == '!' && i + 1 < part.size() && part[i + 1] == '=')) {
        pos = i;
        break;
      }
    }
    if (pos == std::string::npos) {
      // Field selectors have no bare-key form. The test for an empty part also rejects a stray
      // comma, as in "a=b,".
      if (fields || part.empty()) return false;
      if (part[0] == '!') {
        out->push_back({part.substr(1), "!exists", ""});
      } else {
        out->push_back({part, "exists", ""});
      }
      continue;
    }
    Requirement r;
    r.key = part.substr(0, pos);
    // For "app!=web" the operator is at 3 and the value starts at 5. For "app=web" it starts at 4,
    // and "app==web" means the same, so the second '=' is skipped and it starts at 5.
    size_t value_at = pos + 1;
    if (part[pos] == '!') {
      r.op = "!=";
      value_at = pos + 2;
    } else {
      r.op = "=";
      if (value_at < part.size() && part[value_at] == '=') ++value_at;
    }
    std::string raw = part.substr(value_at);
    // Unescaping comes last, once the separators and the operator have been found in the raw text.
    r.value = fields ? Unescape(raw) : raw;
    if (r.key.empty()) return false;
    out->push_back(r);
  }
  return true;
}

bool Matches(const Requirement& r, const std::optional<std::string>& actual) {
  if (r.op == "exists") return actual.has_value();
  if (r.op == "!exists") return !actual.has_value();
  bool equal = actual.has_value() && *actual == r.value;
  // An absent label satisfies "!=", as in Kubernetes: "app!=web" keeps a pod that has no "app"
  // label.
  return r.op == "=" ? equal : !equal;
}

std::optional<std::string> Label(const std::map<std::string, std::string>& labels,
                                 const std::string& key) {
  auto it = labels.find(key);
  if (it == labels.end()) return std::nullopt;
  return it->second;
}

// The error object Kubernetes clients expect. `code` repeats the HTTP status, so callers pass the
// same number to Send.
json StatusBody(int code, const std::string& reason, const std::string& message) {
  return {{"kind", "Status"}, {"apiVersion", "v1"}, {"metadata", json::object()},
          {"status", "Failure"}, {"message", message}, {"reason", reason}, {"code", code}};
}

// Empty addresses are left out instead of sent as "", which is how a pod without an assigned IP
// looks to a client. The phase is "Running" in either case.
json PodJson(const KubePod& p) {
  json status = {{"phase", "Running"}};
  if (!p.host_ip.empty()) status["hostIP"] = p.host_ip;
  if (!p.pod_ip.empty()) {
    status["podIP"] = p.pod_ip;
    status["podIPs"] = json::array({{{"ip", p.pod_ip}}});
  }
  return {{"metadata", {{"name", p.name}, {"namespace", p.namespace_}, {"labels", p.labels},
                        {"uid", p.namespace_ + "-" + p.name}}},
          {"spec", {{"nodeName", p.node_name},
                    {"containers", json::array({{{"name", "exporter"}, {"image", "exporter:test"}}})}}},
          {"status", status}};
}

json ServiceJson(const KubeService& s) {
  json ports = json::array();
  for (const KubeServicePort& p : s.ports) {
    json port = {{"name", p.name}, {"protocol", "TCP"}, {"port", p.port},
                 {"targetPort", p.target_port ? p.target_port : p.port}};
    if (p.node_port) port["nodePort"] = p.node_port;
    ports.push_back(port);
  }
  return {{"metadata", {{"name", s.name}, {"namespace", s.namespace_}}},
          {"spec", {{"type", s.type}, {"clusterIP", "10.96.0.10"}, {"ports", ports}}}};
}

// The entries carry no kind of their own, so the list's kind tells a client what they are.
json List(const char* kind, json items) {
  return {{"kind", kind}, {"apiVersion", "v1"}, {"metadata", {{"resourceVersion", "1"}}},
          {"items", std::move(items)}};
}

// Returns void so that Handle can send and leave with a single `return Send(...)`.
void Send(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

}  // namespace

FakeKube::FakeKube(KubeOptions options) : options_(std::move(options)), peer_(options_.host, options_.tls) {
  peer_.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    Handle(req, res);
  });
}

FakeKube::~FakeKube() {
  {
    // Set under the lock so that a held request cannot miss the wake-up. The notify has to come
    // before Stop, which would otherwise wait for the hold to run out.
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  peer_.Stop();
}

std::unique_ptr<FakeKube> FakeKube::Start(KubeOptions options, std::string* error) {
  std::unique_ptr<FakeKube> kube(new FakeKube(std::move(options)));
  if (!kube->peer_.Start(error)) return nullptr;
  return kube;
}

void FakeKube::SetPods(std::vector<KubePod> pods) {
  std::lock_guard<std::mutex> lock(mu_);
  pods_ = std::move(pods);
}

void FakeKube::SetServices(std::vector<KubeService> services) {
  std::lock_guard<std::mutex> lock(mu_);
  services_ = std::move(services);
}

// Stays in force for later requests until it is called again; 0 turns it off.
void FakeKube::FailWith(int status) {
  std::lock_guard<std::mutex> lock(mu_);
  fail_status_ = status;
}

// A request already waiting keeps the hold it started with, and zero answers at once.
void FakeKube::HoldAnswers(std::chrono::milliseconds hold) {
  std::lock_guard<std::mutex> lock(mu_);
  hold_ = hold;
}

std::vector<SeenRequest> FakeKube::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return seen_;
}

void FakeKube::Handle(const httplib::Request& req, httplib::Response& res) {
  std::unique_lock<std::mutex> lock(mu_);
  // Recorded before the hold, so a test can see that a request has arrived while its answer is
  // still pending.
  seen_.push_back(Record(req));
  // The wait releases the mutex, so the setters work meanwhile. What follows reads the state as it
  // is after the hold, including pods set during it.
  if (hold_.count() > 0) stopping_cv_.wait_for(lock, hold_, [this] { return stopping_; });
  // Checked before the scripted failure, so a wrong token gets 401 even while FailWith is active.
  if (!options_.token.empty() && req.get_header_value("Authorization") != "Bearer " + options_.token) {
    return Send(res, 401, StatusBody(401, "Unauthorized", "Unauthorized"));
  }
  if (fail_status_ > 0) {
    return Send(res, fail_status_, StatusBody(fail_status_, "InternalError", "scripted failure"));
  }
  std::vector<std::string> parts = SplitEscaped(req.path, '/');  // "", "api", "v1", ...
  std::string ns;
  std::string resource;
  // The leading slash yields an empty first part: "/api/v1/pods" has 4 parts and covers all
  // namespaces, while "/api/v1/namespaces/x/pods" has 6 and sets ns to "x". Other shapes leave
  // `resource` empty and end in the 404 below.
  if (parts.size() == 4 && parts[1] == "api" && parts[2] == "v1") {
    resource = parts[3];
  } else if (parts.size() == 6 && parts[1] == "api" && parts[2] == "v1" && parts[3] == "namespaces") {
    ns = parts[4];
    resource = parts[5];
  }
  if (resource != "pods" && resource != "services") {
    return Send(res, 404, StatusBody(404, "NotFound", "the server could not find the requested resource"));
  }
  std::vector<Requirement> labels, fields;
  if (!ParseSelector(req.get_param_value("labelSelector"), false, &labels)) {
    return Send(res, 400, StatusBody(400, "BadRequest", "unable to parse requirement"));
  }
  if (!ParseSelector(req.get_param_value("fieldSelector"), true, &fields)) {
    return Send(res, 400, StatusBody(400, "BadRequest", "invalid field selector"));
  }

  json items = json::array();
  if (resource == "pods") {
    for (const KubePod& pod : pods_) {
      if (!ns.empty() && pod.namespace_ != ns) continue;
      bool keep = true;
      // Requirements are joined by AND, so one mismatch drops the pod.
      for (const Requirement& r : labels) keep = keep && Matches(r, Label(pod.labels, r.key));
      for (const Requirement& r : fields) {
        std::optional<std::string> actual;
        if (r.key == "spec.nodeName") actual = pod.node_name;
        else if (r.key == "metadata.name") actual = pod.name;
        else if (r.key == "metadata.namespace") actual = pod.namespace_;
        else return Send(res, 400, StatusBody(400, "BadRequest", "field label not supported: " + r.key));
        keep = keep && Matches(r, actual);
      }
      if (keep) items.push_back(PodJson(pod));
    }
    return Send(res, 200, List("PodList", items));
  }
  for (const KubeService& service : services_) {
    if (!ns.empty() && service.namespace_ != ns) continue;
    bool keep = true;
    // With no value to compare, "app=web" or "app" drops every service, while "app!=web" or "!app"
    // keeps them.
    for (const Requirement& r : labels) keep = keep && Matches(r, std::nullopt);  // no labels
    for (const Requirement& r : fields) {
      std::optional<std::string> actual;
      // A service has no node, so "spec.nodeName", accepted for pods, is refused here.
      if (r.key == "metadata.name") actual = service.name;
      else if (r.key == "metadata.namespace") actual = service.namespace_;
      else return Send(res, 400, StatusBody(400, "BadRequest", "field label not supported: " + r.key));
      keep = keep && Matches(r, actual);
    }
    if (keep) items.push_back(ServiceJson(service));
  }
  Send(res, 200, List("ServiceList", items));
}

}  // namespace fake
