// Serving a device link: kvsim and the test devices answer the frames of
// devlink.h through this class. Each accepted connection is one open of the
// link; handler calls are serialised, so a handler needs no locking of its own.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/devlink.h"

namespace kvplat::devlink {

class LinkHandler {
 public:
  virtual ~LinkHandler() = default;
  // A client opened the link as connection `id`. Returning false stops
  // listening after this open, so later opens fail until Listen() again.
  virtual bool OnOpen(int id) {
    (void)id;
    return true;
  }
  virtual Response OnTransfer(int id, const Request& request) = 0;
  virtual void OnClose(int id) { (void)id; }
};

class LinkServer {
 public:
  // Serves `link` (a name such as "q5102-0") in directory `dir`.
  LinkServer(std::string dir, std::string link, LinkHandler& handler);
  ~LinkServer();
  LinkServer(const LinkServer&) = delete;
  LinkServer& operator=(const LinkServer&) = delete;

  // Prepares the directory (private, 0700) and starts accepting. False with
  // the reason in *why when the directory or socket cannot be set up.
  bool Start(std::string* why);
  // Closes every connection, stops accepting and removes the socket.
  void Stop();
  // Starts or stops accepting new opens; existing connections stay.
  bool Listen(bool on, std::string* why = nullptr);

  const std::string& socket_path() const { return path_; }

 private:
  struct Connection;
  void CloseListener();
  void AcceptLoop();
  void Serve(Connection* connection);

  std::string dir_;
  std::string link_;
  std::string path_;
  LinkHandler& handler_;
  std::mutex mutex_;          // guards listener_, connections_ and handler calls
  int listener_ = -1;
  std::vector<int> retired_;  // listeners closed once the accept loop stops polling them
  int wake_[2] = {-1, -1};    // wakes the accept loop for Listen/Stop
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::list<std::unique_ptr<Connection>> connections_;
  int next_id_ = 0;
};

}  // namespace kvplat::devlink
