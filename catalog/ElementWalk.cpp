/*
 * Walks the elements of one catalog through an automation selection, either placing each in an
 * ElementTree or handing it to a callback. Both walks keep the selection in selection_, advance it
 * through next(), count finished elements in done_ and run the optional hooks of WalkOptions. A
 * stop request takes effect between elements.
 */
#include "catalog/ElementWalk.h"

#include <string>

#include "automation/Text.h"

namespace catalog {

using automation::Variant;

// Either flag ends the walk; the external one may be null. Relaxed loads suffice for a polled
// flag, which orders no other data here.
bool ElementWalk::stopRequested(const WalkOptions& options) const noexcept {
    return stop_.load(std::memory_order_relaxed) ||
           (options.externalStop && options.externalStop->load(std::memory_order_relaxed));
}

bool ElementWalk::next(const WalkOptions& options) {
    // Checked before the advance, so a stop costs no further call on the selection.
    if (stopRequested(options))
        return false;
    return next_.call(selection_, {}).toBool();
}

namespace {

// The value converted to text, into `out` reusing its storage; a string result is taken
// by reference rather than copied through toText().
void assignText(std::string& out, const Variant& v) {
    if (v.kind() == Variant::Kind::String)
        out.assign(v.getString());
    else
        out = v.toText();
}

}  // namespace

WalkEnd ElementWalk::buildTree(const Variant& catalogs, const Variant& catalogsMeta,
                               std::string_view catalogName, ElementTree& tree,
                               const WalkOptions& options) {
    const Variant manager = catalogs.get(catalogName);
    const bool hierarchical = catalogsMeta.get(catalogName).get("Иерархический").toBool();
    // The tree finds a parent by the text of a node already placed, so a hierarchical catalog is
    // read through the hierarchical selection.
    selection_ = manager.call(hierarchical ? "ВыбратьИерархически" : "Выбрать");
    if (options.selectionOpened)
        options.selectionOpened(selection_);

    // Declared outside the loop so that their storage is reused from element to element.
    std::string parentDescription, parentText, description, nodeText;
    while (next(options)) {
        const Variant parent = selection_.get("Родитель");
        assignText(parentDescription, parent.get("Наименование"));
        assignText(parentText, parent.get("Код"));
        // Must be composed exactly like nodeText below: a parent with code 001 and name Tools is
        // looked up as "001 Tools", the text its own node was given.
        parentText += ' ';
        parentText += parentDescription;
        // Tested on the description alone; a parent with a code but a blank name also puts the
        // element at the top level.
        const bool blank = automation::isBlank(parentDescription);

        assignText(description, selection_.get("Наименование"));
        assignText(nodeText, selection_.get("Код"));
        nodeText += ' ';
        nodeText += description;

        tree.placeElement(parentText, blank, nodeText);
        ++done_;
        if (options.afterElement)
            options.afterElement();
    }
    // The flags are read again here, so a stop that arrives after the last element still reports
    // Stopped.
    return stopRequested(options) ? WalkEnd::Stopped : WalkEnd::Finished;
}

WalkEnd ElementWalk::exportElements(const Variant& catalogs, std::string_view catalogName,
                                    const std::function<void(const Variant& selection)>& onElement,
                                    const WalkOptions& options) {
    selection_ = catalogs.get(catalogName).call("Выбрать");
    if (options.selectionOpened)
        options.selectionOpened(selection_);
    while (next(options)) {
        // The callback gets the live selection, not a copy of the element: it must read what it
        // needs before returning, as the next step moves the selection on.
        onElement(selection_);
        ++done_;
        if (options.afterElement)
            options.afterElement();
    }
    return stopRequested(options) ? WalkEnd::Stopped : WalkEnd::Finished;
}

}  // namespace catalog
