// Every command of the table can be carried out: the actions keyed by id cover each row once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/command_actions.hpp"
#include "panels/command_table.hpp"

namespace {

TEST(CommandActions, EveryCommandHasExactlyOneAction) {
    const auto actions = app::command_actions();
    for (const auto &row : panels::command_table()) {
        SCOPED_TRACE(std::string(row.label));
        EXPECT_EQ(std::ranges::count(actions, row.id, &app::CommandAction::id), 1);
    }
    for (const auto &action : actions) {
        SCOPED_TRACE(int(action.id));
        EXPECT_NE(action.run, nullptr);
        EXPECT_TRUE(std::ranges::any_of(panels::command_table(), [&](const auto &row) {
            return row.id == action.id;
        })) << "an action without a row";
    }
}

} // namespace
