/*
 * Throws every piece of the board into the air and lets it fall back while it spins, as a
 * scramble. Each piece gets one Throw, built before the first frame: its speed and sides, its
 * flight time, and a spin for each of at most two of its rotation scripts. The frame loop then
 * moves each piece in flight with ballistic_step and turns it by one script a frame, switching
 * from the first script to the second at half its flight after finishing the first. The scene is
 * redrawn each frame, and a piece whose flight time has passed is finished at its last script's
 * target. In demo mode the speeds, sides, flight times and spins come from the demo record instead
 * of the random source.
 */
#include "puzzle/scramble.h"

#include <algorithm>
#include <cmath>

#include "platform/kits/crt.h"
#include "platform/machine/cpu.h"
#include "puzzle/board_model.h"
#include "puzzle/mouse_palette.h"
#include "puzzle/piece_moves.h"
#include "puzzle/pipeline_3d.h"
#include "puzzle/play_board.h"
#include "puzzle/rasteriser.h"
#include "puzzle/sb_effects.h"

namespace ztxb {

namespace {

constexpr int32_t kFrameTime = 13107;  // 0.2 in 16.16
constexpr long kThrowPause = 100;      // hundredths of a second after the first frame
constexpr int kThrowEffect = 5;
// The scripts that spin, in the order they are used.
constexpr int kSpinOrder[3] = {1, 0, 2};

// One piece's throw. vx, vy and vz are whole speeds that are multiplied by kOne when stepped, with
// vy negative for upward. sx and sz are the sides, -1 or 1. spin[k] is script k's whole turn in
// tenths of a degree (3600 a turn), and rate[k] is its share for each frame. order holds the
// scripts used, in use order, and n counts them. n never exceeds 2, because when three scripts
// spin one is left out at random.
struct Throw {
  int vx, vy, vz, sx, sz;
  int32_t flight;  // frames, 16.16
  int start[3];    // turns at the throw
  int spin[3], rate[3];
  int order[2];
  int n;
  bool switched;
  uint16_t restore[3][3];  // per script
  bool landed;
};

SceneObject& object(int i) { return puzzle->scene_objects[i]; }

// Brings any angle into 0..3599, so that -10 becomes 3590 and 3700 becomes 100.
int wrap(int a) {
  a %= 3600;
  return a < 0 ? a + 3600 : a;
}

void current_turns(SceneObject& ob, uint16_t* out) {
  for (int a = 0; a < 3; ++a) out[a] = rotation_about(ob, a);
}

// The object whose coordinates are the exact geometry of q's orientation.
int exact_shape_of(const RotationInfo& info, SceneObject& q) {
  // A fixed reference object wins. Otherwise each level splits a turn into level_steps parts, with
  // at least 1. The turn about level_axis picks a slot, clamped to 19, and the first level whose
  // slot names an object gives it. For example, 4 steps and a turn of 1800 give a step of 900 and
  // slot 2.
  if (info.reference_object >= 0) return info.reference_object;
  for (const OrientationLevel& level : info.levels) {
    int step = 3600 / std::max<int>(level.level_steps, 1);
    int next = level.level_next[std::min(int(rotation_about(q, level.level_axis)) / step, 19)];
    if (next >= 0) return next;
  }
  return -1;
}

// One turn of script k by angle a, restoring the script's restore axes.
void scramble_turn(int q, const RotationInfo& info, int k, int a, const uint16_t* restore) {
  SceneObject& ob = object(q);
  const RotationScript& script = info.scripts[k];
  a = wrap(a);
  uint16_t before[3];
  current_turns(ob, before);
  // The script is held still while its alternate axis (0..2) is off a multiple of
  // alternate_modulus, with a modulus of 0 counted as 1. Only the exact shape is still copied in
  // that case.
  bool turns = !(script.alternate_axis <= 2 &&
                 rotation_about(ob, script.alternate_axis) % std::max<int>(script.alternate_modulus, 1) != 0);
  if (turns) {
    int steps = std::min<int>(script.step_count, 10);
    int kept[10];
    for (int i = 0; i < steps; ++i) {
      const RotationStep& st = script.steps[i];
      if (st.frame_flag == 1) {
        // A frame step with angle -1 turns the axis back to zero from where it stood. Its angle is
        // kept so that the frame can be undone afterwards.
        kept[i] = st.angle == -1 ? 3600 - before[st.axis] : int(st.angle);
        rotate_object_about(q, st.axis, kept[i]);
      } else {
        rotate_object_about(q, st.axis, a);
        // A turning step on another axis still moves the recorded turn about k, so that
        // finish_axis can measure how far the script has gone.
        if (st.axis != k) rotation_about(ob, k) = uint16_t(wrap(rotation_about(ob, k) + a));
      }
    }
    // The frame steps are undone in reverse order, each by its complement to a full turn.
    for (int i = steps - 1; i >= 0; --i)
      if (script.steps[i].frame_flag == 1) rotate_object_about(q, script.steps[i].axis, 3600 - kept[i]);
    for (int axis = 0; axis < 3; ++axis)
      if (script.restore_flags[axis]) rotation_about(ob, axis) = restore[axis];
  }
  int exact = exact_shape_of(info, ob);
  if (exact >= 0) copy_object_shape(q, exact);
}

// Finishes a spinning axis at its target: the spin beyond its turn at the throw.
void finish_axis(int q, const RotationInfo& info, const Throw& t, int k) {
  SceneObject& ob = object(q);
  uint16_t now[3];
  current_turns(ob, now);
  // The angle still to turn is wrapped. For example, start 0, spin 4500 and now 3000 give
  // wrap(1500), which is 1500.
  scramble_turn(q, info, k, wrap(t.spin[k] + t.start[k] - now[k]), now);
}

// The angle of a script's turning step; a stored angle above a full turn
// counts as 36000 minus it.
int turning_angle(const RotationScript& script) {
  for (int i = 0; i < std::min<int>(script.step_count, 10); ++i)
    if (script.steps[i].frame_flag == 0) {
      int a = script.steps[i].angle;
      // For example, a stored 35100 counts as 900.
      return a > 3600 ? 36000 - a : a;
    }
  return 0;
}

int32_t flight_frames(int vy, int32_t h) {
  // Solves 5t² + vy·t + h = 0 for the time of the fall, with h taken from 16.16. The smaller root
  // is used unless it is not after the throw. A negative discriminant is clamped to 0.
  double d = double(vy) * vy - 20.0 * (double(h) / 65536.0);
  double root = std::sqrt(std::max(d, 0.0));
  double t = (-vy - root) / 10.0;
  if (t <= 0) t = (root - vy) / 10.0;
  // For example, vy = -20 and h = 0 give roots 0 and 4. The root 0 is rejected, and 4 is divided
  // by the 0.2 frame time to give 20 frames, in 16.16.
  return fixdiv(int32_t(t * 65536.0 + 0.5), kFrameTime);
}

void set_up_throw(PlayState& play, int q, Throw& t) {
  const PuzzleState& p = *puzzle;
  SceneObject& ob = object(q);
  const RotationInfo* info = rotation_of(q);
  bool demo = play.mode == kModeDemo;
  const DemoRecord& d = play.demo;
  if (demo) {
    t.vx = d.throw_speed[q][0];
    t.vy = d.throw_speed[q][1];
    t.vz = d.throw_speed[q][2];
    t.sx = d.throw_direction[q][0];
    t.sz = d.throw_direction[q][2];
  } else {
    // Speeds are 14..43. vy is negated so that the piece rises first.
    t.vx = random_below(30) + 14;
    t.sx = random_below(2) == 1 ? -1 : 1;
    t.vy = -(random_below(30) + 14);
    t.vz = random_below(30) + 14;
    t.sz = random_below(2) == 1 ? -1 : 1;
  }
  int32_t h = object_top(q);
  // Axes flagged as slot axes start from zero, before the start turns are recorded.
  if (info)
    for (int a = 0; a < 3; ++a)
      if (info->slot_axis_flags[a]) rotation_about(ob, a) = uint16_t(0);
  for (int a = 0; a < 3; ++a) t.start[a] = rotation_about(ob, a);
  t.flight = demo ? int32_t(d.flight_time[q]) : flight_frames(t.vy, h);

  int spins = 0;
  if (info)
    for (const RotationScript& s : info->scripts) spins += s.step_count != 0;
  int left_out = spins == 3 ? random_below(3) : -1;
  t.n = 0;
  for (int k : kSpinOrder) {
    if (!info || info->scripts[k].step_count == 0 || k == left_out) continue;
    int a = turning_angle(info->scripts[k]);
    if (demo) {
      const I16* column = k == 0 ? d.turn_script0 : k == 1 ? d.turn_script1 : d.turn_script2;
      t.spin[k] = column[q];
    } else {
      // An angle of 0 has no whole steps: one full turn only.
      t.spin[k] = (a > 0 ? random_below(3600 / a) * a : 0) + 3600;
    }
    t.order[t.n++] = k;
  }
  if (p.debug_switch)
    for (int& s : t.spin) s = 0;
  double frames = double(t.flight) / 65536.0;
  // A script turns only during its share of the flight, so its rate is multiplied by n. For
  // example, spin 4500, 20 frames and n = 2 give 450 a frame over the 10 frames it turns.
  for (int k = 0; k < 3; ++k) t.rate[k] = frames > 0 ? int(double(t.spin[k]) / frames * t.n) : t.spin[k];
  for (int k = 0; k < 3; ++k) current_turns(ob, t.restore[k]);
}

}  // namespace

namespace {
bool throwing = false;
}  // namespace

bool scramble_running() { return throwing; }

void scramble_pieces(PlayState& play) {
  PuzzleState& p = *puzzle;
  throwing = true;
  int P = std::min<int>(p.piece_count, kMaxPieces);
  // Static so that up to kMaxPieces throws are kept off the stack. Each one is reset before
  // set_up_throw.
  static Throw throws[kMaxPieces];
  seed_random();
  int32_t time = 0;
  for (int q = 0; q < P; ++q) {
    throws[q] = Throw{};
    set_up_throw(play, q, throws[q]);
  }
  bool first = true;
  for (;;) {
    // The count of frames so far, in 16.16.
    int32_t elapsed = fixdiv(time, kFrameTime);
    bool all_landed = true;
    for (int q = 0; q < P; ++q) {
      Throw& t = throws[q];
      if (t.landed) continue;
      all_landed = false;
      const RotationInfo* info = rotation_of(q);
      // The switch happens once, in the frame whose whole part is half the flight's. The first
      // script is finished there, and every restore set is taken from the piece's turns at that
      // point, so that the second script keeps them.
      if (info && t.n > 1 && !t.switched && (elapsed >> 16) == (t.flight / 2) >> 16) {
        t.switched = true;
        finish_axis(q, *info, t, t.order[0]);
        for (auto& r : t.restore) current_turns(object(q), r);
      }
      ballistic_step(q, t.vx * kOne, t.vy * kOne, t.vz * kOne, time, t.sx, t.sz);
      // No turn is made at time 0, so the first frame shows each piece as it was thrown.
      if (info && time != 0 && t.n > 0) {
        int k = t.switched ? t.order[1] : t.order[0];
        scramble_turn(q, *info, k, t.rate[k], t.restore[k]);
      }
    }
    if (all_landed) break;
    // When demo_frame returns true, the throw stops where it is. Mouse buttons are left unflushed
    // in that case.
    if (demo_frame(play)) {
      throwing = false;
      return;
    }
    for (int o = 0; o < p.object_count; ++o) project_object(o);
    redraw_scene();
    p.view_changed = 1;
    if (first) {
      first = false;
      play_effect(kThrowEffect);
      // A busy wait of kThrowPause clock ticks after the first frame, with the throw effect
      // playing.
      long until = crt::clock() + kThrowPause;
      while (crt::clock() < until) pc::idle();
    }
    for (int q = 0; q < P; ++q) {
      Throw& t = throws[q];
      // A piece lands once its flight is below the frames counted before this step. It is then
      // finished at its last script's target.
      if (t.landed || t.flight >= elapsed) continue;
      t.landed = true;
      const RotationInfo* info = rotation_of(q);
      if (info && t.n > 0) finish_axis(q, *info, t, t.order[t.n - 1]);
    }
    time += kFrameTime;
  }
  throwing = false;
  flush_mouse_buttons();
}

}  // namespace ztxb
