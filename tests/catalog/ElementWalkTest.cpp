/*
 * Runs the catalog walk against a fake object model that logs each member call, then checks both
 * the calls and the resulting tree. The order of calls is part of what is tested, so reading a
 * property earlier, twice or not at all fails a test even if the tree is right. Each test builds
 * its own model and log, while the walks inside one test share them.
 */
#include <gtest/gtest.h>

#include "TestTree.h"
#include "WalkModel.h"
#include "catalog/ElementWalk.h"

using automation::Variant;
using catalog::ElementTree;
using catalog::ElementWalk;
using catalog::WalkEnd;

TEST(ElementWalk, TreeBuildMemberCallsInOrder) {
    WalkModel m(true);
    m.elements = {{Variant("001"), "Материалы", Variant(""), ""},
                  {Variant(std::int32_t(2)), "Болты ", Variant("001"), "Материалы"}};
    TestTree sink;
    ElementTree tree(sink);
    ElementWalk walk;
    catalog::WalkOptions options;
    // Both hooks write to the model's own log, which fixes their place among the member calls.
    options.afterElement = [&] { m.log.note("messages"); };
    options.selectionOpened = [&](const Variant& s) {
        m.log.note("opened " + fake::Object::describe(s));
    };
    EXPECT_EQ(walk.buildTree(Variant(m.catalogs), Variant(m.catalogsMeta), "Товары", tree, options),
              WalkEnd::Finished);
    // The parent's properties are read before the element's own, and the description before the
    // code, although the node text puts the code first.
    const std::vector<std::string> perElement = {
        "sel.Следующий()",  "sel.Родитель", "ref.Наименование", "ref.Код",
        "sel.Наименование", "sel.Код",      "messages"};
    std::vector<std::string> expected = {"cats.Товары", "catsMeta.Товары", "Товары.Иерархический",
                                         "mgr.ВыбратьИерархически()", "opened sel"};
    for (int i = 0; i < 2; ++i)
        expected.insert(expected.end(), perElement.begin(), perElement.end());
    // The last step finds no further element and ends the walk, so two elements take three steps.
    expected.push_back("sel.Следующий()");
    EXPECT_EQ(m.log.calls, expected);
    // The integer code 2 becomes "2" and the trailing space of the description stays. The second
    // node is found a place by the parent text "001 Материалы".
    EXPECT_EQ(sink.dump(), "6 001 Материалы\n  5 2 Болты \n");
    EXPECT_EQ(walk.elementsDone(), 2u);
    EXPECT_EQ(fake::Object::describe(walk.selection()), "sel");
}

TEST(ElementWalk, PlainCatalogUsesPlainSelection) {
    WalkModel m(false);
    TestTree sink;
    ElementTree tree(sink);
    ElementWalk walk;
    walk.buildTree(Variant(m.catalogs), Variant(m.catalogsMeta), "Товары", tree);
    // Index 3 follows the two catalog lookups and the hierarchy query.
    EXPECT_EQ(m.log.calls[3], "mgr.Выбрать()");
    EXPECT_TRUE(sink.dump().empty());
}

TEST(ElementWalk, FailureKeepsNodesAdded) {
    WalkModel m(false);
    m.elements = {{Variant("1"), "a", Variant(""), ""}, {Variant("2"), "b", Variant(""), ""}};
    m.elements[1].code = Variant(m.catalogs);  // an object: its conversion to text fails
    TestTree sink;
    ElementTree tree(sink);
    ElementWalk walk;
    EXPECT_THROW(walk.buildTree(Variant(m.catalogs), Variant(m.catalogsMeta), "Товары", tree),
                 automation::AutomationError);
    EXPECT_EQ(sink.dump(), "5 1 a\n");
    // The code is the last property read, so its failed conversion comes before the second node is
    // placed.
    EXPECT_EQ(m.log.calls.back(), "sel.Код");
}

TEST(ElementWalk, StopsAtNextStepAndKeepsItsOwnSelection) {
    WalkModel m(false);
    for (int i = 0; i < 5; ++i)
        m.elements.push_back({Variant(std::to_string(i)), "e", Variant(""), ""});
    TestTree sinkA, sinkB;
    ElementTree a(sinkA), b(sinkB);
    ElementWalk first;
    catalog::WalkOptions optionsA;
    int afterA = 0;
    // Acts once, after the second element, from inside the first walk. The stop request is noticed
    // before the next step, so two elements are done.
    optionsA.afterElement = [&] {
        if (++afterA != 2)
            return;
        // A newer build starts in this moment and runs to its end with its own selection;
        // then the older one is told to stop.
        ElementWalk second;
        EXPECT_EQ(second.buildTree(Variant(m.catalogs), Variant(m.catalogsMeta), "Товары", b),
                  WalkEnd::Finished);
        EXPECT_EQ(second.elementsDone(), 5u);
        first.requestStop();
    };
    EXPECT_EQ(first.buildTree(Variant(m.catalogs), Variant(m.catalogsMeta), "Товары", a, optionsA),
              WalkEnd::Stopped);
    EXPECT_EQ(first.elementsDone(), 2u);
    EXPECT_EQ(sinkA.dump(), "5 0 e\n5 1 e\n");
    // Five elements and the root entry at index 0.
    EXPECT_EQ(sinkB.nodes.size(), 6u);
    // No "Следующий" on the first selection after the stop.
    std::size_t firstNext = 0;
    // The second walk makes steps too, so the count of 2 relies on the model logging its selection
    // under another name.
    for (const auto& c : m.log.calls)
        firstNext += c == "sel.Следующий()";
    EXPECT_EQ(firstNext, 2u);

    // Set before the walk starts: the flag is tested ahead of the first element, so none of the
    // five is handed over.
    std::atomic<bool> external{true};
    catalog::WalkOptions stopped;
    stopped.externalStop = &external;
    ElementWalk third;
    EXPECT_EQ(third.exportElements(
                  Variant(m.catalogs), "Товары", [](const Variant&) {}, stopped),
              WalkEnd::Stopped);
    EXPECT_EQ(third.elementsDone(), 0u);
}

TEST(ElementWalk, ExportWalkMemberCallsInOrder) {
    WalkModel m(true);  // hierarchical, still the plain selection
    m.elements = {{Variant("1"), "a", Variant(""), ""}};
    ElementWalk walk;
    std::vector<std::string> seen;
    walk.exportElements(Variant(m.catalogs), "Товары",
                        [&](const Variant& s) { seen.push_back(s.get("Наименование").toText()); });
    // The export never asks the metadata about hierarchy. The description appears in the log
    // because the callback reads it, not the walk.
    EXPECT_EQ(m.log.calls,
              (std::vector<std::string>{"cats.Товары", "mgr.Выбрать()", "sel.Следующий()",
                                        "sel.Наименование", "sel.Следующий()"}));
    EXPECT_EQ(seen, std::vector<std::string>{"a"});
}
