#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestTree.h"
#include "automation/Text.h"
#include "catalog/ElementTree.h"

using catalog::ElementTree;
using catalog::kNoNode;

namespace {

// Places one element as the walk does: the blank test looks at the parent's description.
void place(ElementTree& t, const std::string& parentCode, const std::string& parentDescription,
           const std::string& text) {
    t.placeElement(parentCode + " " + parentDescription, automation::isBlank(parentDescription),
                   text);
}

}  // namespace

TEST(ElementTree, GroupsElementsAndPictures) {
    TestTree sink;
    ElementTree t(sink);
    place(t, "", "", "001 Материалы");
    place(t, "001", "Материалы", "002 Болты");
    place(t, "", "", "003 Пустая группа");
    place(t, "002", "Болты", "004 Под элементом");
    EXPECT_EQ(sink.dump(),
              "6 001 Материалы\n"
              "  6 002 Болты\n"
              "    5 004 Под элементом\n"
              "5 003 Пустая группа\n");
}

TEST(ElementTree, BlankParentsAndMissingParents) {
    TestTree sink;
    ElementTree t(sink);
    place(t, "", "", " ");  // a node whose text is a single space
    place(t, "", "", "1  ");
    // Blank descriptions go to the top level without a search, even when a node carries
    // the parent text; only the description is tested, not the code.
    place(t, "", " ", "2 a");         // parent text "  " matches no node anyway
    place(t, "", "", "3 b");          // parent text " " would match the first node
    place(t, "1", " \t\r\n", "4 c");  // parent text "1  \t\r\n"; description blank
    place(t, "", "x", "5 d");         // description not blank, code empty: searched
    place(t, "9", "нет", "6 e");      // parent not in the tree: top level, no picture change
    EXPECT_EQ(sink.dump(),
              "5  \n"
              "5 1  \n"
              "5 2 a\n"
              "5 3 b\n"
              "5 4 c\n"
              "5 5 d\n"
              "5 6 e\n");
    place(t, "", "", " x");
    place(t, "", "x", "7 f");  // " x" now exists: placed under it
    EXPECT_EQ(sink.nodes[8].children, std::vector<std::size_t>{9});
    EXPECT_EQ(sink.nodes[8].picture, 6);
}

TEST(ElementTree, DuplicateTextsResolveToFirstInDepthFirstOrder) {
    TestTree sink;
    ElementTree t(sink);
    place(t, "", "", "1 A");
    place(t, "", "", "2 D");  // a later top-level "2 D"...
    place(t, "1", "A", "3 B");
    place(t, "3", "B", "2 D");  // ...is preceded in depth-first order by this deeper one
    place(t, "2", "D", "4 E");
    EXPECT_EQ(sink.nodes[4].children, std::vector<std::size_t>{5});
    EXPECT_TRUE(sink.nodes[2].children.empty());
    EXPECT_EQ(t.findNode("2 D"), sink.linearFind("2 D"));
    EXPECT_EQ(t.findNode("nothing"), kNoNode);
}

TEST(ElementTree, EditedTextsMoveTheMatch) {
    TestTree sink;
    ElementTree t(sink);
    const auto a = t.placeElement("", true, "1 A");
    const auto b = t.placeElement("", true, "1 A");
    t.renameNode(a, "1 A (изм.)");
    sink.nodes[a].text = "1 A (изм.)";
    EXPECT_EQ(t.findNode("1 A"), b);
    t.renameNode(b, "zz");
    sink.nodes[b].text = "zz";
    EXPECT_EQ(t.findNode("1 A"), kNoNode);
    // The parent's text was edited away: the child lands at the top level.
    t.placeElement("1 A", false, "2 X");
    EXPECT_TRUE(sink.nodes[a].children.empty());
    t.renameNode(b, "1 A");
    sink.nodes[b].text = "1 A";
    t.renameNode(a, "1 A");
    sink.nodes[a].text = "1 A";
    EXPECT_EQ(t.findNode("1 A"), a);
}

// Random trees with many duplicate texts and edits: the index gives what the literal
// search gives, at every step.
TEST(ElementTree, AgreesWithLinearSearch) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        TestTree sink;
        ElementTree t(sink);
        auto text = [&] { return std::to_string(rng() % 40); };
        for (int step = 0; step < 600; ++step) {
            const unsigned op = rng() % 10;
            if (op < 8 || sink.nodes.size() < 2) {
                const std::string parent = text(), self = text();
                const auto expectedParent = sink.linearFind(parent);
                const std::size_t before = sink.nodes.size();
                t.placeElement(parent, op == 0, self);
                ASSERT_EQ(sink.nodes[before].parent, op == 0 ? 0 : expectedParent) << seed;
            } else {
                const std::size_t node = 1 + rng() % (sink.nodes.size() - 1);
                const std::string now = text();
                t.renameNode(node, now);
                sink.nodes[node].text = now;
            }
            for (int k = 0; k < 40; ++k)
                ASSERT_EQ(t.findNode(std::to_string(k)), sink.linearFind(std::to_string(k)))
                    << "seed " << seed << " step " << step;
        }
        t.clear();
        sink = TestTree();
        EXPECT_EQ(t.findNode("1"), kNoNode);
    }
}

// Shapes that insert at one spot again and again (a chain, a wide fan): the depth-first
// order survives the relabelling that such insertions cause.
TEST(ElementTree, DeepChainsAndWideFans) {
    TestTree sink;
    ElementTree t(sink);
    for (int i = 0; i < 3000; ++i)
        t.placeElement(std::to_string(i - 1), i == 0, std::to_string(i));
    for (int i = 0; i < 3000; ++i)
        t.placeElement("0", false, "fan");
    t.placeElement("", true, "1");  // a later top-level duplicate of a deep node
    for (const char* text : {"0", "1", "2999", "fan"})
        EXPECT_EQ(t.findNode(text), sink.linearFind(text)) << text;
    EXPECT_EQ(sink.nodes[t.findNode("2999")].picture, 5);
    EXPECT_EQ(sink.nodes[t.findNode("2998")].picture, 6);
}

TEST(ElementTree, SinkKeepsViewsOfTheStoredTextsAndAFailedAddLeavesNoNode) {
    // A sink that keeps the views it is handed, and fails on demand.
    struct ViewSink : catalog::TreeSink {
        std::vector<std::string_view> texts;
        bool fail = false;
        catalog::NodeHandle addNode(catalog::NodeHandle, std::string_view text) override {
            if (fail)
                throw std::runtime_error("no room");
            texts.push_back(text);
            return texts.size();
        }
        void setPicture(catalog::NodeHandle, int) override {}
    } sink;
    ElementTree t(sink);
    std::vector<std::string> expected;
    for (int i = 0; i < 20000; ++i) {  // past one block of stored texts
        std::string text = std::to_string(i % 7000) + " Элемент с длинным наименованием";
        expected.push_back(text);
        t.placeElement("", true, text);
        text.assign(text.size(), '#');  // the caller's buffer is reused
    }
    t.renameNode(1, "0 Другой");
    ASSERT_EQ(sink.texts.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(sink.texts[i], expected[i]) << i;

    sink.fail = true;
    EXPECT_THROW(t.placeElement("", true, "Новый"), std::runtime_error);
    EXPECT_THROW(t.placeElement("", true, "5 Элемент с длинным наименованием"), std::runtime_error);
    sink.fail = false;
    EXPECT_EQ(t.size(), expected.size());
    EXPECT_EQ(t.findNode("Новый"), kNoNode);
    EXPECT_EQ(t.findNode("5 Элемент с длинным наименованием"), 6u);
    const catalog::NodeHandle added = t.placeElement("", true, "Новый");
    EXPECT_EQ(t.findNode("Новый"), added);
}
