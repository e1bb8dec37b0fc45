#pragma once
// The parts of a package besides the flow (body.h): each a function of the document that
// returns the part's XML.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "converter/model/document.h"

namespace tamsel::converter::docx {

// [Content_Types].xml: a type for every part written.
std::string content_types_xml(const Document& document);
// _rels/.rels: the package's main document and properties.
std::string package_rels_xml();
// word/_rels/document.xml.rels: the optional parts, images and external links.
std::string document_rels_xml(const Document& document);
// word/styles.xml: the defaults and the heading styles in the look of the document's headings.
std::string styles_xml(const Document& document);
// word/numbering.xml for the lists, with w:numId i+1 for lists[i].
std::string numbering_xml(const std::vector<structure::ListDefinition>& lists);
// The families the parts name in their runs' fonts, sorted, each once.
std::vector<std::string> families_named(const std::vector<std::string_view>& parts);
// The same gathered from parts given in pieces, none of which cuts an element's start tag.
class FamilyNames {
  public:
    void add(std::string_view part);
    std::vector<std::string> sorted() const { return {names_.begin(), names_.end()}; }

  private:
    std::set<std::string> names_;
};
// A font the package carries: word/fonts/<name>, related from the font table as `rid` and
// obfuscated with `key`.
struct FontPart {
    const EmbeddedFont* font;
    std::string key;  // a GUID made from the font's bytes: the same PDF gives the same package
    std::string name, rid;
};
// The document's fonts that runs of `families` use.
std::vector<FontPart> font_parts(const Document& document,
                                 const std::vector<std::string>& families);
std::string font_key(const std::string& bytes);
// The font as the package stores it (word/fonts/*.odttf); the same call restores it.
std::string obfuscated(std::string bytes, const std::string& key);
// word/_rels/fontTable.xml.rels: the fonts carried.
std::string font_table_rels_xml(const std::vector<FontPart>& parts);
// word/fontTable.xml: what a word processor needs to show each family or a stand-in for it, and
// the fonts carried.
std::string font_table_xml(const std::vector<std::string>& families,
                           const std::vector<FontPart>& parts = {});
// word/settings.xml; `embeds_fonts`: the package carries fonts, which readers are to use;
// `background`: the document has a page background to show.
std::string settings_xml(bool embeds_fonts = false, bool background = false);
// docProps/core.xml and docProps/app.xml.
std::string core_xml();
std::string app_xml();

}  // namespace tamsel::converter::docx
