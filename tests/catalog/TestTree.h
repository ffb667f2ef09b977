/*
 * Nodes live in one flat vector and a node's handle is its index, so handles stay valid while the
 * vector grows. Index 0 is the root, which is never a search result; that lets the recursive
 * search read a zero as "nothing found".
 */
#pragma once

// An in-memory tree for placement tests, with the literal depth-first search that the
// index must agree with.

#include <string>
#include <string_view>
#include <vector>

#include "catalog/ElementTree.h"

struct TestTree : catalog::TreeSink {
    struct Node {
        std::string text;
        int picture = -1;
        std::size_t parent = 0;  // 0: top level
        std::vector<std::size_t> children;
    };
    std::vector<Node> nodes = std::vector<Node>(1);  // nodes[0] is the invisible root

    catalog::NodeHandle addNode(catalog::NodeHandle parent, std::string_view text) override {
        nodes.push_back({std::string(text), -1, parent, {}});
        // The parent is reached by index after the push, because push_back may move all nodes and
        // would invalidate a reference taken earlier.
        nodes[parent].children.push_back(nodes.size() - 1);
        return nodes.size() - 1;
    }
    void setPicture(catalog::NodeHandle node, int picture) override {
        nodes[node].picture = picture;
    }

    // A node is tested before its subtree, and a subtree before the next sibling. Of several nodes
    // with equal text, the first one in dump order wins.
    catalog::NodeHandle linearFind(std::string_view text, std::size_t from = 0) const {
        for (std::size_t c : nodes[from].children) {
            if (nodes[c].text == text)
                return c;
            if (auto f = linearFind(text, c))
                return f;
        }
        return catalog::kNoNode;
    }

    // "  <picture> <text>" lines, depth first.
    void dump(std::string& out, std::size_t from = 0, int depth = 0) const {
        for (std::size_t c : nodes[from].children) {
            out += std::string(std::size_t(depth) * 2, ' ') + std::to_string(nodes[c].picture) +
                   " " + nodes[c].text + "\n";
            dump(out, c, depth + 1);
        }
    }
    std::string dump() const {
        std::string s;
        dump(s);
        return s;
    }
};
