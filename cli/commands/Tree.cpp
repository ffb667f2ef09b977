// tree: the element tree as the window builds it, printed depth first.
#include "catalog/ElementTree.h"
#include "catalog/ElementWalk.h"
#include "catalog/MemoryTree.h"
#include "cli/Objects.h"
#include "cli/commands/Command.h"
#include "cli/commands/Progress.h"

namespace cli::commands {

int commandTree(const ConnectedApp& s, const Options& o) {
    catalog::MemoryTree memory;
    catalog::ElementTree tree(memory);
    catalog::ElementWalk walk;
    Progress progress("прочитано", false);
    catalog::WalkOptions options;
    options.externalStop = &interrupted;
    options.afterElement = [&] { progress.tick(walk.elementsDone()); };
    Output out;
    auto print = [&] { memory.printLines([&](std::string_view line) { out.write(line); }); };
    catalog::WalkEnd end;
    try {
        end = walk.buildTree(s.catalogs, s.catalogsMeta, o.catalog, tree, options);
    } catch (const automation::AutomationError&) {
        print();  // the nodes added before the failure, as the window keeps them
        out.commit();
        throw;
    }
    if (end == catalog::WalkEnd::Stopped)
        return kExitInterrupted;
    print();
    out.commit();
    return 0;
}

}  // namespace cli::commands
