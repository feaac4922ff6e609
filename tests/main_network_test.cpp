// main's network play on one machine: several copies of main, headless and
// scripted, go through the menu into the lobby, join one session and play;
// every copy logs the hash of the shared world after every turn, and the logs
// must agree turn by turn. Each test gives its copies ports of their own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_ether.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <stb_image.h>
#include <poll.h>
#include <sched.h>
#include <optional>
#include <atomic>
#include <signal.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/services/tests/free_port.h"
#include "platform/services/tests/name_client.h"
#include "platform/services/nbt_name_server.h"
#include "platform/services/nbt_packets.h"
#include "tests/support/golden.h"
#include "tests/support/main_program.h"
#include "tests/support/program_runner.h"

namespace {
namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

using testing_support::free_port;

std::string at(double t, const std::string& what) { return "at " + std::to_string(t) + " " + what + "\n"; }
std::string click(double t, int x, int y) { return at(t, "mouse " + std::to_string(x) + " " + std::to_string(y) + " left"); }

// The first run's sound set-up (Soundblaster 16, Adlib fm, 220, 5, 1, yes),
// then NETWORK in the menu: the lobby is open at 11 s.
std::string to_lobby() {
  std::string s = at(1.5, "mouse 300 190 none");
  const int rows[] = {3, 1, 0, 2, 1, 0};
  for (int i = 0; i < 6; ++i) s += click(2.5 + 0.5 * i, 80, 64 + rows[i] * 6 + 2);
  // The finish button, the demonstration information dismissed, NETWORK.
  s += at(5.5, "mouse 300 190 none") + click(6.5, 290, 130) + click(7.5, 160, 100) + click(9, 60, 161);
  return s;
}

// Where the lobby's controls are (320 x 200).
constexpr int kStartX = 294, kStartY = 135;
constexpr int kBackX = 246, kBackY = 166;
// The level list's rows are 11 pixels apart (the sample font is 13 high).
constexpr int kLobbyListX = 218;
int level_row_y(int level) { return 72 + 11 * level + 5; }
const int kPlaceOf[8][2] = {{51, 47}, {75, 45}, {100, 46}, {126, 44}, {50, 105}, {77, 101}, {102, 100}, {129, 99}};

// Steering hard to one side (the pointer at the screen's edge) from `from`
// to `until` (the level is up by 30 s), and casting every four seconds, at
// moments of the side's own: moves of the copy's own, which every world of
// its game shows. Copy k of a test steers left when k is even, right when
// it is odd.
int side_of(size_t k) { return k % 2 ? 1 : -1; }
std::string steering(int side, double from, double until) {
  const int x = side < 0 ? 12 : 308;
  const std::string rest = "mouse " + std::to_string(x) + " 100 none";
  std::string s;
  for (double t = from; t + 2 <= until; t += 2)
    s += int(t - from) % 4 == (side < 0 ? 0 : 2) ? click(t, x, 100) + at(t + 1, rest) : at(t, rest);
  return s;
}

struct Copy {
  std::string dir;
  std::string script;
  std::vector<std::string> host;  // extra host options
  size_t kill_after = 0;          // killed once it has logged this many turns (0: never)
  const std::atomic<bool>* kill_when = nullptr;  // if given, held (SIGSTOP) there until this is set
  const std::atomic<bool>* stop_once = nullptr;  // stopped by the host (SIGTERM) once this is set
  // Stopped (SIGSTOP) once it plays this player and has logged this many
  // turns; killed once every other copy has ended.
  int stop_as = -1;
  size_t stop_after = 0;
  long escape_at_wait = 0;        // Escape held from this wait notice on (0: never)
  std::function<void(const std::string& game)> prepare;  // changes the copy's data before it starts
  int steers = 0;                 // the way its script steers the wizard: -1 left, 1 right, 0 not at all
  std::string netns;              // runs in this network namespace (empty: the test's own)
  int exit_code = -1;             // -1: killed
  std::vector<std::string> hashes;
  std::vector<std::string> levels;  // "level <n> player <p>" at each level start
  std::vector<std::string> players;  // every wizard after each turn (main_hashlog's --players-log)
  std::vector<std::string> waits;    // "<turn> waiting for <p>", "<turn> left" (--wait-log)
  std::optional<std::chrono::steady_clock::time_point> first_turn;  // when its hash log began
  // The player index this copy played, from its level log; -1 none.
  int index() const {
    if (levels.empty()) return -1;
    return std::atoi(levels[0].substr(levels[0].rfind(' ') + 1).c_str());
  }
  std::string err() const { return read_file(dir + "/err.txt"); }
  // The script's steering from `from` to `until`, noted for expect_one_game.
  std::string steer(int side, double from, double until) {
    steers = side;
    return steering(side, from, until);
  }
};

// A process that keeps one processor busy for as long as it lives, so that
// copies pinned there get it only now and then: their reads come late, and
// what a peer sent in two writes is often there at once.
class BusyCore {
 public:
  BusyCore() {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    sched_getaffinity(0, sizeof mine, &mine);
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &mine)) core_ = c;
    pid_ = fork();
    if (pid_ == 0) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(core_, &one);
      sched_setaffinity(0, sizeof one, &one);
      for (;;) asm volatile("" ::: "memory");
    }
  }
  ~BusyCore() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  BusyCore(const BusyCore&) = delete;
  BusyCore& operator=(const BusyCore&) = delete;
  int core() const { return core_; }

 private:
  int core_ = 0;
  pid_t pid_ = -1;
};

size_t lines_in(const std::string& path) {
  std::string text = read_file(path);
  return size_t(std::count(text.begin(), text.end(), '\n'));
}

// Player i's wizard in one line of a players log: its heading and whether it
// has cast; false when it has none.
bool wizard_in(const std::string& line, int i, int& heading, bool& cast) {
  std::istringstream in(line);
  std::string part;
  for (int k = 0; k <= i; ++k)
    if (!std::getline(in, part, '|')) return false;
  int x, y, z, hand;
  if (std::sscanf(part.c_str(), "%d %d %d %d %d", &x, &y, &z, &heading, &hand) != 5) return false;
  cast = hand != 0;
  return true;
}

// How far player i's wizard turned over the log (2048 a whole turn, the sign
// the way it turned) and whether it cast.
void turning(const std::vector<std::string>& log, int i, int& turned, bool& cast) {
  turned = 0;
  cast = false;
  int last = -1;
  for (const std::string& line : log) {
    int heading;
    bool c;
    if (!wizard_in(line, i, heading, c)) continue;
    if (last >= 0) turned += ((heading - last + 1024 + 2048) % 2048) - 1024;
    last = heading;
    cast = cast || c;
  }
}

class TestLan;

class MainNetwork : public ::testing::Test {
 protected:
  // Two copies join while the LAN's name server holds their places' names
  // for a PC that has gone (below).
  void play_past_a_gone_holder(const TestLan& lan, const std::function<std::string()>& server_log);
  void SetUp() override {
    ASSERT_TRUE(fs::exists(testing_support::main_data_dir() + "/data/screens/pmulti.dat"))
        << "sample data not generated";
    ports = std::to_string(free_port(SOCK_DGRAM)) + ":" + std::to_string(free_port(SOCK_STREAM));
  }
  // Starts every copy `stagger` host seconds after the one before, kills the
  // ones that ask for it, and waits for all of them (four minutes at most).
  // `after_start` is called with each copy's index once it runs (its
  // process is pids[i]).
  void run(std::vector<Copy>& copies, double stagger = 0.5, const std::function<void(size_t)>& after_start = {}) {
    pids.clear();
    const std::string exe = testing_support::bin_path("main_hashlog");
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    size_t left = 0;
    std::vector<bool> stopped(copies.size(), false);
    std::vector<bool> held(copies.size(), false);  // at kill_after, waiting for kill_when
    // One look at every copy started: reaps the ended, kills or stops the
    // ones whose turn for it has come.
    auto watch = [&] {
      for (size_t i = 0; i < pids.size(); ++i) {
        if (pids[i] <= 0) continue;
        std::error_code no_log;
        if (!copies[i].first_turn && fs::file_size(copies[i].dir + "/hashes.txt", no_log) > 0 && !no_log)
          copies[i].first_turn = std::chrono::steady_clock::now();
        int status = 0;
        pid_t done = waitpid(pids[i], &status, WNOHANG);
        if (done == pids[i]) {
          copies[i].exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
          pids[i] = 0;
          --left;
        } else if (copies[i].stop_once && *copies[i].stop_once) {
          kill(pids[i], SIGTERM);
          copies[i].stop_once = nullptr;
        } else if (copies[i].kill_after && copies[i].kill_when && !*copies[i].kill_when) {
          if (!held[i] && lines_in(copies[i].dir + "/hashes.txt") >= copies[i].kill_after) {
            kill(pids[i], SIGSTOP);
            held[i] = true;
          } else if (std::chrono::steady_clock::now() > end) {
            kill(pids[i], SIGKILL);
          }
        } else if ((copies[i].kill_after && lines_in(copies[i].dir + "/hashes.txt") >= copies[i].kill_after) ||
                   std::chrono::steady_clock::now() > end) {
          kill(pids[i], SIGKILL);
        } else if (copies[i].stop_as >= 0 && !stopped[i] &&
                   lines_in(copies[i].dir + "/hashes.txt") >= copies[i].stop_after &&
                   read_file(copies[i].dir + "/levels.txt").find(" player " + std::to_string(copies[i].stop_as)) !=
                       std::string::npos) {
          kill(pids[i], SIGSTOP);
          stopped[i] = true;
        }
      }
      // A stopped copy is killed once every other copy has ended.
      if (pids.size() < copies.size()) return;
      size_t running = 0;
      for (size_t i = 0; i < pids.size(); ++i) running += pids[i] > 0 && !stopped[i];
      if (running == 0)
        for (size_t i = 0; i < pids.size(); ++i)
          if (pids[i] > 0 && stopped[i]) kill(pids[i], SIGKILL);
    };
    for (size_t i = 0; i < copies.size(); ++i) {
      Copy& c = copies[i];
      c.dir = tmp / ("run" + std::to_string(runs) + "pc" + std::to_string(i));
      fs::create_directories(c.dir + "/c");
      fs::copy(testing_support::main_data_dir(), c.dir + "/game", fs::copy_options::recursive);
      write_file(c.dir + "/script.txt", c.script);
      if (c.prepare) c.prepare(c.dir + "/game");
      std::vector<std::string> args = {exe, "--hash-log", c.dir + "/hashes.txt", "--level-log", c.dir + "/levels.txt",
                                       "--players-log", c.dir + "/players.txt", "--wait-log", c.dir + "/waits.txt",
                                       "--headless", "--drive",
                                       "C=" + c.dir + "/c", "--script", c.dir + "/script.txt", "--time-limit", "300",
                                       "--netbios-ports", ports};
      if (c.escape_at_wait) args.insert(args.begin() + 9, {"--escape-at-wait", std::to_string(c.escape_at_wait)});
      args.insert(args.end(), c.host.begin(), c.host.end());
      args.insert(args.end(), {"--", "-network"});
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      const std::string game = c.dir + "/game", out = c.dir + "/out.txt", err = c.dir + "/err.txt";
      pid_t pid = fork();
      if (pid == 0) {
        if (chdir(game.c_str()) != 0) _exit(127);
        if (!c.netns.empty()) {
          const int ns = open(("/run/netns/" + c.netns).c_str(), O_RDONLY | O_CLOEXEC);
          if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) _exit(127);
        }
        if (pinned_core >= 0) {
          cpu_set_t one;
          CPU_ZERO(&one);
          CPU_SET(pinned_core, &one);
          if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(127);
        }
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0), dup2(o, 1), dup2(e, 2);
        execv(exe.c_str(), argv.data());
        _exit(127);
      }
      pids.push_back(pid);
      ++left;
      if (after_start) after_start(i);
      // The copies already started are watched while the next one waits its
      // turn: they play hundreds of turns a second, and a stop or a kill
      // meant for turn 20 must not come at turn 300.
      const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(stagger * 1000));
      while (std::chrono::steady_clock::now() < next) {
        watch();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    while (left > 0) {
      watch();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ++runs;
    if (std::getenv("NETWORK_TEST_TIMES"))
      std::fprintf(stderr, "run %d: %.1f s\n", runs,
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - (end - std::chrono::minutes(4))).count());
    if (const char* keep = std::getenv("NETWORK_TEST_KEEP"))  // the runs' folders, to look at by hand
      for (Copy& c : copies) fs::copy(c.dir, fs::path(keep) / fs::path(c.dir).filename(), fs::copy_options::recursive);
    for (Copy& c : copies) {
      std::istringstream in(read_file(c.dir + "/hashes.txt"));
      for (std::string line; std::getline(in, line);) c.hashes.push_back(line);
      std::istringstream levels(read_file(c.dir + "/levels.txt"));
      for (std::string line; std::getline(levels, line);) c.levels.push_back(line);
      std::istringstream players(read_file(c.dir + "/players.txt"));
      for (std::string line; std::getline(players, line);) c.players.push_back(line);
      std::istringstream waits(read_file(c.dir + "/waits.txt"));
      for (std::string line; std::getline(waits, line);) c.waits.push_back(line);
    }
  }
  // Every copy logged at least `turns` turns, and the logs agree as far as
  // they go; the world changed along the way.
  void expect_same_worlds(const std::vector<Copy>& copies, size_t turns) {
    for (const Copy& c : copies) ASSERT_GE(c.hashes.size(), turns) << c.dir << "\n" << c.err();
    for (size_t k = 0; k < turns; ++k)
      for (size_t i = 1; i < copies.size(); ++i)
        ASSERT_EQ(copies[i].hashes[k], copies[0].hashes[k]) << "turn " << k << ", copy " << i;
    std::set<std::string> distinct(copies[0].hashes.begin(), copies[0].hashes.begin() + long(turns));
    EXPECT_GT(distinct.size(), turns / 2);
  }
  // The copies' hash logs agree turn by turn for as long as all of them ran
  // (the last line of a killed copy may be cut).
  static void expect_agree_to_the_end(const std::vector<const Copy*>& copies) {
    size_t common = SIZE_MAX;
    for (const Copy* c : copies) common = std::min(common, c->hashes.size());
    if (common > 0) --common;
    ASSERT_GT(common, 0u);
    for (size_t k = 0; k < common; ++k)
      for (const Copy* c : copies)
        ASSERT_EQ(c->hashes[k], copies[0]->hashes[k]) << "turn " << k << " of " << common << ", " << c->dir;
  }
  // Each copy joins VORLAN0 at 12 s, steers its own way from 30 s to
  // `until` and quits at `quit`.
  static void join_and_steer(std::vector<Copy>& copies, double until = 40, double quit = 45) {
    for (size_t k = 0; k < copies.size(); ++k)
      copies[k].script =
          to_lobby() + click(12, kStartX, kStartY) + copies[k].steer(side_of(k), 30, until) + at(quit, "quit");
  }
  static std::vector<const Copy*> all(const std::vector<Copy>& copies) {
    std::vector<const Copy*> v;
    for (const Copy& c : copies) v.push_back(&c);
    return v;
  }
  // A wizard steered hard for ten seconds turns some 35,000 units (2,048 a
  // whole turn), one without input not at all, and it never casts.
  static constexpr int kShownTurning = 4 * 2048;

  // One game, not one per copy: the copies' worlds agree turn by turn for as
  // long as all of them ran, and in every one of them the wizard of each copy
  // that steered (of `movers`, or all) turned four whole turns at least and
  // cast. Worlds without input evolve alike; only a player who moves tells a
  // game from a copy that plays alone.
  static void expect_one_game(const std::vector<const Copy*>& copies, std::vector<const Copy*> movers = {}) {
    if (movers.empty()) movers = copies;
    expect_agree_to_the_end(copies);
    for (const Copy* seen_on : copies) {
      SCOPED_TRACE("in the world of player " + std::to_string(seen_on->index()) + ", " + seen_on->dir);
      for (const Copy* mover : movers) {
        ASSERT_NE(mover->steers, 0) << mover->dir << " does not steer";
        const int p = mover->index();
        int turned;
        bool cast;
        turning(seen_on->players, p, turned, cast);
        EXPECT_GT(std::abs(turned), kShownTurning) << "player " << p << " turned " << turned;
        EXPECT_TRUE(cast) << "player " << p << " cast";
      }
    }
  }
  // Three copies play; the one playing player `stopped` is stopped
  // (SIGSTOP: its sessions stay open and silent) after 1500 turns. The other
  // two end as their scripts say, play on long after it, one world to the end,
  // and each showed a wait.
  void play_three_and_stop_one(int stopped, std::vector<Copy>& three) {
    three.assign(3, Copy{});
    for (Copy& c : three) {
      c.script = to_lobby() + click(11.5, kPlaceOf[2][0] + 8, kPlaceOf[2][1] + 10) + click(12, kStartX, kStartY) +
                 c.steer(side_of(size_t(&c - three.data())), 30, 70) + at(75, "quit");
      c.stop_as = stopped;
      c.stop_after = 1500;
    }
    run(three);
    size_t stopped_at = 0;
    std::vector<const Copy*> survivors;
    for (const Copy& c : three) {
      if (c.index() == stopped) {
        stopped_at = c.hashes.size();
        continue;
      }
      EXPECT_EQ(c.exit_code, 0) << c.err();
      survivors.push_back(&c);
      ASSERT_FALSE(c.waits.empty()) << "the wait was not shown on the machine of player " << c.index();
    }
    ASSERT_EQ(survivors.size(), 2u);
    for (const Copy* c : survivors) EXPECT_GT(c->hashes.size(), stopped_at + 500) << "played on";
    expect_one_game(survivors);
  }
  // The name server in this process, at the test's name port: it outlives
  // every copy, and strangers may register before any copy starts.
  void serve_names() {
    std::string error;
    ASSERT_TRUE(name_server.start(0x7F000001, uint16_t(std::stoi(ports.substr(0, ports.find(':')))), error)) << error;
  }
  pc::nbt::NameServer name_server;  // serve_names()
  TempDir tmp;
  std::string ports;
  int runs = 0;
  std::vector<pid_t> pids;  // of the copies run() started; 0 once ended
  int pinned_core = -1;     // when set, every copy runs on that processor alone
};

// The input of every player reaches every world: one copy steers left, the
// other right, and each casts at moments of its own. On both machines
// player p's wizard does what player p's own script asked, whichever copy
// became the master: it turns its own way by at least half of what 30 s of
// full steering turns (some 60,000 units) and it casts. (Equal hashes alone
// would not show it: every machine applying the same wrong packets agrees
// with itself.)
TEST_F(MainNetwork, EachPlayersInputReachesTheWorldOnEveryMachine) {
  constexpr int kHalfOfFullSteering = 30000;
  std::vector<Copy> copies(2);
  join_and_steer(copies, 60, 62);
  run(copies);
  for (const Copy& c : copies) EXPECT_EQ(c.exit_code, 0) << c.err();
  expect_same_worlds(copies, 1000);
  ASSERT_EQ(copies[0].index() + copies[1].index(), 1) << "the copies played players 0 and 1";
  expect_one_game(all(copies));
  for (const Copy& seen_on : copies) {
    SCOPED_TRACE("on the machine of player " + std::to_string(seen_on.index()));
    for (const Copy& mover : copies) {
      int turned;
      bool cast;
      turning(seen_on.players, mover.index(), turned, cast);
      EXPECT_GT(turned * mover.steers, kHalfOfFullSteering) << "player " << mover.index() << " steered its own way";
    }
  }
}

TEST_F(MainNetwork, TwoCopiesJoinVorlan0AndPlayTheSameWorldTurnByTurn) {
  std::vector<Copy> copies(2);
  // Each picks another level: player 0's is played on both. Not levels 1 and
  // 2: these scripts never speed up, and there the genie, which hunts the
  // first wizard with mana, kills player 0's hovering wizard before or soon
  // after the steering starts. On level 3 it dies some 18 s after the start
  // (30 s on the script's clock, give or take a few turns), so the steering
  // starts at 20 s: at 30 the first cast came a turn before or after its
  // death. Dead, it faces its killer, a vulture circling its grave, and so
  // turns round the other way. Hence how far each wizard turned is checked,
  // not which way.
  const int picked[2] = {3, 0};
  for (int i = 0; i < 2; ++i)
    copies[size_t(i)].script = to_lobby() + click(11.5, kLobbyListX, level_row_y(picked[i])) +
                               click(12, kStartX, kStartY) + copies[size_t(i)].steer(side_of(size_t(i)), 20, 70) +
                               at(75, "quit");
  run(copies);
  for (const Copy& c : copies) EXPECT_EQ(c.exit_code, 0) << c.err();
  expect_same_worlds(copies, 2000);
  expect_one_game(all(copies));
  ASSERT_EQ(copies[0].levels.size(), 1u);
  ASSERT_EQ(copies[1].levels.size(), 1u);
  const int player0 = copies[0].levels[0].ends_with(" player 0") ? 0 : 1;
  const std::string played = "level " + std::to_string(picked[player0]);
  EXPECT_EQ(copies[0].levels[0], played + " player " + std::to_string(player0 == 0 ? 0 : 1));
  EXPECT_EQ(copies[1].levels[0], played + " player " + std::to_string(player0 == 1 ? 0 : 1));
}

// Both calls cross on the wire: whichever copy holds its call until the other
// one's arrives, both end in one session and play alike.
TEST_F(MainNetwork, CrossingCallsStillGiveOneSessionOnBothSides) {
  for (int holder = 0; holder < 2; ++holder) {
    SCOPED_TRACE(holder);
    SetUp();
    std::vector<Copy> copies(2);
    join_and_steer(copies);
    copies[size_t(holder)].host = {"--netbios-hold-calls"};
    run(copies, 0.1);
    for (const Copy& c : copies) EXPECT_EQ(c.exit_code, 0) << c.err();
    expect_one_game(all(copies));
  }
}

// The second copy comes long after the first is waiting in the lobby (a slow
// machine, or one starved of the processor): the first waits for it in host
// time, and both play.
TEST_F(MainNetwork, ACopyThatComesLongAfterTheFirstStillJoinsItsSession) {
  std::vector<Copy> copies(2);
  join_and_steer(copies);
  run(copies, 8);
  for (const Copy& c : copies) EXPECT_EQ(c.exit_code, 0) << c.err();
  expect_one_game(all(copies));
}

TEST_F(MainNetwork, FourCopiesPlayTogetherAndKillingOneThenAnotherLeavesTheRestPlaying) {
  std::vector<Copy> copies(4);
  for (size_t k = 0; k < 4; ++k)
    copies[k].script = to_lobby() + click(11.5, kPlaceOf[3][0] + 8, kPlaceOf[3][1] + 10) +
                       click(12, kStartX, kStartY) + copies[k].steer(side_of(k), 30, 80) + at(85, "quit");
  run(copies);
  for (const Copy& c : copies) EXPECT_EQ(c.exit_code, 0) << c.err();
  expect_same_worlds(copies, 2000);
  expect_one_game(all(copies));

  // Again, and the first copy (whose process serves the names) is killed
  // while the game runs, later another one: the others play on to the end of
  // their scripts.
  SetUp();
  std::vector<Copy> again(4);
  for (size_t k = 0; k < 4; ++k)
    again[k].script = to_lobby() + click(11.5, kPlaceOf[3][0] + 8, kPlaceOf[3][1] + 10) +
                      click(12, kStartX, kStartY) + again[k].steer(side_of(k), 30, 110) + at(115, "quit");
  again[0].kill_after = 300;
  again[2].kill_after = 900;
  run(again);
  EXPECT_EQ(again[0].exit_code, -1);
  EXPECT_EQ(again[2].exit_code, -1);
  for (size_t i : {1, 3}) {
    EXPECT_EQ(again[i].exit_code, 0) << again[i].err();
    EXPECT_GT(again[i].hashes.size(), again[2].hashes.size() + 1000);
  }
  // After each kill the survivors still play one game, turn by turn to the
  // end: a new master took over on every machine alike.
  expect_agree_to_the_end({&again[1], &again[2], &again[3]});
  expect_one_game({&again[1], &again[3]});
}

// A copy stopped in the game. With three, the master stopped: the others
// wait for it, say so, drop it after a bound of host time and play on under
// the next master. With two, the other stopped: the master says whom it
// waits for, and Escape while it waits leaves the game.
TEST_F(MainNetwork, AStoppedCopyIsDroppedAndEscapeActsWhileOthersWaitForIt) {
  std::vector<Copy> three;
  play_three_and_stop_one(0, three);
  if (HasFatalFailure()) return;
  for (const Copy& c : three) {
    if (c.index() == 0) continue;
    EXPECT_NE(c.waits[0].find("waiting for 0"), std::string::npos) << c.waits[0];
  }

  SetUp();
  std::vector<Copy> two(2);
  for (Copy& c : two) {
    c.script = to_lobby() + click(12, kStartX, kStartY) + at(40, "quit");
    c.escape_at_wait = 2;
    c.stop_as = 1;
    c.stop_after = 20;
  }
  run(two);
  ASSERT_EQ(two[0].index() + two[1].index(), 1) << two[0].err() << two[1].err();
  for (const Copy& c : two) {
    if (c.index() != 0) continue;
    EXPECT_EQ(c.exit_code, 0) << c.err();
    ASSERT_GE(c.waits.size(), 2u) << c.err();
    EXPECT_NE(c.waits[0].find("waiting for 1"), std::string::npos) << c.waits[0];
    EXPECT_NE(c.waits.back().find("left"), std::string::npos) << c.waits.back();
  }
}

// In a game of three, player 2 stopped: the master waits for its record and
// the other player for the master's array, and both screens name player 2,
// the one actually awaited, until it is dropped.
TEST_F(MainNetwork, InAGameOfThreeEveryWaitingScreenNamesTheSilentPlayer) {
  std::vector<Copy> three;
  play_three_and_stop_one(2, three);
  if (HasFatalFailure()) return;
  for (const Copy& c : three) {
    if (c.index() == 2) continue;
    SCOPED_TRACE("on the machine of player " + std::to_string(c.index()));
    // Every notice of the turn the game stood still names player 2.
    const std::string turn = c.waits[0].substr(0, c.waits[0].find(' '));
    size_t notices = 0;
    std::vector<std::string> others;
    for (const std::string& w : c.waits)
      if (w.starts_with(turn + " ")) {
        ++notices;
        if (w != turn + " waiting for 2") others.push_back(w);
      }
    EXPECT_GT(notices, 1u);
    EXPECT_TRUE(others.empty()) << others.size() << " of " << notices << ", first: " << others[0];
  }
}

// A stranger asking the copies' name server (at 127.0.0.1 on the test's name port).
using Stranger = testing_support::NameClient;

uint16_t name_port_of(const std::string& ports) { return uint16_t(std::stoi(ports.substr(0, ports.find(':')))); }
uint16_t session_port_of(const std::string& ports) { return uint16_t(std::stoi(ports.substr(ports.find(':') + 1))); }

// Sixteen idle connections held open at the first copy's session port while
// the second one joins: the oldest makes room, the call is tried again while
// the user waits, and the two play.
TEST_F(MainNetwork, SixteenIdleConnectionsDoNotKeepACopyFromJoining) {
  std::vector<Copy> copies(2);
  join_and_steer(copies);
  std::vector<int> idle_ones;
  run(copies, 0.5, [&](size_t i) {
    if (i != 0) return;
    // The first copy's address, once its name is registered.
    Stranger s(0x7F0000F7, name_port_of(ports));
    const uint32_t first = s.wait_for_holder("VORLAN00", 30);
    ASSERT_NE(first, 0u) << "the first copy never registered";
    for (int k = 0; k < 16; ++k) {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_port = htons(session_port_of(ports));
      sa.sin_addr.s_addr = htonl(first);
      connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
      idle_ones.push_back(fd);
    }
  });
  for (int fd : idle_ones) close(fd);
  for (const Copy& c : copies) EXPECT_EQ(c.exit_code, 0) << c.err();
  expect_one_game(all(copies));
}

// The name server full of names a stranger registered, from one address and
// from forty: the copies still register theirs and play.
TEST_F(MainNetwork, ANameTableFilledByStrangersStillLetsAGameStart) {
  pc::nbt::NameServer server;
  std::string error;
  ASSERT_TRUE(server.start(0x7F000001, name_port_of(ports), error)) << error;
  {
    Stranger one(0x7F0000F8, name_port_of(ports));
    int taken = 0;
    for (int k = 0; k < 600; ++k) taken += one.register_name("FILL" + std::to_string(k), 0x7F0000F8) == 0;
    EXPECT_EQ(taken, 16);
  }
  for (uint32_t a = 0; a < 40; ++a) {
    Stranger many(0x7F0001A0 + a, name_port_of(ports));
    for (int k = 0; k < 16; ++k) many.register_name("M" + std::to_string(a) + "-" + std::to_string(k), 0x7F0001A0 + a);
  }
  std::vector<Copy> copies(2);
  join_and_steer(copies);
  run(copies);
  for (const Copy& c : copies) EXPECT_EQ(c.exit_code, 0) << c.err();
  expect_one_game(all(copies));
}

// A name server that answers every registration with something else (a
// positive query answer of the same id): the join's adds run out of tries,
// the join comes to nothing and the lobby is back as it was; the copy then
// leaves and quits on time. Escape while the first add is still being tried
// ends the join at once.
TEST_F(MainNetwork, ANameServerAnsweringNonsenseCannotHangTheJoin) {
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape during the add" : "no key");
    SetUp();
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(name_port_of(ports));
    sa.sin_addr.s_addr = htonl(0x7F000001);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> registrations{0};
    std::thread nonsense([&] {
      uint8_t buf[1024];
      while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        auto q = n > 0 ? pc::nbt::read_name_packet(buf, size_t(n)) : std::nullopt;
        if (!q) continue;
        pc::nbt::NamePacket r;
        r.id = q->id;
        r.response = r.authoritative = r.recursion_desired = r.recursion_available = true;
        r.opcode = pc::nbt::op::kQuery;
        r.name = q->name;
        r.has_record = true;
        if (q->opcode == pc::nbt::op::kQuery) {
          r.rcode = pc::nbt::rcode::kNameError;  // the probe for a server: nobody holds that
          r.record_type = pc::nbt::kTypeNull;
        } else {
          ++registrations;
          r.has_address = true;
          r.nb_flags = pc::nbt::kNbFlagsPNode;
          r.address = q->address;
        }
        std::vector<uint8_t> out = pc::nbt::write_name_packet(r);
        sendto(fd, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
      }
    });
    std::vector<Copy> copies(1);
    // Without a key the adds take some seconds to give up; with Escape 0.3 s
    // after the start the lobby is back well before the first add's tries end.
    const double back = escape ? 13.5 : 41;
    copies[0].script = to_lobby() + at(11.5, "mouse 300 190 none") + at(11.8, "screenshot before.hash") +
                       click(12, kStartX, kStartY) + (escape ? at(12.3, "key Escape") : "") +
                       at(back - 1, "mouse 300 190 none") + at(back, "screenshot after.hash") +
                       click(back + 1, kBackX, kBackY) + at(back + 9, "quit");
    run(copies);
    stop = true;
    nonsense.join();
    close(fd);
    EXPECT_EQ(copies[0].exit_code, 0) << copies[0].err();
    EXPECT_TRUE(copies[0].hashes.empty());
    if (!escape) {
      EXPECT_GE(registrations.load(), 6) << "both places tried, each more than once";
    }
    const std::string game = copies[0].dir + "/game/";
    ASSERT_FALSE(read_file(game + "before.hash").empty());
    EXPECT_EQ(read_file(game + "after.hash"), read_file(game + "before.hash"));
  }
}

// One player's data lacks the level player 0 chose (its level table holds
// three): nobody starts, and every lobby says who cannot play it; Back then
// leaves as usual.
TEST_F(MainNetwork, ALevelOnePlayerLacksStartsNothingAndEveryLobbySaysWho) {
  std::vector<Copy> copies(2);
  for (Copy& c : copies)
    c.script = to_lobby() + click(11.5, kLobbyListX, level_row_y(3)) + click(12, kStartX, kStartY) +
               at(24, "mouse 300 190 none") + at(25, "screenshot told.png") + at(25, "screenshot told.hash") +
               click(26, kBackX, kBackY) + at(30, "quit");
  copies[1].prepare = [](const std::string& game) { fs::resize_file(game + "/levels/dlevels.tab", 4 * 4); };
  run(copies, 3.0);
  const char* const golden[2] = {"lobby_level_missing_chooser.hash", "lobby_level_missing_lacker.hash"};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(golden[i]);
    EXPECT_EQ(copies[i].exit_code, 0) << copies[i].err();
    EXPECT_TRUE(copies[i].hashes.empty()) << "no game began";
    std::string got = read_file(copies[i].dir + "/game/told.hash");
    ASSERT_FALSE(got.empty());
    if (got.back() != '\n') got += '\n';
    testing_support::expect_golden(got, "main", golden[i]);
  }
}

TEST_F(MainNetwork, EscapeWhileWaitingGoesBackToTheLobby) {
  std::vector<Copy> copies(1);
  copies[0].script = to_lobby() + at(11.5, "mouse 300 190 none") + at(11.8, "screenshot before.hash") +
                     click(12, kStartX, kStartY) + at(20, "key Escape") + at(25, "mouse 300 190 none") +
                     at(26, "screenshot after.png") + at(26, "screenshot after.hash") + at(27, "quit");
  run(copies);
  EXPECT_EQ(copies[0].exit_code, 0) << copies[0].err();
  EXPECT_TRUE(copies[0].hashes.empty());  // no game began
  const std::string game = copies[0].dir + "/game/";
  ASSERT_FALSE(read_file(game + "before.hash").empty());
  EXPECT_EQ(read_file(game + "after.hash"), read_file(game + "before.hash"));
}

// A join that came to nothing, then Escape or back: the menu's new game
// plays the level that was current when the lobby opened, not the one picked.
TEST_F(MainNetwork, LeavingTheLobbyAfterACancelledJoinRestoresTheLevel) {
  const char* ways[] = {"key Escape", "back"};
  for (const char* way : ways) {
    SCOPED_TRACE(way);
    SetUp();
    std::vector<Copy> copies(1);
    std::string leave = std::string(way) == "back" ? click(24, kBackX, kBackY) : at(24, way);
    copies[0].script = to_lobby() + click(11.5, kLobbyListX, level_row_y(3)) + click(12, kStartX, kStartY) +
                       at(18, "key Escape") + at(20, "mouse 300 190 none") + leave + at(26, "mouse 300 190 none") +
                       click(28, 60, 104) + at(40, "quit");
    run(copies);
    EXPECT_EQ(copies[0].exit_code, 0) << copies[0].err();
    EXPECT_TRUE(copies[0].hashes.empty());  // no network game
    EXPECT_EQ(copies[0].levels, std::vector<std::string>{"level 0 player 0"});
  }
}

// Samba's nmblookup, asking the name server at the standard port.
std::string nmblookup(const std::string& name) {
  std::string cmd = "nmblookup -U 127.0.0.1 --recursion '" + name + "' 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

// 0 once 127.0.0.1:137 can be bound, or why not (waiting while it is in use).
int port_137_free(std::chrono::seconds patience) {
  const auto end = std::chrono::steady_clock::now() + patience;
  for (;;) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(137);
    sa.sin_addr.s_addr = htonl(0x7F000001);
    const int e = bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ? 0 : errno;
    close(fd);
    if (e != EADDRINUSE || std::chrono::steady_clock::now() > end) return e;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

TEST_F(MainNetwork, AnOutsideClientFindsTheGamesNamesAndNotReleasedOnes) {
  if (std::system("command -v nmblookup >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "nmblookup is not installed (Debian's samba-common-bin; scripts/install-deps.sh installs it)";
  // nmblookup asks port 137 only. Another run of this test may hold it for a
  // while; a process that may not bind low ports cannot serve it at all.
  if (const int e = port_137_free(std::chrono::seconds(90)); e != 0)
    GTEST_SKIP() << "cannot bind 127.0.0.1:137 for nmblookup: " << std::strerror(e)
                 << (e == EACCES ? " (needs root, or net.ipv4.ip_unprivileged_port_start at most 137)" : "");
  // The name server at the standard port, in this test's process, so that it
  // outlives the copy of main.
  pc::nbt::NameServer server;
  std::string error;
  ASSERT_TRUE(server.start(0x7F000001, 137, error)) << error;
  ports = "137:" + std::to_string(free_port(SOCK_STREAM));
  // The copy waits in the lobby until the name has been seen; then the host
  // stops it, and the PC gives its names back as it leaves.
  std::vector<Copy> copies(1);
  copies[0].script = to_lobby() + click(12, kStartX, kStartY) + at(240, "quit");
  std::atomic<bool> seen = false;
  copies[0].stop_once = &seen;
  std::string found;
  std::thread ask([&] {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (found.find("VORLAN00<00>") == std::string::npos && std::chrono::steady_clock::now() < end) {
      found = nmblookup("VORLAN00#00");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the server answers one source a few a second
    }
    seen = true;
  });
  run(copies);
  ask.join();
  EXPECT_EQ(copies[0].exit_code, 130) << copies[0].err();
  // Registered at the copy's own loopback address while it waited ...
  EXPECT_NE(found.find("127."), std::string::npos) << found;
  EXPECT_NE(found.find(" VORLAN00<00>"), std::string::npos) << found;
  // ... and released since (the server lets it go once the copy, asked,
  // no longer answers for it: a challenge's time); the second place was
  // never taken.
  std::string after;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       (after = nmblookup("VORLAN00#00")).find("failed to find name VORLAN00") == std::string::npos &&
       std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_NE(after.find("failed to find name VORLAN00"), std::string::npos) << after;
  EXPECT_NE(nmblookup("VORLAN01#00").find("failed to find name VORLAN01"), std::string::npos);
}

// The lobby as a person sees it: three places in use (their figures), five
// not (their rings), the four sample levels with the third chosen, the
// session word and the buttons.
TEST_F(MainNetwork, TheLobbyShowsItsPlacesLevelsAndSessionWord) {
  std::vector<Copy> copies(1);
  copies[0].script = to_lobby() + click(11.5, kPlaceOf[2][0] + 8, kPlaceOf[2][1] + 10) +
                     click(12, kLobbyListX, level_row_y(2)) + at(12.5, "mouse 300 190 none") +
                     at(13, "screenshot lobby.png") + at(13, "screenshot lobby.hash") + at(13.5, "quit");
  run(copies);
  EXPECT_EQ(copies[0].exit_code, 0) << copies[0].err();
  std::string got = read_file(copies[0].dir + "/game/lobby.hash");
  ASSERT_FALSE(got.empty());
  if (got.back() != '\n') got += '\n';
  testing_support::expect_golden(got, "main", "lobby_three_places.hash");
}

TEST_F(MainNetwork, TenClicksOnTheSessionWordComeBackToVorlan0) {
  std::vector<Copy> copies(1);
  std::string script = to_lobby() + at(11.5, "mouse 300 190 none") + at(11.8, "screenshot word0.hash") +
                       at(11.8, "screenshot word0.png");
  for (int k = 0; k < 10; ++k) {
    script += click(12 + k * 0.5, 215, 52) + at(12.1 + k * 0.5, "mouse 300 190 none");
    if (k == 0) script += at(12.3, "screenshot word1.hash") + at(12.3, "screenshot word1.png");
  }
  script += at(17.8, "screenshot word10.hash") + at(18, "quit");
  copies[0].script = script;
  run(copies);
  EXPECT_EQ(copies[0].exit_code, 0) << copies[0].err();
  const std::string game = copies[0].dir + "/game/";
  ASSERT_FALSE(read_file(game + "word0.hash").empty());
  EXPECT_NE(read_file(game + "word1.hash"), read_file(game + "word0.hash"));  // VORLAN1
  EXPECT_EQ(read_file(game + "word10.hash"), read_file(game + "word0.hash"));
}

// Every place of the name server taken: one name from each of 512
// addresses (a crowd of senders on one host), whose owners are gone since;
// then, in the second case, sixty-four newcomers each give their add up
// while the server asks the owners (Escape during the add), which leaves
// those owners open to the next challenge. The copies' names take the
// places of names nobody answers for, and the two play.
TEST_F(MainNetwork, ACrowdOf512AddressesHoldingNamesStillLetsAGameStart) {
  for (int giving_up : {0, 64}) {
    SCOPED_TRACE(std::to_string(giving_up) + " adds given up");
    SetUp();
    pc::nbt::NameServer server;
    std::string error;
    ASSERT_TRUE(server.start(0x7F000001, name_port_of(ports), error)) << error;
    int taken = 0;
    for (uint32_t a = 0; a < 512; ++a) {
      Stranger crowd(0x7F050100 + a, name_port_of(ports));
      taken += crowd.register_name("CROWD" + std::to_string(a), 0x7F050100 + a) == 0;
    }
    ASSERT_EQ(taken, 512) << "the table is full";
    int given_up = 0;
    for (uint32_t a = 0; a < uint32_t(giving_up); ++a) {
      Stranger newcomer(0x7F060100 + a, name_port_of(ports));
      given_up += newcomer.register_and_give_up("GIVENUP" + std::to_string(a), 0x7F060100 + a);
    }
    ASSERT_EQ(given_up, giving_up) << "every newcomer waited, then gave up";
    std::vector<Copy> copies(2);
    join_and_steer(copies);
    run(copies);
    for (const Copy& c : copies) EXPECT_EQ(c.exit_code, 0) << c.err();
    expect_one_game(all(copies));
  }
}

// Sockets of one address that try to keep every waiting place of the name
// server: each registers a name of its own, waits a second after the
// server's WACK (or its grant), gives the name up and registers it again; a
// refused one asks again at once. Until stopped.
class WaitingPlaceHog {
 public:
  WaitingPlaceHog(uint32_t address, uint16_t name_port, int sockets) {
    for (int i = 0; i < sockets; ++i) {
      const std::string name = "HOG" + std::to_string(i);
      socks_.push_back({std::make_unique<Stranger>(address, name_port), Stranger::registration(name, address, 3600)});
    }
    thread_ = std::thread([this] { run(); });
  }
  ~WaitingPlaceHog() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int wacks() const { return wacks_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Sock {
    std::unique_ptr<Stranger> client;
    pc::nbt::NamePacket request;
    bool holding = false;  // waiting or granted: given up when `next` comes
    Clock::time_point next{};
  };
  void ask(Sock& s) {
    s.client->send(s.request);
    s.holding = false;
    s.next = Clock::now() + std::chrono::seconds(1);  // no answer: ask again
  }
  void run() {
    for (Sock& s : socks_) ask(s);
    while (!stop_) {
      std::vector<pollfd> fds;
      for (Sock& s : socks_) fds.push_back({s.client->fd, POLLIN, 0});
      poll(fds.data(), fds.size(), 10);
      for (Sock& s : socks_) {
        uint8_t buf[1024];
        for (ssize_t n; (n = recv(s.client->fd, buf, sizeof buf, MSG_DONTWAIT)) > 0;) {
          auto p = pc::nbt::read_name_packet(buf, size_t(n));
          if (!p || !p->response || p->opcode == pc::nbt::op::kRelease) continue;
          if (p->opcode == pc::nbt::op::kWack) ++wacks_;
          s.holding = p->opcode == pc::nbt::op::kWack || p->rcode == 0;
          s.next = Clock::now() + (s.holding ? std::chrono::milliseconds(1000) : std::chrono::milliseconds(0));
        }
        if (Clock::now() < s.next) continue;
        if (s.holding) {
          pc::nbt::NamePacket release = s.request;
          release.opcode = pc::nbt::op::kRelease;
          release.recursion_desired = false;
          release.ttl = 0;
          s.client->send(release);
        }
        ask(s);
      }
    }
  }
  std::vector<Sock> socks_;
  std::atomic<bool> stop_{false};
  std::atomic<int> wacks_{0};
  std::thread thread_;
};

// Every place of the name server taken by owners gone since: sixteen names
// from each of 28 addresses and one from each of 64 more. Eight sockets of
// one address then register, give up a second after the server's WACK and
// register again, over and over, from before the copies join until they
// end: the copies still register their names and play.
TEST_F(MainNetwork, OneAddressGivingUpAndRegisteringAgainCannotKeepAGameOut) {
  pc::nbt::NameServer server;
  std::string error;
  ASSERT_TRUE(server.start(0x7F000001, name_port_of(ports), error)) << error;
  int taken = 0;
  for (uint32_t a = 0; a < 28; ++a) {
    Stranger many(0x7F070100 + a, name_port_of(ports));
    for (int k = 0; k < 16; ++k)
      taken += many.register_name("G" + std::to_string(a) + "-" + std::to_string(k), 0x7F070100 + a) == 0;
  }
  for (uint32_t a = 0; a < 64; ++a) {
    Stranger one(0x7F070200 + a, name_port_of(ports));
    taken += one.register_name("ONE" + std::to_string(a), 0x7F070200 + a) == 0;
  }
  ASSERT_EQ(taken, 512) << "the table is full";
  WaitingPlaceHog hog(0x7F0000F4, name_port_of(ports), 8);
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       hog.wacks() == 0 && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GT(hog.wacks(), 0) << "the hog never waited";
  std::vector<Copy> copies(2);
  join_and_steer(copies);
  run(copies);
  hog.stop();
  for (const Copy& c : copies) EXPECT_EQ(c.exit_code, 0) << c.err();
  expect_one_game(all(copies));
}

using HostClock = std::chrono::steady_clock;
using WallClock = std::chrono::system_clock;  // the kernel's receive stamps

template <class T>
double seconds_between(T a, T b) {
  return std::chrono::duration<double>(b - a).count();
}

// The name server's queries to a stranger's socket (the challenge of a name
// it holds): when each arrived, by the kernel's stamp, and when it was read.
// One that answers says it holds the name.
class ChallengeLog {
 public:
  struct Query {
    WallClock::time_point arrived;
    HostClock::time_point read;
  };
  // A node at address:own_port (0: the name port, where the server asks a
  // holder) that first registers `holds` for an hour, unless empty.
  ChallengeLog(uint32_t address, uint16_t name_port, bool answers, const std::string& holds = "", uint16_t own_port = 0)
      : s_(address, name_port, own_port ? own_port : name_port), address_(address), answers_(answers) {
    if (!holds.empty()) registered_ = s_.register_name(holds, address, 3600) == 0;
    int on = 1;
    setsockopt(s_.fd, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on);
    thread_ = std::thread([this] { run(); });
  }
  ~ChallengeLog() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<Query> queries() {
    std::lock_guard lock(mutex_);
    return queries_;
  }
  bool bound() const { return s_.bound; }
  bool registered() const { return registered_; }
  Stranger& socket() { return s_; }  // once stopped

 private:
  void run() {
    while (!stop_) {
      pollfd p{s_.fd, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      uint8_t buf[1024];
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timeval))];
      iovec io{buf, sizeof buf};
      msghdr m{};
      m.msg_iov = &io;
      m.msg_iovlen = 1;
      m.msg_control = control;
      m.msg_controllen = sizeof control;
      ssize_t n = recvmsg(s_.fd, &m, MSG_DONTWAIT);
      auto q = n > 0 ? pc::nbt::read_name_packet(buf, size_t(n)) : std::nullopt;
      if (!q || q->response || q->opcode != pc::nbt::op::kQuery) continue;
      Query got{WallClock::now(), HostClock::now()};
      for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMP) {
          timeval tv;
          std::memcpy(&tv, CMSG_DATA(c), sizeof tv);
          got.arrived = WallClock::time_point(std::chrono::seconds(tv.tv_sec) + std::chrono::microseconds(tv.tv_usec));
        }
      {
        std::lock_guard lock(mutex_);
        queries_.push_back(got);
      }
      if (!answers_) continue;
      pc::nbt::NamePacket a;
      a.id = q->id;
      a.response = a.authoritative = true;
      a.opcode = pc::nbt::op::kQuery;
      a.name = q->name;
      a.has_record = a.has_address = true;
      a.ttl = 300;
      a.nb_flags = pc::nbt::kNbFlagsPNode;
      a.address = address_;
      s_.send(a);
    }
  }
  Stranger s_;
  uint32_t address_;
  bool answers_;
  bool registered_ = false;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Query> queries_;
  std::thread thread_;
};

// Asks the name server every 250 ms who holds each name (from an address
// of its own for each: the server answers one source a few times a second)
// and notes when each first moved away from the address it had at the
// start. A question the server left unanswered (a loaded host kept its
// thread from a processor for the second the asker waits) says nothing, and
// is asked again.
class NameMoves {
 public:
  NameMoves(uint16_t name_port, std::vector<std::string> names) : names_(std::move(names)) {
    for (size_t i = 0; i < names_.size(); ++i)
      askers_.push_back(std::make_unique<Stranger>(0x7F0000F3 - 0x20 * uint32_t(i), name_port));
    for (size_t i = 0; i < names_.size(); ++i) first_.push_back(askers_[i]->query(names_[i]));
    moved_.resize(names_.size());
    to_.resize(names_.size());
    thread_ = std::thread([this] { run(); });
  }
  ~NameMoves() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  uint32_t first(size_t i) const { return first_[i]; }
  // Read once stopped.
  std::optional<WallClock::time_point> moved(size_t i) const { return moved_[i]; }
  uint32_t to(size_t i) const { return to_[i]; }

 private:
  void run() {
    while (!stop_) {
      for (size_t i = 0; i < names_.size(); ++i) {
        if (moved_[i]) continue;
        const std::optional<uint32_t> now = askers_[i]->holder(names_[i]);
        if (now && *now != first_[i]) {
          moved_[i] = WallClock::now();
          to_[i] = *now;
        }
      }
      std::this_thread::sleep_for(Stranger::kAskEvery);
    }
  }
  std::vector<std::string> names_;
  std::vector<std::unique_ptr<Stranger>> askers_;
  std::vector<uint32_t> first_, to_;
  std::vector<std::optional<WallClock::time_point>> moved_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A loopback address's UDP port, from the host's socket table (0: none).
uint16_t udp_port_at(uint32_t address) {
  std::istringstream table(read_file("/proc/net/udp"));
  char want[9];
  std::snprintf(want, sizeof want, "%08X", htonl(address));
  for (std::string line; std::getline(table, line);) {
    std::istringstream in(line);
    std::string slot, local;
    in >> slot >> local;
    if (local.size() == 13 && local.compare(0, 8, want) == 0) return uint16_t(std::stoi(local.substr(9), nullptr, 16));
  }
  return 0;
}

// A challenge as a whole game sees it: the holder was asked three times,
// 250 ms and 500 ms apart, the name was not given away before the last
// try's time was up (1.75 s after the first), and was soon after.
void expect_taken_after_one_challenge(const std::vector<ChallengeLog::Query>& queries,
                                      std::optional<WallClock::time_point> moved) {
  ASSERT_EQ(queries.size(), 3u) << "one challenge: three queries";
  ASSERT_TRUE(moved) << "the name never moved";
  EXPECT_GE(seconds_between(queries[0].arrived, queries[1].arrived), 0.2);
  EXPECT_GE(seconds_between(queries[1].arrived, queries[2].arrived), 0.45);
  const double held = seconds_between(queries[0].arrived, *moved);
  EXPECT_GE(held, 1.7) << "given away before the holder's tries were up";
  EXPECT_LE(held, 6.0);
}

// One packet from 127.0.40.1 registers VORLAN00 for an hour, and that address
// never answers again. Two copies then join VORLAN0: the server asks the
// squatter three times, gives the name to a copy once the tries are up (not
// before), and the game starts a few seconds after the first query (within
// one more call of the join's, should the first have found the squatter's
// address).
TEST_F(MainNetwork, ANameRegisteredByOneSilentPacketDoesNotKeepAGameOut) {
  serve_names();
  const uint32_t squatter_address = 0x7F002801;
  ChallengeLog asked(squatter_address, name_port_of(ports), false, "VORLAN00");
  ASSERT_TRUE(asked.registered());
  NameMoves moves(name_port_of(ports), {"VORLAN00"});
  ASSERT_EQ(moves.first(0), squatter_address);
  std::vector<Copy> copies(2);
  join_and_steer(copies);
  run(copies);
  moves.stop();
  asked.stop();
  for (const Copy& c : copies) EXPECT_EQ(c.exit_code, 0) << c.err();
  expect_one_game(all(copies));
  const auto queries = asked.queries();
  expect_taken_after_one_challenge(queries, moves.moved(0));
  EXPECT_NE(moves.to(0), 0u);
  for (const Copy& c : copies) {
    ASSERT_TRUE(c.first_turn);
    EXPECT_LE(seconds_between(queries[0].read, *c.first_turn), 20.0) << "the game began long after the first query";
  }
}

// Waits until a UDP socket can be bound at address:port, where a killed
// process had one: the kernel lets go of a dead process's sockets in its own
// time, which a loaded host stretches. Tried every 20 ms for up to a minute;
// empty once free, else what the last try met.
std::string wait_until_free(uint32_t address, uint16_t port) {
  const auto end = HostClock::now() + std::chrono::minutes(1);
  for (;;) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(address);
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    const int error = errno;
    close(fd);
    if (bound) return "";
    if (HostClock::now() >= end) return std::strerror(error);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Two copies play and are killed (a crash, a power cut): their names stay
// with the server for their time to live. Two copies at other addresses
// then start a game on the same session: each dead copy's name goes to one
// of them once its queries have gone unanswered (a socket at the dead
// copy's address and port notes them), and the two play.
TEST_F(MainNetwork, AKilledGamesPlacesGoToTheNextGameAfterOneChallenge) {
  serve_names();
  const std::string names[2] = {"VORLAN00", "VORLAN01"};
  uint32_t dead[2] = {};
  uint16_t dead_port[2] = {};
  std::vector<Copy> killed(2);
  join_and_steer(killed, 60, 65);
  // Where each copy's name service listens, found while it plays. A copy
  // plays hundreds of turns a second, so one at its 300th turn is held
  // there until both are found: a loaded host may not let the finder ask in
  // time.
  std::atomic<bool> found{false};
  for (Copy& c : killed) {
    c.kill_after = 300;
    c.kill_when = &found;
  }
  std::thread find([&] {
    Stranger s[2] = {{0x7F0000F2, name_port_of(ports)}, {0x7F0000D2, name_port_of(ports)}};
    for (auto end = HostClock::now() + std::chrono::seconds(90);
         (!dead_port[0] || !dead_port[1]) && HostClock::now() < end;) {
      for (int i = 0; i < 2; ++i) {
        if (!dead[i]) dead[i] = s[i].query(names[i]);
        if (dead[i] && !dead_port[i]) dead_port[i] = udp_port_at(dead[i]);
      }
      if (!dead_port[0] || !dead_port[1]) std::this_thread::sleep_for(Stranger::kAskEvery);
    }
    found = true;
  });
  run(killed);
  find.join();
  for (const Copy& c : killed) ASSERT_EQ(c.exit_code, -1) << "killed while playing\n" << c.err();
  for (int i = 0; i < 2; ++i) ASSERT_NE(dead_port[i], 0) << names[i] << " at " << dead[i];
  ASSERT_NE(dead[0], dead[1]) << "one copy held both places";
  std::vector<std::unique_ptr<ChallengeLog>> asked;
  for (int i = 0; i < 2; ++i) {
    const std::string taken = wait_until_free(dead[i], dead_port[i]);
    ASSERT_EQ(taken, "") << "the dead copy's port is still taken a minute after it was killed";
    asked.push_back(std::make_unique<ChallengeLog>(dead[i], name_port_of(ports), false, "", dead_port[i]));
    ASSERT_TRUE(asked.back()->bound()) << "the dead copy's port is taken";
  }
  NameMoves moves(name_port_of(ports), {names[0], names[1]});
  for (int i = 0; i < 2; ++i) ASSERT_EQ(moves.first(size_t(i)), dead[i]) << "the dead copies' names are kept";

  std::vector<Copy> copies(2);
  join_and_steer(copies);
  run(copies);
  moves.stop();
  for (auto& a : asked) a->stop();
  for (const Copy& c : copies) EXPECT_EQ(c.exit_code, 0) << c.err();
  expect_one_game(all(copies));
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(names[i]);
    expect_taken_after_one_challenge(asked[i]->queries(), moves.moved(i));
    EXPECT_NE(moves.to(i), 0u);
    EXPECT_NE(moves.to(i), dead[0]);
    EXPECT_NE(moves.to(i), dead[1]);
  }
}

// A stranger at 127.0.42.1 holds VORLAN00 and answers the server's queries
// for it. A copy joining VORLAN0 is refused that place once the stranger has
// answered and takes VORLAN01; the stranger keeps its name. When the
// stranger gives the name up, a second copy takes it and the two play.
TEST_F(MainNetwork, AHolderThatAnswersForItsNameKeepsItAndTheGameJoinsAnotherPlace) {
  serve_names();
  const uint32_t holder_address = 0x7F002A01;
  ChallengeLog asked(holder_address, name_port_of(ports), true, "VORLAN00");
  ASSERT_TRUE(asked.registered());
  std::vector<Copy> copies(2);
  join_and_steer(copies);
  uint32_t first_copy = 0, place0_meanwhile = 0;
  size_t answered = 0;
  run(copies, 0.5, [&](size_t i) {
    if (i != 0) return;
    Stranger s(0x7F0000F1, name_port_of(ports));
    first_copy = s.wait_for_holder("VORLAN01");
    // The copy waits at place 1 for player 0; the place stays the holder's.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    place0_meanwhile = s.query("VORLAN00");
    answered = asked.queries().size();
    asked.stop();
    pc::nbt::NamePacket release = Stranger::registration("VORLAN00", holder_address, 0);
    release.opcode = pc::nbt::op::kRelease;
    release.recursion_desired = false;
    asked.socket().send(release);
    // Asked whether it still holds the name, it says no.
    std::optional<pc::nbt::NamePacket> r;
    for (int k = 0; k < 5 && !(r && r->response && r->opcode == pc::nbt::op::kRelease); ++k)
      if ((r = asked.socket().receive(1)) && !r->response && r->opcode == pc::nbt::op::kQuery) {
        pc::nbt::NamePacket no = *r;
        no.response = no.authoritative = no.has_record = true;
        no.rcode = pc::nbt::rcode::kNameError;
        no.record_type = pc::nbt::kTypeNull;
        asked.socket().send(no);
      }
    ASSERT_TRUE(r && r->opcode == pc::nbt::op::kRelease && r->rcode == 0) << "the holder gives its name up";
  });
  ASSERT_NE(first_copy, 0u) << "the first copy never took VORLAN01\n" << copies[0].err();
  EXPECT_NE(first_copy, holder_address);
  EXPECT_EQ(place0_meanwhile, holder_address);
  EXPECT_GE(answered, 1u) << "the holder was never asked";
  for (const Copy& c : copies) EXPECT_EQ(c.exit_code, 0) << c.err();
  expect_one_game(all(copies));
  EXPECT_EQ(copies[0].index(), 1);
  EXPECT_EQ(copies[1].index(), 0);
}

// The first place's name held elsewhere while two copies join VORLAN0: by
// a copy that was waiting alone in the lobby and died, or by a host that
// sent one registration and went silent. The first copy to join waits
// while the server asks that holder; the second takes VORLAN01 at once and
// listens. Player 0 then calls player 1, which accepts and sends its first
// record at once; with both copies on one processor shared with a busy
// process, player 0 often reads the answer and that record at once. Each
// case three times: every time one game.
TEST_F(MainNetwork, WhenTheSecondPlaceIsTakenFirstOnABusyProcessorTheCopiesStillPlayOneGame) {
  BusyCore busy;
  for (int round = 0; round < 3; ++round)
    for (bool crashed : {true, false}) {
      SCOPED_TRACE("round " + std::to_string(round) + (crashed ? ", a waiter crashed" : ", a silent squatter"));
      SetUp();
      serve_names();
      std::unique_ptr<ChallengeLog> squatter;
      if (crashed) {
        std::vector<Copy> waiter(1);
        waiter[0].script = to_lobby() + click(12, kStartX, kStartY) + at(200, "quit");
        run(waiter, 0.5, [&](size_t) {
          Stranger s(0x7F0000F0, name_port_of(ports));
          s.wait_for_holder("VORLAN00");
          kill(pids[0], SIGKILL);
        });
        ASSERT_EQ(waiter[0].exit_code, -1) << "killed while it waited\n" << waiter[0].err();
      } else {
        squatter = std::make_unique<ChallengeLog>(0x7F002801, name_port_of(ports), false, "VORLAN00");
        ASSERT_TRUE(squatter->registered());
      }
      std::vector<Copy> copies(2);
      join_and_steer(copies);
      pinned_core = busy.core();
      run(copies);
      pinned_core = -1;
      for (const Copy& c : copies) EXPECT_EQ(c.exit_code, 0) << c.err();
      expect_one_game(all(copies));
      if (HasFailure()) return;
    }
}

// A host that registered nothing calls player 0 as "VORLAN01" while player 0
// waits for player 1, and once more the moment the real player 1 has
// registered: player 0 asks the name server, finds VORLAN01 held by nobody,
// then at another address, and refuses both calls (81h); the real player 1
// is taken and the two copies play one game. The impostor calls until player
// 0 listens (before, the answer is 80h: nobody listens on VORLAN00 yet).
TEST_F(MainNetwork, AHostCallingAsAPlayerWithoutItsNameIsRefusedAndTheCopiesPlayOneGame) {
  serve_names();
  std::vector<Copy> copies(2);
  join_and_steer(copies);
  const std::vector<uint8_t> not_listening{0x83, 0x00, 0x00, 0x01, 0x80};
  // One call of the impostor's as VORLAN01: player 0's answer.
  auto call = [&](uint32_t player0) {
    std::vector<uint8_t> answer;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in me{}, to{};
    me.sin_family = to.sin_family = AF_INET;
    me.sin_addr.s_addr = htonl(0x7F0000EE);
    to.sin_port = htons(session_port_of(ports));
    to.sin_addr.s_addr = htonl(player0);
    if (bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me) == 0 &&
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
      pc::nbt::SessionPacket request;
      request.type = pc::nbt::session::kRequest;
      request.called = pc::nbt::make_name("VORLAN00");
      request.calling = pc::nbt::make_name("VORLAN01");
      const std::vector<uint8_t> bytes = pc::nbt::write_session_packet(request);
      if (send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size())) {
        timeval tv{20, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // One packet, by its length.
        for (long missing; (missing = pc::nbt::session_packet_missing(answer.data(), answer.size())) > 0;) {
          uint8_t b[16];
          ssize_t n = recv(fd, b, size_t(std::min<long>(missing, long(sizeof b))), 0);
          if (n <= 0) break;
          answer.insert(answer.end(), b, b + n);
        }
      }
    }
    close(fd);
    return answer;
  };
  // The impostor's call once `waiting_for` is registered and player 0 listens.
  auto impostor = [&](const char* waiting_for) {
    Stranger s(0x7F0000EF, name_port_of(ports));
    uint32_t player0 = 0;
    bool registered = false;
    std::vector<uint8_t> answer;
    for (auto end = HostClock::now() + std::chrono::seconds(60);;) {
      // The server is asked no faster than it answers one source.
      const bool asked = !player0 || !registered;
      if (!player0) player0 = s.query("VORLAN00");
      else if (!registered) registered = s.query(waiting_for) != 0;
      else if ((answer = call(player0)) != not_listening) return answer;
      if (HostClock::now() > end) return answer;
      std::this_thread::sleep_for(asked ? Stranger::kAskEvery : std::chrono::milliseconds(2));
    }
  };
  std::vector<uint8_t> before, after;
  std::thread late;
  // Player 1 starts only once the first call has been answered.
  run(copies, 0.5, [&](size_t i) {
    if (i == 0) {
      before = impostor("VORLAN00");
      late = std::thread([&] { after = impostor("VORLAN01"); });
    }
  });
  late.join();
  const std::vector<uint8_t> refused{0x83, 0x00, 0x00, 0x01, 0x81};
  EXPECT_EQ(before, refused) << "the call as a name nobody holds";
  // The second call may come after the real player's, which is refused alike.
  EXPECT_EQ(after, refused) << "the call as a name held at another address";
  for (const Copy& c : copies) EXPECT_EQ(c.exit_code, 0) << c.err();
  expect_one_game(all(copies));
}

// A host on the LAN forging UDP packets with any source address and port,
// through a raw socket (root only).
class Forger {
 public:
  Forger() : fd_(socket(AF_INET, SOCK_RAW, IPPROTO_RAW)) {}
  ~Forger() {
    if (fd_ >= 0) close(fd_);
  }
  Forger(const Forger&) = delete;
  Forger& operator=(const Forger&) = delete;
  bool ready() const { return fd_ >= 0; }
  // The IPv4 header (the host fills its id and checksum), then UDP without
  // a checksum, as IPv4 allows.
  void send(uint32_t from, uint16_t from_port, uint32_t to, uint16_t to_port, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> d(28);
    auto put16 = [&](size_t at, size_t x) { d[at] = uint8_t(x >> 8), d[at + 1] = uint8_t(x); };
    auto put32 = [&](size_t at, uint32_t x) { put16(at, x >> 16), put16(at + 2, x & 0xFFFF); };
    d[0] = 0x45;
    put16(2, 28 + payload.size());
    d[8] = 64;
    d[9] = IPPROTO_UDP;
    put32(12, from);
    put32(16, to);
    put16(20, from_port);
    put16(22, to_port);
    put16(24, 8 + payload.size());
    d.insert(d.end(), payload.begin(), payload.end());
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(to);
    sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  }

 private:
  int fd_;
};

// The UDP ports bound at `address` (from the host's socket table).
std::vector<uint16_t> udp_ports_at(uint32_t address) {
  std::vector<uint16_t> ports;
  std::istringstream table(read_file("/proc/net/udp"));
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    unsigned raw = 0, port = 0;
    if (std::sscanf(line.c_str(), " %*d: %X:%X", &raw, &port) == 2 && ntohl(raw) == address)
      ports.push_back(uint16_t(port));
  }
  return ports;
}

// A NAME CONFLICT DEMAND for `name` (CFT_ERR), or ACT_ERR as if to its
// refresh, as the name server would send them to the copy at `holder`.
std::vector<uint8_t> forged_answer(const std::string& name, uint32_t holder, uint8_t rcode, uint16_t id) {
  pc::nbt::NamePacket p;
  p.id = id;
  p.response = p.authoritative = p.recursion_desired = p.recursion_available = true;
  p.opcode = pc::nbt::op::kRegistration;
  p.rcode = rcode;
  p.name = pc::nbt::make_name(name);
  p.has_record = p.has_address = true;
  p.nb_flags = pc::nbt::kNbFlagsPNode;
  p.address = holder;
  return pc::nbt::write_name_packet(p);
}

// A host forges the name server's address and port: conflict demands and
// ACT_ERRs for player 0's name, while player 0 waits in the lobby, swept
// over every port of the player's address the host gives out (ids 0 and
// another), then to its name-service port with every id. Player 0 asks the
// server, hears that the name is its own and goes on: a stranger's
// registration of VORLAN00 is refused (the copy answers the server's
// challenge for it). The same for both names once the game runs; the copies
// play one game, player 0 as player 0.
TEST_F(MainNetwork, ForgedConflictDemandsAndRefreshAnswersTakeNoPlayersName) {
  Forger forger;
  if (!forger.ready())
    GTEST_SKIP() << "no raw socket to forge packets with: " << std::strerror(errno) << " (root is needed)";
  serve_names();
  std::vector<Copy> copies(2);
  join_and_steer(copies, 40, 80);
  const uint16_t name_port = name_port_of(ports);
  auto forge = [&](const std::string& name, uint32_t holder, bool sweep) {
    if (sweep)
      for (uint32_t port = 32768; port <= 60999; ++port) {
        forger.send(0x7F000001, name_port, holder, uint16_t(port), forged_answer(name, holder, 7, 0x2B2B));
        forger.send(0x7F000001, name_port, holder, uint16_t(port), forged_answer(name, holder, 6, 0));
      }
    for (uint16_t port : udp_ports_at(holder))
      for (uint32_t id = 0; id < 0x10000; ++id) {
        forger.send(0x7F000001, name_port, holder, port, forged_answer(name, holder, uint8_t(id & 1 ? 6 : 7), uint16_t(id)));
        if (id % 256 == 255) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the copy reads them
      }
  };
  // A stranger at an address of its own registers the name: the server's answer.
  auto stranger_registers = [&](const std::string& name, uint32_t at) {
    Stranger s(at, name_port);
    return s.register_name(name, at);
  };
  int lobby_stranger = -1, game_strangers[2] = {-1, -1};
  std::thread in_game;
  run(copies, 0.5, [&](size_t i) {
    if (i == 0) {
      Stranger s(0x7F0000E9, name_port);
      const uint32_t player0 = s.wait_for_holder("VORLAN00");
      forge("VORLAN00", player0, true);
      lobby_stranger = stranger_registers("VORLAN00", 0x7F002D01);
      return;
    }
    in_game = std::thread([&] {
      for (auto end = HostClock::now() + std::chrono::seconds(60); HostClock::now() < end;) {
        if (lines_in(copies[0].dir + "/hashes.txt") > 0 && lines_in(copies[1].dir + "/hashes.txt") > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      Stranger s(0x7F0000E9, name_port);
      for (int k = 0; k < 2; ++k) {
        const std::string name = "VORLAN0" + std::to_string(k);
        forge(name, s.query(name), false);
        game_strangers[k] = stranger_registers(name, 0x7F002E01 + uint32_t(k));
      }
    });
  });
  in_game.join();
  EXPECT_EQ(lobby_stranger, pc::nbt::rcode::kActive) << "VORLAN00 is still player 0's in the lobby";
  EXPECT_EQ(game_strangers[0], pc::nbt::rcode::kActive) << "VORLAN00 is still player 0's in the game";
  EXPECT_EQ(game_strangers[1], pc::nbt::rcode::kActive) << "VORLAN01 is still player 1's in the game";
  for (const Copy& c : copies) EXPECT_EQ(c.exit_code, 0) << c.err();
  EXPECT_EQ(copies[0].index(), 0);
  expect_one_game(all(copies));
}

// A request as a PC sends it, of `opcode` for `name` at `address`.
std::vector<uint8_t> forged_request(uint8_t opcode, const std::string& name, uint32_t address) {
  pc::nbt::NamePacket p = Stranger::registration(name, address, opcode == pc::nbt::op::kRelease ? 0 : 300);
  p.id = 0x3C3C;
  p.opcode = opcode;
  p.recursion_desired = opcode != pc::nbt::op::kRelease;
  return pc::nbt::write_name_packet(p);
}

// The server's answer to a question about `name`: held at `at`.
std::vector<uint8_t> forged_query_answer(const std::string& name, uint32_t at, uint16_t id) {
  pc::nbt::NamePacket p;
  p.id = id;
  p.response = p.authoritative = p.recursion_desired = p.recursion_available = true;
  p.opcode = pc::nbt::op::kQuery;
  p.name = pc::nbt::make_name(name);
  p.has_record = p.has_address = true;
  p.ttl = 300;
  p.nb_flags = pc::nbt::kNbFlagsPNode;
  p.address = at;
  return pc::nbt::write_name_packet(p);
}

// A host forges, with a player's address and ports of its own, a release of
// the player's name and a refresh of it; then, with the server's address
// and port, floods the player's name port for a second with conflict
// demands and answers naming the host for every id in turn. The player,
// asked by the server, answers for its name: it is still the player's, and
// a stranger's registration of it afterwards is refused. In the lobby
// (player 0) and in the game (both players); the copies play one game.
TEST_F(MainNetwork, ForgedReleasesRefreshesAndAConfirmationFloodTakeNoPlayersName) {
  Forger forger;
  if (!forger.ready())
    GTEST_SKIP() << "no raw socket to forge packets with: " << std::strerror(errno) << " (root is needed)";
  serve_names();
  std::vector<Copy> copies(2);
  join_and_steer(copies, 40, 120);
  const uint16_t name_port = name_port_of(ports);
  const uint32_t forger_address = 0x7F002F63;
  // The stranger's answer, and whether the name was still the player's
  // after the release and the refresh.
  struct Outcome {
    bool kept = false;
    int stranger = -1;
  };
  auto attack = [&](const std::string& name, uint32_t player, uint32_t stranger) {
    Outcome o;
    forger.send(player, 4444, 0x7F000001, name_port, forged_request(pc::nbt::op::kRelease, name, player));
    forger.send(player, 4445, 0x7F000001, name_port, forged_request(pc::nbt::op::kRefresh, name, player));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the player answers the server at once
    Stranger asker(stranger + 0x100, name_port);
    o.kept = asker.query(name) == player;
    const std::vector<uint8_t> demand = forged_answer(name, player, pc::nbt::rcode::kConflict, 0x2B2B);
    const auto end = HostClock::now() + std::chrono::seconds(1);
    for (uint32_t id = 1; HostClock::now() < end; id = id % 0xFFFF + 1)
      forger.send(0x7F000001, name_port, player, name_port,
                  id % 64 == 0 ? demand : forged_query_answer(name, forger_address, uint16_t(id)));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Stranger s(stranger, name_port);
    o.stranger = s.register_name(name, stranger);
    return o;
  };
  Outcome lobby, game[2];
  size_t answered_at = 0;
  std::thread in_game;
  run(copies, 0.5, [&](size_t i) {
    if (i == 0) {
      Stranger s(0x7F0000E9, name_port);
      lobby = attack("VORLAN00", s.wait_for_holder("VORLAN00"), 0x7F002F01);
      return;
    }
    in_game = std::thread([&] {
      for (auto end = HostClock::now() + std::chrono::seconds(60); HostClock::now() < end;) {
        if (lines_in(copies[0].dir + "/hashes.txt") > 0 && lines_in(copies[1].dir + "/hashes.txt") > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      // Both names at once: the game goes fast.
      std::thread other([&] {
        Stranger s(0x7F0000EA, name_port);
        game[1] = attack("VORLAN01", s.query("VORLAN01"), 0x7F002F03);
      });
      Stranger s(0x7F0000E9, name_port);
      game[0] = attack("VORLAN00", s.query("VORLAN00"), 0x7F002F02);
      other.join();
      answered_at = lines_in(copies[0].dir + "/hashes.txt");
    });
  });
  in_game.join();
  EXPECT_TRUE(lobby.kept) << "VORLAN00 released or moved in the lobby";
  EXPECT_EQ(lobby.stranger, pc::nbt::rcode::kActive) << "VORLAN00 is still player 0's in the lobby";
  for (int k = 0; k < 2; ++k) {
    EXPECT_TRUE(game[k].kept) << "VORLAN0" << k << " released or moved in the game";
    EXPECT_EQ(game[k].stranger, pc::nbt::rcode::kActive) << "VORLAN0" << k << " is still player " << k << "'s";
  }
  for (const Copy& c : copies) EXPECT_EQ(c.exit_code, 0) << c.err();
  EXPECT_GT(copies[0].hashes.size(), answered_at + 100) << "the game went on after the attacks";
  EXPECT_EQ(copies[0].index(), 0);
  expect_one_game(all(copies));
}

// A name server that answers queries (a PC's probe for it, with NAM_ERR) and
// no registration, as one whose socket a flood fills leaves them to wait out
// their tries; it notes every registration and release: which, from where
// and when.
class DeafNameServer {
 public:
  struct Request {
    pc::nbt::NamePacket packet;
    uint32_t from;
    HostClock::time_point at;
  };
  explicit DeafNameServer(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(0x7F000001);
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    thread_ = std::thread([this] { run(); });
  }
  ~DeafNameServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  bool bound() const { return bound_; }
  std::vector<Request> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void run() {
    uint8_t buf[1024];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      auto q = n > 0 ? pc::nbt::read_name_packet(buf, size_t(n)) : std::nullopt;
      if (!q || q->response) continue;
      if (q->opcode != pc::nbt::op::kQuery) {
        std::lock_guard lock(mutex_);
        requests_.push_back({*q, ntohl(from.sin_addr.s_addr), HostClock::now()});
        continue;
      }
      pc::nbt::NamePacket r;
      r.id = q->id;
      r.response = r.authoritative = r.recursion_desired = r.recursion_available = r.has_record = true;
      r.rcode = pc::nbt::rcode::kNameError;
      r.record_type = pc::nbt::kTypeNull;
      r.name = q->name;
      const std::vector<uint8_t> out = pc::nbt::write_name_packet(r);
      sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }
  int fd_ = -1;
  bool bound_ = false;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Request> requests_;
  std::thread thread_;
};

// The bottom strip of a screenshot, where the lobby writes its messages,
// left of the pointer's corner: its pixels' hash (0 when there is no picture).
uint64_t message_strip(const std::string& png) {
  int w = 0, h = 0, n = 0;
  unsigned char* d = stbi_load(png.c_str(), &w, &h, &n, 3);
  if (!d) return 0;
  uint64_t hash = 1469598103934665603ull;
  for (int y = h * 176 / 200; y < h; ++y)
    for (int x = 0; x < w * 250 / 320; ++x)
      for (int c = 0; c < 3; ++c) hash = (hash ^ d[(size_t(y) * w + x) * 3 + c]) * 1099511628211ull;
  stbi_image_free(d);
  return hash;
}

// The name server answers no registration (a flood fills its socket) while
// a host forges WACKs with its address and port over every id for each name
// the copy asks for, asking for as long as a TTL can say, and once more
// while the first holds the add: a copy heeds one WACK per registration, so
// each of its adds waits one WACK's time (as long as a server on this
// machine may ask, 10 s) and its own tries, and the join ends with the
// lobby as it was. While the add waits the lobby
// says so ("Waiting for the name server"); Escape then ends the join at once
// and gives the name back.
TEST_F(MainNetwork, ForgedWacksForEveryIdHoldAJoinOneWacksTimeBeyondItsTriesAndEscapeEndsIt) {
  Forger forger;
  if (!forger.ready())
    GTEST_SKIP() << "no raw socket to forge packets with: " << std::strerror(errno) << " (root is needed)";
  constexpr double kWack = 10, kTries = 0.25 + 0.5 + 1 + 2;  // a server on this machine
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape while the add waits" : "no key");
    SetUp();
    const uint16_t name_port = name_port_of(ports);
    DeafNameServer server(name_port);
    ASSERT_TRUE(server.bound());
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> forged{0};
    // Each name the copy asks for (the session's names are no secret) gets a
    // WACK for every id in turn at once, and again eight seconds later, while
    // the first one it heeded still holds it. Some 60,000 a second: as many
    // as the copy reads, so that its socket drops none. The ids start at the
    // request's own, as if the forger had guessed it first: a loaded host
    // (a sanitizer build beside busy cores) sends the rest too slowly to hit
    // it within the copy's tries, and what is held here is the copy's bound
    // once a forgery lands, not the forger's luck.
    std::thread forge([&] {
      pc::nbt::NamePacket w;
      w.response = w.authoritative = w.has_record = true;
      w.opcode = pc::nbt::op::kWack;
      w.ttl = 0xFFFFFFFF;
      w.wack_flags = 0x2900;
      std::set<pc::nbt::Name> attacked;
      auto every_id = [&](uint32_t copy, uint16_t first) {
        for (uint32_t k = 0; k <= 0xFFFF && !stop; ++k) {
          w.id = uint16_t(first + k);
          forger.send(0x7F000001, name_port, copy, name_port, pc::nbt::write_name_packet(w));
          if (++forged % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      };
      while (!stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto asked = server.requests();
        if (asked.empty() || asked.back().packet.opcode != pc::nbt::op::kRegistration ||
            !attacked.insert(asked.back().packet.name).second)
          continue;
        w.name = asked.back().packet.name;
        const auto again = HostClock::now() + std::chrono::seconds(8);
        every_id(asked.back().from, asked.back().packet.id);
        while (!stop && HostClock::now() < again) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        every_id(asked.back().from, asked.back().packet.id);
      }
    });
    std::vector<Copy> copies(1);
    const double back = escape ? 20 : 50;
    copies[0].script = to_lobby() + at(11.5, "mouse 300 20 none") + at(11.8, "screenshot before.png") +
                       click(12, kStartX, kStartY) + at(12.2, "mouse 300 20 none") + at(16, "screenshot waiting.png") +
                       (escape ? at(17, "key Escape") : "") + at(back, "screenshot after.png") + at(back + 2, "quit");
    run(copies);
    stop = true;
    forge.join();
    EXPECT_EQ(copies[0].exit_code, 0) << copies[0].err();
    EXPECT_TRUE(copies[0].hashes.empty()) << "no game";
    EXPECT_GE(forged.load(), 0xFFFFu) << "every id forged";
    const std::string game = copies[0].dir + "/game/";
    const uint64_t before = message_strip(game + "before.png"), waiting = message_strip(game + "waiting.png");
    ASSERT_NE(before, 0u);
    EXPECT_NE(waiting, before) << "the wait is not shown";
    testing_support::expect_golden(std::to_string(waiting) + "\n", "main", "lobby_waiting_for_name_server.hash");
    EXPECT_EQ(message_strip(game + "after.png"), before) << "the lobby is not as it was";
    // Each place's registrations, first to last.
    std::vector<std::vector<DeafNameServer::Request>> places(2);
    std::vector<DeafNameServer::Request> releases;
    for (const auto& r : server.requests())
      for (int i = 0; i < 2; ++i)
        if (r.packet.name == pc::nbt::make_name("VORLAN0" + std::to_string(i))) {
          if (r.packet.opcode == pc::nbt::op::kRegistration) places[size_t(i)].push_back(r);
          if (r.packet.opcode == pc::nbt::op::kRelease) releases.push_back(r);
        }
    ASSERT_FALSE(places[0].empty());
    if (escape) {
      EXPECT_TRUE(places[1].empty()) << "the join went on after Escape";
      ASSERT_EQ(releases.size(), 1u) << "the name given back";
      EXPECT_EQ(releases[0].packet.name, pc::nbt::make_name("VORLAN00"));
      EXPECT_LE(places[0].size(), 3u) << "sent again while the WACK's time ran (three tries came before it)";
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE("VORLAN0" + std::to_string(i));
      const auto& sent = places[size_t(i)];
      ASSERT_GE(sent.size(), 3u);
      // The WACK's time: the longest gap between two tries.
      double longest = 0;
      for (size_t k = 1; k < sent.size(); ++k) longest = std::max(longest, seconds_between(sent[k - 1].at, sent[k].at));
      std::string gaps;
      for (size_t k = 1; k < sent.size(); ++k) gaps += " " + std::to_string(seconds_between(sent[k - 1].at, sent[k].at));
      EXPECT_GE(longest, kWack - 0.5) << "the WACK was not heeded; the tries' gaps:" << gaps;
      EXPECT_LE(seconds_between(sent.front().at, sent.back().at), kWack + kTries + 3)
          << "held past one WACK; the tries' gaps:" << gaps;
    }
    EXPECT_LE(seconds_between(places[0].front().at, places[1].front().at), kWack + kTries + 4)
        << "the first place held past one WACK and its tries";
  }
}

// A host floods both players' name ports with node status requests, forged
// with one source address (a victim's), for as long as they play: the
// victim gets a few answers a second from each, and the copies play one
// game to the end.
TEST_F(MainNetwork, ANodeStatusFloodFromOneSourceGetsAFewAnswersAndTheGameGoesOn) {
  Forger forger;
  if (!forger.ready())
    GTEST_SKIP() << "no raw socket to forge packets with: " << std::strerror(errno) << " (root is needed)";
  serve_names();
  std::vector<Copy> copies(2);
  join_and_steer(copies, 40, 60);
  const uint16_t name_port = name_port_of(ports);
  constexpr uint32_t kVictim = 0x7F0000E1;
  Stranger victim(kVictim, name_port);
  ASSERT_TRUE(victim.bound);
  // Any free port: a fixed one may be another run's on a shared host.
  sockaddr_in victim_at{};
  socklen_t victim_at_size = sizeof victim_at;
  ASSERT_EQ(getsockname(victim.fd, reinterpret_cast<sockaddr*>(&victim_at), &victim_at_size), 0);
  const uint16_t victim_port = ntohs(victim_at.sin_port);
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> sent{0};
  std::optional<HostClock::time_point> began, ended;
  size_t turns_when_began = 0;
  std::thread flood;
  run(copies, 0.5, [&](size_t i) {
    if (i != 1) return;
    flood = std::thread([&] {
      for (auto end = HostClock::now() + std::chrono::seconds(60); HostClock::now() < end;) {
        if (lines_in(copies[0].dir + "/hashes.txt") > 0 && lines_in(copies[1].dir + "/hashes.txt") > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      Stranger s(0x7F0000E0, name_port);
      const uint32_t players[2] = {s.query("VORLAN00"), s.query("VORLAN01")};
      pc::nbt::NamePacket q;
      q.id = 0x4141;
      q.opcode = pc::nbt::op::kQuery;
      q.question_type = pc::nbt::kTypeNbstat;
      q.name.fill(0);
      q.name[0] = '*';
      const std::vector<uint8_t> status = pc::nbt::write_name_packet(q);
      turns_when_began = lines_in(copies[0].dir + "/hashes.txt");
      began = HostClock::now();
      while (!stop) {
        for (uint32_t p : players)
          if (p) forger.send(kVictim, victim_port, p, name_port, status);
        if (++sent % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ended = HostClock::now();
    });
  });
  stop = true;
  if (flood.joinable()) flood.join();
  ASSERT_TRUE(began && ended);
  for (const Copy& c : copies) EXPECT_EQ(c.exit_code, 0) << c.err();
  expect_one_game(all(copies));
  EXPECT_GT(copies[0].hashes.size(), turns_when_began + 1000) << "the game went on during the flood";
  size_t answers = 0;
  uint8_t buf[2048];
  while (recv(victim.fd, buf, sizeof buf, MSG_DONTWAIT) > 0) ++answers;
  const double seconds = seconds_between(*began, *ended);
  EXPECT_GT(sent.load(), 10000u) << "the flood";
  EXPECT_GE(answers, 2u);
  EXPECT_LE(answers, 2 * (8 + size_t(seconds * 4) + 1)) << sent.load() << " asked in " << seconds << " s";
}

// A copy waits in the lobby as player 0 of VORLAN0 and is stopped (SIGSTOP)
// while a host registers VORLAN00 and goes silent: the server asks the copy,
// hears nothing and gives the name away. When the copy runs again its join
// ends, the lobby says the place was taken, and start joins again: it takes
// VORLAN00 back from the silent host, a second copy joins, and the two play
// one game.
TEST_F(MainNetwork, ACopyWhosePlaceWentToAnotherPCSaysSoInTheLobbyAndJoinsAgain) {
  serve_names();
  std::vector<Copy> copies(2);
  copies[0].script = to_lobby() + click(12, kStartX, kStartY) + at(19, "mouse 300 190 none") +
                     at(20, "screenshot taken.png") + at(20, "screenshot taken.hash") + click(21, kStartX, kStartY) +
                     copies[0].steer(side_of(0), 45, 60) + at(70, "quit");
  copies[1].script = to_lobby() + click(12, kStartX, kStartY) + copies[1].steer(side_of(1), 30, 45) + at(55, "quit");
  const uint32_t other = 0x7F002C01;
  int given_to_other = -1;
  run(copies, 0.5, [&](size_t i) {
    if (i != 0) return;
    Stranger s(0x7F0000ED, name_port_of(ports));
    s.wait_for_holder("VORLAN00");
    kill(pids[0], SIGSTOP);
    {
      Stranger host(other, name_port_of(ports));
      given_to_other = host.register_name("VORLAN00", other);
    }
    kill(pids[0], SIGCONT);
  });
  EXPECT_EQ(given_to_other, 0) << "the server gave the stopped copy's name away";
  const std::string game = copies[0].dir + "/game/";
  std::string got = read_file(game + "taken.hash");
  ASSERT_FALSE(got.empty());
  if (got.back() != '\n') got += '\n';
  testing_support::expect_golden(got, "main", "lobby_place_taken.hash");
  for (const Copy& c : copies) EXPECT_EQ(c.exit_code, 0) << c.err();
  EXPECT_EQ(copies[0].index(), 0);
  expect_one_game(all(copies));
}

// Runs `what` on a thread of its own inside the network namespace `netns`:
// the sockets it makes live there, whichever thread uses them later.
void in_netns(const std::string& netns, const std::function<void()>& what) {
  std::thread t([&] {
    const int ns = open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(ns, 0) << netns;
    ASSERT_EQ(setns(ns, CLONE_NEWNET), 0) << std::strerror(errno);
    close(ns);
    what();
  });
  t.join();
}

// The output of a shell command.
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

// A LAN of two PCs: a network namespace with one end of a veth pair at
// 10.213.0.1, where the name server runs (nmbd serves only on an interface
// that is not loopback); the other end in a second namespace holds the
// players' addresses, 10.213.0.2 to .4, a gone PC's, .7, and a watcher's,
// .9. Neither namespace reaches anything else; both go with the object.
class TestLan {
 public:
  static constexpr uint32_t kServer = 0x0AD50001;
  static uint32_t player(int i) { return kServer + 1 + uint32_t(i); }
  static constexpr uint32_t kGone = 0x0AD50007;
  static constexpr uint32_t kWatcher = 0x0AD50009;
  TestLan() {
    static int made = 0;
    const std::string id = std::to_string(getpid()) + "x" + std::to_string(made++);
    server_ns = "nbs" + id;
    client_ns = "nbc" + id;
    if (geteuid() != 0) {
      why_not = "network namespaces need root";
      return;
    }
    if (std::system("command -v ip >/dev/null 2>&1") != 0) {
      why_not = "ip is not installed (Debian's iproute2; `scripts/install-deps.sh test` installs it)";
      return;
    }
    const std::string server = server_ns, client = client_ns;
    std::string setup = "ip netns add " + server + " && ip netns add " + client + " && ip link add " + server +
                        " type veth peer name " + client + " && ip link set " + server + " netns " + server +
                        " && ip link set " + client + " netns " + client + " && ip -n " + server +
                        " addr add 10.213.0.1/24 dev " + server;
    for (const char* a : {"2", "3", "4", "7", "9"})
      setup += " && ip -n " + client + " addr add 10.213.0." + a + "/24 dev " + client;
    setup += " && ip -n " + server + " link set " + server + " up && ip -n " + client + " link set " + client +
             " up && ip -n " + server + " link set lo up && ip -n " + client + " link set lo up";
    made_ = true;
    if (const std::string out = output_of(setup); !out.empty() || !fs::exists("/run/netns/" + client)) {
      why_not = "cannot make the network namespaces: " + out;
      return;
    }
  }
  ~TestLan() {
    // The namespaces go, and the veth pair with them.
    if (made_) output_of("ip netns del " + server_ns + "; ip netns del " + client_ns);
  }
  TestLan(const TestLan&) = delete;
  TestLan& operator=(const TestLan&) = delete;
  std::string why_not;
  std::string server_ns, client_ns;  // the veth end in each is named after it

 private:
  bool made_ = false;
};

// Samba's nmbd as the LAN's name server (WINS). Gone with the object, nmbd
// first.
class SambaNameServer : public TestLan {
 public:
  explicit SambaNameServer(const std::string& dir) : dir_(dir) {
    if (!why_not.empty()) return;
    if (std::system("command -v nmbd >/dev/null 2>&1") != 0) {
      why_not = "nmbd is not installed (Debian's samba; `scripts/install-deps.sh test` installs it)";
      return;
    }
    for (const char* d : {"lock", "state", "cache", "pid", "private", "log"}) fs::create_directories(dir + "/" + d);
    write_file(dir + "/smb.conf", "[global]\n  netbios name = WINSTEST\n  workgroup = NBTTEST\n  interfaces = " +
                                      server_ns +
                                      "\n  bind interfaces only = yes\n  wins support = yes\n  local master = no\n"
                                      "  domain master = no\n  preferred master = no\n  dns proxy = no\n"
                                      "  lock directory = " + dir + "/lock\n  state directory = " + dir +
                                      "/state\n  cache directory = " + dir + "/cache\n  pid directory = " + dir +
                                      "/pid\n  private dir = " + dir + "/private\n  log file = " + dir +
                                      "/log/nmbd.log\n");
    nmbd_ = fork();
    if (nmbd_ == 0) {
      const int out = open((dir + "/nmbd.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1), dup2(out, 2);
      const std::string conf = dir + "/smb.conf";
      execlp("ip", "ip", "netns", "exec", server_ns.c_str(), "nmbd", "--foreground", "--no-process-group", "-d", "2",
             "--debug-stdout", "-s", conf.c_str(), nullptr);
      _exit(127);
    }
    // Up once it answers at its address (a query for a name nobody holds).
    in_netns(client_ns, [&] {
      Stranger s(kWatcher, 137);
      s.server = kServer;
      for (auto end = HostClock::now() + std::chrono::seconds(20); HostClock::now() < end && why_not.empty();) {
        pc::nbt::NamePacket q;
        q.id = 0x1717;
        q.opcode = pc::nbt::op::kQuery;
        q.recursion_desired = true;
        q.name = pc::nbt::make_name("NOBODY");
        s.send(q);
        if (s.receive(1)) return;
      }
      why_not = "nmbd did not answer: " + read_file(dir + "/nmbd.txt");
    });
  }
  ~SambaNameServer() {
    if (nmbd_ > 0) {
      kill(nmbd_, SIGTERM);
      int status = 0;
      for (int k = 0; k < 100 && waitpid(nmbd_, &status, WNOHANG) == 0; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (waitpid(nmbd_, &status, WNOHANG) == 0) {
        kill(nmbd_, SIGKILL);
        waitpid(nmbd_, &status, 0);
      }
    }
  }
  std::string log() const { return read_file(dir_ + "/nmbd.txt"); }

 private:
  std::string dir_;
  pid_t nmbd_ = -1;
};

// Our own name server as the LAN's, at 10.213.0.1 on the standard port: a
// server whose holders are elsewhere than its machine (1, 2 and 4 s apart).
class OwnNameServer : public TestLan {
 public:
  OwnNameServer() {
    if (!why_not.empty()) return;
    in_netns(server_ns, [&] {
      std::string error;
      if (!server_.start(kServer, 137, error)) why_not = error;
    });
  }
  ~OwnNameServer() { server_.stop(); }
  std::string log() const { return ""; }

 private:
  pc::nbt::NameServer server_;
};

// Every name-service datagram on the LAN's wire, both ways, as a capture of
// the client's end of the veth pair sees it: from, to and when.
class Sniffer {
 public:
  struct Seen {
    uint32_t from = 0, to = 0;
    pc::nbt::NamePacket packet;
    HostClock::time_point at;
  };
  explicit Sniffer(const TestLan& lan) {
    in_netns(lan.client_ns, [&] {
      // Every protocol: a tap of one sees only what arrives, not what goes.
      fd_ = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ALL));
      sockaddr_ll where{};
      where.sll_family = AF_PACKET;
      where.sll_protocol = htons(ETH_P_ALL);
      where.sll_ifindex = int(if_nametoindex(lan.client_ns.c_str()));
      if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        close(fd_);
        fd_ = -1;
      }
    });
    if (fd_ >= 0) thread_ = std::thread([this] { run(); });
  }
  ~Sniffer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  Sniffer(const Sniffer&) = delete;
  Sniffer& operator=(const Sniffer&) = delete;
  bool ready() const { return fd_ >= 0; }
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  void run() {
    uint8_t b[2048];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      sockaddr_ll link{};
      socklen_t length = sizeof link;
      const ssize_t n = recvfrom(fd_, b, sizeof b, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&link), &length);
      if (n < 28 || link.sll_protocol != htons(ETH_P_IP) || (b[0] >> 4) != 4 || b[9] != IPPROTO_UDP) continue;
      const size_t ip = size_t(b[0] & 15) * 4;
      if (size_t(n) < ip + 8) continue;
      auto be16 = [&](size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); };
      auto be32 = [&](size_t at) { return uint32_t(be16(at)) << 16 | be16(at + 2); };
      if (be16(ip) != 137 && be16(ip + 2) != 137) continue;
      auto packet = pc::nbt::read_name_packet(b + ip + 8, size_t(n) - ip - 8);
      if (!packet) continue;
      std::lock_guard lock(mutex_);
      seen_.push_back({be32(12), be32(16), *packet, HostClock::now()});
    }
  }
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Seen> seen_;
  std::thread thread_;
};

// Every holder the name server gave for each name, in order, asked every
// 50 ms from `asker` (the repeats and the times it knew none left out).
class HolderLog {
 public:
  HolderLog(std::unique_ptr<Stranger> asker, std::vector<std::string> names)
      : asker_(std::move(asker)), names_(std::move(names)), holders_(names_.size()) {
    thread_ = std::thread([this] {
      while (!stop_) {
        for (size_t i = 0; i < names_.size(); ++i)
          if (const uint32_t a = asker_->query(names_[i]); a && (holders_[i].empty() || holders_[i].back() != a)) {
            std::lock_guard lock(mutex_);
            holders_[i].push_back(a);
          }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  }
  ~HolderLog() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<uint32_t> holders(size_t i) {
    std::lock_guard lock(mutex_);
    return holders_[i];
  }

 private:
  std::unique_ptr<Stranger> asker_;
  std::vector<std::string> names_;
  std::vector<std::vector<uint32_t>> holders_;
  std::mutex mutex_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A LAN whose name server is Samba's nmbd: three copies, each at an address
// of its own and naming nmbd with --netbios-server, join VORLAN0. nmbd asks
// a place's holder on the name port whether it still holds it (its WACK
// asks for 60 s), and the holders answer: the copies take places 0, 1 and
// 2, play one game, and every name stays with its first holder throughout;
// `nmblookup -A` lists a copy's names while they play.
TEST_F(MainNetwork, SambasNameServerKeepsEveryPlayersNameAndThreeCopiesPlayOneGame) {
  SambaNameServer samba(tmp / "samba");
  if (!samba.why_not.empty()) GTEST_SKIP() << samba.why_not;
  ports = "137:139";
  std::vector<Copy> copies(3);
  for (size_t i = 0; i < 3; ++i) {
    // The third place's figure first: a game of three.
    copies[i].script = to_lobby() + click(11.5, kPlaceOf[2][0] + 8, kPlaceOf[2][1] + 10) +
                       click(12, kStartX, kStartY) + copies[i].steer(side_of(i), 30, 40) + at(48, "quit");
    copies[i].netns = samba.client_ns;
    copies[i].host = {"--netbios-server", "10.213.0.1", "--netbios-address",
                      pc::nbt::ipv4_text(TestLan::player(int(i)))};
  }
  std::unique_ptr<HolderLog> log;
  in_netns(samba.client_ns, [&] {
    auto asker = std::make_unique<Stranger>(SambaNameServer::kWatcher, 137);
    asker->server = SambaNameServer::kServer;
    log = std::make_unique<HolderLog>(std::move(asker), std::vector<std::string>{"VORLAN00", "VORLAN01", "VORLAN02"});
  });
  std::string listed;
  std::thread lookup;
  run(copies, 0.5, [&](size_t i) {
    if (i != 2) return;
    lookup = std::thread([&] {
      for (auto end = HostClock::now() + std::chrono::seconds(60); HostClock::now() < end;) {
        if (lines_in(copies[0].dir + "/hashes.txt") > 100) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      listed = output_of("ip netns exec " + samba.client_ns + " nmblookup -A 10.213.0.2");
    });
  });
  lookup.join();
  log->stop();
  for (const Copy& c : copies) EXPECT_EQ(c.exit_code, 0) << c.err() << "\n" << samba.log();
  std::set<int> places;
  for (const Copy& c : copies) places.insert(c.index());
  EXPECT_EQ(places, (std::set<int>{0, 1, 2}));
  expect_one_game(all(copies));
  for (size_t i = 0; i < 3; ++i) {
    const std::vector<uint32_t> holders = log->holders(i);
    EXPECT_EQ(holders.size(), 1u) << "VORLAN0" << i << " moved, " << holders.size() << " holders";
  }
  // The copy at 10.213.0.2 holds one place's name, active.
  const int first = copies[0].index();
  EXPECT_NE(listed.find("VORLAN0" + std::to_string(first) + "        <00> -         P <ACTIVE>"), std::string::npos)
      << listed;
}

}  // namespace

namespace {

// A place's name held for a PC that has gone: the PC at .7 registered
// VORLAN00 and VORLAN01 with the LAN's name server and answers nothing
// since (its socket stays, unread, as a PC switched off sends nothing
// back). Two copies join VORLAN0, the second once the first holds its
// place. Each registration of a held name gets a WACK while the server asks
// the gone PC; the copy sends it no more while the server asks (past the
// 5 s after which it would send again), takes the grant, and the two play
// one game. On the wire: the WACKs (NULL records), the server's questions
// to the gone PC, and no registration of a copy's place sent again while
// its WACK's time ran.
void MainNetwork::play_past_a_gone_holder(const TestLan& lan, const std::function<std::string()>& server_log) {
  ports = "137:139";
  Sniffer wire(lan);
  ASSERT_TRUE(wire.ready()) << "no capture of the LAN's wire: " << std::strerror(errno);
  std::unique_ptr<Stranger> gone;
  in_netns(lan.client_ns, [&] {
    gone = std::make_unique<Stranger>(TestLan::kGone, 137, 137);
    gone->server = TestLan::kServer;
  });
  for (const char* name : {"VORLAN00", "VORLAN01"}) ASSERT_EQ(gone->register_name(name, TestLan::kGone), 0) << name;
  std::vector<Copy> copies(2);
  // The first copy's game starts some 20 s after the second's (host time,
  // which its clock keeps while it waits): both steer while both play.
  const double steer_from[2] = {90, 40};
  for (size_t i = 0; i < 2; ++i) {
    copies[i].script = to_lobby() + click(12, kStartX, kStartY) +
                       copies[i].steer(side_of(i), steer_from[i], steer_from[i] + 20) + at(150, "quit");
    copies[i].netns = lan.client_ns;
    copies[i].host = {"--netbios-server", "10.213.0.1", "--netbios-address", pc::nbt::ipv4_text(TestLan::player(int(i)))};
  }
  uint32_t first_holder = 0;
  run(copies, 0.5, [&](size_t i) {
    if (i != 0) return;
    in_netns(lan.client_ns, [&] {
      Stranger s(TestLan::kWatcher, 137);
      s.server = TestLan::kServer;
      for (auto end = HostClock::now() + std::chrono::seconds(90);
           (first_holder = s.query("VORLAN00")) != TestLan::player(0) && HostClock::now() < end;)
        std::this_thread::sleep_for(Stranger::kAskEvery);
    });
  });
  for (const Copy& c : copies) EXPECT_EQ(c.exit_code, 0) << c.err() << "\n" << server_log();
  EXPECT_EQ(first_holder, TestLan::player(0));
  EXPECT_EQ(copies[0].index(), 0);
  EXPECT_EQ(copies[1].index(), 1);
  expect_one_game(all(copies));
  const std::vector<Sniffer::Seen> seen = wire.seen();
  size_t asked_gone = 0;
  for (const Sniffer::Seen& s : seen)
    asked_gone += s.to == TestLan::kGone && !s.packet.response && s.packet.opcode == pc::nbt::op::kQuery;
  EXPECT_GE(asked_gone, 2u) << "the server asked the gone PC about each name";
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE("player " + std::to_string(i));
    const pc::nbt::Name place = pc::nbt::make_name("VORLAN0" + std::to_string(i));
    const uint32_t copy = TestLan::player(i);
    std::vector<HostClock::time_point> sent;
    std::optional<HostClock::time_point> granted, wacked;
    std::optional<pc::nbt::NamePacket> wack;
    for (const Sniffer::Seen& s : seen) {
      const pc::nbt::NamePacket& p = s.packet;
      if (p.name != place || p.opcode == pc::nbt::op::kRefresh) continue;
      if (s.from == copy && !p.response && p.opcode == pc::nbt::op::kRegistration && !granted) sent.push_back(s.at);
      if (s.to == copy && p.response && p.opcode == pc::nbt::op::kWack && !wack) wack = p, wacked = s.at;
      if (s.to == copy && p.response && p.opcode == pc::nbt::op::kRegistration && p.rcode == 0 && !granted)
        granted = s.at;
    }
    ASSERT_TRUE(wack) << "no WACK";
    EXPECT_EQ(wack->record_type, pc::nbt::kTypeNull) << "the WACK as RFC 1002 4.2.16's text has it";
    EXPECT_EQ(wack->wack_flags, 0x2900) << "the registration's flags";
    ASSERT_TRUE(granted) << "no grant";
    ASSERT_FALSE(sent.empty());
    EXPECT_GE(seconds_between(sent[0], *granted), 6.0) << "the grant came before a copy would have sent again";
    // Sent again, if at all, only once the WACK's time was up (a loaded
    // host may keep the server from its answer that long).
    for (size_t k = 1; k < sent.size(); ++k)
      EXPECT_GE(seconds_between(*wacked, sent[k]), std::min<double>(wack->ttl, 60) - 0.2)
          << "sent again while the WACK's time ran";
  }
}

// Samba's nmbd holds the places (it asks the gone PC for some 20 s).
TEST_F(MainNetwork, ThroughSambasNameServerHoldingThePlacesForAGonePCTwoCopiesPlayOneGame) {
  SambaNameServer samba(tmp / "samba");
  if (!samba.why_not.empty()) GTEST_SKIP() << samba.why_not;
  play_past_a_gone_holder(samba, [&] { return samba.log(); });
}

// Our own server holds them (it asks the gone PC 1, 2 and 4 s apart, and
// its WACK asks for 8 s).
TEST_F(MainNetwork, ThroughOurNameServerHoldingThePlacesForAGonePCTwoCopiesPlayOneGame) {
  OwnNameServer lan;
  if (!lan.why_not.empty()) GTEST_SKIP() << lan.why_not;
  play_past_a_gone_holder(lan, [] { return std::string(); });
}

}  // namespace
