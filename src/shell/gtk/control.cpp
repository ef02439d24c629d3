/*
 * Serves line-based JSON requests on a UNIX socket through GLib's asynchronous reads. An accepted
 * connection gets a heap-allocated session, which alternates between reading a line and writing
 * the handler's answer. The next read starts only after that answer is written, so a connection
 * has one request in progress at a time. The session frees itself when a read finds no line or a
 * write fails.
 */
#include "shell/gtk/control.h"

#include <gio/gunixsocketaddress.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

namespace corvane::shell::gtk {

namespace {

// One connection: reads a line, hands it to the handler, writes the
// answer, reads the next. Lives until the peer closes.
struct Session {
  GSocketConnection* connection;
  GDataInputStream* input;
  // Borrowed from the ControlSocket; the two pointers above are references the session owns and
  // releases in EndSession.
  const ControlSocket::Handler* handler;
};

void ReadNext(Session* session);

void EndSession(Session* session) {
  g_object_unref(session->input);
  g_object_unref(session->connection);
  delete session;
}

void OnLine(GObject* source, GAsyncResult* result, gpointer data) {
  auto* session = static_cast<Session*>(data);
  gsize length = 0;
  gchar* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &length, nullptr);
  // Null means the peer closed the connection or the read failed; both end the session.
  if (line == nullptr) {
    EndSession(session);
    return;
  }
  nlohmann::json request = nlohmann::json::parse(std::string(line, length), nullptr, false);
  g_free(line);
  // Bad input becomes an empty object, so the handler still runs and the peer still gets one
  // answer for its line.
  if (request.is_discarded() || !request.is_object()) request = nlohmann::json::object();
  (*session->handler)(request, [session](nlohmann::json answer) {
    // Each call either ends the session or starts the next read, so a second call for the same
    // request could use a deleted session or overlap a pending read.
    std::string text = answer.dump() + "\n";
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(session->connection));
    if (!g_output_stream_write_all(out, text.data(), text.size(), nullptr, nullptr, nullptr)) {
      EndSession(session);
      return;
    }
    ReadNext(session);
  });
}

void ReadNext(Session* session) {
  g_data_input_stream_read_line_async(session->input, G_PRIORITY_DEFAULT, nullptr, OnLine, session);
}

// Whether the peer runs as this process's user.
bool SameUser(GSocketConnection* connection) {
  GCredentials* credentials = g_socket_get_credentials(g_socket_connection_get_socket(connection), nullptr);
  if (credentials == nullptr) return false;
  // On failure this returns -1, which does not match the user id compared below.
  uid_t uid = g_credentials_get_unix_user(credentials, nullptr);
  g_object_unref(credentials);
  return uid == ::getuid();
}

}  // namespace

std::unique_ptr<ControlSocket> ControlSocket::Start(const std::string& path, Handler handler) {
  GSocketService* service = g_socket_service_new();
  GSocketAddress* address = g_unix_socket_address_new(path.c_str());
  GError* error = nullptr;
  bool listening = g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                                 G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
  g_object_unref(address);
  if (!listening || ::chmod(path.c_str(), 0600) != 0) {
    std::cerr << "corvane: no test control socket at " << path << ": "
              << (error != nullptr ? error->message : "it could not be made private") << std::endl;
    if (error != nullptr) g_error_free(error);
    g_socket_service_stop(service);
    g_object_unref(service);
    // Removes the file only if this call bound it; after a failed bind the path may belong to
    // another socket.
    if (listening) ::unlink(path.c_str());
    return nullptr;
  }
  auto control = std::unique_ptr<ControlSocket>(new ControlSocket(path, service, std::move(handler)));
  g_signal_connect(service, "incoming", G_CALLBACK(OnIncoming), control.get());
  g_socket_service_start(service);
  return control;
}

ControlSocket::ControlSocket(std::string path, GSocketService* service, Handler handler)
    : path_(std::move(path)), service_(service), handler_(std::move(handler)) {}

ControlSocket::~ControlSocket() {
  // Stop accepting and close the listener before the handler goes away; closing does not remove
  // the socket file, so it is unlinked last.
  g_socket_service_stop(service_);
  g_socket_listener_close(G_SOCKET_LISTENER(service_));
  g_object_unref(service_);
  ::unlink(path_.c_str());
}

gboolean ControlSocket::OnIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self) {
  // Returning with no reference kept closes a stranger's connection.
  if (!SameUser(connection)) return TRUE;
  auto* control = static_cast<ControlSocket*>(self);
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
  // The extra reference keeps the connection open after this callback returns.
  auto* session = new Session{G_SOCKET_CONNECTION(g_object_ref(connection)), g_data_input_stream_new(in),
                              &control->handler_};
  ReadNext(session);
  return TRUE;
}

}  // namespace corvane::shell::gtk
