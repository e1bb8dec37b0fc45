/*
 * Checks the XML parts of a DOCX package against compiled XSD schemas and returns the faults as
 * lines of text. The constructor compiles the schemas; after that each part is matched to one of
 * them by its name, parsed into a tree and validated. libxml2 reports through a callback that
 * fills a list local to the step at hand, so compiling, parsing and validating share one message
 * format. Parts under word/ are validated as two edited copies of their tree, with the
 * alternatives resolved before the schema sees them.
 */
#include "ooxml_validator.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>

#include <stdexcept>

namespace tamsel::test {

namespace {

constexpr const char* markup_compatibility =
    "http://schemas.openxmlformats.org/markup-compatibility/2006";
// Enough lines of one part to see what is wrong; a wrong element repeats on every paragraph.
constexpr size_t problems_per_part = 5;

struct SchemaDeleter {
    void operator()(xmlSchema* s) const { xmlSchemaFree(s); }
};
struct DocDeleter {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using SchemaPtr = std::unique_ptr<xmlSchema, SchemaDeleter>;
using DocPtr = std::unique_ptr<xmlDoc, DocDeleter>;

// Messages of libxml2, gathered as "part:line: text".
struct Messages {
    std::string part;
    std::vector<std::string> lines;
};

// libxml2 calls this with the Messages registered beside it as `context`. Warnings are dropped,
// and so is every error after the fifth, so a full list does not tell how many more there were.
void collect(void* context, xmlErrorPtr error) {
    auto* messages = static_cast<Messages*>(context);
    if (error->level < XML_ERR_ERROR || messages->lines.size() >= problems_per_part) return;
    std::string text = error->message ? error->message : "?";
    while (!text.empty() && text.back() == '\n') text.pop_back();
    messages->lines.push_back(messages->part + ":" + std::to_string(error->line) + ": " + text);
}

SchemaPtr compile(const std::string& path) {
    Messages messages{path, {}};
    xmlSchemaParserCtxt* parser = xmlSchemaNewParserCtxt(path.c_str());
    // The parser context keeps a pointer to `messages`, which therefore has to outlive the parse.
    // A failed parse gives a null schema, and the gathered lines become the exception's text.
    xmlSchemaSetParserStructuredErrors(parser, collect, &messages);
    SchemaPtr schema(xmlSchemaParse(parser));
    xmlSchemaFreeParserCtxt(parser);
    if (!schema) {
        std::string all;
        for (const std::string& line : messages.lines) all += line + "\n";
        throw std::runtime_error("the schema " + path + " does not compile:\n" + all);
    }
    return schema;
}

// Compares the namespace URI, not the prefix, so a document that binds another prefix to the same
// namespace is matched too.
bool is_markup(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && node->ns && node->ns->href &&
           xmlStrEqual(node->ns->href, BAD_CAST markup_compatibility) &&
           xmlStrEqual(node->name, BAD_CAST name);
}

// Replaces every mc:AlternateContent under `parent` by the children of its `branch`
// ("Choice" or "Fallback"); without that branch, by nothing.
void resolve_alternatives(xmlNode* parent, const char* branch) {
    for (xmlNode* node = parent->children; node;) {
        // Read before anything else, because `node` may be unlinked and freed below.
        xmlNode* next = node->next;
        if (is_markup(node, "AlternateContent")) {
            xmlNode* chosen = nullptr;
            for (xmlNode* c = node->children; c && !chosen; c = c->next)
                if (is_markup(c, branch)) chosen = c;
            xmlNode* first_moved = nullptr;
            // Each turn moves the branch's first child to just before `node`, so children a, b
            // come out as a, b in the place `node` held.
            while (chosen && chosen->children) {
                xmlNode* moved = chosen->children;
                xmlUnlinkNode(moved);
                xmlAddPrevSibling(node, moved);
                if (!first_moved) first_moved = moved;
            }
            xmlUnlinkNode(node);
            // Frees the branches not chosen along with the element; what was moved out is no
            // longer part of it.
            xmlFreeNode(node);
            // What came out of the branch may hold alternatives of its own.
            node = first_moved ? first_moved : next;
            continue;
        }
        if (node->type == XML_ELEMENT_NODE) resolve_alternatives(node, branch);
        node = next;
    }
}

}  // namespace

struct OoxmlValidator::Schemas {
    SchemaPtr content_types, relationships, core, extended, wordprocessing;
};

OoxmlValidator::OoxmlValidator(const std::string& folder) : schemas_(std::make_unique<Schemas>()) {
    schemas_->content_types = compile(folder + "/ecma-376/opc-xsd/opc-contentTypes.xsd");
    schemas_->relationships = compile(folder + "/ecma-376/opc-xsd/opc-relationships.xsd");
    schemas_->core = compile(folder + "/core-properties.xsd");
    schemas_->extended = compile(folder + "/ecma-376/shared-documentPropertiesExtended.xsd");
    schemas_->wordprocessing = compile(folder + "/wordprocessing.xsd");
}

// Defaulted here, where Schemas is complete: the header only declares it, and unique_ptr needs the
// full type to delete it.
OoxmlValidator::~OoxmlValidator() = default;

namespace {

void validate(xmlSchema* schema, xmlDoc* doc, Messages& messages) {
    xmlSchemaValidCtxt* context = xmlSchemaNewValidCtxt(schema);
    xmlSchemaSetValidStructuredErrors(context, collect, &messages);
    const int result = xmlSchemaValidateDoc(context, doc);
    xmlSchemaFreeValidCtxt(context);
    // Keeps a failure from passing as success when libxml2 returns an error code without reporting
    // a message.
    if (result != 0 && messages.lines.empty())
        messages.lines.push_back(messages.part + ": does not validate");
}

}  // namespace

std::vector<std::string> OoxmlValidator::problems(
    const std::map<std::string, std::string>& parts) const {
    std::vector<std::string> found;
    for (const auto& [name, data] : parts) {
        xmlSchema* schema = nullptr;
        bool word = false;
        if (name == "[Content_Types].xml")
            schema = schemas_->content_types.get();
        else if (name.ends_with(".rels"))
            schema = schemas_->relationships.get();
        else if (name == "docProps/core.xml")
            schema = schemas_->core.get();
        else if (name == "docProps/app.xml")
            schema = schemas_->extended.get();
        else if (name.starts_with("word/") && name.ends_with(".xml"))
            schema = schemas_->wordprocessing.get(), word = true;
        else if (name.ends_with(".xml"))
            found.push_back(name + ": no schema for this part");
        // Parts that are not XML, such as word/media/image1.png, are passed over without a line;
        // an XML part of unknown name has just had its line added.
        if (!schema) continue;

        Messages messages{name, {}};
        // This handler is set for the library, not for one document, so it is reset right after
        // the parse, before `messages` goes out of scope.
        xmlSetStructuredErrorFunc(&messages, collect);
        DocPtr doc(xmlReadMemory(data.data(), static_cast<int>(data.size()), name.c_str(), nullptr,
                                 XML_PARSE_NONET));
        xmlSetStructuredErrorFunc(nullptr, nullptr);
        if (!doc) {
            messages.lines.push_back(name + ": not well-formed XML");
        } else if (!word) {
            validate(schema, doc.get(), messages);
        } else {
            for (const char* branch : {"Fallback", "Choice"}) {
                // Resolving edits the tree, so each branch starts from a fresh deep copy. Each
                // view also has its own Messages, so the limit of five applies per view and a
                // word/ part can give ten lines.
                DocPtr view(xmlCopyDoc(doc.get(), 1));
                // xmlDoc begins with the same fields as xmlNode, `children` among them, which is
                // what lets the walk start at the document itself.
                resolve_alternatives(reinterpret_cast<xmlNode*>(view.get()), branch);
                Messages seen{name + " (mc:" + branch + ")", {}};
                validate(schema, view.get(), seen);
                messages.lines.insert(messages.lines.end(), seen.lines.begin(), seen.lines.end());
            }
        }
        found.insert(found.end(), messages.lines.begin(), messages.lines.end());
    }
    return found;
}

}  // namespace tamsel::test
