// main with a log of what its recording holds: after every frame whose
// packets went into a recording, one line with the world's hash and the local
// wizard's position. The determinism tests compare it with a replay of the
// recording. Usage: main_hashlog --hash-log FILE [main's host options and
// command line].
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "flight/core/world.h"
#include "flight/core/world_hash.h"
#include "flight/shell/game_shell.h"
#include "platform/host/run.h"
#include "tests/support/replay_log.h"

namespace {

std::FILE* log_file = nullptr;

void log_frame() {
  if (!(flight::game_state->flags0 & flight::kFlags0Recording) || flight::game_state->recording_handle == 0) return;
  std::fputs(testing_support::replay_log_line().c_str(), log_file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[1], "--hash-log") != 0) {
    std::fprintf(stderr, "usage: main_hashlog --hash-log FILE [main's arguments]\n");
    return 2;
  }
  log_file = std::fopen(argv[2], "w");
  if (!log_file) {
    std::perror(argv[2]);
    return 2;
  }
  std::vector<char*> rest = {argv[0]};
  for (int i = 3; i < argc; ++i) rest.push_back(argv[i]);
  rest.push_back(nullptr);
  flight::frame_observer = log_frame;
  int code = pc::run_program("main", int(rest.size() - 1), rest.data(), flight::main_program);
  std::fclose(log_file);
  return code;
}
