// The planners that ask another program over HTTP.
//
// `service` posts the request object to {address}/organise and reads the
// reply object (plan.h) from the body, whatever the HTTP status.
//
// `chat` asks any OpenAI-compatible chat-completions endpoint: it posts
// one conversation to {address}/chat/completions (the address is the API's
// base, such as "http://127.0.0.1:8080/v1") in which the user message is
// the same request object, asks for the reply object as JSON, and reads
// that object from the answer's first choice, tolerating prose or a code
// fence around it.
//
// Both send the key, when there is one, as "Authorization: Bearer ..."
// and nothing else that identifies the user; the key never appears in a
// sentence they return. Each exchange has one whole-request time-out.
//
// Thread-safe when the client is.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "planner/plan.h"
#include "planner/settings.h"

namespace corvane::planner {

Outcome PlanService(const Request& request, const Settings& settings, net::Client& client,
                    std::chrono::milliseconds timeout);
Outcome PlanChat(const Request& request, const Settings& settings, net::Client& client,
                 std::chrono::milliseconds timeout);

// What each planner makes of the HTTP answer it got: the plan, or the
// sentence for the user (a key quoted in it blotted out). `service`
// reads the reply object from the body whatever the status; `chat`
// reads an error object for a status outside 2xx, else the reply object
// inside the first choice's message.
Outcome DecodeServiceReply(std::string_view body, const std::string& key);
Outcome DecodeChatReply(long status, std::string_view body, const Settings& settings);

// The body `chat` posts for `request` (exposed for tests).
std::string ChatBody(const Request& request, const std::string& model);

}  // namespace corvane::planner
