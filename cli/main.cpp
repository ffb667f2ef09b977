#include <csignal>
#include <string>
#include <vector>

#include "cli/Commands.h"

namespace {

extern "C" void onSignal(int) {
    cli::interrupted.store(true);
}

}  // namespace

int main(int argc, char** argv) {
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
    return cli::run(std::vector<std::string>(argv + 1, argv + argc));
}
