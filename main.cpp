#include "driver/command_line.h"
#include "driver/run.h"

int main(int argc, char** argv) {
    tessel::Settings settings;
    if (std::optional<int> status = tessel::SettleCommandLine(argc, argv, settings)) {
        return *status;
    }
    return tessel::RunSequence(settings);
}
