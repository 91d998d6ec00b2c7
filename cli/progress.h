// A progress line on stderr, drawn only when stderr is a terminal, so logs
// and pipes get the messages and not the redraws.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace kvscope {

class Progress {
 public:
  explicit Progress(std::string label);
  ~Progress();  // ends the line when one was drawn

  // "label: done/total unit, N s left"; redrawn at most every REDRAW_INTERVAL.
  void Update(uint64_t done, uint64_t total, const char* unit);
  // "label: text" for work whose end is not known.
  void Note(const std::string& text);
  bool shown() const { return enabled_; }

 private:
  void Draw(const std::string& text, bool force);
  std::string label_;
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
};

// Runs `work` on a worker thread and shows the seconds it has taken.
bool RunShowingTime(const std::string& label, const std::function<bool()>& work);

}  // namespace kvscope
