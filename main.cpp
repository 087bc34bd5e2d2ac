// SPDX-License-Identifier: Apache-2.0
#include "driver/arguments.h"
#include "driver/command_line.h"
#include "driver/console.h"
#include "driver/run.h"

// Runs the program as a single process: the command line is settled first, and either gives an
// exit status at once or fills the settings for the run, whose result becomes the exit status.
int main(int argc, char** argv) {
    driver::OpenClosedStandardStreams();
    const std::vector<std::string> arguments = driver::CommandLineArguments(argc, argv);
    // These point into the strings of `arguments`, which must outlive them unchanged.
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) {
        pointers.push_back(argument.c_str());
    }
    driver::Settings settings;
    if (std::optional<int> status =
            driver::SettleCommandLine(static_cast<int>(pointers.size()), pointers.data(), settings)) {
        return *status;
    }
    driver::LoneProcess crew;
    return driver::RunSequence(settings, crew);
}
