// Names of the PC's keys (US layout), as the input script writes them, and
// the host keyboard's keys mapped to them.
//
// Names: Escape Return (Enter) Space Tab Backspace, Up Down Left Right,
// Insert Delete Home End PageUp PageDown, F1..F12, a..z, 0..9, LeftShift
// RightShift LeftCtrl RightCtrl LeftAlt RightAlt CapsLock NumLock ScrollLock
// Pause PrintScreen, Minus Equals LeftBracket RightBracket Semicolon
// Apostrophe Grave Backslash Comma Period Slash, and the keypad: KP0..KP9
// KPPeriod KPPlus KPMinus KPMultiply KPDivide KPEnter. Letters and names
// are matched without regard to case.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/devices/keyboard.h"

namespace pc {

std::optional<PcKey> key_by_name(const std::string& name);
std::vector<std::string> key_names();

// The keys that type a character of the US layout: the key, and whether
// Shift is held for it. Nothing for characters the layout has no key for.
struct TypedKey {
  PcKey key;
  bool shift = false;
};
std::optional<TypedKey> key_for_char(char c);

// The host keyboard's scan code (SDL_Scancode values, which follow the USB
// usage table) to the PC's key; nothing for keys the PC has not got.
std::optional<PcKey> key_for_host_scancode(int scancode);

}  // namespace pc
