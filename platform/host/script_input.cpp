// Script events for the keyboard, the mouse, the joystick and the screen:
//   key NAME[+NAME...]         press (in order) and release (in reverse) after 0.1 s
//   keydown NAME, keyup NAME   one key down or up
//   type "TEXT"                each character's key (with Shift as needed), 0.05 s
//                              down and 0.05 s apart
//   mouse X Y [left|right|middle|none] [down|up]
//                              move to screen pixel (X, Y) of the current mode, then
//                              click (0.1 s), or only press or release the button
//   joystick X Y BUTTONS [STICK]   stick 0 (or 1) at X, Y in -127..127, buttons mask
//   joystick unplug|plug [STICK]   pull stick 0 (or 1) out of the game port, put it back
//   headset YAW PITCH [ROLL]       the headset's tracker at these angles, in degrees
//   wait-text "TEXT" [SECONDS]  until a text screen shows TEXT (default 10 s)
//   screenshot FILE            the screen now, as --dump-screen writes it (.png,
//                              .txt, .bin, or .hash for the picture's digest)
//   headset-screenshot FILE    what the headset's screens show now, as the window
//                              shows them (.png, or .hash for the digest)
// An event ends when its input has been delivered, so "after" counts from there.
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/devices/game_port.h"
#include "platform/devices/keyboard.h"
#include "platform/devices/mouse.h"
#include "platform/devices/screen.h"
#include "platform/host/command_line.h"
#include "platform/host/host.h"
#include "platform/host/host_internal.h"
#include "platform/host/key_names.h"
#include "platform/host/script.h"
#include "platform/machine/config.h"
#include "platform/services/vfx1_driver.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

constexpr Ticks kKeyHold = kPitHz / 10;
constexpr Ticks kTypeStep = kPitHz / 20;
constexpr Ticks kClickHold = kPitHz / 10;
constexpr Ticks kMouseSettle = kPitHz / 50;  // two mouse samples: the move is taken first
constexpr Ticks kDeliveryTimeout = 60 * kPitHz;

// Timed low-level input, run on the virtual clock one step after another.
class Feeder {
 public:
  Feeder() { event_.set_callback([this] { run(); }, "script-input"); }
  void add(Ticks delay_before, std::function<void()> fn) {
    steps_.push_back({delay_before, std::move(fn)});
    if (!event_.pending()) event_.schedule_in(steps_.front().delay);
  }
  bool done() const { return steps_.empty() && !event_.pending(); }
  void clear() {
    steps_.clear();
    event_.cancel();
  }

 private:
  void run() {
    while (!steps_.empty()) {
      Step s = std::move(steps_.front());
      steps_.pop_front();
      s.fn();
      if (!steps_.empty() && steps_.front().delay > 0) {
        event_.schedule_in(steps_.front().delay);
        return;
      }
    }
  }
  struct Step {
    Ticks delay;
    std::function<void()> fn;
  };
  std::deque<Step> steps_;
  Event event_;
};

Feeder& feeder() {
  static Feeder f;
  return f;
}

void wait_delivered(ScriptStep& s) {
  s.wait_until([] { return feeder().done(); }, kDeliveryTimeout, "the input to be delivered");
}

void key(PcKey k, bool down) { keyboard().key_event(k, down); }

bool parse_combo(const std::string& text, std::vector<PcKey>& keys, std::string& error) {
  size_t a = 0;
  for (;;) {
    size_t b = text.find('+', a + 1);  // a lone "+" is not a name either way
    std::string name = text.substr(a, b == std::string::npos ? std::string::npos : b - a);
    auto k = key_by_name(name);
    if (!k) {
      error = "no key is called \"" + name + "\"";
      return false;
    }
    keys.push_back(*k);
    if (b == std::string::npos) return true;
    a = b + 1;
  }
}

ScriptAction parse_key(const std::vector<ScriptToken>& args, std::string& error) {
  if (args.size() != 1) {
    error = "key takes one key name (or names joined by +)";
    return {};
  }
  std::vector<PcKey> keys;
  if (!parse_combo(args[0].text, keys, error)) return {};
  return [keys](ScriptStep& s) {
    Feeder& f = feeder();
    for (PcKey k : keys) f.add(0, [k] { key(k, true); });
    for (size_t i = keys.size(); i-- > 0;) {
      PcKey k = keys[i];
      f.add(i + 1 == keys.size() ? kKeyHold : 0, [k] { key(k, false); });
    }
    wait_delivered(s);
  };
}

ScriptVerbParser parse_key_edge(bool down) {
  return [down](const std::vector<ScriptToken>& args, std::string& error) -> ScriptAction {
    std::optional<PcKey> k;
    if (args.size() != 1 || !(k = key_by_name(args[0].text))) {
      error = std::string(down ? "keydown" : "keyup") + " takes one key name" +
              (args.size() == 1 ? " (no key is called \"" + args[0].text + "\")" : "");
      return {};
    }
    PcKey key_ = *k;
    return [key_, down](ScriptStep& s) {
      feeder().add(0, [key_, down] { key(key_, down); });
      wait_delivered(s);
    };
  };
}

ScriptAction parse_type(const std::vector<ScriptToken>& args, std::string& error) {
  if (args.size() != 1) {
    error = "type takes one string (in double quotes when it has blanks)";
    return {};
  }
  std::vector<TypedKey> keys;
  for (char c : args[0].text) {
    auto t = key_for_char(c);
    if (!t) {
      error = std::string("type: the US keyboard has no key for '") + c + "'";
      return {};
    }
    keys.push_back(*t);
  }
  return [keys](ScriptStep& s) {
    Feeder& f = feeder();
    const PcKey shift{0x2A, false};
    for (const TypedKey& t : keys) {
      PcKey k = t.key;
      if (t.shift) f.add(0, [shift] { key(shift, true); });
      f.add(0, [k] { key(k, true); });
      f.add(kTypeStep, [k] { key(k, false); });
      if (t.shift) f.add(0, [shift] { key(shift, false); });
      f.add(kTypeStep, [] {});
    }
    wait_delivered(s);
  };
}

bool parse_int(const std::string& s, int lo, int hi, int& out) {
  int64_t v = 0;
  if (!pc::parse_int(s, lo, hi, v)) return false;
  out = int(v);
  return true;
}

ScriptAction parse_mouse(const std::vector<ScriptToken>& args, std::string& error) {
  int x = 0, y = 0;
  const std::string usage = "mouse takes X Y, then left, right, middle or none, then optionally down or up";
  if (args.size() < 2 || args.size() > 4 || !parse_int(args[0].text, 0, 4095, x) || !parse_int(args[1].text, 0, 4095, y)) {
    error = usage;
    return {};
  }
  uint8_t button = 0;
  int edge = 0;  // 0 click, 1 down, 2 up
  if (args.size() >= 3) {
    const std::string& b = args[2].text;
    if (b == "left") button = 1;
    else if (b == "right") button = 2;
    else if (b == "middle") button = 4;
    else if (b != "none") {
      error = usage;
      return {};
    }
  }
  if (args.size() == 4) {
    if (args[3].text == "down") edge = 1;
    else if (args[3].text == "up") edge = 2;
    else {
      error = usage;
      return {};
    }
    if (!button) {
      error = "mouse: down and up need a button";
      return {};
    }
  }
  return [x, y, button, edge](ScriptStep& s) {
    Feeder& f = feeder();
    f.add(0, [x, y] { mouse().move_to(x, y); });
    if (button) {
      if (edge != 2) f.add(kMouseSettle, [button] { mouse().set_buttons(uint8_t(mouse().buttons() | button)); });
      if (edge != 1)
        f.add(edge == 2 ? kMouseSettle : kClickHold,
              [button] { mouse().set_buttons(uint8_t(mouse().buttons() & ~button)); });
    }
    f.add(kMouseSettle, [] {});
    wait_delivered(s);
  };
}

// "joystick unplug [STICK]" and "joystick plug [STICK]": the stick's cable
// pulled out mid-run and put back.
ScriptAction parse_joystick_plug(const std::vector<ScriptToken>& args, std::string& error) {
  bool plug = args[0].text == "plug";
  int stick = 0;
  if (args.size() > 2 || (args.size() == 2 && !parse_int(args[1].text, 0, 1, stick))) {
    error = "joystick plug and unplug take optionally the stick, 0 or 1";
    return {};
  }
  return [plug, stick](ScriptStep& s) {
    if (game_port().sticks() <= stick) {
      s.fail("joystick " + std::to_string(stick) + " is not fitted (--joystick)");
      return;
    }
    game_port().set_connected(stick, plug);
  };
}

ScriptAction parse_joystick(const std::vector<ScriptToken>& args, std::string& error) {
  if (!args.empty() && (args[0].text == "plug" || args[0].text == "unplug")) return parse_joystick_plug(args, error);
  int x = 0, y = 0, b = 0, stick = 0;
  if (args.size() < 3 || args.size() > 4 || !parse_int(args[0].text, -127, 127, x) ||
      !parse_int(args[1].text, -127, 127, y) || !parse_int(args[2].text, 0, 3, b) ||
      (args.size() == 4 && !parse_int(args[3].text, 0, 1, stick))) {
    error = "joystick takes X Y (-127..127), a button mask 0..3 and optionally the stick, 0 or 1";
    return {};
  }
  return [x, y, b, stick](ScriptStep& s) {
    if (game_port().sticks() <= stick) {
      s.fail("joystick " + std::to_string(stick) + " is not fitted (--joystick)");
      return;
    }
    game_port().set_stick(stick, x, y, uint8_t(b));
  };
}

// "headset YAW PITCH [ROLL]": the head turned to these angles, in degrees.
ScriptAction parse_headset(const std::vector<ScriptToken>& args, std::string& error) {
  int yaw = 0, pitch = 0, roll = 0;
  if (args.size() < 2 || args.size() > 3 || !parse_int(args[0].text, -180, 180, yaw) ||
      !parse_int(args[1].text, -90, 90, pitch) || (args.size() == 3 && !parse_int(args[2].text, -180, 180, roll))) {
    error = "headset takes YAW (-180..180), PITCH (-90..90) and optionally ROLL (-180..180), in degrees";
    return {};
  }
  return [yaw, pitch, roll](ScriptStep& s) {
    Vfx1Driver& d = vfx1_driver();
    if (!d.resident) {
      s.fail("no headset is fitted (--headset)");
      return;
    }
    auto units = [](int degrees) { return int16_t(std::clamp(degrees * 65536 / 360, -32768, 32767)); };
    d.yaw = units(yaw);
    d.pitch = units(pitch);
    d.roll = units(roll);
  };
}

ScriptAction parse_wait_text(const std::vector<ScriptToken>& args, std::string& error) {
  Ticks timeout = 10 * kPitHz;
  if (args.empty() || args.size() > 2 || args[0].text.empty() ||
      (args.size() == 2 && !parse_seconds(args[1].text, timeout))) {
    error = "wait-text takes a string and optionally the seconds to wait";
    return {};
  }
  std::string want = args[0].text;
  return [want, timeout](ScriptStep& s) {
    auto shown = [want] {
      std::string text, err;
      return screen_text(text, err) && text.find(want) != std::string::npos;
    };
    s.wait_until(shown, timeout, "the text \"" + want + "\"", [] {
      std::string text, err;
      if (screen_text(text, err)) std::fprintf(stderr, "The screen shows:\n%s", text.c_str());
      else std::fprintf(stderr, "The screen shows no text: %s\n", err.c_str());
    });
  };
}

bool dump_extension_ok(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext) c = char(std::tolower(uint8_t(c)));
  return ext == ".png" || ext == ".txt" || ext == ".bin" || ext == ".hash";
}

// A dump's file name: relative ones lie in the program's host folder.
std::string host_path(const std::string& name) {
  fs::path p = name;
  if (p.is_relative()) p = fs::path(config().host_cwd.empty() ? fs::current_path().string() : config().host_cwd) / p;
  return p.string();
}

ScriptAction parse_screenshot(const std::vector<ScriptToken>& args, std::string& error) {
  if (args.size() != 1 || !dump_extension_ok(args[0].text)) {
    error = "screenshot takes a file name ending in .png, .txt, .bin or .hash";
    return {};
  }
  std::string path = host_path(args[0].text);
  return [path](ScriptStep& s) {
    std::string err, note;
    if (!dump_screen(path, err, &note)) s.fail(err);
    if (!note.empty()) std::fprintf(stderr, "screenshot: %s\n", note.c_str());
  };
}

ScriptAction parse_headset_screenshot(const std::vector<ScriptToken>& args, std::string& error) {
  std::string ext = args.size() == 1 ? fs::path(args[0].text).extension().string() : "";
  for (char& c : ext) c = char(std::tolower(uint8_t(c)));
  if (ext != ".png" && ext != ".hash") {
    error = "headset-screenshot takes a file name ending in .png or .hash";
    return {};
  }
  std::string path = host_path(args[0].text);
  return [path](ScriptStep& s) {
    if (!vfx1_driver().resident) {
      s.fail("no headset is fitted (--headset)");
      return;
    }
    std::string err;
    if (!dump_headset_view(path, err)) s.fail(err);
  };
}

ScriptVerbRegistration g_key("key", parse_key);
ScriptVerbRegistration g_keydown("keydown", parse_key_edge(true));
ScriptVerbRegistration g_keyup("keyup", parse_key_edge(false));
ScriptVerbRegistration g_type("type", parse_type);
ScriptVerbRegistration g_mouse("mouse", parse_mouse);
ScriptVerbRegistration g_joystick("joystick", parse_joystick);
ScriptVerbRegistration g_headset("headset", parse_headset);
ScriptVerbRegistration g_wait_text("wait-text", parse_wait_text);
ScriptVerbRegistration g_screenshot("screenshot", parse_screenshot);
ScriptVerbRegistration g_headset_screenshot("headset-screenshot", parse_headset_screenshot);

}  // namespace

void start_script_input() { feeder().clear(); }

}  // namespace pc
