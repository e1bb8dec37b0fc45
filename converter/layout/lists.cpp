#include "converter/layout/lists.h"

#include <algorithm>
#include <cmath>

#include "converter/model/characters.h"

namespace tamsel::converter::structure {

namespace {

bool is_weak_bullet(const std::string& glyph) {
    const std::u32string c = from_utf8(glyph);
    return c.size() != 1 || bullet_kind(c[0]) != BulletKind::strong;
}

bool is_number_kind(ListKind k) {
    return k != ListKind::bullet;
}

// What the marker reads as when it stands where `level` expects a marker; nullopt if it fits
// no such reading.
std::optional<int> value_as(const ListMarker& m, const ListLevel& level) {
    if (m.prefix != level.prefix || m.suffix != level.suffix) return std::nullopt;
    // Another bullet at the same indent is another list: its items would show the first's.
    if (m.kind == ListKind::bullet) return m.glyph == level.glyph ? std::optional(0) : std::nullopt;
    if (m.kind == level.kind) return m.value;
    const bool letter_read =
        m.letter_value > 0 &&
        ((m.kind == ListKind::lower_roman && level.kind == ListKind::lower_letter) ||
         (m.kind == ListKind::upper_roman && level.kind == ListKind::upper_letter));
    if (letter_read) return m.letter_value;
    return std::nullopt;
}

// Points from the marker to the text when the text's start is unknown: a quarter inch, Word's
// usual hanging indent.
constexpr double kDefaultHanging = 18;

ListLevel level_from(const ListMarker& m, const ListParagraph& p) {
    ListLevel level;
    level.kind = m.kind;
    level.prefix = m.prefix;
    level.suffix = m.suffix;
    level.start = m.value;
    // A lone letter that is also a numeral ("v.", "x)") starts a lettered list unless it is "i".
    if (m.letter_value > 0 && m.value != 1) {
        level.kind =
            m.kind == ListKind::lower_roman ? ListKind::lower_letter : ListKind::upper_letter;
        level.start = m.letter_value;
    }
    if (m.kind == ListKind::bullet) {
        level.glyph = m.glyph;
        level.start = 1;
    }
    level.indent = p.text_left >= 0 ? p.text_left : p.left + kDefaultHanging;
    level.hanging = std::max(0.0, level.indent - p.left);
    return level;
}

// Markers this close in x stand at one indent.
constexpr double kIndentTolerance = 4;
// Word's deepest list level.
constexpr size_t kMostLevels = 9;
// A page's margin lies at most this far from another page's for a list to go on over both.
constexpr double kMostPageShift = 36;

// Builds the lists in reading order: the list under way, the marker position of each of its
// levels, and the last value seen at each.
class ListBuilder {
  public:
    explicit ListBuilder(std::vector<ListDefinition>& lists) : lists_(lists) {}

    // The item a paragraph with marker `m` makes.
    ListItem item(const ListMarker& m, const ListParagraph& page_p) {
        if (current_ < 0) return start_list(m, page_p);
        if (page_p.page != aligned_page_) align_page(m, page_p);
        const ListParagraph p = in_list_place(page_p);
        const int level = level_at(p.left);
        if (level < 0 && p.left > lefts_.back() && lefts_.size() < kMostLevels)
            return deeper_item(m, p);
        if (!follows_at(m, level)) return start_list(m, page_p);
        last_[level] = *value_as(m, list().levels[level]);
        lefts_.resize(level + 1);  // deeper levels start afresh after this item
        last_.resize(level + 1);
        return {current_, level, m.length, shift_};
    }

    // A paragraph without a marker continues the item above when indented to the items' text,
    // and ends the list otherwise.
    void plain(const ListParagraph& p) {
        const double shift = p.page == aligned_page_ ? shift_ : 0;
        if (current_ >= 0 && p.left - shift < list().levels[0].indent - kIndentTolerance)
            current_ = -1;
    }

  private:
    ListDefinition& list() { return lists_[current_]; }

    // Whether the marker goes on with the list at `level` (-1: none).
    bool follows_at(const ListMarker& m, int level) {
        if (level < 0) return false;
        const std::optional<int> value = value_as(m, list().levels[level]);
        return value && (!is_number_kind(list().levels[level].kind) || *value == last_[level] + 1);
    }

    // The paragraph placed as on the page where the list began.
    ListParagraph in_list_place(ListParagraph p) const {
        p.left -= shift_;
        if (p.text_left >= 0) p.text_left -= shift_;
        return p;
    }

    // On the first item of a new page: the page's margin is taken to stand where the list's
    // did, unless the item's number goes on with a level only when the page is shifted.
    void align_page(const ListMarker& m, const ListParagraph& p) {
        aligned_page_ = p.page;
        shift_ = 0;
        if (m.kind == ListKind::bullet || follows_at(m, level_at(p.left))) return;
        std::optional<double> best;
        for (size_t l = 0; l < lefts_.size(); ++l) {
            const double shift = p.left - lefts_[l];
            if (std::abs(shift) <= kMostPageShift && follows_at(m, static_cast<int>(l)) &&
                (!best || std::abs(shift) < std::abs(*best)))
                best = shift;
        }
        if (best) shift_ = *best;
    }

    ListItem start_list(const ListMarker& m, const ListParagraph& p) {
        aligned_page_ = p.page;
        shift_ = 0;
        lists_.push_back({{level_from(m, p)}});
        current_ = static_cast<int>(lists_.size()) - 1;
        lefts_ = {p.left};
        last_ = {lists_.back().levels[0].start};
        return {current_, 0, m.length};
    }

    int level_at(double left) const {
        int level = -1;
        for (size_t l = 0; l < lefts_.size(); ++l)
            if (std::abs(left - lefts_[l]) <= kIndentTolerance) level = static_cast<int>(l);
        return level;
    }

    // An item deeper than the list's last level: of the level defined before at that depth if
    // the marker fits it, otherwise of a level defined anew by this item.
    ListItem deeper_item(const ListMarker& m, const ListParagraph& p) {
        const size_t depth = lefts_.size();
        std::vector<ListLevel>& levels = list().levels;
        std::optional<int> again;
        if (depth < levels.size()) again = value_as(m, levels[depth]);
        if (!again) {
            levels.resize(depth);
            levels.push_back(level_from(m, p));
            again = levels.back().start;
        }
        lefts_.push_back(p.left);
        last_.push_back(*again);
        return {current_, static_cast<int>(lefts_.size()) - 1, m.length, shift_};
    }

    std::vector<ListDefinition>& lists_;
    int current_ = -1;
    int aligned_page_ = -1;  // the page whose place against the list's first page is known
    double shift_ = 0;       // how far right that page sets the list (points)
    std::vector<double> lefts_;
    std::vector<int> last_;
};

// A lone number or dash at a paragraph start is ordinary text: drops such lists and numbers the
// rest in order.
void drop_lone_markers(ListAnalysis& out) {
    std::vector<int> count(out.lists.size()), renumber(out.lists.size(), -1);
    for (const ListItem& item : out.items)
        if (item.list >= 0) ++count[item.list];
    std::vector<ListDefinition> kept;
    for (size_t l = 0; l < out.lists.size(); ++l) {
        const ListLevel& first = out.lists[l].levels[0];
        const bool strong = first.kind == ListKind::bullet && !is_weak_bullet(first.glyph);
        if (count[l] >= 2 || strong) {
            renumber[l] = static_cast<int>(kept.size());
            kept.push_back(std::move(out.lists[l]));
        }
    }
    for (ListItem& item : out.items)
        if (item.list >= 0 && (item.list = renumber[item.list]) < 0) item = {};
    out.lists = std::move(kept);
}

}  // namespace

ListAnalysis find_lists(const std::vector<ListParagraph>& paragraphs) {
    ListAnalysis out;
    out.items.resize(paragraphs.size());
    ListBuilder builder(out.lists);
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        if (const std::optional<ListMarker> m = parse_list_marker(paragraphs[i].text))
            out.items[i] = builder.item(*m, paragraphs[i]);
        else
            builder.plain(paragraphs[i]);
    }
    drop_lone_markers(out);
    return out;
}

}  // namespace tamsel::converter::structure
