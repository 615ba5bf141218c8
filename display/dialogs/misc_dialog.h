// TmiscDLg: the text separator, the text export of the diagram (precision, digits, lines), the
// frame interval of the FFT modes, automatic names of exported files and the language. Works
// on its fields; the caller copies them in and takes them back on OK.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;

namespace tonalyx {

class TmiscDLg : public QDialog {
    Q_OBJECT
  public:
    explicit TmiscDLg(QWidget* parent = nullptr);

    void activate();
    // The controls into the fields; false when the separator field is empty.
    bool takeFields();
    // 68 German, 69 English.
    void setLang(int code);
    static constexpr int kHelpTopic = 23;

    // The separator as typed: "\t" is a tab, "\\" a backslash; the first character counts.
    static std::string decodeSeparator(const std::string& typed);
    static std::string encodeSeparator(const std::string& sep);

    std::string textSep = ";";
    int32_t FPrec = 5, FDigits = 2, FTlines = 100;
    bool OriSizeLines = false;
    double frameInterval_ms = 100;
    bool autoNamed = false;
    int language = 69;

    QLineEdit* EdSep = nullptr;
    QSpinBox* SEprec = nullptr;
    QSpinBox* SEdigits = nullptr;
    QSpinBox* SElines = nullptr;
    QCheckBox* CBoriSize = nullptr;
    QDoubleSpinBox* SEframe = nullptr;
    QCheckBox* CBautoNamed = nullptr;
    QComboBox* CBlanguage = nullptr;

  signals:
    void helpRequested(int topic);
};

} // namespace tonalyx
