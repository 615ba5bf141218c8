/*
 * Builds the parameter report as a list of styled lines and renders that list as RTF or as plain
 * text. tspReportLines fills fixed German or English label texts with values through formatValues,
 * which handles the %..f fields itself rather than through printf. The grid results come first,
 * and the fit block follows only when the first fit succeeded. tspReportRtf wraps each line in
 * style codes and escapes its text, while tspReportText joins the texts alone, so both files carry
 * the same lines.
 */
#include "measure/loudspeaker/tsp_report.h"

#include "platform/numbers.h"

#include <cmath>

namespace tonalyx {

namespace {

// Ounces per gram, for the g/oz columns.
constexpr double kOunce = 0.0352739619496;
// Cubic feet per litre, for the l/ft³ columns.
constexpr double kCubicFoot = 0.0353146667215;

using S = ReportLine::Style;

} // namespace

// Scans the pattern once: plain characters are copied, %% becomes one %, and any other % takes
// everything up to the next 'f' as one spec for formatReal with the next value. For example,
// "%5.1f Hz" with 50 gives formatReal("%5.1f", 50) followed by " Hz".
std::string formatValues(const std::string& pattern, std::initializer_list<double> values) {
    std::string out;
    auto v = values.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // Only f conversions are understood; the spec runs from the % to the next 'f' after it.
        const size_t end = pattern.find('f', i);
        // With no 'f' left or no value left, the rest of the pattern is copied as it stands, %
        // included, and scanning stops; surplus values are ignored.
        if (end == std::string::npos || v == values.end()) {
            out += pattern.substr(i);
            break;
        }
        out += formatReal(pattern.substr(i, end - i + 1), *v++);
        // Resumes after the 'f', since the loop's ++i steps past it.
        i = end;
    }
    return out;
}

std::vector<ReportLine> tspReportLines(const tTSP& in, bool de, const std::string& date) {
    // Sd is recomputed on a copy, so the caller's record is not changed.
    tTSP t = in;
    SdFromDiameter(t);
    std::vector<ReportLine> r;
    r.push_back({"  Thiele-Small Parameter                                 " + date, S::Bold});
    // The 79 spaces push the signature to the right of the line.
    r.push_back({std::string(79, ' ') + "Tonalyx", S::Signature});
    const auto add = [&](const std::string& s, S style = S::Plain) { r.push_back({s, style}); };
    add("");
    add(de ? "für Lautsprecher: ..." : "for Speaker: ...");
    add("");
    add(de ? "Weitere Kommentare:" : "Additional comments:");
    add("");
    add("");
    add(de ? "Parameter/Wert              Beschreibung "
           : "Parameter/Value              Description ");
    add(de ? "-----------------------------------------------------------"
           : "-------------------------------------------------------------------");
    // Each pattern holds one field per value in its list; the fixed spacing keeps the description
    // column aligned.
    add(formatValues(de ? "fs       %5.1f Hz           Resonanzfrequenz              "
                        : "fs       %5.1f Hz            free air resonance frequency    ",
                     {t.fs}));
    add(formatValues(de ? "Zmax     %5.1f Ohm          Impedanz bei Resonanzfrequenz "
                        : "Zmax     %5.1f Ohm           impedance at resonant frequency ",
                     {t.Zmax}));
    add(formatValues(de ? "Rdc      %5.1f Ohm          Gleichstromwiderstand         "
                        : "Rdc      %5.1f Ohm           DC-resistance                   ",
                     {t.Rdc}));
    add(formatValues(de ? "Qms       %5.2f             mechanischer Q-Faktor         "
                        : "Qms       %5.2f              mechanical Q of the speaker     ",
                     {t.Qms}));
    add(formatValues(de ? "Qel       %5.2f             elektrischer Q-Faktor         "
                        : "Qel       %5.2f              electrical Q of the speaker     ",
                     {t.Qel}));
    add(formatValues(de ? "Qts       %5.2f             Gesamt Q-Faktor               "
                        : "Qts       %5.2f              total Q of the speaker          ",
                     {t.Qts}));
    add("");
    // The two inputs are shown in italics, each in two units computed from the same number.
    add(formatValues(de ? "Mms      %5.1f g/%5.2f oz   Zusatzmasse (vorgegeben)     "
                        : "Mms      %5.1f g/%5.2f oz     extra mass (pretended)         ",
                     {t.Mms_g, t.Mms_g * kOunce}),
        S::Italic);
    add(formatValues(de ? "Vb       %5.1f l/%5.2f ft³  Volumen Prüfgehäuse (vorgebenen)"
                        : "Vb       %5.1f l/%5.2f ft³    test volume (pretended)        ",
                     {t.Vb_dm, t.Vb_dm * kCubicFoot}),
        S::Italic);
    add("");
    // In the box method Mmd and Cms are not determined and print as dashes; the mass method prints
    // the computed values.
    if (t.VasoverVb) {
        add(de ? "Mmd        --               bewegte Membranmasse          "
               : "Mmd        --                mass of driver's cone           ");
        add(de ? "Cms        --               Nachgiebigkeit Membraneinspannung"
               : "Cms        --                compliance of driver's suspension ");
    } else {
        add(formatValues(de ? "Mmd       %5.2f g/%5.3f oz  bewegte Membranmasse          "
                            : "Mmd       %5.2f g/%5.3f oz   mass of driver's cone           ",
                         {t.Mmd_g, t.Mmd_g * kOunce}));
        add(formatValues(de ? "Cms       %5.2f mm/N        Nachgiebigkeit Membraneinspannung"
                            : "Cms       %5.2f mm/N         compliance of driver's suspension ",
                         {t.Cms_mmN}));
    }
    add(formatValues(de ? "Vas       %5.2f l/%5.3f ft³ äquivalentes Luftnachgiebigkeitsvolumen"
                        : "Vas       %5.2f l/%5.3f ft³  compliance volume of the speaker",
                     {t.Vas_dm, t.Vas_dm * kCubicFoot}));
    if (t.VasoverVb)
        add(formatValues(de ? "Vas wurde über ein Prüfgehäuse (Vb=%5.1f l/%5.2f ft³) ermittelt"
                            : "Vas was determined with a test cabinet (Vb=%4.1f l/%4.2f ft³)",
                         {t.Vb_dm, t.Vb_dm * kCubicFoot}),
            S::Italic);
    else
        add(de ? "Vas wurde über die Nachgiebigkeit der Membraneinspannung ermittelt"
               : "Vas was determined with the elasticity of the membrane",
            S::Italic);
    // The model fit beside the grid reading.
    if (t.fit.ok) {
        add("");
        add(de ? "Modellanpassung (kleinste Quadrate der komplexen Impedanz)"
               : "Model fit (least squares of the complex impedance)",
            S::Bold);
        // Le is stored in H and printed in mH; Le2 and Re2 are not printed, even when they were
        // fitted.
        add(formatValues(de ? "Re       %6.3f Ohm   Le   %6.3f mH   fs   %6.2f Hz"
                            : "Re       %6.3f Ohm   Le   %6.3f mH   fs   %6.2f Hz",
                         {t.fit.re, t.fit.le * 1e3, t.fit.fs}));
        add(formatValues("Qms      %6.3f       Qes  %6.3f      Qts  %6.3f",
                         {t.fit.qms, t.fit.qes, t.fit.qts}));
        // The %% after the field prints as a single % sign.
        add(formatValues(de ? "Restfehler (RMS) %5.2f %%" : "residual (RMS)   %5.2f %%",
                         {t.fit.residualPercent}));
        // The second fit's numbers appear only when it succeeded; the box method prints Vas alone,
        // since its fitted Mmd and Cms are -1.
        if (t.fit2.ok) {
            if (t.VasoverVb)
                add(formatValues("Vas      %6.2f l", {t.fitVas_dm}));
            else
                add(formatValues("Mmd      %6.2f g     Cms  %6.3f mm/N   Vas  %6.2f l",
                                 {t.fitMmd_g, t.fitCms_mmN, t.fitVas_dm}));
        }
    }
    return r;
}

namespace {

// RTF escapes: backslash and braces, everything beyond ASCII as \uN? (signed 16-bit units).
std::string rtfEscape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        uint32_t cp = c;
        size_t len = 1;
        if (c >= 0xF0 && i + 3 < s.size()) {
            cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) |
                 (s[i + 3] & 0x3Fu);
            len = 4;
        } else if (c >= 0xE0 && i + 2 < s.size()) {
            cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
            len = 3;
        } else if (c >= 0xC0 && i + 1 < s.size()) {
            cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
            len = 2;
        }
        i += len;
        // Backslash and braces are RTF control characters, so each gets a backslash in front.
        if (cp == '\\' || cp == '{' || cp == '}') {
            out += '\\';
            out += static_cast<char>(cp);
        } else if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x10000) {
            out += "\\u" + std::to_string(static_cast<int16_t>(cp)) + "?";
        } else {
            const uint32_t v = cp - 0x10000;
            out += "\\u" + std::to_string(static_cast<int16_t>(0xD800 + (v >> 10))) + "?";
            out += "\\u" + std::to_string(static_cast<int16_t>(0xDC00 + (v & 0x3FF))) + "?";
        }
    }
    return out;
}

} // namespace

std::string tspReportRtf(const std::vector<ReportLine>& lines) {
    // Font 0 is the monospaced body font and font 1 the signature font; in the colour table, entry
    // 0 is the automatic colour, entry 1 is black and entry 2 is the signature's colour.
    std::string out = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fmodern Courier New;}"
                      "{\\f1\\fscript Comic Sans MS;}}"
                      "{\\colortbl;\\red0\\green0\\blue0;\\red128\\green128\\blue0;}\n";
    for (const ReportLine& l : lines) {
        std::string open, close;
        switch (l.style) {
        case S::Bold:
            open = "\\b ";
            close = "\\b0";
            break;
        case S::Italic:
            open = "\\i ";
            close = "\\i0";
            break;
        case S::Signature:
            // The signature switches font and colour and turns on bold and italics; the closing
            // codes return to font 0, colour 1 and upright, regular text.
            open = "\\f1\\cf2\\b\\i ";
            close = "\\f0\\cf1\\b0\\i0";
            break;
        case S::Plain:
            break;
        }
        // Every line first sets font 0 and size 18 half-points (9 pt), so a style cannot carry
        // over past \par.
        out += "\\f0\\fs18 " + open + rtfEscape(l.text) + close + "\\par\n";
    }
    // Closes the group opened by {\rtf1.
    out += "}\n";
    return out;
}

std::string tspReportText(const std::vector<ReportLine>& lines) {
    std::string out;
    for (const ReportLine& l : lines)
        out += l.text + "\n";
    // Styles are dropped, and each text gets its own newline; an empty list gives an empty string.
    return out;
}

} // namespace tonalyx
