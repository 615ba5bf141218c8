// The loudspeaker panel: a legend square dropped on its fields computes on that slot's curve;
// the report saves as rich and plain text and prints to PDF under its job title.
#include "display/curves/curve.h"
#include "display/diagram_window/legend_square.h"
#include "display/modes/loudspeaker/tsp_display.h"
#include "tests/support/file_test.h"
#include "tests/support/gui.h"

#include <gtest/gtest.h>

#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPrinter>
#include <QTextEdit>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>

namespace tonalyx {
namespace {

// Driver A (Re 6.4, fs 50, Qms 5, Qes 0.5) and with 20 g on its 20 g cone.
std::unique_ptr<Tcurve> driverCurve(double fs, double qms, double qes) {
    auto c = std::make_unique<Tcurve>();
    const int n = 400;
    c->setNewPoints(n);
    for (int i = 0; i < n; ++i) {
        // Log-spaced from 10 Hz at i = 0 to 10 x 100 = 1000 Hz at i = 399.
        const double f = 10 * std::pow(100.0, i / (n - 1.0));
        // Impedance Re + Re x Qms/Qes / (1 + jQms(f/fs - fs/f)). At f = fs the imaginary part is
        // zero, so driver A peaks at 6.4 + 6.4 x 5 / 0.5 = 70.4 ohm.
        const std::complex<double> z =
            6.4 + 6.4 * qms / qes / std::complex<double>(1, qms * (f / fs - fs / f));
        c->setPoint(i, std::abs(z), f);
        // The phase is stored in degrees, alongside the magnitude set above.
        c->OriPh->setsmAr(i, std::arg(z) * 180 / std::numbers::pi);
    }
    return c;
}

void dropSlot(TspDropField* on, int slot) {
    QMimeData mime;
    // The payload is the slot number written as decimal text under the curve-slot MIME type.
    mime.setData(kCurveSlotMime, QByteArray::number(slot));
    EXPECT_TRUE(on->takeDrop(mime));
}

TEST(TspPanel, DropsComputeAndTheReportSavesAndPrints) {
    test::guiApp();
    // Doubling the moving mass lowers fs by sqrt 2 and raises both Q's by sqrt 2, giving the
    // second curve.
    const double r = std::sqrt(2.0); // mass doubled: fs / sqrt 2, Q's x sqrt 2
    std::unique_ptr<Tcurve> curves[2] = {driverCurve(50, 5, 0.5),
                                         driverCurve(50 / r, 5 * r, 0.5 * r)};
    tTSP& t = TSPdata();
    // Resets the shared parameter set returned by TSPdata so that values from other tests do not
    // carry over.
    t = tTSP{};
    t.VasoverVb = false;
    t.Mms_g = 20;
    TTSPform panel(
        [&](int32_t slot) -> const Tcurve* { return slot < 2 ? curves[slot].get() : nullptr; });
    panel.resize(900, 102);
    panel.show();

    QMimeData text;
    text.setText("1");
    // Plain text is refused; a field accepts only the curve-slot MIME type.
    EXPECT_FALSE(panel.FirstTSPmea->takeDrop(text));
    dropSlot(panel.SecondTSPmea, 1);
    EXPECT_EQ(panel.LaError->text(), "Error:please make first measurement !");
    // Slot 5 has no curve, so the state stays kTspNoFirst.
    dropSlot(panel.FirstTSPmea, 5); // an empty slot does nothing
    EXPECT_EQ(t.OK, kTspNoFirst);
    dropSlot(panel.FirstTSPmea, 0);
    EXPECT_EQ(panel.LaError->text(), ".");
    EXPECT_NEAR(t.Qms, 5, 0.15);
    EXPECT_TRUE(t.fit.ok);
    EXPECT_NEAR(t.fit.qes, 0.5, 0.005);
    dropSlot(panel.SecondTSPmea, 1);
    EXPECT_EQ(panel.LaError->text(), ".");
    EXPECT_NEAR(t.Mmd_g, 20, 0.6);
    EXPECT_NEAR(t.fitMmd_g, 20, 0.2);
    EXPECT_TRUE(panel.LaMmd->text().contains(" g,"));
    EXPECT_TRUE(panel.LaFit->text().startsWith("Model fit: Re 6.40"));
    EXPECT_FALSE(panel.EdRdc->isEnabled());
    test::saveScreen(panel, "tsp_panel.png");

    TTSPmemoform& memo = *panel.report();
    memo.fill(t, false);
    EXPECT_TRUE(memo.TSPmemo->toPlainText().contains("Qts       "));
    test::TempFolder dir;
    std::string error;
    const std::string rtf = (dir.path() / "TSPpara.RTF").string();
    ASSERT_TRUE(memo.saveTo(rtf, error)) << error;
    const std::string rtfText = test::readAll(rtf);
    // Calling rfind at position 0 tests for a prefix: the .RTF file starts with the RTF header.
    EXPECT_EQ(rtfText.rfind("{\\rtf1", 0), 0u);
    EXPECT_NE(rtfText.find("Qts"), std::string::npos);
    const std::string txt = (dir.path() / "TSPpara.txt").string();
    ASSERT_TRUE(memo.saveTo(txt, error)) << error;
    // Saved as .txt, the report holds no RTF control words.
    const std::string plain = test::readAll(txt);
    EXPECT_EQ(plain.find("\\rtf"), std::string::npos);
    EXPECT_NE(plain.find("mass of driver's cone"), std::string::npos);

    memo.fill(t, true);
    EXPECT_TRUE(memo.TSPmemo->toPlainText().contains("bewegte Membranmasse"));

    const std::string pdf = (dir.path() / "report.pdf").string();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    memo.printTo(printer);
    const std::string pdfText = test::readAll(pdf);
    ASSERT_EQ(pdfText.rfind("%PDF", 0), 0u);
    // The title is written as UTF-16 with a byte order mark.
    std::string title16 = "\xFE\xFF";
    for (char ch : std::string("Thiele-Small Parameter/Tonalyx")) {
        title16 += '\0';
        title16 += ch;
    }
    EXPECT_TRUE(pdfText.find("Thiele-Small Parameter/Tonalyx") != std::string::npos ||
                pdfText.find(title16) != std::string::npos);
}

TEST(TspPanel, GivenRdcIsEditedOnlyWhenChosen) {
    test::guiApp();
    tTSP& t = TSPdata();
    t = tTSP{};
    t.bVorgabeRdc = true;
    t.fVorgabeRdc = 5;
    TTSPform panel([](int32_t) -> const Tcurve* { return nullptr; });
    panel.showTSPS(t);
    EXPECT_TRUE(panel.EdRdc->isEnabled());
    // The value is shown with a leading space and one decimal.
    EXPECT_EQ(panel.EdRdc->text(), " 5.0");
    // A comma is accepted as the decimal separator, giving 6.2.
    panel.EdRdc->setText("6,2");
    // Emitting editingFinished is what commits the text to fVorgabeRdc.
    emit panel.EdRdc->editingFinished();
    EXPECT_EQ(t.fVorgabeRdc, 6.2);
    // Text that is not a number leaves the last value, 6.2, in place.
    panel.EdRdc->setText("x");
    emit panel.EdRdc->editingFinished();
    EXPECT_EQ(t.fVorgabeRdc, 6.2);
}

} // namespace
} // namespace tonalyx
