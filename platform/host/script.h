// The input script (--script FILE): one event a line, "#" comments, times in
// virtual seconds, "at T" absolute or "after T" since the previous event ended
// (no prefix: right after it). Strings in double quotes keep their spaces, and
// a backslash inside them is literal.
//
// Verbs are pluggable: each registers a parser that checks its arguments when
// the script is loaded (so a typo fails before the program starts) and returns
// the action to run at the event's time.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/machine/clock.h"

namespace pc {

struct ScriptToken {
  std::string text;
  bool quoted = false;  // written in double quotes
};

class ScriptRunner;

// What an event's action can do while it runs (on the virtual clock, as
// device code: it may raise IRQs and request a stop, never run program code).
class ScriptStep {
 public:
  int line() const { return line_; }
  // Holds the script at this event until pred() is true or `timeout` of virtual
  // time passes. pred() is checked now, then every 1/70 s of virtual time and
  // at each script_poll(). On timeout, on_timeout() runs (a screen dump, say)
  // and the program stops with exit code 125, the message naming the line and
  // `what` ("the text \"Deutsch\"").
  void wait_until(std::function<bool()> pred, Ticks timeout, std::string what, std::function<void()> on_timeout = {});
  // Ends the run with "script FILE line N: message" on stderr.
  void fail(const std::string& message, int exit_code = 2);
  // No further events run (quit).
  void end_script();

 private:
  friend class ScriptRunner;
  ScriptStep(ScriptRunner* r, int line) : runner_(r), line_(line) {}
  ScriptRunner* runner_;
  int line_;
};

using ScriptAction = std::function<void(ScriptStep&)>;
// Parses a verb's arguments (the tokens after the verb). On a syntax error it
// returns an empty action and sets `error` (the line number is added).
using ScriptVerbParser = std::function<ScriptAction(const std::vector<ScriptToken>& args, std::string& error)>;

// Registering a verb again replaces it.
void script_register_verb(const std::string& verb, ScriptVerbParser parser);
bool script_has_verb(const std::string& verb);
struct ScriptVerbRegistration {
  ScriptVerbRegistration(const std::string& verb, ScriptVerbParser p) { script_register_verb(verb, std::move(p)); }
};

struct ScriptEntry {
  enum class When { Next, At, After };
  int line = 0;
  When when = When::Next;
  Ticks time = 0;     // At: absolute; After: since the previous event ended
  Ticks nominal = 0;  // when it runs if every wait ends at once
  std::string text;   // the line as written, without its comment
  ScriptAction action;
};

struct Script {
  std::string file;  // for messages
  std::vector<ScriptEntry> entries;
};

// A script's bounds: a longer line, or a longer file, is refused (with the
// line's number and its first characters), and a file is read no further.
constexpr size_t kMostScriptLineBytes = 4096;
constexpr size_t kMostScriptBytes = 16 << 20;

// Splits one line into tokens; a "#" outside quotes starts a comment.
bool tokenize_script_line(const std::string& line, std::vector<ScriptToken>& out, std::string& error);
// On error, `error` reads "FILE line N: what is wrong".
bool parse_script(const std::string& text, const std::string& file, Script& out, std::string& error);
bool load_script(const std::string& path, Script& out, std::string& error);

// Runs the script on the virtual clock; call after boot. The watchdog's
// deadline is moved to at least the script's nominal end plus its period.
void script_start(Script s);
void script_stop();
// Re-checks a pending wait now (the VGA's retrace calls it).
void script_poll();
// True while events remain.
bool script_running();

}  // namespace pc
