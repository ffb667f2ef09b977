#include "cli/Commands.h"
#include "cli/Platform.h"

#ifdef _WIN32
#include "automation/com/ComObject.h"
#endif

int main(int argc, char** argv) {
    // Ctrl-C and the like stop a walk at its next element, so that an unfinished output
    // file is removed instead of left half-written.
    cli::platform::installStopSignals(&cli::interrupted);
#ifdef _WIN32
    // The real 1C server is a COM object: this thread must be in an apartment first.
    automation::com::ComApartment apartment;
#endif
    const cli::platform::ConsoleSession console;
    return cli::run(cli::platform::arguments(argc, argv));
}
