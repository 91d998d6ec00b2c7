#include "serve/commands.h"

#include <algorithm>

#include "serve/scpi_header.h"
#include "serve/scpi_message.h"
#include "serve/scpi_number.h"

namespace kvserve {

namespace {

constexpr const std::vector<CommandSpec>& (*TABLES[])() = {CommonCommands, ScopeCommands, WaveformCommands,
                                                           SourceCommands, AnalysisCommands};

const CommandSpec* Find(const ProgramUnit& unit, std::vector<int>* suffixes) {
  for (auto table : TABLES)
    for (const CommandSpec& spec : table()) {
      bool common = spec.pattern[0] == '*';
      if (common != unit.common) continue;
      if (common ? MatchesForm(unit.path[0].name, spec.pattern + 1)
                 : MatchHeader(unit.path, spec.pattern, suffixes))
        return &spec;
    }
  return nullptr;
}

std::string HeaderText(const ProgramUnit& unit) {
  std::string text = unit.common ? "*" : "";
  for (const Mnemonic& m : unit.path) {
    text += (unit.common ? "" : ":") + m.name;
    if (m.suffix >= 0) text += std::to_string(m.suffix);
  }
  return text + (unit.query ? "?" : "");
}

}  // namespace

int OneParam(const Context& context, std::string* param) {
  if (context.params.empty()) return ERR_MISSING_PARAMETER;
  if (context.params.size() > 1) return ERR_PARAMETER_NOT_ALLOWED;
  *param = context.params[0];
  return 0;
}

int NoParams(const Context& context) {
  return context.params.empty() ? 0 : ERR_PARAMETER_NOT_ALLOWED;
}

int ChannelSuffix(const Context& context, size_t which, int* channel) {
  int n = which < context.suffixes.size() ? context.suffixes[which] : 1;
  if (n < 1 || n > KV_CHANNELS) return ERR_HEADER_SUFFIX;
  *channel = n - 1;
  return 0;
}

int ChannelParam(std::string_view param, int* channel) {
  int n = 0;
  if (!ParseSuffixedKeyword(param, "CHANnel", &n)) return ERR_ILLEGAL_PARAMETER;
  if (n < 1 || n > KV_CHANNELS) return ERR_DATA_OUT_OF_RANGE;
  *channel = n - 1;
  return 0;
}

int LayerError(Context& context, int status) {
  context.detail = kv_last_error(context.scope.handle());
  if (context.detail.empty()) context.detail = kv_strerror(status);
  return kv::ScpiErrorOfStatus(status);
}

int ApplySettings(Context& context, const kv_settings& wanted) {
  context.scope.Interrupt(context.lock);
  kv_settings chosen{};
  chosen.size = sizeof chosen;
  int status = kv_set_settings(context.scope.handle(), &wanted, &chosen);
  if (status != KV_OK) return LayerError(context, status);
  context.scope.set_settings(chosen);
  return 0;
}

bool ReportFailure(Context& context, const kvlive::Outcome& outcome) {
  if (outcome.status == KV_OK) return false;
  if (outcome.number > context.session.reported_capture) {
    context.session.reported_capture = outcome.number;
    context.session.status.Error(kv::ScpiErrorOfStatus(outcome.status),
                                 "the last capture failed: " + outcome.detail);
  }
  return true;
}

kv_settings& Pending(Context& context) {
  if (!context.batch.dirty) context.batch.settings = context.scope.settings();
  context.batch.dirty = true;
  return context.batch.settings;
}

namespace {

// Sends the message's changed settings, if any; a refusal is the error of
// the setting commands together.
void Flush(Scope& scope, Session& session, Scope::MessageLock& lock, Batch& batch) {
  if (!batch.dirty) return;
  batch.dirty = false;
  static const std::vector<std::string> NO_PARAMS;
  static const std::vector<int> NO_SUFFIXES;
  Context context{scope, session, lock, batch, NO_PARAMS, NO_SUFFIXES, "", "", 0, {}, 0};
  if (int error = ApplySettings(context, batch.settings)) session.status.Error(error, context.detail);
}

}  // namespace

namespace {

// Answers smaller than this are gathered and written together.
constexpr size_t GATHER_MAX = 65536;

// The answer of one message on its way to the client: small responses are
// gathered, a block's payload goes out as it is made, and the instrument's
// lock is given up while bytes are written.
class Answer {
 public:
  Answer(const AnswerWriter& write, Scope::MessageLock& lock, uint64_t room)
      : write_(write), lock_(lock), room_(room) {}

  bool Add(Context& context) {
    if (answered_) pending_ += ';';
    answered_ = true;
    pending_ += context.response;
    room_ -= std::min<uint64_t>(room_, context.response.size());
    if (!context.block && pending_.size() < GATHER_MAX) return true;
    lock_.unlock();
    bool ok = Send() && (!context.block || WriteWavePayload(*context.block, write_));
    lock_.lock();
    if (context.block) room_ -= std::min(room_, context.block_size);
    return ok;
  }
  // The closing newline and whatever is still gathered.
  bool Finish() {
    if (!answered_) return true;
    pending_ += '\n';
    lock_.unlock();
    return Send();
  }
  uint64_t room() const { return room_; }

 private:
  bool Send() {
    bool ok = pending_.empty() || write_(pending_.data(), pending_.size());
    pending_.clear();
    return ok;
  }

  const AnswerWriter& write_;
  Scope::MessageLock& lock_;
  std::string pending_;
  bool answered_ = false;
  uint64_t room_;
};

}  // namespace

bool Execute(Scope& scope, Session& session, std::string_view message, const AnswerWriter& write,
             uint64_t room) {
  Scope::MessageLock lock = scope.Lock();
  Answer answer(write, lock, std::min(room, ANSWER_MAX));
  Batch batch;
  for (const ParsedUnit& parsed : ParseMessage(message)) {
    if (parsed.error.code) {
      session.status.Error(parsed.error.code, parsed.error.detail);
      continue;
    }
    std::vector<int> suffixes;
    const CommandSpec* spec = Find(parsed.unit, &suffixes);
    Handler handler = !spec ? nullptr : parsed.unit.query ? spec->query : spec->set;
    if (!handler) {
      session.status.Error(ERR_UNDEFINED_HEADER, HeaderText(parsed.unit));
      continue;
    }
    if (parsed.unit.query || !spec->setting) Flush(scope, session, lock, batch);
    Context context{scope, session, lock, batch, parsed.unit.params, suffixes, "", "", answer.room(), {}, 0};
    int error = handler(context);
    if (error) {
      session.status.Error(error, context.detail.empty() ? HeaderText(parsed.unit) : context.detail);
      continue;
    }
    if (parsed.unit.query && !answer.Add(context)) return false;
  }
  Flush(scope, session, lock, batch);
  return answer.Finish();
}

std::string Execute(Scope& scope, Session& session, std::string_view message) {
  std::string text;
  Execute(scope, session, message, [&text](const char* data, size_t size) {
    text.append(data, size);
    return true;
  });
  return text;
}

}  // namespace kvserve
