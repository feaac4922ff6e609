// Program folders see only the virtual PC: no SDL, no host clocks, host
// randomness, host files, host streams or environment. Their test harnesses (tests/, fuzz/ and bench/
// subfolders) may use the host for fixtures. An executable's thin main may include
// platform/host/run.h, the one host header meant for it. main's layers include
// only downward: core <- render <- frontend <- shell.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"

namespace {
namespace fs = std::filesystem;

// Blanks comments and the insides of string and character literals, keeping
// line breaks, so words in them are not taken for code. #include lines keep
// their <...> and "..." names.
std::string code_only(const std::string& s) {
  std::string out = s;
  size_t i = 0, n = s.size();
  bool line_start = true, in_include = false;
  while (i < n) {
    char c = s[i];
    if (c == '\n') {
      line_start = true;
      in_include = false;
      ++i;
      continue;
    }
    if (line_start && c == '#') {
      size_t j = s.find_first_not_of(" \t", i + 1);
      in_include = j != std::string::npos && s.compare(j, 7, "include") == 0;
    }
    if (c != ' ' && c != '\t') line_start = false;
    if (c == '/' && i + 1 < n && s[i + 1] == '/') {
      while (i < n && s[i] != '\n') out[i++] = ' ';
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      out[i] = out[i + 1] = ' ';
      i += 2;
      while (i < n && !(s[i] == '*' && i + 1 < n && s[i + 1] == '/')) {
        if (s[i] != '\n') out[i] = ' ';
        ++i;
      }
      if (i < n) out[i] = out[i + 1] = ' ', i += 2;
    } else if ((c == '"' || c == '\'') && !in_include) {
      ++i;
      while (i < n && s[i] != c && s[i] != '\n') {
        if (s[i] == '\\' && i + 1 < n) out[i++] = ' ';
        out[i++] = ' ';
      }
      ++i;
    } else {
      ++i;
    }
  }
  return out;
}

// The forbidden uses in one source file, one message each ("line 12: <chrono>").
std::vector<std::string> forbidden_uses(const std::string& source) {
  static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  static const std::regex bad_header(
      R"(^(SDL.*|SDL2/.*|chrono|ctime|time\.h|random|sys/.*|fstream|iostream|filesystem|thread|unistd\.h|fcntl\.h|dirent\.h|stdio\.h)$)");
  static const std::regex bad_word(
      R"((\bSDL_\w+|\b(secure_)?getenv\b|\bsetenv\b|\bstd::(cout|cerr|cin|clog)\b|\b(stdout|stderr|stdin)\b|\bstd::(fopen|freopen|tmpfile|remove|rename|system|printf|puts|fprintf|fputs|fwrite|fread|fgets|fclose|fflush|time|clock)\b|(^|[^\w:.>])(popen|system|gettimeofday|clock_gettime)\s*\())");
  // The host's randomness and clock, by whichever header brought them: a
  // program drawing on them would play differently in every replay. The PC's
  // own generator and time are reached through crt:: and the BIOS.
  static const std::regex host_chance_or_time(
      R"((\brandom_device\b|\bstd::(rand|srand|timespec_get|localtime|gmtime|mktime|difftime)\b|(^|[^\w:.>])(::\s*)?(rand|srand|rand_r|random|srandom|[dlmnj]rand48|erand48|srand48|getrandom|getentropy|arc4random\w*|time|clock|timespec_get|localtime(_r)?|gmtime(_r)?|mktime)\s*\())");
  // With <cstdio> in the file these plain calls are the host's own.
  static const std::regex host_stdio_call(
      R"((^|[^\w:.>])(fopen|freopen|fclose|fread|fwrite|fgets|fputs|fprintf|printf|puts|remove|rename|tmpfile)\s*\()");

  std::vector<std::string> found;
  std::string code = code_only(source);
  bool has_cstdio = false;
  std::vector<std::string> lines;
  {
    size_t start = 0;
    while (start <= code.size()) {
      size_t end = code.find('\n', start);
      if (end == std::string::npos) end = code.size();
      lines.push_back(code.substr(start, end - start));
      start = end + 1;
    }
  }
  for (const std::string& l : lines) {
    std::smatch m;
    if (std::regex_search(l, m, include) && m[2] == "cstdio") has_cstdio = true;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    std::string where = "line " + std::to_string(i + 1) + ": ";
    std::smatch m;
    if (std::regex_search(l, m, include)) {
      std::string h = m[2];
      if (std::regex_match(h, bad_header)) found.push_back(where + "#include " + h);
      if (h.rfind("platform/host/", 0) == 0 && h != "platform/host/run.h") found.push_back(where + "#include " + h);
      continue;
    }
    // The run-time stand-in's getenv reads the PC's DOS environment, not the host's.
    static const std::regex dos_getenv(R"(\bcrt::getenv\b)");
    std::string checked = std::regex_replace(l, dos_getenv, "crt::dos_env");
    if (std::regex_search(checked, m, bad_word)) found.push_back(where + m.str(0));
    if (std::regex_search(l, m, host_chance_or_time)) found.push_back(where + m.str(0));
    if (has_cstdio && std::regex_search(l, m, host_stdio_call)) found.push_back(where + m.str(2) + "()");
  }
  return found;
}

// main's layers from the bottom; flight/main.cpp stands above them all.
const std::vector<std::string>& flight_layers() {
  static const std::vector<std::string> layers = {"core", "render", "frontend", "shell"};
  return layers;
}

int flight_layer(const std::string& name) {
  const auto& l = flight_layers();
  for (size_t i = 0; i < l.size(); ++i)
    if (name == l[i]) return int(i);
  return int(l.size());
}

// The includes of a file of `layer` that reach a layer above it, one message each.
std::vector<std::string> upward_includes(const std::string& layer, const std::string& source) {
  static const std::regex flight_include(R"(^\s*#\s*include\s*"flight/([a-z_]+)/)");
  std::vector<std::string> found;
  std::string code = code_only(source);
  size_t start = 0;
  for (int line = 1; start <= code.size(); ++line) {
    size_t end = code.find('\n', start);
    if (end == std::string::npos) end = code.size();
    std::string l = code.substr(start, end - start);
    std::smatch m;
    if (std::regex_search(l, m, flight_include) && flight_layer(m[1]) > flight_layer(layer))
      found.push_back("line " + std::to_string(line) + ": includes flight/" + m[1].str() + "/");
    start = end + 1;
  }
  return found;
}

TEST(SourceRules, TheCheckCatchesHostUsesAndIgnoresCommentsStringsAndKitCalls) {
  struct Case {
    const char* source;
    bool forbidden;
  } cases[] = {
      {"#include <SDL.h>\n", true},
      {"#include <SDL2/SDL_audio.h>\n", true},
      {"  #  include <chrono>\n", true},
      {"#include <fstream>\n", true},
      {"#include <filesystem>\n", true},
      {"#include <sys/stat.h>\n", true},
      {"#include \"platform/host/host.h\"\n", true},
      {"#include \"platform/host/run.h\"\n", false},
      {"#include \"platform/machine/cpu.h\"\n", false},
      {"const char* p = getenv(\"BLASTER\");\n", true},
      {"const char* p = std::getenv(\"BLASTER\");\n", true},
      {"std::cout << 1;\n", true},
      {"fputs(\"x\", stderr);\n", true},
      {"FILE* f = std::fopen(name, \"rb\");\n", true},
      {"#include <cstdio>\nFILE* f = fopen(name, \"rb\");\n", true},
      {"#include <cstdio>\nprintf(\"%d\", 1);\n", true},
      {"#include <cstdio>\nstd::snprintf(buf, sizeof buf, \"%d\", n);\n", false},
      {"int r = system(\"del *.*\");\n", true},
      {"auto t = std::chrono::steady_clock::now();\n", false},  // caught by its include
      {"// getenv would be wrong here; SDL_Init too\n", false},
      {"/* std::fopen(\n getenv */ int x;\n", false},
      {"log(\"see stdout and getenv\");\n", false},
      {"crt::fopen(name, \"rb\");\n", false},
      {"file.fopen(name);\n", false},
      {"int dos_getenv_size;\n", false},
      {"const char* s = crt::getenv(\"BLASTER\");\n", false},
      {"const char* s = ::getenv(\"BLASTER\");\n", true},
      {"uint32_t clock_ticks = tick_count;\n", false},
      // The host's randomness and time; the PC's own, and names that only contain the words.
      {"#include <random>\n", true},
      {"std::random_device device;\n", true},
      {"int r = rand() % 6;\n", true},
      {"int r = std::rand();\n", true},
      {"srand(seed);\n", true},
      {"::srand(7);\n", true},
      {"long r = random();\n", true},
      {"double d = drand48();\n", true},
      {"getrandom(buf, 4, 0);\n", true},
      {"auto now = time(nullptr);\n", true},
      {"auto now = std::time(nullptr);\n", true},
      {"auto now = ::time (0);\n", true},
      {"long c = clock();\n", true},
      {"tm* t = localtime(&now);\n", true},
      {"int r = crt::rand() % 6;\n", false},
      {"crt::srand(pc::peek16(pc::kBdaTickCount));\n", false},
      {"long until = crt::clock() + pause;\n", false},
      {"seed_random();\n", false},
      {"int n = random_below(6) + operand(2);\n", false},
      {"int32_t grand_total = brand(3), play_time = runtime(1);\n", false},
      {"update_clock(play);\n", false},
      {"results_time_text(out, size, ticks);\n", false},
      {"int t = state.time(); w->clock(); x.rand();\n", false},
      {"// time() and rand() would differ on every run\n", false},
      {"log(\"no rand() and no time(0) here\");\n", false},
  };
  for (const Case& k : cases) EXPECT_EQ(!forbidden_uses(k.source).empty(), k.forbidden) << k.source;
}

TEST(SourceRules, ProgramFoldersUseOnlyTheVirtualPc) {
  const char* folders[] = {"flight", "textui", "setup", "sounddrv", "soundkit", "install", "puzzle", "fight"};
  fs::path root = testing_support::source_dir();
  for (const char* f : folders) {
    fs::path dir = root / f;
    if (!fs::is_directory(dir)) continue;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
      std::string leaf = it->path().filename().string();
      if (it->is_directory() && (leaf == "tests" || leaf == "fuzz" || leaf == "bench")) {
        it.disable_recursion_pending();  // test harnesses may use the host for fixtures
        continue;
      }
      std::string ext = it->path().extension().string();
      if (!it->is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".hpp" && ext != ".inc")) continue;
      for (const std::string& use : forbidden_uses(testing_support::read_file(it->path().string())))
        ADD_FAILURE() << fs::relative(it->path(), root).string() << " " << use;
    }
  }
}

TEST(SourceRules, TheLayerCheckRefusesOnlyIncludesAgainstTheDirection) {
  struct Case {
    const char* layer;
    const char* source;
    bool refused;
  } cases[] = {
      {"core", "#include \"flight/core/world.h\"\n", false},
      {"core", "#include \"flight/render/video.h\"\n", true},
      {"core", "  #  include \"flight/shell/game_shell.h\"\n", true},
      {"core", "// #include \"flight/frontend/music.h\"\n", false},
      {"render", "#include \"flight/core/world.h\"\n", false},
      {"render", "#include \"flight/frontend/vfx1_headset.h\"\n", true},
      {"frontend", "#include \"flight/render/video.h\"\n", false},
      {"frontend", "#include \"flight/shell/input_handlers.h\"\n", true},
      {"shell", "#include \"flight/frontend/music.h\"\n", false},
  };
  for (const Case& k : cases) EXPECT_EQ(!upward_includes(k.layer, k.source).empty(), k.refused) << k.layer << ": " << k.source;
}

// Tests of a layer count as that layer: they link only it and the layers below.
TEST(SourceRules, FlightLayersIncludeOnlyDownward) {
  fs::path root = fs::path(testing_support::source_dir()) / "flight";
  for (const std::string& layer : flight_layers()) {
    fs::path dir = root / layer;
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      for (const std::string& use : upward_includes(layer, testing_support::read_file(e.path().string())))
        ADD_FAILURE() << fs::relative(e.path(), root.parent_path()).string() << " " << use;
    }
  }
}

}  // namespace
