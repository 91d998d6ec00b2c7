#include "serve/server.h"

#include <sys/socket.h>

#include <cerrno>

#include "serve/commands.h"
#include "serve/line_reader.h"

namespace kvserve {

namespace {

constexpr size_t READ_CHUNK = 16384;

bool IsBlank(const std::string& line) {
  return line.find_first_not_of(" \t\r") == std::string::npos;
}

// What a refused client reads before the server closes it.
std::string RefusalLine(const std::string& why) {
  return FormatError(ERR_EXECUTION, "connection refused: " + why) + "\n";
}

}  // namespace

Server::Server(Scope& scope, ServeOptions options)
    : scope_(scope),
      listener_("scpi", std::move(options), [this](const Connection& c) { Serve(c); }, RefusalLine) {}

void Server::Run(int stop_fd) {
  listener_.Run(stop_fd);
  scope_.Shutdown();
  listener_.CloseAll();
}

void Server::Serve(const Connection& connection) {
  Session session;
  LineReader reader(MESSAGE_MAX);
  char buffer[READ_CHUNK];
  AnswerWriter write = [&connection](const char* data, size_t size) {
    return SendAll(connection.fd, data, size);
  };
  auto take = [&](const std::string& line) {
    return IsBlank(line) || Execute(scope_, session, line, write);
  };
  auto overrun = [&] {
    session.status.Error(ERR_INPUT_OVERRUN, "message longer than " + std::to_string(MESSAGE_MAX) + " bytes");
  };
  while (connection.WaitReadable()) {
    ssize_t n = recv(connection.fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !reader.Feed(buffer, static_cast<size_t>(n), take, overrun)) break;
  }
}

}  // namespace kvserve
