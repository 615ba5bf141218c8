// The oscilloscope's settings dialog.
#include "display/modes/scope/scope_dialog.h"
#include "tests/support/gui.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QScrollBar>

#include <vector>

namespace tonalyx {
namespace {

// The oscilloscope dialog sends its whole record on every change (a copy).
TEST(ScopeDialog, EveryChangeSendsTheRecord) {
    test::guiApp();
    TOsziDlg dlg;
    std::vector<TOsziData> sent;
    dlg.onSend = [&](const TOsziData& d) { sent.push_back(d); };
    dlg.SBtimebasediv1->setValue(13 - 6);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.back().timeBidx, 6);
    dlg.cbchannel2trigg->setChecked(true);
    EXPECT_FALSE(sent.back().triggCha1);
    EXPECT_FALSE(dlg.cbchannel1trigg->isChecked());
    dlg.SBtriggdelay->setValue(1000 - 48);
    EXPECT_DOUBLE_EQ(sent.back().Triggdelaytime_s, 0.001);
    EXPECT_EQ(dlg.PaTriggDelay->text(), "1.000ms");
    dlg.reset();
    EXPECT_EQ(sent.back(), TOsziData{});
}

} // namespace
} // namespace tonalyx
