// kvscope's one-record capture: a triggered record taken, saved as a data
// file and a PNG, and measured (also what kvscope measure prints).
#pragma once

#include <string>

#include "cli/capture_session.h"
#include "kvscope.h"

namespace kvscope {

// Frees the record it holds.
struct RecordOwner {
  kv_record* record = nullptr;
  ~RecordOwner() { kv_record_free(record); }
};

// Takes one record into *owner (Ctrl-C gives it up); EXIT_DONE, or the exit
// status after the reason was printed.
int TakeRecord(Session& s, RecordOwner* owner, kv_record_info* info);

// Warns on stderr when a channel of the record went over range.
void WarnOverRange(const kv_record_info& info);

// Prints the measurements of every channel of the record, as a table or JSON.
void PrintMeasurements(const kv_record* record, const kv_record_info& info, bool json);

// Takes a record and writes PREFIX.<format> and PREFIX.png (and prints the
// measurements with --measure); an exit status.
int CaptureRecord(Session& s, int format, const std::string& prefix);

}  // namespace kvscope
