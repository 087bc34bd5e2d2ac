// SPDX-License-Identifier: Apache-2.0
#include "driver/command_line.h"
#include "driver/console.h"
#include "driver/run.h"

int main(int argc, char** argv) {
    driver::OpenClosedStandardStreams();
    driver::Settings settings;
    if (std::optional<int> status = driver::SettleCommandLine(argc, argv, settings)) {
        return *status;
    }
    driver::LoneProcess crew;
    return driver::RunSequence(settings, crew);
}
