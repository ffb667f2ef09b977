#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

#include "automation/Variant.h"
#include "catalog/ElementTree.h"

namespace catalog {

struct WalkOptions {
    // Called once the selection is open, e.g. to assign CatalogSelection for the record.
    std::function<void(const automation::Variant& selection)> selectionOpened;
    // Called after each element: the window runs its message loop here. A handler that
    // runs in that moment may call requestStop() on this walk; once it has, it may also
    // empty the tree and start another walk, because a stopped walk touches neither the
    // tree nor its selection again.
    std::function<void()> afterElement;
    // A stop flag set from outside (a signal handler, a closing window); checked like
    // requestStop() at every step.
    const std::atomic<bool>* externalStop = nullptr;
};

enum class WalkEnd { Finished, Stopped };

// One walk over a catalog's elements. Each walk owns its selection, so a walk started
// while another runs (from a handler called in afterElement) never takes the other's
// selection over. A walk told to stop ends before its next "Следующий" call.
class ElementWalk {
public:
    ElementWalk() = default;
    ElementWalk(const ElementWalk&) = delete;
    ElementWalk& operator=(const ElementWalk&) = delete;

    void requestStop() noexcept { stop_.store(true, std::memory_order_relaxed); }
    bool stopRequested(const WalkOptions& options) const noexcept;

    // The selection this walk opened (empty before the walk starts).
    const automation::Variant& selection() const { return selection_; }
    // Elements handled so far.
    std::uint64_t elementsDone() const { return done_; }

    // The element-tree build: `catalogs` is the catalogs manager (FCatalogs),
    // `catalogsMeta` the metadata collection (FCatalogsMeta). Member calls, in order:
    // catalogs[name]; catalogsMeta[name]; "Иерархический"; "ВыбратьИерархически" when it
    // is true, else "Выбрать"; then per element "Следующий", "Родитель", its
    // "Наименование" and "Код", the selection's "Наименование" and "Код". Node texts are
    // "<code> <description>", untrimmed; only the parent's description decides whether
    // the element is placed under a found parent node (see ElementTree::placeElement).
    // An AutomationError ends the build at the failing call; nodes added stay.
    WalkEnd buildTree(const automation::Variant& catalogs, const automation::Variant& catalogsMeta,
                      std::string_view catalogName, ElementTree& tree,
                      const WalkOptions& options = {});

    // The export walk: catalogs[name], "Выбрать" (the plain selection, also for a
    // hierarchical catalog), then "Следующий" and `onElement` with the selection
    // standing on the element, until the end.
    WalkEnd exportElements(
        const automation::Variant& catalogs, std::string_view catalogName,
        const std::function<void(const automation::Variant& selection)>& onElement,
        const WalkOptions& options = {});

private:
    bool next(const WalkOptions& options);

    automation::Variant selection_;
    automation::ResolvedMember next_{"Следующий"};
    std::atomic<bool> stop_{false};
    std::uint64_t done_ = 0;
};

}  // namespace catalog
