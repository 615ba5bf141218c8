// Writing a curve file replaces the old one only when the new one is whole and on the disk: a
// full disk keeps the old file, and the new content is flushed under its temporary name.
#include "display/curves/curve.h"
#include "tests/support/file_test.h"
#include "tests/support/fsync_probe.h"

#include <gtest/gtest.h>

#include <set>

namespace tonalyx {
namespace {

class CurveFileWrite : public test::FileTest {
  protected:
    static Tcurve curve(int32_t points, double scale) {
        Tcurve c(1);
        c.setNewPoints(points);
        for (int32_t i = 0; i < points; ++i)
            c.setPoint(i, scale * (i + 1), 20.0 + i);
        return c;
    }
};

TEST_F(CurveFileWrite, AFullDiskKeepsTheOldFile) {
    const std::string f = path("a.cur");
    ASSERT_FALSE(curve(20, 1).savetoFile(f));
    const std::string old = readAll(f);
    {
        // The header fits, the point block does not.
        test::FileSizeLimit full(old.size() + 100);
        EXPECT_TRUE(curve(2000, -1).savetoFile(f));
    }
    EXPECT_EQ(readAll(f), old);
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"a.cur"}); // no temporary file left

    Tcurve back(1);
    std::string err;
    EXPECT_EQ(back.loadfromFile(f, &err), 20) << err;
}

TEST_F(CurveFileWrite, TheNewFileIsOnTheDiskBeforeItReplacesTheOld) {
    const auto f = std::filesystem::weakly_canonical(dir / "b.cur");
    ASSERT_FALSE(curve(20, 1).savetoFile(f.string()));
    test::syncLog().clear();
    ASSERT_FALSE(curve(30, 2).savetoFile(f.string()));
    const auto& log = test::syncLog();
    ASSERT_GE(log.size(), 1u);
    // Flushed whole under the temporary name "b.cur.XXXXXX" beside the target.
    EXPECT_EQ(log[0].path.parent_path(), f.parent_path());
    EXPECT_EQ(log[0].path.filename().string().rfind("b.cur.", 0), 0u) << log[0].path;
    EXPECT_EQ(log[0].path.filename().string().size(), 12u) << log[0].path;
    EXPECT_EQ(log[0].bytes, static_cast<int64_t>(std::filesystem::file_size(f)));
    Tcurve back(1);
    EXPECT_EQ(back.loadfromFile(f.string()), 30);
}

} // namespace
} // namespace tonalyx
