// One hand edit as the editor makes it: POST /api/edit with a move between
// pages, over loopback HTTP, answered with the whole state view; and the
// memory a session needs to hold a full history of the large layout.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "large_layout.h"
#include "model/copy.h"
#include "server/handler.h"
#include "server/http_server.h"

namespace {

using corvane::server::SessionState;

double Percentile99(const std::vector<double>& v) {
  std::vector<double> sorted = v;
  std::sort(sorted.begin(), sorted.end());
  return sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
}

// A served session on the large layout plus one empty page to move into.
struct ServedSession {
  std::unique_ptr<corvane::server::Studio> studio;
  std::unique_ptr<corvane::server::HttpServer> server;
  std::unique_ptr<corvane::server::Handler> handler;
  std::thread serving;
  int64_t rev = 0;
  int empty_page = 0;

  ServedSession() {
    studio = std::move(*corvane::server::Studio::New());
    studio->WithState([&](SessionState& s) {
      s.baseline = corvane::bench::MakeLargeLayout();
      s.baseline.emplace_back(corvane::plist::Array{});
      s.working = s.baseline;
      empty_page = static_cast<int>(s.working.size()) - 1;
    });
    server = std::move(*corvane::server::HttpServer::Listen(0));
    corvane::server::Admission admission(server->host(), studio->session());
    handler = std::make_unique<corvane::server::Handler>(*studio, std::move(admission));
    serving = std::thread([this] { (void)server->Serve(*handler); });
  }
  ~ServedSession() {
    server->Stop();
    serving.join();
  }
};

// Moves the first tile of page 1 to the empty page, then back, and so on:
// every request commits, so each answer carries a new state view.
void BM_EditMoveOverHTTP(benchmark::State& state) {
  static ServedSession session;
  // One kept-alive connection, as the browser sends the page's requests.
  static httplib::Client client("127.0.0.1", session.server->port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  httplib::Headers headers = {{"X-Corvane-Session", session.studio->session()}};
  static bool forward = true;
  std::string from_empty_page = "t";
  from_empty_page.append(std::to_string(session.empty_page)).append(".0");
  for (auto _ : state) {
    nlohmann::json body = {{"op", "move"}, {"rev", session.rev}};
    body["from"] = forward ? std::string("t1.0") : from_empty_page;
    body["list"] = forward ? session.empty_page : 1;
    body["at"] = -1;
    timespec cpu_start{}, cpu_end{};
    // Timed from the request's encoding to the answer's last byte, as the
    // page's fetch is; reading the answer is the page's part (JSON.parse,
    // timed with the redraw), and this parser's would be several times it.
    auto start = std::chrono::steady_clock::now();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu_start);
    auto res = client.Post("/api/edit", headers, corvane::EncodeJSON(body), "application/json");
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu_end);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!res || res->status != 200) {
      state.SkipWithError("the edit request failed");
      break;
    }
    auto parse_start = std::chrono::steady_clock::now();
    nlohmann::json answer = corvane::ParseJSON(res->body);
    state.counters["answer_parse_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - parse_start).count();
    state.counters["answer_KiB"] = static_cast<double>(res->body.size()) / 1024.0;
    if (!answer.value("ok", false)) {
      state.SkipWithError("the edit was refused");
      break;
    }
    // Client and server share the process: this is the CPU of both ends,
    // up to the answer's arrival (its parse is left out).
    state.counters["cpu_ms"] = static_cast<double>(cpu_end.tv_sec - cpu_start.tv_sec) * 1e3 +
                               static_cast<double>(cpu_end.tv_nsec - cpu_start.tv_nsec) / 1e6;
    session.rev = answer["rev"];
    forward = !forward;
  }
}
BENCHMARK(BM_EditMoveOverHTTP)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(300)
    ->ComputeStatistics("p99", Percentile99)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Baseline, working copy and 60 undo snapshots of the large layout.
void BM_FullHistoryMemory(benchmark::State& state) {
  for (auto _ : state) {
    long before = ResidentKiB();
    auto session = std::make_unique<SessionState>();
    session->baseline = corvane::bench::MakeLargeLayout();
    session->working = session->baseline;
    for (size_t i = 0; i < corvane::server::kMaxUndo; ++i) {
      session->pushUndoLocked(corvane::model::DeepCopy(session->working));
    }
    state.counters["session_MiB"] = static_cast<double>(ResidentKiB() - before) / 1024.0;
    state.counters["process_MiB"] = static_cast<double>(ResidentKiB()) / 1024.0;
    benchmark::DoNotOptimize(session);
  }
}
BENCHMARK(BM_FullHistoryMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
