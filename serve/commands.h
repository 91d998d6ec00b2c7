// The SCPI commands the server carries out on a Scope, and the per-client
// session they report to. Execute() runs one whole message and writes its
// answer as it is made.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serve/scope.h"
#include "serve/scpi_status.h"
#include "serve/wave_block.h"

namespace kvserve {

// Most bytes the answer of one message may hold: a query that would pass it
// is refused with -223 "Too much data" (a few blocks of the longest record
// fit; a message repeating :WAVeform:DATA? thousands of times does not).
constexpr uint64_t ANSWER_MAX = uint64_t{1} << 28;

// What one client has chosen and the errors its commands caused.
struct Session {
  Status status;
  int wave_channel = 0;  // 0..3
  WaveFormat wave_format = WaveFormat::BYTE;
  uint64_t reported_capture = 0;  // the last failed capture this client was told of
};

// Runs `message` (one line without its newline) on `scope` for `session`.
// Holds the scope's MessageLock while a command runs, releasing it while a command
// waits for a running capture to end and while answers are written, so a
// long answer never holds up another client. Errors go to session.status.
// The answer, given to `write` as it is made: the queries' responses
// separated by ';' and ended by '\n' (nothing when the message held no
// query). False when `write` failed (the client is gone).
// `room` bounds the answer below ANSWER_MAX where the caller holds it.
bool Execute(Scope& scope, Session& session, std::string_view message, const AnswerWriter& write,
             uint64_t room = ANSWER_MAX);
// The same with the answer collected into a string.
std::string Execute(Scope& scope, Session& session, std::string_view message);

// Settings changed by a message: they reach the instrument together, once
// the message's setting commands are done (before its next other command or
// at its end), so the order of the commands in a message does not matter
// and a refused combination leaves the instrument's settings as they were.
struct Batch {
  kv_settings settings{};
  bool dirty = false;
};

// Everything a command handler sees.
struct Context {
  Scope& scope;
  Session& session;
  Scope::MessageLock& lock;
  Batch& batch;
  const std::vector<std::string>& params;
  const std::vector<int>& suffixes;  // the header's numeric suffixes
  std::string response;              // a query's answer
  std::string detail;                // what an error was about
  uint64_t answer_room = 0;          // bytes the message's answer may still take
  std::optional<WaveBlock> block;    // a block's payload, written after `response`
  uint64_t block_size = 0;           // its bytes
};

// A handler returns 0 or the SCPI error code.
using Handler = int (*)(Context&);

struct CommandSpec {
  const char* pattern;  // as for MatchHeader: ":CHANnel#:SCALe"
  Handler set;          // null: no command form
  Handler query;        // null: no query form
  bool setting = false;  // the command form only changes settings (batched)
};

// The command tables, one per group of commands.
const std::vector<CommandSpec>& CommonCommands();      // *IDN? and friends
const std::vector<CommandSpec>& ScopeCommands();       // channels, time base, trigger, acquisition
const std::vector<CommandSpec>& WaveformCommands();    // :WAVeform and :MEASure
const std::vector<CommandSpec>& SourceCommands();      // signal generator, :SYSTem
const std::vector<CommandSpec>& AnalysisCommands();    // averaging, probes, autoscale, statistics, FFT, math

// Helpers the handlers share.
// The one parameter of a command; -109 without one, -108 with more.
int OneParam(const Context& context, std::string* param);
// No parameter allowed: -108 when one was sent.
int NoParams(const Context& context);
// Channel suffix 1..4 of the header into 0..3; -114 otherwise.
int ChannelSuffix(const Context& context, size_t which, int* channel);
// "CHANnel<n>" as a parameter into 0..3: -224 for another keyword, -114 out of range.
int ChannelParam(std::string_view param, int* channel);
// The SCPI error for a failed layer call (and the layer's detail in context.detail).
int LayerError(Context& context, int status);
// Sends `wanted` through kv_set_settings and keeps what was chosen; a
// running capture is set aside and starts again with them.
int ApplySettings(Context& context, const kv_settings& wanted);
// Whether `outcome` (of the last capture) failed; its error is queued for
// the session the first time the session hears of it.
bool ReportFailure(Context& context, const kvlive::Outcome& outcome);
// The settings a setting command changes: the message's batch, started from
// the settings in force.
kv_settings& Pending(Context& context);

}  // namespace kvserve
