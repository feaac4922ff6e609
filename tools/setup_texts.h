// Our own texts for setup and install: the language members setup.en,
// setup.fr and setup.ge (Instr_1 to Instr_300) and the key-name members
// keyboard.en, keyboard.fr and keyboard.ge, as code page 437 bytes.
//
// Every text starts with a tag of its language and slot ("E173", "F173",
// "G173"), so a screen shows which slot it came from; only the yes key
// (Instr_290) starts with its key letter.
#pragma once
#include <string>
#include <vector>

#include "tools/lid_writer.h"

namespace tools {

// The text of slot n in language 1 (English), 2 (French) or 3 (German), as
// UTF-8 and as the loader delivers it (escapes resolved).
std::string setup_text(int language, int slot);
// The members of our SETUP.LID, in the stored format.
std::vector<LidMember> setup_lid_members();
// The key name of scan code `code` in a language, UTF-8.
std::string setup_key_name(int language, int code);
// UTF-8 to code page 437 for the letters our texts use.
std::string to_cp437(const std::string& utf8);

}  // namespace tools
