#pragma once
// The pages a document is laid out from, handed out one at a time: in memory, or read back from
// where they were set aside, so that a long document never holds all of them at once.

#include <functional>
#include <memory>
#include <vector>

#include "converter/analyse/page_furniture.h"
#include "converter/model/page.h"
#include "converter/model/picture_store.h"

namespace tamsel::converter {

class PageSource {
  public:
    virtual ~PageSource() = default;
    virtual int count() const = 0;
    // What the search for running headers and footers needs of page `index`.
    virtual structure::FurnitureInput furniture_input(int index) = 0;
    // Lets `look` read page `index`, as often as needed.
    virtual void visit(int index, const std::function<void(const PageModel&)>& look) = 0;
    // Page `index` for the last time: it is not asked for again.
    virtual PageModel take(int index) = 0;
    // Where the document laid out from these pages sets its pictures aside; none: it keeps
    // them in memory.
    virtual std::shared_ptr<PictureStore> picture_store() { return nullptr; }
};

// The furniture input of a page: its lines' text and boxes, then its pictures' boxes, those the
// search looks at (all of them when the page is `alone` in its document).
structure::FurnitureInput furniture_input_of(const PageModel& page, bool alone);

// Pages held in memory, taken out (moved) when laid out.
class PagesInMemory final : public PageSource {
  public:
    explicit PagesInMemory(std::vector<PageModel>& pages) : pages_(pages) {}
    int count() const override { return static_cast<int>(pages_.size()); }
    structure::FurnitureInput furniture_input(int index) override {
        return furniture_input_of(pages_[static_cast<size_t>(index)], pages_.size() == 1);
    }
    void visit(int index, const std::function<void(const PageModel&)>& look) override {
        look(pages_[static_cast<size_t>(index)]);
    }
    PageModel take(int index) override {
        PageModel page = std::move(pages_[static_cast<size_t>(index)]);
        pages_[static_cast<size_t>(index)] = PageModel{};
        return page;
    }

  private:
    std::vector<PageModel>& pages_;
};

}  // namespace tamsel::converter
