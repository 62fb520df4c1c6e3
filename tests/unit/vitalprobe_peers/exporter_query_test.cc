// The exporter query against the simulated exporter on loopback: plain, TLS
// and mTLS, bearer tokens, refused header values, time-out, body cap,
// redirects and proxies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "fakes/exporter/fake_exporter.h"
#include "fakes/exporter/raw_peer.h"
#include "support/shared_pki.h"
#include "support/test_host.h"
#include "vitalprobe/cmd/exporter_query.h"

namespace vitalprobe {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using vpnet_test::FolderWith;
using vpnet_test::SharedPki;

constexpr const char* kMetrics = R"({"ApiStatus":0,"Response":[]})";

AuthInfo Auth(std::string root_ca, std::string client_cert = "", std::string token = "") {
  AuthInfo auth;
  auth.ExporterRootCAPath = std::move(root_ca);
  auth.ClientCertPath = std::move(client_cert);
  auth.ExporterBearerTokenPath = std::move(token);
  return auth;
}

class ExporterQueryTest : public vpnet_test::HostTest {
 protected:
  std::unique_ptr<fake::FakeExporter> Start(fake::ExporterOptions options = {}) {
    std::string error;
    auto exporter = fake::FakeExporter::Start(std::move(options), &error);
    EXPECT_TRUE(exporter) << error;
    if (exporter) exporter->Script("/gpumetrics", {.body = kMetrics});
    return exporter;
  }
  static fake::TlsFiles ServerTls(bool require_client_cert) {
    const fake::Pki& pki = SharedPki();
    return {pki.server_cert, pki.server_key, require_client_cert ? pki.ca_cert : ""};
  }
  std::string TokenFile(const std::string& content) {
    std::string path = dir_ / ("token-" + std::to_string(++tokens_));
    vpnet_test::WriteFile(path, content);
    return path;
  }
  vpnet_test::TempDir dir_;
  int tokens_ = 0;
};

TEST_F(ExporterQueryTest, AnyStatusIsAnAnswer) {
  for (const char* host : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(host);
    auto exporter = Start({.host = host});
    ASSERT_TRUE(exporter);
    exporter->Script("/inbandraserrors", {.status = 500, .body = "internal error", .content_type = "text/plain"});

    auto ok = QueryExporterEndpoint(exporter->BaseURL() + "/gpumetrics", {}, this->host());
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body, kMetrics);

    auto error_page = QueryExporterEndpoint(exporter->BaseURL() + "/inbandraserrors?severity=CPER_SEVERITY_FATAL", {}, this->host());
    ASSERT_TRUE(error_page.ok()) << error_page.error();
    EXPECT_EQ(error_page->status, 500);
    EXPECT_EQ(error_page->body, "internal error");
    ASSERT_EQ(exporter->Requests().size(), 2u);
    EXPECT_EQ(exporter->Requests()[1].params.find("severity")->second, "CPER_SEVERITY_FATAL");
  }
}

TEST_F(ExporterQueryTest, BearerTokenFromTheFileUnchanged) {
  auto exporter = Start({.token = "t0k.en"});
  ASSERT_TRUE(exporter);
  std::string url = exporter->BaseURL() + "/gpumetrics";

  auto with = QueryExporterEndpoint(url, Auth("", "", TokenFile("t0k.en")), host());
  ASSERT_TRUE(with.ok()) << with.error();
  EXPECT_EQ(with->body, kMetrics);
  EXPECT_EQ(exporter->Requests().back().Header("Authorization"), "Bearer t0k.en");

  // Without the token, or with an unreadable token file (no header, no log
  // line), the server's refusal is the answer.
  auto without = QueryExporterEndpoint(url, {}, host());
  ASSERT_TRUE(without.ok());
  EXPECT_EQ(without->status, 401);
  auto unreadable = QueryExporterEndpoint(url, Auth("", "", dir_.path()), host());
  ASSERT_TRUE(unreadable.ok());
  EXPECT_EQ(unreadable->status, 401);
  EXPECT_EQ(exporter->Requests().back().Header("Authorization"), "");
  EXPECT_EQ(host().LogText(), "");
}

TEST_F(ExporterQueryTest, TokenWithLineEndFailsBeforeAnythingIsSent) {
  auto exporter = Start({.token = "s3cret"});
  ASSERT_TRUE(exporter);
  auto answer = QueryExporterEndpoint(exporter->BaseURL() + "/gpumetrics",
                                      Auth("", "", TokenFile("s3cret\n")), host());
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "invalid header field value for \"Authorization\"");
  EXPECT_TRUE(exporter->Requests().empty());
  std::string log = host().LogText();
  EXPECT_THAT(log, HasSubstr("unable to query metrics endpoint. error:invalid header field value"));
  EXPECT_THAT(log, Not(HasSubstr("s3cret")));
}

TEST_F(ExporterQueryTest, TlsSettings) {
  const fake::Pki& pki = SharedPki();
  std::string ca = FolderWith({{"ca.crt", pki.ca_cert}});
  std::string other_ca = FolderWith({{"ca.crt", pki.other_ca_cert}});
  std::string damaged = dir_ / "damaged";
  std::filesystem::create_directory(damaged);
  vpnet_test::WriteFile(damaged + "/ca.crt", "-----BEGIN CERTIFICATE-----\n!!bad!!\n-----END CERTIFICATE-----\n" +
                                                 vpnet_test::ReadFile(pki.other_ca_cert) +
                                                 vpnet_test::ReadFile(pki.ca_cert));
  std::string garbage = dir_ / "garbage";
  std::filesystem::create_directory(garbage);
  vpnet_test::WriteFile(garbage + "/ca.crt", "no certificate here\n");
  std::string client = FolderWith({{"tls.crt", pki.client_cert}, {"tls.key", pki.client_key}});
  std::string half_client = FolderWith({{"tls.crt", pki.client_cert}});

  struct Case {
    std::string name;
    bool mtls;
    std::string host;
    AuthInfo auth;
    bool ok;
    std::string log;  // a line expected in the log
    bool verify = true;  // a failure is the verification of the server
  } cases[] = {
      {"roots of ca.crt", false, "127.0.0.1", Auth(ca), true, ""},
      {"roots over IPv6", false, "::1", Auth(ca), true, ""},
      {"another CA is rejected", false, "127.0.0.1", Auth(other_ca), false,
       "unable to query metrics endpoint. error:"},
      {"damaged blocks are skipped", false, "127.0.0.1", Auth(damaged), true, ""},
      {"a root file without certificates trusts nothing", false, "127.0.0.1",
       Auth(garbage), false, "unable to query metrics endpoint"},
      {"without roots the system's roots are used", false, "127.0.0.1", Auth(""), false,
       "unable to query metrics endpoint"},
      {"a root path that is a file falls back to the default transport", false, "127.0.0.1",
       Auth(pki.ca_cert), false, "unable to read metrics endpoint root ca certificate. error:"},
      {"mTLS with the client certificate", true, "127.0.0.1",
       Auth(ca, client), true, ""},
      {"mTLS without a client certificate", true, "127.0.0.1", Auth(ca), false,
       "unable to query metrics endpoint", false},
      {"mTLS with a client folder lacking tls.key", true, "127.0.0.1",
       Auth(ca, half_client), false, "unable to load client certificate. error:", false},
      {"a failed root read drops the client certificate too", true, "127.0.0.1",
       Auth(pki.ca_cert, client), false,
       "unable to read metrics endpoint root ca certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host().Reset();
    auto exporter = Start({.host = c.host, .tls = ServerTls(c.mtls)});
    ASSERT_TRUE(exporter);
    auto answer = QueryExporterEndpoint(exporter->BaseURL() + "/gpumetrics", c.auth, host());
    EXPECT_EQ(answer.ok(), c.ok) << (answer.ok() ? "" : answer.error());
    if (!answer.ok() && c.verify) {
      EXPECT_THAT(answer.error(), HasSubstr("SSL certificate problem"));
    }
    if (answer.ok()) {
      EXPECT_EQ(answer->body, kMetrics);
    }
    if (!c.log.empty()) {
      EXPECT_THAT(host().LogText(), HasSubstr(c.log));
    }
  }
}

TEST_F(ExporterQueryTest, TimeOutBoundsTheExchange) {
  auto exporter = Start();
  ASSERT_TRUE(exporter);
  exporter->Script("/gpumetrics", {.body = kMetrics, .delay = 5s});
  auto started = std::chrono::steady_clock::now();
  auto answer = QueryExporterEndpoint(exporter->BaseURL() + "/gpumetrics", {}, host(), 300ms);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(answer.ok());
  EXPECT_THAT(answer.error(), HasSubstr("timed out"));
  EXPECT_LT(took, 3s);
  EXPECT_THAT(host().LogText(), HasSubstr("unable to query metrics endpoint. error:"));
}

TEST_F(ExporterQueryTest, BodyIsCapped) {
  auto exporter = Start();
  ASSERT_TRUE(exporter);
  exporter->Script("/gpumetrics", {.generated_bytes = http::kMaxBodyBytes + 1});
  auto answer = QueryExporterEndpoint(exporter->BaseURL() + "/gpumetrics", {}, host());
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "response body exceeds the limit of 67108864 bytes");
  EXPECT_THAT(host().LogText(), HasSubstr("unable to read metrics endpoint response. error:"));

  // The cap itself, with the length announced or not.
  http::Request request;
  request.url = exporter->BaseURL() + "/small";
  request.max_body = 10;
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with length");
    exporter->Script("/small", chunked ? fake::Reply{.generated_bytes = 10} : fake::Reply{.body = "0123456789"});
    EXPECT_TRUE(http::Get(request, {}).ok());
    exporter->Script("/small", chunked ? fake::Reply{.generated_bytes = 11} : fake::Reply{.body = "0123456789A"});
    auto over = http::Get(request, {});
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().stage, http::Stage::kRead);
  }
}

// A streamed body reaches the reader whole, in order, whatever the status;
// what the reader leaves unread still counts against the cap.
TEST_F(ExporterQueryTest, StreamedBodies) {
  auto exporter = Start();
  ASSERT_TRUE(exporter);
  std::string body;
  for (int i = 0; body.size() < 300000; ++i) body += std::to_string(i) + ",";
  http::Request request;
  request.url = exporter->BaseURL() + "/big";
  struct Case {
    const char* name;
    fake::Reply reply;
    bool read;  // the reader takes every piece
  } cases[] = {
      {"with length", {.body = body}, true},
      {"chunked", {.body = body, .chunk_bytes = 777}, true},
      {"an error page", {.status = 503, .body = body, .chunk_bytes = 5000}, true},
      {"left unread", {.body = body, .chunk_bytes = 5000}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exporter->Script("/big", c.reply);
    std::string got;
    long seen_status = 0;
    auto status = http::Stream(request, {}, [&](long s, http::BodyStream& stream) {
      seen_status = s;
      for (std::string_view piece; c.read && stream.Next(&piece);) got.append(piece);
    });
    ASSERT_TRUE(status.ok()) << status.error().text;
    EXPECT_EQ(*status, c.reply.status);
    EXPECT_EQ(seen_status, c.reply.status);
    EXPECT_EQ(got, c.read ? body : "");
  }
  request.max_body = body.size() - 1;
  for (bool read : {true, false}) {
    exporter->Script("/big", {.body = body, .chunk_bytes = 4096});
    auto over = http::Stream(request, {}, [&](long, http::BodyStream& stream) {
      for (std::string_view piece; read && stream.Next(&piece);) {
      }
    });
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().text,
              "response body exceeds the limit of " + std::to_string(body.size() - 1) + " bytes");
  }
  // The exporter query streams under the larger cap.
  exporter->Script("/big", {.generated_bytes = http::kMaxBodyBytes + 1});
  size_t received = 0;
  auto streamed = StreamExporterEndpoint(exporter->BaseURL() + "/big", {}, host(),
                                         [&](long, http::BodyStream& stream) {
                                           for (std::string_view piece; stream.Next(&piece);) {
                                             received += piece.size();
                                           }
                                         });
  ASSERT_TRUE(streamed.ok()) << streamed.error();
  EXPECT_EQ(received, http::kMaxBodyBytes + 1);
}

TEST_F(ExporterQueryTest, RedirectsAreNotFollowed) {
  auto exporter = Start();
  ASSERT_TRUE(exporter);
  exporter->Script("/moved", {.status = 302, .body = "see elsewhere", .headers = {{"Location", "/gpumetrics"}}});
  auto answer = QueryExporterEndpoint(exporter->BaseURL() + "/moved", {}, host());
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->status, 302);
  EXPECT_EQ(answer->body, "see elsewhere");
  EXPECT_EQ(exporter->Requests().size(), 1u);
}

TEST_F(ExporterQueryTest, OwnTransportIgnoresProxies) {
  auto exporter = Start();
  auto proxy = Start();
  ASSERT_TRUE(exporter && proxy);
  host().vars["HTTP_PROXY"] = proxy->BaseURL();
  host().vars["http_proxy"] = proxy->BaseURL();
  auto answer = QueryExporterEndpoint(exporter->BaseURL() + "/gpumetrics", {}, host());
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(exporter->Requests().size(), 1u);
  EXPECT_TRUE(proxy->Requests().empty());
}

TEST_F(ExporterQueryTest, RefusedConnectionAndBadURL) {
  auto exporter = Start();
  ASSERT_TRUE(exporter);
  std::string url = exporter->BaseURL() + "/gpumetrics";
  exporter.reset();  // nothing listens there now
  auto refused = QueryExporterEndpoint(url, {}, host());
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error(), HasSubstr(url));

  auto bad = QueryExporterEndpoint("http://localhost:<nil>/gpumetrics", {}, host());
  ASSERT_FALSE(bad.ok());
  EXPECT_THAT(host().LogText(), HasSubstr("unable to create new http request. error:"));
}

// An answer whose header block is cut short, or holds Content-Length headers
// that disagree, is a failed query, also when libcurl would take it; the
// query whole and streamed alike.
TEST_F(ExporterQueryTest, BrokenHeaderBlockIsAFailedQuery) {
  const struct {
    std::string reply;
    std::string body;  // "-": the query fails
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Le", "-"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", "-"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}", "-"},
      {"HTTP/1.1 200 OK\r\ncontent-length: 3\r\nContent-Length:  2 \r\n\r\n{}", "-"},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Le", "-"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n{}", "{}"},
      {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{}", "{}"},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", "{}"},
  };
  fake::RawPeer peer;
  const std::string url = "http://" + peer.Address() + "/gpumetrics";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    peer.Reply(c.reply);
    auto whole = QueryExporterEndpoint(url, {}, host());
    std::string streamed_body;
    auto streamed = StreamExporterEndpoint(url, {}, host(), [&](long, http::BodyStream& body) {
      for (std::string_view piece; body.Next(&piece);) streamed_body.append(piece);
    });
    if (c.body == "-") {
      EXPECT_FALSE(whole.ok());
      EXPECT_FALSE(streamed.ok());
      if (!whole.ok()) {
        EXPECT_THAT(whole.error(), HasSubstr(url));
      }
    } else {
      ASSERT_TRUE(whole.ok()) << whole.error();
      EXPECT_EQ(whole->body, c.body);
      ASSERT_TRUE(streamed.ok()) << streamed.error();
      EXPECT_EQ(streamed_body, c.body);
    }
  }
  // Logged as a failure to query, the URL's quotes escaped.
  for (const char* fault : {"the answer ended inside its header block",
                            "the answer has Content-Length headers that disagree"}) {
    EXPECT_THAT(host().LogText(), HasSubstr("unable to query metrics endpoint. error:Get \\\"" +
                                            url + "\\\": " + fault));
  }
}

}  // namespace
}  // namespace vitalprobe
