#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/driver/model.h"
#include "app/driver/pellucineapp.h"

// Ends the whole driver, the program included, when a test case overruns its time.
class Watchdog {
  public:
    void arm(PellucineApp* app, std::chrono::seconds limit);
    void disarm();
};

testing::AssertionResult samePicture(const Picture& shown, const Picture& expected);
testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected);

// One program run per test case, with the model of what it must show.
class PellucineTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Selects a list entry with the keyboard, as a user would.
    void select(int index);
    void fill(const GraphFields& fields);
    // Fills the fields, presses Graph and checks the messages, the file and the plot
    // against the model.
    void graph(int selection, const GraphFields& fields, bool fileBlocked = false);
    void expectPlot(const Picture& expected);

    PellucineApp app;
    std::optional<Model> model;
    // What the last graph() expected.
    Model::Graph expected;
    Watchdog watchdog;
};
