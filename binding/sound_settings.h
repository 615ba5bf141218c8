// The generator and input request records in the program's settings file (sections "OSOUND"
// and "ISOUND"). The records live in the library; these read and write them by address.
#pragma once

#include "platform/ini_store.h"
#include "soundservice/boundary_records.h"

#include <functional>

namespace tonalyx {

// Checks a formula record; on success writes the checked record and returns true. Installed
// by the formula synthesis window while it exists.
using FormulaCheck = std::function<bool(const TrecWaf& record, TrecWaf& checked)>;
void setFormulaCheck(FormulaCheck check);

// Section by section into the records the library hands out; a null address skips its section.
void LoadSoundSettings(IniDocument& ini);
void LoadSoundSettings(IniDocument& ini, TrecWaveGO* go, TrecISample* isa);

// Writes both sections and the file. On a failed write an error box is shown and false is
// returned: the caller ends the program.
bool SaveSoundSettings(IniDocument& ini);
void SaveSoundSettings(IniDocument& ini, const TrecWaveGO* go, const TrecISample* isa);

} // namespace tonalyx
