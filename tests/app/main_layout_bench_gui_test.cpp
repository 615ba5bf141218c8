// The main window on a small screen (1024 x 640), on the virtual bench with every built-in mode:
// in each mode the window can be made that small, no control of its rows is cut or squeezed
// below its own least size, and the diagram (or the waterfall) keeps most of the height.
#include "app/main_form.h"

#include "display/diagram_window/diagram_window.h"
#include "display/modes/mode_displays.h"
#include "display/view3d/child3d.h"
#include "tests/support/app.h"
#include "tests/support/file_test.h"
#include "tests/support/gui.h"

#include <gtest/gtest.h>

#include <QLayout>

#include <cstdlib>
#include <fstream>

using namespace tonalyx;

namespace {

constexpr int kSmallWidth = 1024;
constexpr int kSmallHeight = 640;

TEST(MainLayoutBench, EveryModeFitsASmallScreenWithTheDiagramKeepingMostOfTheHeight) {
    test::guiApp();
    test::TempFolder folder;
    setenv("TONALYX_AUDIO", "bench", 1);
    unsetenv("TONALYX_BENCH");
    std::ofstream(folder / "q.ini") << "[MAIN]\nbFirstStart=0\nmeasuringmode=1\n";

    BindingProgramSound sound(mainDataProc());
    MeasurementRegistry registry;
    registerModes(registry);
    TMainForm form(sound, folder / "q.ini", registry);
    ASSERT_TRUE(form.FormCreate()) << "the sound library did not load";
    form.show();
    form.firstActivation();

    int checked = 0;
    for (const ModeRow& row : registry.rows()) {
        if (row.button <= 0 || !registry.makes(row.mode)) continue;
        SCOPED_TRACE(row.key);
        form.setMeasuringModeF(row.mode);
        form.resize(kSmallWidth, kSmallHeight);
        test::runEventsUntil([] { return false; }, 100);
        ++checked;

        const QSize least = form.minimumSizeHint();
        EXPECT_LE(least.width(), kSmallWidth);
        EXPECT_LE(least.height(), kSmallHeight);
        EXPECT_EQ(form.size(), QSize(kSmallWidth, kSmallHeight));

        // The rows above the diagram: every control inside the window and not squeezed.
        QWidget* central = form.centralWidget();
        for (QWidget* w : central->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!w->isVisible() || w == &form.diagramWindow() || w == &form.window3D()) continue;
            const std::string name =
                w->metaObject()->className() + (" " + w->objectName()).toStdString();
            EXPECT_TRUE(central->rect().contains(w->geometry())) << name;
            if (w->maximumWidth() == QWIDGETSIZE_MAX) {
                EXPECT_GE(w->width(), w->minimumSizeHint().width()) << name;
            }
        }
        QWidget* plot = form.window3D().isVisible() ? static_cast<QWidget*>(&form.window3D())
                                                    : static_cast<QWidget*>(&form.diagramWindow());
        EXPECT_TRUE(plot->isVisible());
        EXPECT_GT(plot->height(), form.height() * 6 / 10)
            << "the plot has " << plot->height() << " of " << form.height() << " pixels";
        test::saveScreen(form, QStringLiteral("quarvel_1024x640_%1.png").arg(row.key));
    }
    EXPECT_GE(checked, 8);
    EXPECT_TRUE(form.mainClose());
}

} // namespace
