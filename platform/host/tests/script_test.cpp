/*
 * Tests the script parser and the running of scripts on the virtual clock: tokenizing, at/after
 * timing, file-and-line error messages, the line and file size bounds, waits, timeouts, the
 * watchdog and joystick plugging. Two test verbs, mark and waitflag, are registered at file scope
 * and write to file-level state that the ScriptRun fixture resets before each test. Script events
 * run only while the program's own loop calls idle or safe_point, so each test drives the clock
 * that way until a Stop is thrown, which carries the exit code and message.
 */
#include "platform/host/script.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/boot.h"
#include "platform/host/command_line.h"
#include "platform/host/host.h"
#include "platform/machine/cpu.h"
#include "platform/machine/ports.h"

namespace pc {
namespace {

// Every mark event's name and the tick it ran at, in the order they ran.
std::vector<std::pair<std::string, Ticks>>& marks() {
  static std::vector<std::pair<std::string, Ticks>> m;
  return m;
}
bool g_flag = false;
int g_timeouts = 0;

// "mark NAME" records when it ran; "waitflag S" waits for g_flag at most S seconds.
ScriptVerbRegistration mark_verb("mark", [](const std::vector<ScriptToken>& args, std::string& error) -> ScriptAction {
  if (args.size() != 1) {
    error = "mark takes one name";
    return {};
  }
  std::string name = args[0].text;
  return [name](ScriptStep&) { marks().emplace_back(name, now()); };
});
ScriptVerbRegistration wait_verb("waitflag", [](const std::vector<ScriptToken>& args,
                                                std::string& error) -> ScriptAction {
  Ticks t;
  // On success parse_seconds leaves the time in ticks in t, so "waitflag 2.5" waits at most 2.5
  // seconds.
  if (args.size() != 1 || !parse_seconds(args[0].text, t)) {
    error = "waitflag takes seconds";
    return {};
  }
  // The last callable runs only when the wait times out, and g_timeouts counts those calls; "the
  // flag" is the phrase the timeout message uses for what was awaited.
  return [t](ScriptStep& s) { s.wait_until([] { return g_flag; }, t, "the flag", [] { ++g_timeouts; }); };
});

class ScriptRun : public ::testing::Test {
 protected:
  // Each test boots a fresh PC and turns the watchdog off with period 0, so only a test that sets
  // a period can be stopped by it.
  void SetUp() override {
    boot(Config{});
    marks().clear();
    g_flag = false;
    g_timeouts = 0;
    set_watchdog_period(0);
  }
  // Stops any script a failed test left running so it cannot fire in the next test.
  void TearDown() override { script_stop(); }

  void start(const std::string& text) {
    Script s;
    std::string err;
    // An ASSERT failure returns from this helper only, so a script that does not parse is never
    // started.
    ASSERT_TRUE(parse_script(text, "test.script", s, err)) << err;
    script_start(std::move(s));
  }
  // Idles like a program's wait loop until the platform stops it; returns the stop.
  Stop idle_until_stop(Ticks limit) {
    // idle throws Stop on quit, a timed-out wait or the watchdog; reaching limit without one gives
    // the code -1.
    try {
      while (now() < limit) idle();
    } catch (const Stop& s) {
      return s;
    }
    return Stop{-1, "no stop"};
  }
};

TEST(ScriptSyntax, QuotesKeepSpacesAndBackslashesAndHashesStartComments) {
  std::vector<ScriptToken> t;
  std::string err;
  // The quoted token keeps its backslash, spaces and '#', while the unquoted '#' after spaces
  // starts a comment: four tokens, after, 0.5, type and the string.
  ASSERT_TRUE(tokenize_script_line(R"(after 0.5 type "C:\VANTLE # not a comment"   # a comment)", t, err)) << err;
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[3].text, R"(C:\VANTLE # not a comment)");
  EXPECT_TRUE(t[3].quoted);
  EXPECT_FALSE(t[2].quoted);

  // The quote joins the text around it, so A="my disk" is one token, A=my disk, and a '#' right
  // after the closing quote still starts a comment.
  ASSERT_TRUE(tokenize_script_line(R"(drive A="my disk"#note)", t, err)) << err;
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1].text, "A=my disk");

  ASSERT_TRUE(tokenize_script_line("   # only a comment", t, err));
  EXPECT_TRUE(t.empty());
  // The error for an unclosed quote has to mention the quote.
  EXPECT_FALSE(tokenize_script_line(R"(type "unclosed)", t, err));
  EXPECT_NE(err.find("quote"), std::string::npos);
}

TEST(ScriptSyntax, TimesAddUpFromThePreviousEvent) {
  Script s;
  std::string err;
  ASSERT_TRUE(parse_script("# start\n\nat 1.0 mark a\nafter 0.5 mark b\nmark c\nat 3 mark d\nafter 0.25 quit\n",
                           "t", s, err))
      << err;
  ASSERT_EQ(s.entries.size(), 5u);
  EXPECT_EQ(s.entries[0].line, 3);
  EXPECT_EQ(s.entries[0].nominal, kPitHz);
  EXPECT_EQ(s.entries[1].nominal, kPitHz + kPitHz / 2);
  EXPECT_EQ(s.entries[2].when, ScriptEntry::When::Next);
  EXPECT_EQ(s.entries[2].nominal, kPitHz + kPitHz / 2);
  EXPECT_EQ(s.entries[3].nominal, 3 * kPitHz);
  EXPECT_EQ(s.entries[4].nominal, 3 * kPitHz + kPitHz / 4);
  EXPECT_EQ(s.entries[1].text, "after 0.5 mark b");
}

TEST(ScriptSyntax, ErrorsNameTheFileAndLine) {
  struct Case {
    const char* text;
    const char* expect;
  } cases[] = {
      {"mark a\njump 3\n", "t.script line 2: unknown event \"jump\""},
      {"at\n", "line 1: \"at\" needs a time"},
      {"after soon mark a\n", "line 1: \"after\" needs a time"},
      {"at 1.5\n", "line 1: an event is missing"},
      {"at 2 mark a\nat 1 mark b\n", "line 2: at 1 is earlier"},
      {"mark\n", "line 1: mark takes one name"},
      {"\n\n\nquit now\n", "line 4: quit takes nothing"},
      {"mark \"a\n", "line 1: a string has no closing quote"},
      {"\"quit\"\n", "line 1: unknown event"},
      {"drive A\n", "line 1: drive takes X=FOLDER or X=none"},
      {"drive A=/no/such/folder\n", "line 1: drive A: /no/such/folder is not a folder"},
      {"protect C maybe\n", "line 1: protect takes a drive letter and on or off"},
      {"protect CC on\n", "line 1: protect takes"},
  };
  // A case passes when its expected text appears anywhere in the error, so only the part that
  // matters is given.
  for (const Case& k : cases) {
    Script s;
    std::string err;
    EXPECT_FALSE(parse_script(k.text, "t.script", s, err)) << k.text;
    EXPECT_NE(err.find(k.expect), std::string::npos) << k.text << " gave: " << err;
  }
}

// A line is at most 4,096 characters: one longer is refused with its number
// and its first forty characters, not the whole of it.
TEST(ScriptSyntax, ALineLongerThanItsBoundIsRefusedWithItsNumberAndItsStart) {
  // The prefix is 106 characters, so the 40 the error quotes fall inside it whatever the line's
  // length.
  const std::string start = "mark \"" + std::string(100, 'n');
  // Exactly the bound is taken; one more and ten MiB are both refused.
  for (size_t length : {kMostScriptLineBytes, kMostScriptLineBytes + 1, size_t(10) << 20}) {
    SCOPED_TRACE(length);
    // The x's pad the line to exactly length characters, closing quote included.
    std::string line = start + std::string(length - start.size() - 1, 'x') + "\"";
    Script s;
    std::string err;
    const bool taken = parse_script("mark a\n\n" + line + "\nmark b\n", "t.script", s, err);
    EXPECT_EQ(taken, length == kMostScriptLineBytes) << err;
    if (taken) continue;
    EXPECT_EQ(err, "t.script line 3: a line is at most 4096 characters long; this one begins \"" + start.substr(0, 40) +
                       "\"");
  }
}

// A script file is at most 16 MiB: one longer is refused unread, whatever its
// length; gigabytes cost no more than the bound.
TEST(ScriptSyntax, AScriptFileLongerThanItsBoundIsRefusedAndReadNoFurther) {
  char t[] = "/tmp/script_test_XXXXXX";
  ASSERT_NE(mkdtemp(t), nullptr);
  const std::string path = std::string(t) + "/long.txt";
  // Each comment line is kMostScriptLineBytes bytes with its newline (2 + bound − 3 + 1), so every
  // line keeps within the line bound.
  std::string comment = "# " + std::string(kMostScriptLineBytes - 3, 'c') + "\n";
  std::string text;
  while (text.size() < kMostScriptBytes) text += comment;
  // Cutting 7 bytes short and adding "\nquit\n\n" gives exactly the file bound; the newline ends
  // the cut comment, so quit is the only entry.
  text.resize(kMostScriptBytes - 7);
  text += "\nquit\n\n";
  ASSERT_EQ(text.size(), kMostScriptBytes);
  for (uint64_t size : {uint64_t(kMostScriptBytes), uint64_t(kMostScriptBytes) + 1, uint64_t(4) << 30}) {
    SCOPED_TRACE(size);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    // resize_file pads with zero bytes up to 4 GiB; the CPU-time check shows a file over the bound
    // is refused without reading its content.
    std::filesystem::resize_file(path, size);
    Script s;
    std::string err;
    const int64_t before = thread_cpu_ns();
    const bool taken = load_script(path, s, err);
    EXPECT_EQ(taken, size == kMostScriptBytes) << err;
    EXPECT_LT(thread_cpu_ns() - before, 1'000'000'000);
    if (taken) {
      ASSERT_EQ(s.entries.size(), 1u);
      EXPECT_EQ(s.entries[0].text, "quit");
    } else {
      EXPECT_EQ(err, path + ": a script is at most 16 MiB long");
    }
  }
  std::filesystem::remove_all(t);
}

TEST(ScriptSyntax, MediaEventsTakeALetterAndAFolderOrNone) {
  Script s;
  std::string err;
  // Drive letters are taken in either case and protect accepts a trailing colon; "/" stands for an
  // existing folder.
  EXPECT_TRUE(parse_script("at 1 drive A=none\nafter 1 drive b=/\nprotect c: on\nprotect A off\n", "t", s, err))
      << err;
  EXPECT_EQ(s.entries.size(), 4u);
}

TEST_F(ScriptRun, EventsRunAtTheirVirtualTimes) {
  Ticks t0 = now();
  // "mark c" has no time and so runs at b's 1.5 s, right after it.
  start("at 1.0 mark a\nafter 0.5 mark b\nmark c\nat 3 quit\n");
  Stop s = idle_until_stop(t0 + 10 * kPitHz);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(now(), t0 + 3 * kPitHz);  // quit takes effect at its own time
  ASSERT_EQ(marks().size(), 3u);
  EXPECT_EQ(marks()[0], std::make_pair(std::string("a"), t0 + kPitHz));
  EXPECT_EQ(marks()[1], std::make_pair(std::string("b"), t0 + kPitHz + kPitHz / 2));
  EXPECT_EQ(marks()[2], std::make_pair(std::string("c"), t0 + kPitHz + kPitHz / 2));
  EXPECT_FALSE(script_running());
}

TEST_F(ScriptRun, AWaitHoldsLaterEventsAndAfterCountsFromItsEnd) {
  Ticks t0 = now();
  Event raise([] { g_flag = true; });
  raise.schedule_at(t0 + 2 * kPitHz);
  // The flag rises at 2 s by an Event; "after 1" counts from when the wait ended, not from the
  // start of the script.
  start("waitflag 10\nmark seen\nafter 1 mark later\nafter 1 quit\n");
  Stop s = idle_until_stop(t0 + 20 * kPitHz);
  EXPECT_EQ(s.code, 0);
  ASSERT_EQ(marks().size(), 2u);
  // Polled at the retrace rate: seen within one 1/70 s after the flag rose.
  EXPECT_GE(marks()[0].second, t0 + 2 * kPitHz);
  EXPECT_LE(marks()[0].second, t0 + 2 * kPitHz + kPitHz / 70);
  EXPECT_EQ(marks()[1].second, marks()[0].second + kPitHz);
  EXPECT_EQ(g_timeouts, 0);
}

TEST_F(ScriptRun, APollFromTheDisplayEndsAWaitAtOnce) {
  Ticks t0 = now();
  start("waitflag 10\nmark seen\n");
  Event raise([] {
    g_flag = true;
    // Polling from inside the event ends the wait in the same tick instead of at the next retrace
    // poll, so the mark lands exactly at 12345.
    script_poll();
  });
  raise.schedule_at(t0 + 12345);
  idle_until_stop(t0 + kPitHz);
  ASSERT_EQ(marks().size(), 1u);
  EXPECT_EQ(marks()[0].second, t0 + 12345);
}

TEST_F(ScriptRun, AWaitThatTimesOutStopsWith125NamingTheLine) {
  Ticks t0 = now();
  // The wait begins at t0, right after "mark a", so it times out at exactly 2.5 s and "mark never"
  // does not run.
  start("mark a\nwaitflag 2.5\nmark never\n");
  Stop s = idle_until_stop(t0 + 10 * kPitHz);
  EXPECT_EQ(s.code, 125);
  EXPECT_NE(s.message.find("test.script line 2"), std::string::npos) << s.message;
  EXPECT_NE(s.message.find("the flag"), std::string::npos) << s.message;
  EXPECT_EQ(g_timeouts, 1);
  EXPECT_EQ(now(), t0 + 2 * kPitHz + kPitHz / 2);
  ASSERT_EQ(marks().size(), 1u);
}

TEST_F(ScriptRun, TheWatchdogWaitsForTheLastScriptEvent) {
  Ticks t0 = now();
  set_watchdog_period(5 * kPitHz);
  // The mark still runs at 8 s, so the first deadline at 5 s did not stop the run while an event
  // was pending.
  start("at 8 mark late\n");  // later than the watchdog's first deadline
  Stop s = idle_until_stop(t0 + 100 * kPitHz);
  EXPECT_EQ(s.code, 125);
  ASSERT_EQ(marks().size(), 1u);
  EXPECT_EQ(now(), t0 + 13 * kPitHz);  // 5 s after the last event
}

TEST_F(ScriptRun, ABusyLoopOfSafePointsReachesScriptEventsToo) {
  Ticks t0 = now();
  start("at 0.01 quit\n");
  try {
    // A loop of safe_point alone moves the clock to events: quit at 0.01 s fires at most one tick
    // late.
    for (;;) safe_point();
  } catch (const Stop& s) {
    EXPECT_EQ(s.code, 0);
  }
  EXPECT_GE(now(), t0 + kPitHz / 100);
  EXPECT_LT(now(), t0 + kPitHz / 100 + 2);
}

}  // namespace
}  // namespace pc

namespace pc {
namespace {

// A stick pulled out of the game port never lets its axis bits fall and its
// buttons read open; put back it answers as before.
TEST(ScriptJoystick, UnplugAndPlugPullTheStickOutAndPutItBack) {
  // Two sticks, so the port has axis and button bits for both.
  Config c;
  c.joysticks = 2;
  boot(c);
  set_watchdog_period(0);
  Script s;
  std::string err;
  ASSERT_TRUE(parse_script("at 0.1 joystick 0 0 3\nat 0.2 joystick unplug\nat 0.3 joystick unplug 1\n"
                           "at 0.4 joystick plug\nat 0.5 quit\n",
                           "t", s, err))
      << err;
  script_start(std::move(s));
  auto run_to = [](double seconds) {
    try {
      while (now() < Ticks(seconds * kPitHz)) idle();
    } catch (const Stop&) {
    }
  };
  // Writing the port starts the axes; after 2000 reads only the bits still set remain, those of
  // axes that never fell and of open buttons.
  auto axes_fall = [] {
    outp(0x201, 0);
    uint8_t v = 0;
    for (int i = 0; i < 2000; ++i) v = inp(0x201);
    return v;
  };
  run_to(0.15);
  EXPECT_EQ(axes_fall(), 0x00 | 0xC0);  // stick 0's buttons held, every axis fell
  run_to(0.25);
  // Unplug with no number acts on stick 0.
  EXPECT_EQ(axes_fall(), 0xF3);         // stick 0 out: its axes stay set, its buttons open
  run_to(0.35);
  // Unplug 1 pulls the other stick too, so every bit stays set.
  EXPECT_EQ(axes_fall(), 0xFF);
  run_to(0.45);
  // Plug with no number brings back stick 0 only, its buttons still as set at 0.1 s; stick 1 stays
  // out.
  EXPECT_EQ(axes_fall(), 0xCC);         // back, still held
  script_stop();
  // A stick number of 2 is refused when the script is parsed.
  EXPECT_FALSE(parse_script("joystick unplug 2\n", "t", s, err));
}

}  // namespace
}  // namespace pc
