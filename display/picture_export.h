// Pictures of the diagram: saved as BMP or JPG (a JPG with a description, copyright, software
// and date in its Exif and IPTC blocks), printed with the page margins of the program, and the
// automatic names of exported files.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QRect>

#include <filesystem>
#include <string>

class QPrinter;

namespace tonalyx {

struct PictureInfo {
    std::string description = "Tonalyx Diagram";
    std::string copyright;
    std::string software;
    QDateTime when = QDateTime::currentDateTime();
};

// "_YYYY_MM_DD_HH-MM-SS" of `t`.
std::string exportTimeStamp(const QDateTime& t);
// The folder of `lastName` + `stem` + time stamp + `extension` (with its dot). The folder is
// taken as written, its case kept.
std::filesystem::path autoExportName(const std::filesystem::path& lastName, const std::string& stem,
                                     const std::string& extension, const QDateTime& t);
// A file name that is no choice yet ("*.txt" and the like): the save dialog must ask.
bool unsetExportName(const std::string& name);

// Writes `image` as a bitmap (".bmp") or JPEG (".jpg", ".jpeg"; `info` adds the metadata) by
// the name's extension, case-insensitive. Empty on success, else why not.
std::string savePicture(const QImage& image, const std::filesystem::path& file,
                        const PictureInfo* info);

// Where the diagram goes on a page of `pageWidth` x `pageHeight` device pixels at `dpiY`:
// a margin of 2/3 inch; landscape from the left edge, the height less both margins; portrait
// 2/3 inch from the left and 1/2 inch from the top, the width less the margin and 1/4 inch, half
// the page high.
QRect printTarget(int pageWidth, int pageHeight, int dpiY, bool landscape);
// Prints `image` stretched onto the target, one page per copy the printer asks for.
bool printPicture(QPrinter& printer, const QImage& image);

} // namespace tonalyx
