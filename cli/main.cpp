#include <csignal>

#include "cli/Commands.h"
#include "cli/Platform.h"

namespace {

extern "C" void onSignal(int) {
    cli::interrupted.store(true);
}

}  // namespace

int main(int argc, char** argv) {
    // Ctrl-C and the like stop a walk at its next element, so that an unfinished output
    // file is removed instead of left half-written.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
#ifdef SIGHUP
    std::signal(SIGHUP, onSignal);
#endif
    return cli::run(cli::platform::arguments(argc, argv));
}
