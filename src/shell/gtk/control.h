// The window tests' control socket: a UNIX socket at a path the test
// chooses (CORVANE_TEST_CONTROL), off unless that variable is set. One
// JSON request per line, one JSON answer per line, handled on the GTK main
// loop. The socket file is made 0600 and every connection's peer must be
// this process's own user, so no other user can drive the window.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "base/json.h"

namespace corvane::shell::gtk {

class ControlSocket {
 public:
  using Answer = std::function<void(nlohmann::json)>;
  // Handles one request; calls `answer` exactly once, now or later.
  using Handler = std::function<void(const nlohmann::json& request, Answer answer)>;

  // Listens at `path`; null (with a line on standard error) when it cannot.
  static std::unique_ptr<ControlSocket> Start(const std::string& path, Handler handler);
  ~ControlSocket();
  ControlSocket(const ControlSocket&) = delete;
  ControlSocket& operator=(const ControlSocket&) = delete;

 private:
  ControlSocket(std::string path, GSocketService* service, Handler handler);
  static gboolean OnIncoming(GSocketService* service, GSocketConnection* connection, GObject* source,
                             gpointer self);

  const std::string path_;
  GSocketService* const service_;
  const Handler handler_;
};

}  // namespace corvane::shell::gtk
