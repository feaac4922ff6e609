// A virtual PC for ztxb's tests and benchmarks: drive C: on a host folder
// holding the generated sample data, and the game's state back at zero.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/boot.h"
#include "platform/machine/config.h"
#include "platform/kits/crt.h"
#include "puzzle/boards_file.h"
#include "puzzle/fm_music.h"
#include "puzzle/keyboard_isr.h"
#include "puzzle/mouse_palette.h"
#include "puzzle/play_board.h"
#include "puzzle/puzzle_state.h"
#include "puzzle/sb_effects.h"
#include "tools/ztxb/ztxb_data.h"

namespace ztxb_test {

inline void write_sample_data(const std::filesystem::path& dir) {
  for (const auto& [name, bytes] : ztxb_data::sample_files())
    std::ofstream(dir / name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A PC that has just been switched on, its current directory C:\ on `drive`,
// with the sound hardware of `sound` (the --sound setting; empty: the default).
inline void power_on_ztxb_pc(const std::filesystem::path& drive, const std::string& sound = "") {
  pc::Config c;
  c.program = "ztxb";
  c.headless = true;
  c.drives['C'].host_dir = drive.string();
  c.cwd = "C:\\";
  if (!sound.empty()) c.sound = sound;
  pc::boot(c);
  *ztxb::puzzle = ztxb::PuzzleState{};
  ztxb::keys = ztxb::KeyboardState{};
  ztxb::forget_mouse();
  ztxb::forget_fm_music();
  ztxb::forget_digital_sound();
  for (ztxb::PanelButton& b : ztxb::panel_buttons) {
    for (auto& image : b.image) image = nullptr;
    b.help_picture = nullptr;
    b.help_width = 0;
    b.state = 0;
  }
}

// Loads a board as the game does: with its block allocated and six pairs of codes.
inline void load_sample_board(int board) {
  if (!ztxb::puzzle->board_block)
    ztxb::puzzle->board_block = static_cast<ztxb::BoardBlock*>(crt::calloc(1, sizeof(ztxb::BoardBlock)));
  ztxb::puzzle->edge_pair_count = 6;
  ztxb::load_board(board);
}

}  // namespace ztxb_test
