// A session served over real HTTP on a free loopback port with a data
// folder of its own, for the route tests: load a layout, post JSON with
// the session token, and look at the working copy
// and history.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "model/items.h"
#include "server/handler.h"
#include "server/http_server.h"
#include "server/studio.h"
#include "server/test_http.h"
#include "store/test_folder.h"

namespace corvane::server::testing {

// The working copy, rev and both stacks: everything a refused change must
// leave as it found it.
struct History {
  model::Layout working;
  int64_t rev;
  std::deque<model::Layout> undo, redo;
  bool operator==(const History&) const = default;
};

class SessionHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_shared<store::Store>(folder_.path());
    auto studio = Studio::New(store_);
    ASSERT_TRUE(studio);
    studio_ = std::move(*studio);
    auto server = HttpServer::Listen(0);
    ASSERT_TRUE(server) << server.error().chain_text();
    server_ = std::move(*server);
    Admission admission(server_->host(), studio_->session());
    handler_ = std::make_unique<Handler>(*studio_, admission);
    address_ = admission.Address();
    serving_ = std::make_unique<ServingThread>(*server_, [this] { return server_->Serve(*handler_); });
  }

  void Load(model::Layout layout) {
    studio_->WithState([&](SessionState& s) {
      s.baseline = layout;
      s.working = std::move(layout);
    });
  }
  model::Layout Working() const {
    return studio_->WithState([](const SessionState& s) { return s.working; });
  }
  History Snapshot() const {
    return studio_->WithState([](const SessionState& s) { return History{s.working, s.rev, s.undo, s.redo}; });
  }
  int64_t Rev() const {
    return studio_->WithState([](const SessionState& s) { return s.rev; });
  }

  nlohmann::json PostRaw(const std::string& path, const std::string& body) const {
    RawReply reply = Exchange(server_->port(), RequestBytes("POST", path,
                                                            {{"Host", server_->host()},
                                                             {"X-Corvane-Session", studio_->session()},
                                                             {"Content-Type", "application/json"}},
                                                            body));
    EXPECT_EQ(reply.status, 200) << path << " " << body;
    nlohmann::json parsed = nlohmann::json::parse(reply.body, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << reply.body;
    return parsed;
  }
  // `{}` in C++ makes a JSON null: that posts no body at all.
  nlohmann::json Post(const std::string& path, const nlohmann::json& body) const {
    return PostRaw(path, body.is_null() ? "" : body.dump());
  }

  store::testing::TempFolder folder_;
  std::shared_ptr<store::Store> store_;
  std::unique_ptr<Studio> studio_;
  std::unique_ptr<HttpServer> server_;
  std::unique_ptr<Handler> handler_;
  std::string address_;  // the address with the secret, as printed
  std::unique_ptr<ServingThread> serving_;
};

}  // namespace corvane::server::testing
