// The files a measured response is handed to other programs in: the impulse response as a WAV
// file of 32-bit floats, the frequency response as FRD text (frequency, magnitude in dB, phase in
// degrees) and an impedance as ZMA text (frequency, ohm, phase in degrees). Every file is
// written whole or not at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tonalyx {

// The bytes of a WAV file (IEEE float, 32 bit) holding `channels` (all of one length) at `rate`.
std::string floatWavBytes(const std::vector<std::vector<double>>& channels, int32_t rate);
bool writeFloatWav(const std::filesystem::path& file,
                   const std::vector<std::vector<double>>& channels, int32_t rate,
                   std::string& error);

// Three columns per line, ascending in the first; rows whose frequency is not above the
// previous one or whose values are not finite are left out. A comment line heads the file.
std::string threeColumnText(const std::string& comment, const std::vector<double>& f,
                            const std::vector<double>& a, const std::vector<double>& b);
bool writeThreeColumns(const std::filesystem::path& file, const std::string& comment,
                       const std::vector<double>& f, const std::vector<double>& a,
                       const std::vector<double>& b, std::string& error);

} // namespace tonalyx
