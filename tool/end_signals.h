// SIGTERM, SIGINT and SIGHUP carried into the UI thread: the stop signals of
// hostio/stop_signals.h, whose pipe a notifier on the UI thread reads; the
// handler runs there, where any work is safe.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

#include "hostio/stop_signals.h"

class EndSignals : public QObject {
 public:
  using Handler = std::function<void(int signal)>;

  // Installs the three signal handlers; `handler` runs on the UI thread once
  // per signal received. One object at a time: a second one, or a pipe or
  // handler that cannot be set up, leaves the signals as they were and
  // IsInstalled() false.
  explicit EndSignals(Handler handler);
  // Gives the three signals their default actions again.
  ~EndSignals() override;
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

  bool IsInstalled() const { return notifier_ != nullptr; }

 private:
  void Drain();

  Handler handler_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

// The system's default action for `signal`, now: the program ends as it
// would have without a handler.
using kvhost::EndBySignal;
