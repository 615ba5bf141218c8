// Pictures of the diagram: BMP and JPG files, the JPG's description as other programs read it,
// and where a printed diagram lands on the page.
#include "display/picture_export.h"

#include "tests/support/file_test.h"
#include "tests/support/gui.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProcess>

#include <exiv2/exiv2.hpp>

using namespace tonalyx;

namespace {

// A white 400 x 300 picture with a dark blue box inset by 20 pixels, so each saved file has two
// colours to encode.
QImage sample() {
    QImage img(400, 300, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.fillRect(20, 20, 360, 260, Qt::darkBlue);
    return img;
}

// savePicture returns an empty string on success and a message otherwise. The format follows the
// extension whatever its case. PNG is refused, and a file in a missing folder fails.
TEST(PictureExport, BmpAndJpgByTheirExtension) {
    test::guiApp();
    test::TempFolder folder;
    for (const char* name : {"a.bmp", "b.BMP", "c.jpg", "d.JPEG"}) {
        EXPECT_EQ(savePicture(sample(), folder / name, nullptr), "") << name;
        // Loading the file back shows it really decodes, beyond the empty return.
        EXPECT_FALSE(QImage(QString::fromStdString((folder / name).string())).isNull()) << name;
    }
    EXPECT_NE(savePicture(sample(), folder / "e.png", nullptr), "");
    EXPECT_NE(savePicture(sample(), folder / "missing" / "f.bmp", nullptr), "");
}

TEST(PictureExport, JpgCarriesDescriptionCopyrightSoftwareAndDate) {
    test::guiApp();
    test::TempFolder folder;
    PictureInfo info;
    info.copyright = "Tonalyx  V 1.0";
    info.software = "Tonalyx 1.0";
    // Exif time holds whole seconds and the save takes a moment, so the stamp is compared with now
    // within 2 seconds.
    const QDateTime now = QDateTime::currentDateTime();
    info.when = now;
    const auto file = folder / "pic.jpg";
    ASSERT_EQ(savePicture(sample(), file, &info), "");
    auto image = Exiv2::ImageFactory::open(file.string());
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    const auto text = [&](const char* key) {
        const auto it = exif.findKey(Exiv2::ExifKey(key));
        return it == exif.end() ? std::string() : it->toString();
    };
    // The description is fixed text, not taken from info. The same text is also written as the
    // IPTC caption.
    EXPECT_EQ(text("Exif.Image.ImageDescription"), "Tonalyx Diagram");
    EXPECT_EQ(text("Exif.Image.Copyright"), "Tonalyx  V 1.0");
    EXPECT_EQ(text("Exif.Image.Software"), "Tonalyx 1.0");
    const QDateTime stamped = QDateTime::fromString(
        QString::fromStdString(text("Exif.Image.DateTime")), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    ASSERT_TRUE(stamped.isValid());
    EXPECT_LE(std::abs(stamped.secsTo(now)), 2);
    const Exiv2::IptcData& iptc = image->iptcData();
    const auto caption = iptc.findKey(Exiv2::IptcKey("Iptc.Application2.Caption"));
    ASSERT_NE(caption, iptc.end());
    EXPECT_EQ(caption->toString(), "Tonalyx Diagram");
}

TEST(PictureExport, AutomaticNamesKeepTheFolderAndStampTheTime) {
    const QDateTime t(QDate(2024, 3, 7), QTime(9, 5, 2));
    // The stamp begins with an underscore and pads each field to two digits. autoExportName
    // replaces the "*" of a wildcard name with base name, stamp and extension, in the same folder.
    // A wildcard or empty name counts as unset.
    EXPECT_EQ(exportTimeStamp(t), "_2024_03_07_09-05-02");
    EXPECT_EQ(autoExportName("/Data/Exports/*.txt", "FreqDiaAsTxt", ".txt", t),
              std::filesystem::path("/Data/Exports/FreqDiaAsTxt_2024_03_07_09-05-02.txt"));
    EXPECT_TRUE(unsetExportName("/x/*.txt"));
    EXPECT_TRUE(unsetExportName(""));
    EXPECT_FALSE(unsetExportName("/x/a.txt"));
}

// The page margins in points (72 a inch): landscape from the left edge, 2/3 inch above and
// below; portrait 2/3 inch in, 1/2 inch down, half the page high.
TEST(PictureExport, PrintedDiagramLandsWithinItsMargins) {
    test::guiApp();
    struct Case {
        bool landscape;
        // Portrait keeps 18 points (1/4 inch) on the right, so it is 595 - 48 - 18 = 529 wide, and
        // 421 is half of 842. Landscape spans all 842, and 595 - 96 leaves 48 points at top and
        // bottom.
        QRect want; // points on an A4 page of 595 x 842 (portrait)
    } cases[] = {
        {false, {48, 36, 595 - 48 - 18, 421}},
        {true, {0, 48, 842, 595 - 96}},
    };
    for (const Case& c : cases) {
        const int w = c.landscape ? 842 : 595, h = c.landscape ? 595 : 842;
        // With a resolution of 72, the page sizes passed in and the rectangle returned are both in
        // points.
        const QRect r = printTarget(w, h, 72, c.landscape);
        EXPECT_NEAR(r.left(), c.want.left(), 2) << c.landscape;
        EXPECT_NEAR(r.top(), c.want.top(), 2) << c.landscape;
        EXPECT_NEAR(r.width(), c.want.width(), 2) << c.landscape;
        EXPECT_NEAR(r.height(), c.want.height(), 2) << c.landscape;
    }
    // Printed into a PDF: the picture's box, read back from the rendered page.
    test::TempFolder folder;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString((folder / "dia.pdf").string()));
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    // Full page makes printer coordinates start at the paper edge, which the margins above are
    // measured from.
    printer.setFullPage(true);
    QImage black(400, 300, QImage::Format_RGB32);
    black.fill(Qt::black);
    ASSERT_TRUE(printPicture(printer, black));
    QProcess render;
    // Rendering at 72 dpi makes one pixel one point, so the box read back compares with the same
    // numbers. -singlefile names the output page.png.
    render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"),
                                              QStringLiteral("-png"), QStringLiteral("-singlefile"),
                                              QString::fromStdString((folder / "dia.pdf").string()),
                                              QString::fromStdString((folder / "page").string())});
    if (!render.waitForStarted(5000)) GTEST_SKIP() << "pdftoppm is not installed";
    ASSERT_TRUE(render.waitForFinished(30000));
    const QImage page(QString::fromStdString((folder / "page.png").string()));
    ASSERT_FALSE(page.isNull());
    QRect box;
    // The box is the union of all dark pixels. The all-black picture fills its target, so the box
    // is where it landed: 529 x 421, although the picture itself is 4:3.
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 128) box |= QRect(x, y, 1, 1);
    EXPECT_NEAR(box.left(), 48, 2);
    EXPECT_NEAR(box.top(), 36, 2);
    EXPECT_NEAR(box.width(), 595 - 48 - 18, 2);
    EXPECT_NEAR(box.height(), 421, 2);
}

} // namespace
