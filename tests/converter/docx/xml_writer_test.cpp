/*
 * Compares the exact markup XmlWriter produces, covering escaping, malformed input and the closing
 * of elements by scope.
 */
#include "converter/docx/xml_writer.h"

#include <gtest/gtest.h>

using tamsel::converter::XmlWriter;

namespace {

std::string body(std::string xml) {
    // The 3 is the length of "?>\n", so the declaration and its newline are dropped.
    return xml.substr(xml.find("?>\n") + 3);
}

TEST(XmlWriter, EscapesTextAndAttributesAndDropsWhatXmlCannotHold) {
    struct Case {
        std::u32string text;
        const char* expected;
    };
    const Case cases[] = {
        {U"a & b < c > d", "<t>a &amp; b &lt; c &gt; d</t>"},
        {U"quote \" stays in text", "<t>quote \" stays in text</t>"},
        {U"bell\x07 and nul\x01 gone", "<t>bell and nul gone</t>"},
        {U"\uFFFE\uFFFFok", "<t>ok</t>"},
        {U"é 日本 😀", "<t>é 日本 😀</t>"},
        {U"", "<t></t>"},
    };
    for (const Case& c : cases) {
        XmlWriter x;
        // The temporary element dies at the semicolon, so its tag is closed before finish() runs.
        x.element("t").text(c.text);
        EXPECT_EQ(body(x.finish()), c.expected);
    }
    XmlWriter x;
    // A parser turns a raw newline in an attribute into a space, hence &#10;.
    x.element("a").attr("href", "x?a=1&b=\"2\"<\n");
    EXPECT_EQ(body(x.finish()), "<a href=\"x?a=1&amp;b=&quot;2&quot;&lt;&#10;\"/>");
}

// Malformed UTF-8 in an attribute becomes U+FFFD rather than bytes no reader accepts.
TEST(XmlWriter, MalformedUtf8BecomesTheReplacementCharacter) {
    XmlWriter x;
    // C3 needs a continuation byte and "(" is none, so only C3 is replaced and "(" survives.
    x.element("f").attr("name", std::string_view("A\xC3(\xFF", 4));
    EXPECT_EQ(body(x.finish()), "<f name=\"A\uFFFD(\uFFFD\"/>");
}

TEST(XmlWriter, ElementsCloseAtTheEndOfTheirScope) {
    XmlWriter x;
    {
        auto p = x.element("w:p");
        {
            // This block ends w:pPr before the run opens; otherwise w:r would nest inside it.
            auto properties = x.element("w:pPr");
            x.leaf("w:jc", "w:val", "both");
        }
        auto run = x.element("w:r");
        x.element("w:t").text(std::string_view("hi"));
        x.leaf("w:tab");
    }
    EXPECT_EQ(body(x.finish()),
              "<w:p><w:pPr><w:jc w:val=\"both\"/></w:pPr><w:r><w:t>hi</w:t><w:tab/></w:r></w:p>");
}

}  // namespace
