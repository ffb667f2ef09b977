/*
 * Selections step through the model's element list, and their getters read the current element at
 * the time of the call, so a test may change an element after opening a selection. The names of
 * extra fields are gathered when the selection is opened, so a field added later needs a new
 * selection. Both ways of opening give the same list and differ only in the log. The closures hold
 * the model's address, so it must not be copied or moved.
 */
#pragma once

// A catalog for walk tests: the catalogs manager, the metadata collection and selections
// over a fixed list of elements, each selection with its own position.

#include <memory>
#include <string>
#include <vector>

#include "FakeDispatch.h"

struct WalkModel {
    struct Element {
        automation::Variant code;
        std::string description;
        automation::Variant parentCode;
        std::string parentDescription;
        std::map<std::string, automation::Variant> fields = {};  // other members of the selection
    };

    fake::CallLog log;
    std::shared_ptr<fake::Object> catalogs = fake::make("cats", &log);
    std::shared_ptr<fake::Object> catalogsMeta = fake::make("catsMeta", &log);
    std::shared_ptr<fake::Object> manager = fake::make("mgr", &log);
    std::shared_ptr<fake::Object> meta = fake::make("Товары", &log);
    std::vector<Element> elements;
    int selections = 0;

    explicit WalkModel(bool hierarchical) {
        catalogs->prop("Товары", automation::Variant(manager));
        catalogsMeta->prop("Товары", automation::Variant(meta));
        meta->prop("Иерархический", automation::Variant(hierarchical));
        auto open = [this](std::span<const automation::Variant>) { return selection(); };
        manager->method("Выбрать", open).method("ВыбратьИерархически", open);
    }

    automation::Variant selection() {
        // The first selection is labelled "sel" and the second "sel2", since the counter has
        // already been raised when the number is formatted.
        const std::string label = selections++ ? "sel" + std::to_string(selections) : "sel";
        auto sel = fake::make(label, &log);
        // The position is shared by all closures of this selection. It starts before the first
        // element, so reading a member before the first "Следующий" makes at throw
        // std::out_of_range.
        auto pos = std::make_shared<std::ptrdiff_t>(-1);
        auto cur = [this, pos]() -> const Element& { return elements.at(std::size_t(*pos)); };
        sel->method("Следующий", [this, pos](std::span<const automation::Variant>) {
            // At the end the position stays on the last element: further calls keep returning
            // false, and the last element remains readable.
            if (*pos + 1 < std::ptrdiff_t(elements.size())) {
                ++*pos;
                return automation::Variant(true);
            }
            return automation::Variant(false);
        });
        sel->prop("Код", std::function<automation::Variant()>([cur] { return cur().code; }));
        sel->prop("Наименование", std::function<automation::Variant()>(
                                      [cur] { return automation::Variant(cur().description); }));
        sel->prop("Родитель", std::function<automation::Variant()>([this, cur] {
                      // Each read makes a new reference with the parent's values at that moment;
                      // its own reads are logged as "ref.Код" and "ref.Наименование".
                      auto ref = fake::make("ref", &log);
                      ref->prop("Код", cur().parentCode)
                          .prop("Наименование", automation::Variant(cur().parentDescription));
                      return automation::Variant(ref);
                  }));
        // Every other member: the element's field of that name, if it has one.
        for (const auto& e : elements)
            for (const auto& [name, value] : e.fields)
                sel->prop(name, std::function<automation::Variant()>([cur, name = name] {
                              const auto& f = cur().fields;
                              auto it = f.find(name);
                              // The getter exists if some element has the field. On an element
                              // without it, the read fails like that of an unknown member.
                              if (it == f.end())
                                  throw automation::AutomationError::unknownName();
                              return it->second;
                          }));
        return automation::Variant(sel);
    }
};
