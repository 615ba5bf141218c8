/*
 * Encodes a diagram image into memory and writes it to disk, or prints it. savePicture picks BMP
 * or JPEG from the lower-cased extension and encodes through QImage into a byte buffer. For a JPEG
 * with a PictureInfo, withMetadata reopens those bytes in Exiv2, sets the Exif and IPTC fields,
 * and reads the rewritten image back out. The final bytes go through writeFileReplacing.
 * printPicture asks printTarget for a rectangle in the printer's device pixels and draws the image
 * there once per copy.
 */
#include "display/picture_export.h"

#include "platform/replacing_file.h"

#include <QBuffer>
#include <QPainter>
#include <QPrinter>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace tonalyx {

namespace {

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The JPEG bytes with the metadata added; empty when the library refused them.
std::string withMetadata(const QByteArray& jpeg, const PictureInfo& info, std::string& why) {
    // Any exception from Exiv2 while opening, reading or writing ends up as an empty result, with
    // the library's message in `why`.
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.data()),
                                               static_cast<long>(jpeg.size()));
        image->readMetadata();
        // Exif wants colons in the date part, so a separate format string is used from the IPTC
        // date and time below.
        const std::string date =
            info.when.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toStdString();
        Exiv2::ExifData& exif = image->exifData();
        exif["Exif.Image.ImageDescription"] = info.description;
        exif["Exif.Image.Copyright"] = info.copyright;
        exif["Exif.Image.Software"] = info.software;
        exif["Exif.Image.DateTime"] = date;
        Exiv2::IptcData& iptc = image->iptcData();
        iptc["Iptc.Application2.Caption"] = info.description;
        iptc["Iptc.Application2.Copyright"] = info.copyright;
        iptc["Iptc.Application2.Program"] = info.software;
        iptc["Iptc.Application2.DateCreated"] =
            info.when.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
        iptc["Iptc.Application2.TimeCreated"] =
            info.when.toString(QStringLiteral("HH:mm:ss")).toStdString();
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        // writeMetadata rewrites the in-memory image, which can change its size, so the whole
        // stream is read again from the start.
        io.seek(0, Exiv2::BasicIo::beg);
        const Exiv2::DataBuf buf = io.read(static_cast<long>(io.size()));
        return std::string(reinterpret_cast<const char*>(buf.pData_),
                           static_cast<size_t>(buf.size_));
    } catch (const std::exception& e) {
        why = e.what();
        return {};
    }
}

} // namespace

std::string exportTimeStamp(const QDateTime& t) {
    const QDate d = t.date();
    const QTime h = t.time();
    char text[64];
    // Each field is zero-padded to a fixed width (year 4, the rest 2), so names sort in time
    // order.
    std::snprintf(text, sizeof text, "_%.4d_%.2d_%.2d_%.2d-%.2d-%.2d", d.year(), d.month(), d.day(),
                  h.hour(), h.minute(), h.second());
    return text;
}

std::filesystem::path autoExportName(const std::filesystem::path& lastName, const std::string& stem,
                                     const std::string& extension, const QDateTime& t) {
    // A `lastName` without a folder gives an empty parent, so the result is a bare relative name.
    return lastName.parent_path() / (stem + exportTimeStamp(t) + extension);
}

bool unsetExportName(const std::string& name) {
    return name.empty() || name.find('*') != std::string::npos;
}

std::string savePicture(const QImage& image, const std::filesystem::path& file,
                        const PictureInfo* info) {
    const std::string ext = lower(file.extension().string());
    const bool jpeg = ext == ".jpg" || ext == ".jpeg";
    // Any other extension is refused before anything is encoded or written.
    if (!jpeg && ext != ".bmp") return "only BMP and JPG pictures can be written";
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Quality 90 applies to JPEG; -1 leaves BMP at the encoder's default.
    if (image.isNull() || !image.save(&buffer, jpeg ? "JPG" : "BMP", jpeg ? 90 : -1))
        return "the picture could not be encoded";
    // Without metadata these encoded bytes are written unchanged.
    std::string content(bytes.constData(), static_cast<size_t>(bytes.size()));
    std::string why;
    if (jpeg && info) {
        content = withMetadata(bytes, *info, why);
        if (content.empty()) return "the picture's description could not be written: " + why;
    }
    // An empty `why` from the writer still yields a non-empty error, since an empty return means
    // success.
    if (!writeFileReplacing(file, content, why)) return why.empty() ? "write failed" : why;
    return {};
}

QRect printTarget(int pageWidth, int pageHeight, int dpiY, bool landscape) {
    // Example at dpiY 300 on a 2400 x 3300 page: margin 200; landscape gives (0, 200, 2400, 2900);
    // portrait gives (200, 150, 2125, 1650).
    const int margin = dpiY * 2 / 3;
    if (landscape) return {0, margin, pageWidth, pageHeight - 2 * margin};
    return {margin, dpiY / 2, pageWidth - margin - dpiY / 4, pageHeight / 2};
}

bool printPicture(QPrinter& printer, const QImage& image) {
    QPainter p;
    if (image.isNull() || !p.begin(&printer)) return false;
    // The paint rectangle, in device pixels at the printer's resolution, is what printTarget sizes
    // against.
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    const QRect target = printTarget(page.width(), page.height(), printer.resolution(),
                                     printer.pageLayout().orientation() == QPageLayout::Landscape);
    // A copy count below 1 still prints once.
    const int copies = std::max(1, printer.copyCount());
    for (int c = 0; c < copies; ++c) {
        if (c > 0) printer.newPage();
        p.drawImage(target, image);
    }
    // The result is whether the painter finished, which also ends the print job.
    return p.end();
}

} // namespace tonalyx
