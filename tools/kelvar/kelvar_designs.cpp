// The two designed characters of the sample data (their move tables, computer
// scripts and sprites), their faces, announcements, arenas and music, and the
// game's screens.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "tools/kelvar/kelvar_data.h"

namespace kelvar_data {

namespace {

// --- the move table ---------------------------------------------------------------

struct Table {
  // The move table is a 320 x 200 picture whose pixels hold data. Rows 11..17 of column f describe
  // frame f, rows from 21 down list the frame codes of action a, and rows 1, 3 and 190 are filled
  // directly by character_table.
  Picture p{320, 200};
  // Writes the codes down column a from row 21 and ends them with 254. The longest list here has
  // 14 codes, so every list ends by row 35.
  void action(int a, std::initializer_list<int> frames) {
    int row = 21;
    for (int f : frames) p.at(a, row++) = uint8_t(f);
    p.at(a, row) = 254;
  }
  void frame(int f, int sprite, int forward, int vertical, int body, int reach, int cls, int attack) {
    // Signed fields are stored biased by 128, so a forward step of -3 becomes 125. Sprite, class
    // and attack type are stored as they are.
    int v[7] = {sprite, forward + 128, vertical + 128, body + 128, reach + 128, cls, attack};
    for (int i = 0; i < 7; ++i) p.at(f, 11 + i) = uint8_t(v[i]);
  }
  // Scripts share the column layout of actions but list action numbers rather than frame codes.
  void script(int s, std::initializer_list<int> codes) { action(s, codes); }
};

// Frame codes.
enum : int {
  // Each jump takes nine consecutive codes from its base (10..18, 20..28, 30..38), and each air
  // attack four (40..43, 44..47). Codes are written as single bytes in action lists, so they must
  // stay below 254, the end marker.
  kStand = 1, kWalk = 2, kBack = 3, kCrouch = 4, kJumpUp = 10, kJumpFwd = 20, kJumpBack = 30,
  kAirKick = 40, kAirPunch = 44, kPunchWind = 50, kPunch = 51, kPunchLow = 52, kPunchHigh = 53, kPunchBack = 54,
  kKickWind = 60, kKick = 61, kKickLow = 62, kKickHigh = 63, kKickBack = 64,
  kDash = 70, kDashHit = 71, kSpin = 72, kSpinHit = 73, kThrow = 74, kReact = 80, kReactShot = 81,
  kWin = 90, kDown = 91,
};

// Up for four frames, one level frame, then down by the same amounts. The steps sum to zero, so a
// jump lands at the height it left.
const int kJumpSteps[9] = {-8, -6, -4, -2, 0, 2, 4, 6, 8};

struct SpriteSize {
  int w, h;
};
// Sprite numbers: 1 stand, 2 walk, 3 crouch, 4 jump, 5 punch, 6 kick, 7 hit,
// 8 down, 9 win, 52 the projectile.
SpriteSize sprite_size(int s) {
  // The same sizes are used to draw each sprite and to set its drawing offsets in the table, which
  // keeps the two in step.
  switch (s) {
    case 3: return {40, 50};
    case 4: return {40, 56};
    case 5: return {56, 72};
    case 6: return {60, 72};
    case 8: return {72, 22};
    case 52: return {16, 16};
    default: return {40, 72};
  }
}

}  // namespace

Picture character_table(int design) {
  Table t;
  t.p.palette = shared_palette();
  // Design 0 walks one pixel faster in each direction; design 1's blows reach 6 pixels further.
  int quick = design == 0 ? 1 : 0;  // design 0 is quicker, design 1 reaches further
  int reach = design == 0 ? 28 : 34;
  // Frames: sprite, forward, vertical, body, reach, defender class, attack type.
  t.frame(kStand, 1, 0, 0, 12, 0, 5, 8);
  t.frame(kWalk, 2, 3 + quick, 0, 12, 0, 5, 8);
  t.frame(kBack, 2, -2 - quick, 0, 12, 0, 5, 8);
  t.frame(kCrouch, 3, 0, 0, 12, 0, 3, 8);
  // The nine frames of each jump kind share sprite and forward motion and differ only in their
  // vertical step.
  for (int i = 0; i < 9; ++i) {
    t.frame(kJumpUp + i, 4, 0, kJumpSteps[i], 10, 0, 6, 8);
    t.frame(kJumpFwd + i, 4, 4, kJumpSteps[i], 10, 0, 6, 8);
    t.frame(kJumpBack + i, 4, -3, kJumpSteps[i], 10, 0, 6, 8);
  }
  for (int i = 0; i < 4; ++i) {
    // Only the second air-attack frame (i == 1) has reach and a hitting attack type; the other
    // three carry type 8, like the frames that do not hit.
    t.frame(kAirKick + i, 6, 2, 2, 10, i == 1 ? reach + 4 : 0, 6, i == 1 ? 3 : 8);
    t.frame(kAirPunch + i, 5, 2, 2, 10, i == 1 ? reach : 0, 6, i == 1 ? 4 : 8);
  }
  // Wind-up and recovery frames have reach 0 and attack type 8, like standing. Only the striking
  // frames between them carry a reach and a type from 1..7.
  t.frame(kPunchWind, 1, 0, 0, 12, 0, 5, 8);
  t.frame(kPunch, 5, 1, 0, 12, reach, 5, 2);
  t.frame(kPunchLow, 5, 0, 0, 12, reach, 4, 1);
  t.frame(kPunchHigh, 5, 0, 0, 12, reach, 5, 4);
  t.frame(kPunchBack, 5, -1, 0, 12, 0, 5, 8);
  t.frame(kKickWind, 1, 0, 0, 12, 0, 5, 8);
  t.frame(kKick, 6, 1, 0, 12, reach + 6, 5, 6);
  t.frame(kKickLow, 6, 0, 0, 12, reach + 6, 4, 3);
  t.frame(kKickHigh, 6, 0, 0, 12, reach + 6, 5, 5);
  t.frame(kKickBack, 6, -1, 0, 12, 0, 5, 8);
  t.frame(kDash, 5, 6, 0, 12, 0, 6, 8);
  t.frame(kDashHit, 5, 4, 0, 12, reach + 8, 6, 7);
  t.frame(kSpin, 6, 2, 0, 12, 0, 6, 8);
  t.frame(kSpinHit, 6, 2, 0, 12, reach + 10, 6, 5);
  t.frame(kThrow, 5, 0, 0, 12, 0, 5, 8);
  t.frame(kReact, 7, -3, 0, 12, 0, 7, 8);
  t.frame(kReactShot, 7, -5, 0, 12, 0, 7, 8);
  t.frame(kWin, 9, 0, 0, 12, 0, 7, 8);
  t.frame(kDown, 8, 0, 0, 12, 0, 7, 8);

  // Basic moves: 1 up, 2 down, 3 forward, 4 up-forward, 5 down-forward,
  // 6 stand, 7 back, 8 up-back, 9 down-back.
  t.action(6, {kStand, kStand, kStand, kStand});
  t.action(3, {kWalk, kWalk});
  t.action(7, {kBack, kBack});
  for (int a : {2, 5, 9}) t.action(a, {kCrouch, kCrouch, kCrouch});
  // Each jump plays its nine frames, then one standing frame.
  auto jump = [&](int a, int first) {
    t.action(a, {first, first + 1, first + 2, first + 3, first + 4, first + 5, first + 6, first + 7, first + 8, kStand});
  };
  jump(1, kJumpUp);
  jump(4, kJumpFwd);
  jump(8, kJumpBack);
  // Out of a jump, entered at the fourth frame: seven steps down to the ground.
  t.action(38, {kAirKick, kAirKick, kAirKick, kAirKick, kAirKick + 1, kAirKick + 2, kAirKick + 3, kAirKick + 3,
                kAirKick + 3, kAirKick + 3});
  t.action(39, {kAirPunch, kAirPunch, kAirPunch, kAirPunch, kAirPunch + 1, kAirPunch + 2, kAirPunch + 3,
                kAirPunch + 3, kAirPunch + 3, kAirPunch + 3});
  // Button 1 and button 2 with each direction.
  for (int d = 0; d <= 9; ++d) {
    // Directions follow the basic move numbers: 2, 5 and 9 point down, 1, 4 and 8 up. d = 0 is
    // written too and gets the middle blows, as do 3, 6 and 7.
    int low = d == 2 || d == 5 || d == 9, high = d == 1 || d == 4 || d == 8;
    int p = low ? kPunchLow : high ? kPunchHigh : kPunch;
    int k = low ? kKickLow : high ? kKickHigh : kKick;
    // Punches fill actions 10..19 and kicks 20..29; the kick holds its wind-up one frame longer.
    t.action(10 + d, {kPunchWind, p, kPunchBack, kPunchBack, kStand});
    t.action(20 + d, {kKickWind, kKickWind, k, kKickBack, kKickBack, kStand});
  }
  // Special moves 1..7.
  t.action(30, {kDash, kDash, kDashHit, kPunchBack, kPunchBack, kStand});
  t.action(31, {kSpin, kSpin, kSpinHit, kKickBack, kKickBack, kStand});
  t.action(32, {kKickWind, kSpinHit, kKickBack, kSpin, kSpinHit, kKickBack, kStand});
  t.action(33, {kPunchWind, kPunch, kPunchBack, kPunch, kPunchBack, kPunchHigh, kPunchBack, kStand});
  t.action(34, {kDash, kDash, kDash, kDashHit, kPunchBack, kStand});
  t.action(35, {kCrouch, kKickLow, kKickBack, kKickLow, kKickBack, kStand});
  t.action(37, {kThrow, kThrow, kThrow, kThrow, kPunchBack, kStand});
  // Reactions, the knock-out and the winner.
  for (int a = 40; a <= 45; ++a) t.action(a, {kReact, kReact, kReact, kReact, kReact, kStand});
  t.action(60, {kReactShot, kReactShot, kReactShot, kReactShot, kReactShot, kReactShot, kReactShot, kStand});
  t.action(90, {kWin, kWin, kWin, kWin, kWin, kWin, kWin, kWin, kWin, kWin, kWin, kWin});
  t.action(97, {kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown});

  // Drawing offsets: centred on x, the feet 3 pixels below the ground line.
  for (int s : {1, 2, 3, 4, 5, 6, 7, 8, 9, 52}) {
    SpriteSize z = sprite_size(s);
    t.p.at(s, 1) = uint8_t(128 - z.w / 2);
    t.p.at(s, 3) = uint8_t(128 + (s == 52 ? -z.h / 2 : 3 - z.h));
  }
  // Health, and seven special sequences (newest input first).
  t.p.at(1, 190) = 140;
  // Read in time order, {13, 5, 2, 6} is stand, down, down-forward, then forward with button 1.
  // That is the move the info screen lists as down forward punch.
  const int seq[7][4] = {{13, 5, 2, 6}, {23, 5, 2, 6}, {17, 9, 2, 6}, {27, 9, 2, 6},
                         {13, 3, 7, 6}, {23, 3, 7, 6}, {10, 3, 5, 2}};
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 4; ++j) t.p.at(4 * i + j + 2, 190) = uint8_t(seq[i][j]);

  // The computer's scripts: short, middle and long distance. Short range is
  // up to 100 pixels and a blow reaches about 40, so most short scripts walk
  // in before they strike: a fighter left alone is beaten well within a minute.
  const int attacks[6] = {16, 26, 12, 22, 11, 21};
  // Columns 100..118, 120..138 and 140..158 hold the short, middle and long scripts, one per r.
  // The attack a cycles through six button actions, offset by design so the two designs differ.
  // For r = 7 and design 1, a = 12 and r % 5 = 2: four steps forward, then special 31.
  for (int r = 0; r < 19; ++r) {
    int a = attacks[(r + design) % 6];
    switch (r % 5) {
      case 0: t.script(100 + r, {3, 3, 3, 3, 3, 3, a}); break;
      case 1: t.script(100 + r, {6, 3, 3, 3, 3, a, 7}); break;
      case 2: t.script(100 + r, {3, 3, 3, 3, 30 + r % 6}); break;
      case 3: t.script(100 + r, {9, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, a}); break;
      default: t.script(100 + r, {3, 3, 3, 3, 3, 3, 3, 3, a, a}); break;
    }
    switch (r % 4) {
      case 0: t.script(120 + r, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, a}); break;
      case 1: t.script(120 + r, {4}); break;
      case 2: t.script(120 + r, {37}); break;
      default: t.script(120 + r, {3, 3, 3, 3, 3, 3, 3, 3, 30 + r % 6}); break;
    }
    switch (r % 3) {
      case 0: t.script(140 + r, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3}); break;
      case 1: t.script(140 + r, {37, 6, 6}); break;
      default: t.script(140 + r, {4, 3, 3, 3, 3}); break;
    }
  }
  return t.p;
}

// Sprite numbers index the vector directly, so it holds 53 pictures. Indexes outside 1..9 and 52
// keep their default-constructed picture.
std::vector<Picture> character_sprites(int design) {
  std::vector<Picture> out(53);
  // Body and limbs come from the red ramp for design 0 (52, 44) and the blue ramp for design 1
  // (116, 108). Skin and belt are shared by both designs.
  const uint8_t body = design == 0 ? 52 : 116, limb = design == 0 ? 44 : 108, skin = 206, belt = 150, hair = design ? 20 : 138;
  for (int s : {1, 2, 3, 4, 5, 6, 7, 8, 9, 52}) {
    SpriteSize z = sprite_size(s);
    Picture p(z.w, z.h);
    if (s == 52) {
      p.disc(8, 8, 7, design == 0 ? 138 : 175);
      p.disc(8, 8, 4, 15);
      out[size_t(s)] = p;
      continue;
    }
    if (s == 8) {  // lying on the ground
      p.line(14, 14, 66, 14, 7, body);
      p.disc(7, 13, 6, skin);
      p.line(30, 14, 30, 20, 3, belt);
      out[size_t(s)] = p;
      continue;
    }
    // Upright poses share one skeleton around x = 20. The hip sits 30 rows above the bottom, but
    // 16 when crouching and 22 when jumping, and in the hit pose the head leans 4 pixels back.
    int h = z.h, cx = 20;
    int head = s == 7 ? cx - 4 : cx;
    int hip = h - (s == 3 ? 16 : s == 4 ? 22 : 30);
    p.line(head, 14, cx, hip, 8, body);  // torso
    p.line(cx - 3, hip, cx + 3, hip, 4, belt);
    // Legs.
    if (s == 6) {
      // The kick raises one leg to the right edge of its 60-wide picture, 6 pixels above the hip.
      p.line(cx, hip, cx - 8, h - 1, 5, limb);
      p.line(cx, hip, z.w - 2, hip - 6, 5, limb);
    } else if (s == 3) {
      p.line(cx, hip, cx - 10, h - 8, 5, limb);
      p.line(cx - 10, h - 8, cx - 8, h - 1, 5, limb);
      p.line(cx, hip, cx + 10, h - 8, 5, limb);
      p.line(cx + 10, h - 8, cx + 8, h - 1, 5, limb);
    } else if (s == 4) {
      p.line(cx, hip, cx - 8, h - 8, 5, limb);
      p.line(cx, hip, cx + 10, h - 12, 5, limb);
    } else {
      // The walk spreads the legs 12 pixels apart; every other pose reaching this branch uses 8.
      int spread = s == 2 ? 12 : 8;
      p.line(cx, hip, cx - spread, h - 1, 5, limb);
      p.line(cx, hip, cx + spread, h - 1, 5, limb);
    }
    // Arms.
    int shoulder = 20;
    if (s == 5) {
      // The punch arm runs level to the right edge, with a skin disc at its end; the 56-wide punch
      // sprite leaves room for it.
      p.line(cx, shoulder, z.w - 2, shoulder, 5, limb);
      p.disc(z.w - 4, shoulder, 3, skin);
      p.line(cx, shoulder, cx - 6, shoulder + 14, 4, limb);
    } else if (s == 9) {
      p.line(cx, shoulder, cx - 12, 2, 4, limb);
      p.line(cx, shoulder, cx + 12, 2, 4, limb);
    } else if (s == 7) {
      p.line(cx, shoulder, cx - 16, shoulder - 6, 4, limb);
      p.line(cx, shoulder, cx + 10, shoulder + 14, 4, limb);
    } else {
      p.line(cx, shoulder, cx + 10, shoulder + 14, 4, limb);
      p.line(cx + 10, shoulder + 14, cx + 14, shoulder + 2, 4, limb);
      p.line(cx, shoulder, cx - 8, shoulder + 16, 4, limb);
    }
    // Head and hair are drawn last so that they cover the top end of the torso line.
    p.disc(head, 8, 7, skin);
    p.rect(head - 6, 1, head + 6, 3, hair);
    p.put(head + 3, 7, 1);
    out[size_t(s)] = p;
  }
  return out;
}

Picture character_face(int design, int n, const std::string& name) {
  // The background index rises with n inside design 0's red ramp or design 1's blue ramp, so each
  // of the eight fighters gets its own shade.
  Picture p(81, 101, uint8_t(design == 0 ? 36 + n : 100 + n));
  p.palette = shared_palette();
  p.rect(0, 0, 80, 0, 15);
  p.rect(0, 100, 80, 100, 15);
  p.rect(0, 0, 0, 100, 15);
  p.rect(80, 0, 80, 100, 15);
  p.disc(40, 42, 26, 204);
  p.rect(16, 14, 64, 24, uint8_t(design == 0 ? 138 : 20));
  p.disc(30, 40, 4, 15);
  p.disc(50, 40, 4, 15);
  p.disc(31, 41, 2, 1);
  p.disc(51, 41, 2, 1);
  p.line(32, 58, 48, 58, 2, 40);
  // Glyphs advance 6 pixels at scale 1, without a gap after the last one, so a 5-letter name is 29
  // wide and starts at x = 26.
  int w = int(name.size()) * 6 - 1;
  p.text(40 - w / 2, 86, name, 15);
  return p;
}

Picture character_announcement(int design, int n, const std::string& name) {
  Picture p(320, 200, 0);
  p.palette = shared_palette();
  // Each row takes one of twelve violet shades from 224 upward, giving bands about 17 rows high.
  for (int y = 0; y < 200; ++y) p.rect(0, y, 319, y, uint8_t(224 + y * 12 / 200));
  p.text(82, 20, "NEXT OPPONENT", 15, 2);
  Picture face = character_face(design, n, name);
  // The face is copied pixel by pixel to 120,50; 120 + 81/2 puts its centre at x = 160.
  for (int y = 0; y < 101; ++y)
    for (int x = 0; x < 81; ++x) p.put(120 + x, 50 + y, face.at(x, y));
  // At scale 3 each glyph advances 18 pixels, and the last one drops its 3-pixel gap.
  int w = int(name.size()) * 18 - 3;
  p.text(160 - w / 2, 165, name, 14, 3);
  return p;
}

Picture arena_half(int n, int half) {
  Picture p(320, 200, 0);
  p.palette = shared_palette();
  // Odd fighters get sand ground and even ones green. The sky uses the sky ramp and gets brighter
  // row by row from index 166 at the top.
  const uint8_t ground = uint8_t((n % 2 ? 128 : 64) + 10);
  for (int y = 0; y < 200; ++y) p.rect(0, y, 319, y, uint8_t(160 + std::min(31, 6 + y * 20 / 130)));
  for (int x = 0; x < 320; ++x) {
    // ax runs across the whole 640-pixel arena, so the hill line continues without a break where
    // the two halves meet.
    int ax = x + 320 * half;
    // The hill top falls between about 55 and 92. It is filled down to row 160 with violet shades
    // that step one index every 8 rows.
    int hill = 110 - int(18 * (1 + ((ax * (3 + n)) % 97) / 97.0) + 10 * ((ax / 40 + n) % 3));
    for (int y = hill; y < 160; ++y) p.put(x, y, uint8_t(224 + 4 + (y - hill) / 8));
  }
  p.rect(0, 160, 319, 199, ground);
  // Two-row marks every 16 pixels along the ground, at one of three heights.
  for (int x = 0; x < 320; x += 16) p.rect(x, 178 + (x / 16) % 3, x + 7, 179 + (x / 16) % 3, uint8_t(ground + 6));
  // The disc sits at x = 60 in the left half and at x = 250 in the right.
  p.disc(half == 0 ? 60 : 250, 30, 12, uint8_t(n % 2 ? 142 : 15));
  return p;
}

// --- music --------------------------------------------------------------------------

namespace {

// Four samples, which pattern() plays as MOD samples 1..4: a looped square wave, a looped
// triangle, and two decaying noise bursts. The last two draw from one generator state, so their
// noise differs.
std::vector<ModSampleData> instruments() {
  std::vector<ModSampleData> s(4);
  s[0].name = "lead";
  for (int i = 0; i < 32; ++i) s[0].data.push_back(int8_t(i < 16 ? 90 : -90));
  s[0].loop_start = 0;
  s[0].loop_length = 32;
  s[0].volume = 40;
  s[1].name = "bass";
  // The triangle rises from -120 by 7 per byte to 97 over 32 bytes, then falls from 120 to -97.
  for (int i = 0; i < 64; ++i) s[1].data.push_back(int8_t(i < 32 ? -120 + i * 7 : 120 - (i - 32) * 7));
  s[1].loop_start = 0;
  s[1].loop_length = 64;
  s[1].volume = 52;
  s[2].name = "drum";
  s[3].name = "hat";
  uint32_t r = 7;
  for (int i = 0; i < 1600; ++i) {
    r = r * 1103515245u + 12345u;
    // The drum mixes noise with a tone whose pitch falls as i grows. The mix is scaled down
    // linearly to zero over 1600 bytes and clamped to a signed byte.
    int tone = int(100 * std::sin(i * 0.02 * (1.0 - i / 2000.0)));
    s[2].data.push_back(int8_t(std::clamp((int((r >> 16) & 63) - 32 + tone) * (1600 - i) / 1600, -127, 127)));
  }
  for (int i = 0; i < 400; ++i) {
    r = r * 1103515245u + 12345u;
    s[3].data.push_back(int8_t((int((r >> 16) & 127) - 64) * (400 - i) / 400));
  }
  s[2].volume = 64;
  s[3].volume = 30;
  return s;
}

ModNote note(int index, int sample, int command = 0, int param = 0) {
  // The index is clamped to the 36 periods. A negative index gives period 0, while the sample
  // number is still set.
  return ModNote{index >= 0 ? kPeriods[std::clamp(index, 0, 35)] : 0, sample, command, param};
}

// Builds one 64-row, four-channel pattern. Channel 0 plays the melody every fourth row, an octave
// above the bass on channel 1, which plays every eighth row. Channel 2 plays the drum on rows 4
// mod 8, plus row 14 of each 16 in the variant, and channel 3 plays the hat on odd rows. A melody
// entry of -1 leaves its cell empty.
std::vector<ModNote> pattern(const int* melody, int transpose, int speed, int variant) {
  std::vector<ModNote> p(64 * 4);
  static const int bass[8] = {0, 0, 5, 5, 7, 7, 3, 3};
  for (int row = 0; row < 64; ++row) {
    ModNote* r = &p[size_t(row) * 4];
    if (row % 4 == 0 && melody[row / 4] >= 0) r[0] = note(12 + melody[row / 4] + transpose, 1);
    if (row % 8 == 0) r[1] = note(bass[(row / 8) % 8] + transpose, 2);
    if (row % 8 == 4 || (variant && row % 16 == 14)) r[2] = note(12, 3);
    if (row % 2 == 1) r[3] = note(24, 4);
    // Rows 8, 24, 40 and 56 add a quieter hat, with command C setting volume 50. These rows are
    // even, so no odd-row hat is replaced.
    if (row % 16 == 8) r[3] = note(24, 4, 0xC, 50);
  }
  // Command F with a small parameter on the first cell sets the speed in ticks per row; here it is
  // 5..7.
  p[0].command = 0xF;
  p[0].param = speed;
  return p;
}

}  // namespace

ModFile character_song(int n) {
  static const int melodies[4][16] = {{0, 2, 4, 7, 4, 2, 0, -1, 5, 4, 2, 0, 2, 4, 2, -1},
                                      {7, 5, 4, 2, 4, 5, 7, 9, 7, 5, 4, 5, 4, 2, 0, -1},
                                      {0, 0, 7, 7, 9, 9, 7, -1, 5, 5, 4, 4, 2, 2, 0, -1},
                                      {4, 7, 11, 7, 4, 7, 12, -1, 11, 7, 4, 2, 0, 2, 4, -1}};
  ModFile m;
  m.samples = instruments();
  // n picks one of four melodies, a transpose of 0..4 semitones, a speed of 5..7 and the variant.
  // For n = 6 that is melody 1, transpose 0, speed 5 and variant 0.
  m.patterns.push_back(pattern(melodies[(n - 1) % 4], (n - 1) % 5, 5 + n % 3, n % 2));
  m.order = {0};
  return m;
}

ModFile test_song() {
  static const int a[16] = {0, 4, 7, 12, 7, 4, 0, -1, 2, 5, 9, 14, 9, 5, 2, -1};
  static const int b[16] = {4, 7, 11, 16, 11, 7, 4, -1, 5, 9, 12, 17, 12, 9, 7, -1};
  ModFile m;
  m.samples = instruments();
  m.patterns.push_back(pattern(a, 0, 6, 0));
  m.patterns.push_back(pattern(b, 0, 6, 1));
  // Two patterns, played A B A B.
  m.order = {0, 1, 0, 1};
  return m;
}

// --- the screens and the rest ---------------------------------------------------------

namespace {

Picture screen(uint8_t background) {
  Picture p(320, 200, background);
  p.palette = shared_palette();
  return p;
}

Picture big_screen(uint8_t background) {
  Picture p(640, 480, background);
  p.palette = screen16_palette();
  return p;
}

// The width matches Picture::text: 6*scale per glyph, less the trailing gap. A six-letter word at
// scale 6 is 210 wide and starts at x = 55 on a 320-wide screen.
void centred(Picture& p, int y, const std::string& s, uint8_t c, int scale) {
  int w = int(s.size()) * 6 * scale - scale;
  p.text((p.width - w) / 2, y, s, c, scale);
}

std::vector<uint8_t> text_bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace

// Files are listed in a fixed order, and the generator writes them in that order.
std::vector<std::pair<std::string, std::vector<uint8_t>>> all_files() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> f;
  auto add = [&](const std::string& name, std::vector<uint8_t> bytes) { f.emplace_back(name, std::move(bytes)); };

  std::string roster;
  for (const char* n : kRoster) roster += std::string(n) + "\r\n";
  add("PLAYERS.CHR", text_bytes(roster));
  // The two tables and sprite files are built once and shared: odd-numbered fighters use design 0
  // and even ones design 1.
  const Picture tables[2] = {character_table(0), character_table(1)};
  const std::vector<uint8_t> sprites[2] = {spr_bytes(character_sprites(0)), spr_bytes(character_sprites(1))};
  for (int n = 1; n <= 8; ++n) {
    std::string name = kRoster[n - 1];
    int design = (n - 1) % 2;
    add(name + ".SPR", sprites[design]);
    add(name + ".CHR", pcx_bytes(tables[design]));
    add(name + ".FAC", pcx_bytes(character_face(design, n, name)));
    add(name + ".TIM", pcx_bytes(character_announcement(design, n, name)));
    add(name + ".BK2", pcx_bytes(arena_half(n, 0)));
    add(name + ".BK1", pcx_bytes(arena_half(n, 1)));
    add(name + ".MOD", mod_bytes(character_song(n)));
    // One voice per fighter that rises in pitch with n, plus VS1..VS7 whose pitch rises with k,
    // all at 11025 Hz.
    add(name + ".WAV", wav_bytes(tone_pcm(11025, 350, 300 + 60 * n, 500 + 90 * n, n), 11025));
    for (int k = 1; k <= 7; ++k)
      add(name + ".VS" + std::to_string(k), wav_bytes(tone_pcm(11025, 180, 200 + 40 * k + 10 * n, 700 + 50 * k, k), 11025));
  }
  add("TEST.MOD", mod_bytes(test_song()));
  add("HIT.WAV", wav_bytes(noise_pcm(11025, 120, 3), 11025));

  Picture sand = screen(128);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) sand.at(x, y) = uint8_t(128 + 8 + ((x * 7 + y * 13 + (x * y) % 11) % 12));
  centred(sand, 80, "KELVAR", 40, 6);
  add("SAND3.GIF", gif_bytes(sand));

  Picture title = big_screen(1);
  for (int y = 0; y < 480; y += 24) title.rect(0, y, 639, y + 1, 9);
  centred(title, 150, "KELVAR", 14, 14);
  centred(title, 300, "A FIGHTING GAME", 15, 4);
  centred(title, 400, "SAMPLE DATA", 7, 2);
  add("TITLE.GIF", gif_bytes(title));

  Picture quest = screen(226);
  centred(quest, 12, "KELVAR", 14, 4);
  const char* items[7] = {"START", "MUSIC", "CONTROLS", "PLAYERS", "INFO", "HIGH SCORES", "QUIT"};
  // Menu lines start at y = 56 and are 13 pixels apart.
  for (int i = 1; i <= 7; ++i) quest.text(95, i * 13 + 54 - 11, items[i - 1], 15);
  add("QUEST.GIF", gif_bytes(quest));

  Picture pointer = screen(0);
  // A 4-row bar from x 0 to 30, then a head that is 6 rows tall at x = 31 and narrows to 2 rows at
  // x = 50.
  for (int x = 0; x <= 50; ++x) {
    int half = (50 - x) * 7 / 50;
    if (x > 30) pointer.rect(x, 12 - half, x, 13 + half, 14);
    else pointer.rect(x, 11, x, 14, 14);
  }
  const char* labels[6] = {"ON", "OFF", "KEYS", "JOY", "1 PL", "2 PL"};
  // Six labelled buttons at x 100..150, 20 pixels apart.
  for (int i = 0; i < 6; ++i) {
    pointer.rect(100, i * 20, 150, i * 20 + 15, 99);
    pointer.text(104, i * 20 + 4, labels[i], 15);
  }
  add("POINTER.GIF", gif_bytes(pointer));

  Picture two = screen(100);
  centred(two, 10, "SELECT YOUR FIGHTERS", 15, 2);
  two.text(50, 35, "PLAYER 2", 14);
  two.text(201, 35, "PLAYER 1", 14);
  two.rect(41, 48, 125, 152, 15);
  two.rect(192, 48, 276, 152, 15);
  two.text(20, 172, "T V SPACE", 7);
  two.text(196, 172, "UP DOWN ENTER", 7);
  add("MAINMENU.GIF", gif_bytes(two));

  Picture one = screen(36);
  centred(one, 10, "CHOOSE YOUR FIGHTER", 15, 2);
  one.rect(115, 49, 199, 153, 15);
  centred(one, 172, "UP DOWN ENTER", 7, 1);
  add("MAINMEN2.GIF", gif_bytes(one));

  for (int r = 1; r <= 3; ++r) {
    Picture round = screen(0);
    centred(round, 80, "ROUND " + std::to_string(r), uint8_t(130 + 8 * r), 5);
    add("ROUND" + std::to_string(r) + ".GIF", gif_bytes(round));
  }
  Picture border = screen(0);
  border.rect(0, 0, 319, 18, 20);
  border.rect(0, 182, 319, 199, 20);
  border.rect(0, 184, 143, 198, 16);
  border.rect(176, 184, 318, 198, 16);
  centred(border, 187, "VS", 15, 1);
  border.palette[19] = {250, 200, 40};  // the health bars the fight fills in colour 19
  add("BORDER.GIF", gif_bytes(border));

  const char* info[4][4] = {{"HOW TO PLAY", "PLAYER 1: ARROWS . /", "PLAYER 2: F G T V Z X", "ESC ENDS A ROUND"},
                            {"SPECIAL MOVES", "DOWN FORWARD PUNCH", "BACK FORWARD KICK", "DOWN FORWARD FORWARD PUNCH"},
                            {"THE LADDER", "BEAT ALL EIGHT", "TWO ROUNDS WIN A MATCH", "GOOD LUCK"},
                            {"JOYSTICK", "STICK MOVES", "BUTTON 1 PUNCH", "BUTTON 2 KICK"}};
  for (int i = 0; i < 4; ++i) {
    Picture p = big_screen(uint8_t(1 + i));
    centred(p, 60, info[i][0], 14, 5);
    // Body lines sit at y = 230, 310 and 390 on the 640 x 480 screens.
    for (int l = 1; l < 4; ++l) centred(p, 150 + 80 * l, info[i][l], 15, 3);
    add("info" + std::to_string(i + 1) + ".GIF", gif_bytes(p));
  }
  Picture end = big_screen(0);
  centred(end, 160, "THE END", 14, 10);
  centred(end, 320, "YOU BEAT THEM ALL", 15, 3);
  add("morvoend.GIF", gif_bytes(end));
  Picture highs = screen(224);
  centred(highs, 20, "HIGH SCORES", 14, 3);
  add("highs.gif", gif_bytes(highs));
  Picture newhigh = screen(224);
  centred(newhigh, 40, "NEW HIGH SCORE", 14, 3);
  centred(newhigh, 80, "ENTER YOUR NAME", 15, 1);
  add("newhigh.gif", gif_bytes(newhigh));

  add("kelv.txt", text_bytes("Thank you for playing KELVAR.\r\n"
                             "This is the sample data set of our rebuild.\r\n"
                             "Fighters, arenas, music and screens are all generated.\r\n"));
  std::string scores;
  const char* names[10] = {"ARKON", "BRISA", "CORVAN", "DELIA", "EMBER", "FENRIK", "GALEN", "HESTA", "KELVAR", "NOBODY"};
  // Ten name/score pairs, each on its own lines, with scores falling by 450 from 5000 to 950.
  for (int i = 0; i < 10; ++i) scores += std::string(names[i]) + "\r\n" + std::to_string(5000 - 450 * i) + "\r\n";
  add("hiscores.dat", text_bytes(scores));
  return f;
}

}  // namespace kelvar_data
