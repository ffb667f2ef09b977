// tree: the element tree as the window builds it, printed depth first.
#include "catalog/ElementTree.h"
#include "catalog/ElementWalk.h"
#include "cli/Objects.h"
#include "cli/commands/Command.h"
#include "cli/commands/Progress.h"

namespace cli::commands {

// The tree in memory: first child / next sibling links, so a node costs its text and three
// indexes.
class MemoryTree : public catalog::TreeSink {
public:
    MemoryTree() { nodes_.emplace_back(); }

    catalog::NodeHandle addNode(catalog::NodeHandle parent, std::string_view text) override {
        const auto id = static_cast<std::uint32_t>(nodes_.size());
        nodes_.push_back({std::string(text), 0, 0, 0, 0});
        Node& p = nodes_[parent];
        if (p.lastChild)
            nodes_[p.lastChild].next = id;
        else
            p.firstChild = id;
        p.lastChild = id;
        return id;
    }
    void setPicture(catalog::NodeHandle node, int picture) override {
        nodes_[node].picture = static_cast<std::uint8_t>(picture);
    }

    void print(Output& out) const {
        std::vector<std::pair<std::uint32_t, std::size_t>> stack;  // node, depth
        std::string line;
        if (nodes_[0].firstChild)
            stack.push_back({nodes_[0].firstChild, 0});
        while (!stack.empty()) {
            const auto [id, depth] = stack.back();
            stack.pop_back();
            const Node& n = nodes_[id];
            line.assign(depth * 2, ' ');
            line += std::to_string(n.picture);
            line += ' ';
            line += n.text;
            line += '\n';
            out.write(line);
            if (n.next)
                stack.push_back({n.next, depth});
            if (n.firstChild)
                stack.push_back({n.firstChild, depth + 1});
        }
    }

private:
    struct Node {
        std::string text;
        std::uint32_t firstChild, lastChild, next;
        std::uint8_t picture;
    };
    std::vector<Node> nodes_;
};

int commandTree(const ConnectedApp& s, const Options& o) {
    MemoryTree memory;
    catalog::ElementTree tree(memory);
    catalog::ElementWalk walk;
    Progress progress("прочитано", false);
    catalog::WalkOptions options;
    options.externalStop = &interrupted;
    options.afterElement = [&] { progress.tick(walk.elementsDone()); };
    Output out;
    catalog::WalkEnd end;
    try {
        end = walk.buildTree(s.catalogs, s.catalogsMeta, o.catalog, tree, options);
    } catch (const automation::AutomationError&) {
        memory.print(out);  // the nodes added before the failure, as the window keeps them
        out.commit();
        throw;
    }
    if (end == catalog::WalkEnd::Stopped)
        return kExitInterrupted;
    memory.print(out);
    out.commit();
    return 0;
}

}  // namespace cli::commands
