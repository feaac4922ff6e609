// Our own texts for setup and install: the language members setup.en,
// setup.fr and setup.ge (Instr_1 to Instr_300) and the key-name members
// keyboard.en, keyboard.fr and keyboard.ge, as code page 437 bytes. The
// installer's medium has a library of its own, whose texts differ where a
// slot means one thing to the installer and another to the set-up program.
#pragma once
#include <string>
#include <vector>

#include "tools/formats/lid_writer.h"

namespace tools {

enum class LidFor { Setup, Install };

// The text of slot n in language 1 (English), 2 (French) or 3 (German), as
// UTF-8 and as the loader delivers it (escapes resolved); empty for a slot
// the programs do not use.
std::string setup_text(int language, int slot, LidFor program = LidFor::Setup);
// The members of our SETUP.LID, in the stored format.
std::vector<LidMember> setup_lid_members(LidFor program = LidFor::Setup);
// The key name of scan code `code` in a language, UTF-8.
std::string setup_key_name(int language, int code);
// UTF-8 to code page 437 for the letters our texts use.
std::string to_cp437(const std::string& utf8);

}  // namespace tools
