#include "measure/analysis_coercion.h"

#include "platform/ini_store.h"
#include "platform/notifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tonalyx;

namespace {

struct CoercionCase {
    const char* name;
    const char* text; // keys of [ANALYSE]
    float fundamental;
    int32_t low, high;
    float fundLow;
    std::vector<const char*> warned; // one warning per entry, each naming these keys
};

} // namespace

// Values the analysis could not use are replaced on loading, each with one warning that names
// the section and the key so that the user can find the line.
TEST(AnalysisCoercion, OutOfRangeSettingsAreReplacedWithOneWarningEach) {
    const CoercionCase cases[] = {
        {"valid values stay",
         "FUNDAMENTAL=997\nFVON=20\nFBIS=96000\nFUNDLOW=0.5",
         997,
         20,
         96000,
         0.5f,
         {}},
        {"no fundamental found is saved as 0", "FUNDAMENTAL=0", 0, 100, 20000, 0.01f, {}},
        {"fundamental beyond every rate",
         "FUNDAMENTAL=1e30",
         1000,
         100,
         20000,
         0.01f,
         {"[ANALYSE] FUNDAMENTAL=1e+30"}},
        // The settings table replaces a negative fundamental itself, before this check sees it,
        // and warns for it.
        {"negative fundamental",
         "FUNDAMENTAL=-5",
         1000,
         100,
         20000,
         0.01f,
         {"[ANALYSE] FUNDAMENTAL=-5"}},
        {"band upside down",
         "FVON=20000\nFBIS=10",
         1000,
         100,
         20000,
         0.01f,
         {"[ANALYSE] FVON=20000 FBIS=10"}},
        {"band beyond every rate",
         "FVON=10\nFBIS=2000000",
         1000,
         100,
         20000,
         0.01f,
         {"FBIS=2000000"}},
        {"negative threshold", "FUNDLOW=-1", 1000, 100, 20000, 0.01f, {"[ANALYSE] FUNDLOW=-1"}},
        {"threshold above full scale", "FUNDLOW=3", 1000, 100, 20000, 0.01f, {"FUNDLOW=3"}},
        {"all three at once",
         "FUNDAMENTAL=1e30\nFVON=20000\nFBIS=10\nFUNDLOW=-1",
         1000,
         100,
         20000,
         0.01f,
         {"FUNDAMENTAL", "FVON", "FUNDLOW"}},
    };
    for (const CoercionCase& c : cases) {
        SCOPED_TRACE(c.name);
        CapturingNotifier capture;
        Notifier* previous = setNotifier(&capture);
        cAnaPara a;
        a.LoadAnafromIniL(*IniDocument::fromText(std::string("[ANALYSE]\n") + c.text + "\n"),
                          "ANALYSE");
        setNotifier(previous);
        EXPECT_EQ(a.fresultFundamental, c.fundamental);
        EXPECT_EQ(a.lfvon, c.low);
        EXPECT_EQ(a.lfbis, c.high);
        EXPECT_EQ(a.fFundlow, c.fundLow);
        ASSERT_EQ(capture.notices.size(), c.warned.size());
        for (size_t i = 0; i < c.warned.size(); ++i) {
            EXPECT_EQ(capture.notices[i].kind, NoticeKind::Warning);
            EXPECT_NE(capture.notices[i].text.find(c.warned[i]), std::string::npos)
                << capture.notices[i].text;
        }
    }
}

// Called on values already loaded (as a table of fields will call it), the check leaves a
// coerced record alone: a second pass finds nothing to report.
TEST(AnalysisCoercion, CoercedValuesPassASecondCheck) {
    cAnaPara a;
    a.fresultFundamental = -1;
    a.lfvon = 5;
    a.lfbis = 5;
    a.fFundlow = 0;
    CapturingNotifier capture;
    EXPECT_EQ(coerceAnalysisRanges(a, "fft2d", capture), 3);
    EXPECT_NE(capture.notices[0].text.find("[fft2d]"), std::string::npos);
    EXPECT_EQ(coerceAnalysisRanges(a, "fft2d", capture), 0);
    EXPECT_EQ(capture.notices.size(), 3u);
}
