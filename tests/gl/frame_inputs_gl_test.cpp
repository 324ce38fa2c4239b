// The frame's inputs (state/CurrentFrameInputs.h): every saved setting that
// changes the image changes them, so the live view starts a new frame for
// it; every value goes back to equal inputs when the change is undone.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "GlTestMain.h"
#include "controls/Controls.h"
#include "state/AppState.h"
#include "state/CurrentFrameInputs.h"
#include "state/SettingsTable.h"
#include "views/TransferTextures.h"

namespace {

// A change made and undone.
struct Change {
    std::string name;
    std::function<void()> make;
    std::function<void()> undo;
};

// What changing a row's value does to the variable or control behind it.
Change changeOfRow(const SettingRow& row)
{
    Control* control = settingControl(row);
    switch (row.kind) {
    case SettingKind::flag:
        return {row.key, [row] { *row.flag = !*row.flag; }, [row] { *row.flag = !*row.flag; }};
    case SettingKind::number:
    case SettingKind::zoom: {
        const float value = *row.number;
        return {row.key, [row] { *row.number += 0.125f; }, [row, value] { *row.number = value; }};
    }
    case SettingKind::matrix:
        return {row.key, [row] { row.number[4] += 0.25f; }, [row] { row.number[4] -= 0.25f; }};
    case SettingKind::translationX:
        return {row.key, [control] { control->set_x(control->get_x() + 0.25f); },
                [control] { control->set_x(control->get_x() - 0.25f); }};
    case SettingKind::translationY:
        return {row.key, [control] { control->set_y(control->get_y() + 0.25f); },
                [control] { control->set_y(control->get_y() - 0.25f); }};
    }
    return {};
}

} // namespace

TEST(FrameInputs, EverySettingOfTheImageChangesTheInputs)
{
    // Saved, but not part of what a frame shows.
    const std::vector<std::string> notOfTheFrame = {"LiveView"};
    std::vector<Change> changes;
    for (const SettingGroup& group : settingGroups())
        for (const SettingRow& row : group.rows) {
            ASSERT_NE(settingControl(row), nullptr) << row.key << ": no control";
            const bool ofTheFrame =
                std::find(notOfTheFrame.begin(), notOfTheFrame.end(), std::string(row.key)) == notOfTheFrame.end();
            Change change = changeOfRow(row);
            if (ofTheFrame) {
                changes.push_back(change);
            } else {
                const FrameInputs before = currentFrameInputs();
                change.make();
                EXPECT_TRUE(currentFrameInputs() == before) << row.key;
                change.undo();
            }
        }
    // What no settings file holds.
    const int mode = renderMode;
    changes.push_back({"renderMode", [] { renderMode = renderModeMip; }, [mode] { renderMode = mode; }});
    changes.push_back({"lightVector", [] { lightVector->setX(lightVector->getX() + 0.5f); },
                       [] { lightVector->setX(lightVector->getX() - 0.5f); }});
    changes.push_back({"tables", [] { updateTransferFunctionTables(); }, [] {}});

    for (const Change& change : changes) {
        const FrameInputs before = currentFrameInputs();
        change.make();
        const FrameInputs changed = currentFrameInputs();
        EXPECT_FALSE(changed == before) << change.name;
        change.undo();
        const FrameInputs after = currentFrameInputs();
        if (change.name != "tables") {
            EXPECT_TRUE(after == before) << change.name;
        }
    }
}
