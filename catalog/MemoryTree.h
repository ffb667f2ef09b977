#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/ElementTree.h"

namespace catalog {

// The element tree in memory, for a run without a window: first child / next sibling links,
// so a node costs its text and three indexes. Node 0 is the invisible root.
class MemoryTree : public TreeSink {
public:
    struct Node {
        std::string text;
        std::uint32_t firstChild = 0, lastChild = 0, next = 0;
        std::uint8_t picture = 0;
    };

    MemoryTree() : nodes_(1) {}

    NodeHandle addNode(NodeHandle parent, std::string_view text) override {
        const auto id = static_cast<std::uint32_t>(nodes_.size());
        nodes_.push_back({std::string(text)});
        Node& p = nodes_[parent];
        if (p.lastChild)
            nodes_[p.lastChild].next = id;
        else
            p.firstChild = id;
        p.lastChild = id;
        return id;
    }
    void setPicture(NodeHandle node, int picture) override {
        nodes_[node].picture = static_cast<std::uint8_t>(picture);
    }

    // Calls visit(id, node, depth) in depth-first pre-order until it returns false.
    template <typename Visit>
    void depthFirst(Visit&& visit) const {
        std::vector<std::pair<std::uint32_t, std::size_t>> stack;  // node, depth
        if (nodes_[0].firstChild)
            stack.push_back({nodes_[0].firstChild, 0});
        while (!stack.empty()) {
            const auto [id, depth] = stack.back();
            stack.pop_back();
            const Node& n = nodes_[id];
            if (!visit(id, n, depth))
                return;
            if (n.next)
                stack.push_back({n.next, depth});
            if (n.firstChild)
                stack.push_back({n.firstChild, depth + 1});
        }
    }

    // Each node as a line "<indent><picture> <text>\n", two spaces a level, in tree order.
    template <typename Write>
    void printLines(Write&& write) const {
        std::string line;
        depthFirst([&](std::uint32_t, const Node& n, std::size_t depth) {
            line.assign(depth * 2, ' ');
            line += std::to_string(n.picture);
            line += ' ';
            line += n.text;
            line += '\n';
            write(std::string_view(line));
            return true;
        });
    }

private:
    std::vector<Node> nodes_;
};

}  // namespace catalog
