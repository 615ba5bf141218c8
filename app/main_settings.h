// The main window's own settings in the settings file: the general settings (sections
// "General", "MAIN", "Main") and the individual ones (calibration "EICH", mixer levels
// "VOLUME"). Every key has a default; a bad stored value loads as its default.
#pragma once

#include "measure/analysis_params.h"
#include "measure/core/registry.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tonalyx {

class IniDocument;

struct MainSettings {
    // General settings.
    bool firstStart = true; // no settings file was written yet
    std::string textSep = ";";
    std::string inCorName, outCorName;
    bool inCorActive = false, outCorActive = false;
    bool autoNamed = false;
    int32_t monitor = 0;
    int32_t left = 200, top = 200;
    int32_t windowState = 0;
    int32_t width = 720, height = 564;
    int32_t measuringMode = kStartMode;
    int32_t avgType = 1;
    bool nahConti = false;
    std::string soundDllName;
    std::string presetPath;
    std::string asTextFname, asDiaFname, asInCorFname, asOutCorFname;
    uint32_t colForm = 12639424, colSoundOff = 15790320, colSoundOn = 13696912;
    double frameInterval_ms = 100;
    int32_t processPrio = -1;
    int32_t ioDlgLink = 0;
    bool timeDebug = false;
    // Individual settings.
    CalibrationValues cal;
    double inMixLev4Cal = -1;
    int32_t audioInChannel = 0;
    int32_t outVolume = 20, inVolume = 100;
    // The right time-domain filter block follows the left one.
    bool linkInFilters = true, linkOutFilters = true;

    // `dataFolder` gives the defaults of the file names; `defaultDll` the library's.
    void load(const IniDocument& ini, const std::filesystem::path& dataFolder,
              const std::string& defaultDll);
    void loadIndividual(const IniDocument& ini);
    // Into the document; the caller writes the file.
    void save(IniDocument& ini, const std::string& productName) const;
    void saveIndividual(IniDocument& ini) const;
    // The calibration values and InMixLev4Cal in `section` (the keys of "EICH").
    void loadCalibration(const IniDocument& ini, std::string_view section);
    void saveCalibration(IniDocument& ini, std::string_view section) const;
    // "InpFilter"/"LinkInFromEQL" and "OutFilter"/"LinkOutFromEQL", written with the blocks.
    void loadFilterLinks(const IniDocument& ini);
    void saveFilterLinks(IniDocument& ini) const;
};

} // namespace tonalyx
