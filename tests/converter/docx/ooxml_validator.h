#pragma once
// Checks a DOCX package against the ECMA-376 schemas (tests/schemas): each XML part against
// its own, the parts of word/ once as a reader without the Word 2010 shapes sees them (each
// mc:AlternateContent replaced by its mc:Fallback) and once as Word sees them (by its
// mc:Choice).

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tamsel::test {

class OoxmlValidator {
  public:
    // Compiles the schemas of `folder` once; throws std::runtime_error when they do not compile.
    explicit OoxmlValidator(const std::string& folder);
    ~OoxmlValidator();
    OoxmlValidator(const OoxmlValidator&) = delete;
    OoxmlValidator& operator=(const OoxmlValidator&) = delete;

    // What does not validate, one line per problem naming the part ("word/document.xml:3: ..."),
    // or nothing.
    std::vector<std::string> problems(const std::map<std::string, std::string>& parts) const;

  private:
    struct Schemas;
    std::unique_ptr<Schemas> schemas_;
};

}  // namespace tamsel::test
