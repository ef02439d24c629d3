#include "planner/remote.h"

#include "base/json.h"
#include "base/text.h"
#include "net/address.h"

namespace corvane::planner {

namespace {

using json = nlohmann::json;

constexpr const char* kNoAddress =
    "The organizer's address is not set: add \"planner_url\" to the services in prefs.json, or set "
    "CORVANE_PLANNER_URL.";

// What the chat model is told: the task, the request object it gets and
// the reply object it must give.
constexpr const char* kInstructions =
    "You organise the apps on an iPhone Home Screen into folders. The user's message is a JSON object: "
    "\"prompt\" is what the user asks for, in their own words; \"apps\" are the apps you may place, each "
    "with an \"id\", its \"name\" and its App Store \"genre\" (empty when unknown); \"folders\" are the "
    "folders already on the Home Screen, each with an \"id\", its \"name\" and the names of some of its "
    "apps. Answer with one JSON object and nothing else, of this form: "
    "{\"folders\": [{\"name\": \"Games\", \"apps\": [\"a1\", \"a4\"]}, "
    "{\"name\": \"Travel\", \"apps\": [\"a2\"], \"existing\": \"f1\"}], \"note\": \"\"}. "
    "Use only the ids given. Put each app in at most one folder, and leave out apps the request does not "
    "ask to move. Give \"existing\" with a folder's id only to add apps to that existing folder; a new "
    "folder has no \"existing\", a short name and at least two apps. \"note\" is one short sentence for the "
    "user about the plan, or empty. When the request cannot be carried out, answer with no folders and a "
    "note that says why.";

std::string Unreachable(const std::string& url) {
  std::string shown = net::ShownAddress(url);
  return "Corvane could not reach the organizer" + (shown.empty() ? "" : " at " + shown) +
         ". Check that it is running, or your internet connection, and try again.";
}

// `text` with every copy of `key` blotted out: a service may quote the
// credential it refused.
std::string WithoutKey(std::string text, const std::string& key) {
  if (key.empty()) return text;
  // The search goes on after the blot, which may itself be the key.
  constexpr std::string_view kBlot = "…";
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + kBlot.size())) {
    text.replace(at, key.size(), kBlot);
  }
  // Only a key that shares bytes with the blot can be made anew by it
  // (with what stood before); nothing of such a text is shown.
  if (key != kBlot && text.find(key) != std::string::npos) return std::string(kBlot);
  return text;
}

// The address check and the POST shared by both planners: the reply, or
// the failure to show.
struct Exchange {
  net::Reply reply;
  std::string error;
};

Exchange Post(const Settings& settings, std::string_view path, std::string body, net::Client& client,
              std::chrono::milliseconds timeout) {
  std::string base = TrimSpace(settings.url);
  if (base.empty()) return {{}, kNoAddress};
  if (Result<void> usable = net::CheckAddress(base); !usable) {
    return {{}, "The organizer's address " + net::ShownAddress(base) + " cannot be used: " + usable.error().text() + "."};
  }
  net::Request request;
  request.url = net::JoinEndpoint(base, path);
  request.method = "POST";
  // No "Expect: 100-continue": many small servers never answer it, and
  // curl would wait a second for them on every request.
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}, {"Expect", ""}};
  if (!settings.key.empty()) request.headers.emplace_back("Authorization", "Bearer " + settings.key);
  request.body = std::move(body);
  request.timeout = timeout;
  Result<net::Reply> reply = client.Send(request);
  if (!reply) return {{}, Unreachable(base)};
  return {std::move(*reply), ""};
}

// The decoded reply object, or the sentence for one that is not.
Outcome FromReply(const json& value, const std::string& key) {
  std::optional<Outcome> decoded = DecodeParsedReply(value);
  if (!decoded) return Outcome::Failed(kUnreadable);
  decoded->error = WithoutKey(decoded->error, key);
  decoded->code = WithoutKey(decoded->code, key);
  return *decoded;
}

// An error object of the OpenAI form ({"error": {"message", "code",
// "type"}}) or a bare message: the text and the code, either may be empty.
std::pair<std::string, std::string> ChatError(const json& body) {
  const json* error = body.is_object() && body.contains("error") ? &body["error"] : nullptr;
  if (error == nullptr) return {"", ""};
  if (error->is_string()) return {error->get<std::string>(), ""};
  if (!error->is_object()) return {"", ""};
  auto text = [&](const char* name) {
    auto it = error->find(name);
    return it != error->end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::string code = text("code");
  return {text("message"), code.empty() ? text("type") : code};
}

Outcome ChatFailure(long status, const json& body, const Settings& settings) {
  auto [message, code] = ChatError(body);
  if (code.empty()) code = "http_" + std::to_string(status);
  std::string who = "The language model" + (net::HostOf(settings.url).empty() ? "" : " at " + net::HostOf(settings.url));
  std::string sentence = message.empty()
                             ? who + " refused the request (HTTP status " + std::to_string(status) + ")."
                             : who + " refused the request: " + TrimSpace(message);
  if (!sentence.ends_with('.')) sentence += ".";
  return Outcome::Failed(WithoutKey(sentence, settings.key), WithoutKey(code, settings.key));
}

// The text of the first choice's message, or nullopt.
std::optional<std::string> FirstContent(const json& body) {
  if (!body.is_object()) return std::nullopt;
  auto choices = body.find("choices");
  if (choices == body.end() || !choices->is_array() || choices->empty() || !(*choices)[0].is_object()) {
    return std::nullopt;
  }
  auto message = (*choices)[0].find("message");
  if (message == (*choices)[0].end() || !message->is_object()) return std::nullopt;
  auto content = message->find("content");
  if (content == message->end() || !content->is_string()) return std::nullopt;
  return content->get<std::string>();
}

// The JSON object in a model's answer: the text itself, the inside of a
// ``` fence, or the span from the first "{" to the last "}".
std::string_view ExtractObject(std::string_view content) {
  if (size_t fence = content.find("```"); fence != std::string_view::npos) {
    size_t line = content.find('\n', fence);
    size_t close = line == std::string_view::npos ? std::string_view::npos : content.find("```", line);
    if (close != std::string_view::npos) content = content.substr(line + 1, close - line - 1);
  }
  size_t open = content.find('{'), end = content.rfind('}');
  if (open == std::string_view::npos || end == std::string_view::npos || end < open) return {};
  return content.substr(open, end - open + 1);
}

json ParseOutside(std::string_view text) {
  constexpr int kMaxDepth = 16;
  if (!NestingAtMost(text, kMaxDepth)) return json(json::value_t::discarded);
  return ParseJSON(text);
}

}  // namespace

Outcome PlanService(const Request& request, const Settings& settings, net::Client& client,
                    std::chrono::milliseconds timeout) {
  Exchange exchange = Post(settings, "/organise", EncodeJSON(RequestJSON(request)), client, timeout);
  if (!exchange.error.empty()) return Outcome::Failed(exchange.error);
  return DecodeServiceReply(exchange.reply.body, settings.key);
}

Outcome DecodeServiceReply(std::string_view body, const std::string& key) {
  return FromReply(ParseOutside(body), key);
}

std::string ChatBody(const Request& request, const std::string& model) {
  json body = {
      {"messages",
       {{{"role", "system"}, {"content", kInstructions}},
        {{"role", "user"}, {"content", EncodeJSON(RequestJSON(request))}}}},
      {"response_format", {{"type", "json_object"}}},
      {"temperature", 0},
  };
  if (!model.empty()) body["model"] = model;
  return EncodeJSON(body);
}

Outcome PlanChat(const Request& request, const Settings& settings, net::Client& client,
                 std::chrono::milliseconds timeout) {
  Exchange exchange = Post(settings, "/chat/completions", ChatBody(request, settings.model), client, timeout);
  if (!exchange.error.empty()) return Outcome::Failed(exchange.error);
  return DecodeChatReply(exchange.reply.status, exchange.reply.body, settings);
}

Outcome DecodeChatReply(long status, std::string_view text, const Settings& settings) {
  json body = ParseOutside(text);
  if (status < 200 || status > 299) return ChatFailure(status, body, settings);
  std::optional<std::string> content = FirstContent(body);
  if (!content) return Outcome::Failed(kUnreadable);
  return FromReply(ParseOutside(ExtractObject(*content)), settings.key);
}

}  // namespace corvane::planner
