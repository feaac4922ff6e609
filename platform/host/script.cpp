/*
 * Turns an input script into timed entries and runs them on the virtual clock. load_script reads a
 * bounded file, and parse_script tokenizes each line, finds its verb's registered parser and
 * stores the returned action with its nominal time. script_start hands the Script to the one
 * ScriptRunner, which schedules one entry at a time on its fire_ event and runs its action through
 * a ScriptStep. If the action called wait_until, the runner polls the predicate on poll_ until it
 * holds or the deadline passes, then moves to the next entry. Starting a script stops any script
 * already running.
 */
#include "platform/host/script.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/host/command_line.h"
#include "platform/host/host.h"
#include "platform/host/host_internal.h"
#include "platform/machine/cpu.h"
#include "platform/machine/trace.h"

namespace pc {

namespace {

// A function-local static, so a verb registered from another file's static object finds the map
// already built, whatever order the files are initialized in; only "quit" is built in.
std::map<std::string, ScriptVerbParser>& verbs() {
  static std::map<std::string, ScriptVerbParser> v = [] {
    std::map<std::string, ScriptVerbParser> m;
    m["quit"] = [](const std::vector<ScriptToken>& args, std::string& error) -> ScriptAction {
      if (!args.empty()) {
        error = "quit takes nothing after it";
        return {};
      }
      // end_script sets ended_, so the finish() that follows this action advances next_ but
      // schedules nothing more.
      return [](ScriptStep& s) {
        request_stop(exit_code::kQuit);
        s.end_script();
      };
    };
    return m;
  }();
  return v;
}

// A wait is polled at the VGA's retrace rate.
constexpr Ticks kPollTicks = kPitHz / 70;

}  // namespace

class ScriptRunner {
 public:
  ScriptRunner() {
    fire_.set_callback([this] { run_current(); }, "script");
    poll_.set_callback([this] { poll_wait(); }, "script-wait");
  }

  void start(Script s) {
    // Cancels the previous script's pending events before its entries are replaced.
    stop();
    script_ = std::move(s);
    next_ = 0;
    prev_done_ = now();
    ended_ = false;
    if (!script_.entries.empty()) {
      Ticks p = watchdog_period();
      if (p > 0) {
        // Example: last nominal 30 s, started at 5 s, period 10 s, gives 45 s; the deadline is
        // only ever raised, never lowered.
        Ticks end = script_.entries.back().nominal + prev_done_ + p;
        if (watchdog_deadline() < end) set_watchdog_deadline(end);
      }
    }
    schedule_next();
  }

  void stop() {
    fire_.cancel();
    poll_.cancel();
    waiting_ = false;
    ended_ = true;
    script_.entries.clear();
  }

  // ended_ starts true, so this is false before the first start().
  bool running() const { return !ended_ && next_ < script_.entries.size(); }

  void poll() {
    if (waiting_) poll_wait();
  }

  void wait_until(std::function<bool()> pred, Ticks timeout, std::string what, std::function<void()> on_timeout) {
    waiting_ = true;
    pred_ = std::move(pred);
    // A negative timeout becomes "now", so the first failed check times out; wait_timeout_ keeps
    // the raw value for the message.
    wait_deadline_ = now() + std::max<Ticks>(timeout, 0);
    wait_timeout_ = timeout;
    wait_what_ = std::move(what);
    on_timeout_ = std::move(on_timeout);
  }

  // ended_ is set first so that no pending fire or poll runs another entry after the stop request.
  void fail(int line, const std::string& message, int code) {
    std::string text = script_.file + " line " + std::to_string(line) + ": " + message;
    ended_ = true;
    request_stop(code, text);
  }

  void end() { ended_ = true; }

 private:
  void schedule_next() {
    if (ended_ || next_ >= script_.entries.size()) return;
    const ScriptEntry& e = script_.entries[next_];
    // Next entries have time 0, so they run right after the previous one. A time already past is
    // clamped to now: "at 1" reached when the previous entry ended at 3 s runs at 3 s.
    Ticks t = e.when == ScriptEntry::When::At ? e.time : prev_done_ + e.time;
    fire_.schedule_at(std::max(t, now()));
  }

  void run_current() {
    if (ended_ || next_ >= script_.entries.size()) return;
    const ScriptEntry& e = script_.entries[next_];
    if (tracing(kTraceHost)) trace_line("script line %d: %s", e.line, e.text.c_str());
    watchdog_kick();
    current_line_ = e.line;
    ScriptStep step(this, e.line);
    e.action(step);
    // The action only arms the wait, so it is checked at once; a predicate that is already true
    // finishes in the same tick.
    if (waiting_) poll_wait();
    else finish();
  }

  void finish() {
    waiting_ = false;
    pred_ = nullptr;
    on_timeout_ = nullptr;
    poll_.cancel();
    // Taken when the entry ends, including any wait, so "after" counts from there.
    prev_done_ = now();
    ++next_;
    schedule_next();
  }

  // Also entered from script_poll, so it returns early when no wait is pending.
  void poll_wait() {
    if (!waiting_ || ended_) return;
    if (pred_()) {
      if (tracing(kTraceHost)) trace_line("script line %d: wait ended", current_line_);
      watchdog_kick();
      finish();
      return;
    }
    if (now() >= wait_deadline_) {
      // The wait is cleared before on_timeout_ and fail run.
      waiting_ = false;
      poll_.cancel();
      if (on_timeout_) on_timeout_();
      fail(current_line_, "gave up waiting for " + wait_what_ + " after " + seconds_text(wait_timeout_) + " s",
           exit_code::kWatchdog);
      return;
    }
    // The next check is at most one retrace period away and never later than the deadline, so a
    // timeout fires at its exact time.
    poll_.schedule_at(std::min(now() + kPollTicks, wait_deadline_));
  }

  Script script_;
  size_t next_ = 0;
  Ticks prev_done_ = 0;
  bool ended_ = true;
  int current_line_ = 0;
  Event fire_, poll_;
  bool waiting_ = false;
  std::function<bool()> pred_;
  Ticks wait_deadline_ = 0, wait_timeout_ = 0;
  std::string wait_what_;
  std::function<void()> on_timeout_;
};

namespace {
ScriptRunner& runner() {
  static ScriptRunner r;
  return r;
}
}  // namespace

void ScriptStep::wait_until(std::function<bool()> pred, Ticks timeout, std::string what,
                            std::function<void()> on_timeout) {
  runner_->wait_until(std::move(pred), timeout, std::move(what), std::move(on_timeout));
}
void ScriptStep::fail(const std::string& message, int code) { runner_->fail(line_, message, code); }
void ScriptStep::end_script() { runner_->end(); }

void script_register_verb(const std::string& verb, ScriptVerbParser parser) { verbs()[verb] = std::move(parser); }
bool script_has_verb(const std::string& verb) { return verbs().count(verb) != 0; }

// Example: ab"c d"e #x gives the single token "abc de", marked quoted; "" gives an empty quoted
// token; a line with only blanks or a comment gives none.
bool tokenize_script_line(const std::string& line, std::vector<ScriptToken>& out, std::string& error) {
  out.clear();
  size_t i = 0, n = line.size();
  for (;;) {
    while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= n || line[i] == '#') return true;
    ScriptToken tok;
    // A token runs to the next blank outside quotes; quotes group and are dropped.
    while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
      if (line[i] == '"') {
        size_t close = line.find('"', i + 1);
        if (close == std::string::npos) {
          error = "a string has no closing quote";
          return false;
        }
        tok.text.append(line, i + 1, close - i - 1);
        tok.quoted = true;
        i = close + 1;
      } else if (line[i] == '#') {
        break;  // a comment, even right after a word
      } else {
        tok.text += line[i++];
      }
    }
    out.push_back(std::move(tok));
  }
}

bool parse_script(const std::string& text, const std::string& file, Script& out, std::string& error) {
  out = Script{};
  out.file = file;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  Ticks nominal = 0;
  // Every error goes through here, so each message carries the file and the current line number.
  auto bad = [&](const std::string& what) {
    error = file + " line " + std::to_string(number) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    if (line.size() > kMostScriptLineBytes) {
      // At most 40 characters are shown, with control characters and DEL turned into '?'.
      std::string start = line.substr(0, 40);
      for (char& c : start)
        if (uint8_t(c) < ' ' || c == 0x7F) c = '?';
      return bad("a line is at most " + std::to_string(kMostScriptLineBytes) + " characters long; this one begins \"" +
                 start + "\"");
    }
    std::vector<ScriptToken> toks;
    std::string why;
    if (!tokenize_script_line(line, toks, why)) return bad(why);
    if (toks.empty()) continue;
    ScriptEntry e;
    e.line = number;
    size_t k = 0;
    // A quoted "at" or "after" is not a time prefix; it is taken as the verb and fails as unknown.
    if (!toks[0].quoted && (toks[0].text == "at" || toks[0].text == "after")) {
      e.when = toks[0].text == "at" ? ScriptEntry::When::At : ScriptEntry::When::After;
      if (toks.size() < 2 || !parse_seconds(toks[1].text, e.time))
        return bad("\"" + toks[0].text + "\" needs a time in seconds, such as 1.5");
      k = 2;
    }
    if (k >= toks.size()) return bad("an event is missing after the time");
    const std::string& verb = toks[k].text;
    auto it = verbs().find(verb);
    // A quoted verb is refused even when a verb of that name is registered.
    if (toks[k].quoted || it == verbs().end()) return bad("unknown event \"" + verb + "\"");
    std::vector<ScriptToken> args(toks.begin() + long(k) + 1, toks.end());
    e.action = it->second(args, why);
    // A parser that returns no action and no message gets this generic one.
    if (!e.action) return bad(why.empty() ? "bad arguments for " + verb : why);
    if (e.when == ScriptEntry::When::At) {
      if (e.time < nominal)
        return bad("at " + toks[1].text + " is earlier than the event before it (" + seconds_text(nominal) + " s)");
      nominal = e.time;
    } else {
      // Example: "at 2", "after 1.5", then a line with no prefix give nominal times of 2, 3.5 and
      // 3.5 s.
      nominal += e.time;
    }
    e.nominal = nominal;
    // The line as written, for the trace: a "#" outside quotes starts the comment.
    std::string shown = line;
    bool quoted = false;
    // This quote toggling matches the tokenizer's, and an unclosed quote has already been refused,
    // so the comment is cut at the same "#".
    for (size_t j = 0; j < line.size(); ++j) {
      if (line[j] == '"') quoted = !quoted;
      if (line[j] == '#' && !quoted) {
        shown = line.substr(0, j);
        break;
      }
    }
    while (!shown.empty() && (shown.back() == ' ' || shown.back() == '\t' || shown.back() == '\r')) shown.pop_back();
    size_t lead = shown.find_first_not_of(" \t");
    e.text = lead == std::string::npos ? shown : shown.substr(lead);
    out.entries.push_back(std::move(e));
  }
  return true;
}

bool load_script(const std::string& path, Script& out, std::string& error) {
  // Binary mode keeps any '\r'; the tokenizer and the trace text treat it as a blank.
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = "cannot read the script " + path;
    return false;
  }
  // One byte past the bound tells a script that is too long; the rest is
  // never read.
  std::string text(kMostScriptBytes + 1, '\0');
  f.read(text.data(), std::streamsize(text.size()));
  // gcount is the number of bytes actually read, so a short file shrinks the buffer to its real
  // size.
  text.resize(size_t(f.gcount()));
  if (f.bad()) {
    error = "cannot read the script " + path;
    return false;
  }
  if (text.size() > kMostScriptBytes) {
    // Shifting by 20 turns the byte limit into MiB, 16 here.
    error = path + ": a script is at most " + std::to_string(kMostScriptBytes >> 20) + " MiB long";
    return false;
  }
  return parse_script(text, path, out, error);
}

// These four calls delegate to the single runner, so at most one script runs at a time.
void script_start(Script s) { runner().start(std::move(s)); }
void script_stop() { runner().stop(); }
void script_poll() { runner().poll(); }
bool script_running() { return runner().running(); }

}  // namespace pc
