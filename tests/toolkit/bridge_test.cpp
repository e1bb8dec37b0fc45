/*
 * Checks calls made as an operation's name plus its arguments in a JSON array kept as text. invoke
 * finds the operation, holds the arguments against its declared kinds, runs it and answers with an
 * envelope: ok with a value, or ok false with an error. envelope_text turns that envelope into
 * text, and last_text_argument reads a name straight from the raw arguments. Failure messages are
 * compared word for word, so rewording one in the bridge breaks a test.
 */
#include "toolkit/bridge.h"

#include <gtest/gtest.h>

namespace tamsel::toolkit {
namespace {

// One operation hands its two arguments back under separate keys, so a swap would show; the others
// take none and stand for a thrown failure and a null result.
std::vector<Operation> sample_operations() {
    return {
        {"echo",
         {ArgKind::Text, ArgKind::Object},
         [](const Json& args) {
             return Json{{"text", args[0]}, {"object", args[1]}};
         }},
        {"fails", {}, [](const Json&) -> Json { throw std::runtime_error("fenêtre absente"); }},
        {"nothing", {}, [](const Json&) { return Json(nullptr); }},
    };
}

TEST(Bridge, PassesArgumentsByPositionAndWrapsTheResult) {
    auto ops = sample_operations();
    // Comparing dumped text pins the key order too: "text" stays before "object", as the operation
    // wrote them, not in alphabetical order.
    EXPECT_EQ(invoke(ops, "echo", R"(["é", {"a": "b"}])").dump(),
              R"({"ok":true,"value":{"text":"é","object":{"a":"b"}}})");
    EXPECT_EQ(invoke(ops, "nothing", "[]").dump(), R"({"ok":true,"value":null})");
}

TEST(Bridge, MalformedCallsAndFailuresAreRefusedWithAMessage) {
    auto ops = sample_operations();
    struct Case {
        const char* name;
        const char* args;
        const char* message;
    };
    // Messages count arguments from 1, so args[0] is « l'argument 1 ». A bare "a" is valid JSON
    // but no array, hence unreadable. A lone surrogate is named by its key inside an object and by
    // its position in a text argument.
    for (Case c : {Case{"echo", R"(["a"])", "echo attend 2 argument(s), 1 reçu(s)"},
                   Case{"echo", R"([1, {}])", "echo : l'argument 1 doit être un texte"},
                   Case{"echo", R"(["a", "b"])", "echo : l'argument 2 doit être un objet"},
                   Case{"echo", "pas du json", "echo : arguments illisibles"},
                   Case{"echo", R"(["a", {}] x)", "echo : arguments illisibles"},
                   Case{"echo", R"(["a",, {}])", "echo : arguments illisibles"},
                   Case{"echo", R"(["a" {}])", "echo : arguments illisibles"},
                   Case{"echo", R"(["a", {})", "echo : arguments illisibles"},
                   Case{"echo", R"(["a)", "echo : arguments illisibles"},
                   Case{"echo", R"("a")", "echo : arguments illisibles"},
                   Case{"echo", R"(["a", {"title": "x\ud800", "author": "y"}])",
                        "echo : la valeur de « title » contient un demi-caractère UTF-16 isolé "
                        "(une moitié de paire de substitution sans l'autre) : ce n'est pas un "
                        "texte valide"},
                   Case{"echo", R"(["\udc00", {}])",
                        "echo : l'argument 1 contient un demi-caractère UTF-16 isolé (une moitié "
                        "de paire de substitution sans l'autre) : ce n'est pas un texte valide"},
                   Case{"inconnue", "[]", "Opération inconnue : inconnue"},
                   Case{"fails", "[]", "fenêtre absente"}}) {
        Json answer = invoke(ops, c.name, c.args);
        EXPECT_EQ(answer["ok"], false) << c.name << c.args;
        EXPECT_EQ(answer["error"], c.message);
    }
}

// Plain texts (document payloads) are read without the JSON parser: they must come out as it
// would read them, and every other text must still go through it.
TEST(Bridge, ArgumentsComeOutAsTheJsonParserReadsThem) {
    auto ops = sample_operations();
    // Brackets and braces inside strings, escapes, a surrogate pair and odd spacing are where a
    // shortcut could find the wrong end of an argument.
    for (const char* args :
         {R"(["UERGLTEu", {}])", R"( [ "a b" , { "k" : "v" } ] )", R"(["a\"b\\c", {}])",
          R"(["\u00e9t\u00e9 \ud83c\udf89", {"a": [1, "]", {"b": "}"}]}])", R"(["é", {}])",
          "[\"\",{\"\":\"\"}]", "[\r\n\"x\"\t,\n{}\r\n]"}) {
        Json expected = Json::parse(args);
        // A refused call has no value to compare, so the test stops here and shows the answer.
        Json answer = invoke(ops, "echo", args);
        ASSERT_EQ(answer["ok"], true) << args << answer.dump();
        EXPECT_EQ(answer["value"]["text"], expected[0]) << args;
        EXPECT_EQ(answer["value"]["object"], expected[1]) << args;
    }
}

TEST(Bridge, InvalidUtf8InAFailureTextIsReplacedNotThrown) {
    std::vector<Operation> ops = {
        {"raw", {}, [](const Json&) -> Json { throw std::runtime_error("octet \xff perdu"); }}};
    // The byte FF cannot occur in UTF-8, and a strict dump would throw on it; the text must carry
    // U+FFFD (EF BF BD) instead and still parse.
    std::string text = envelope_text(invoke(ops, "raw", "[]"));
    Json answer = Json::parse(text);
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["error"], "octet \xEF\xBF\xBD perdu");
}

TEST(Bridge, TheJobsNameIsReadFromTheEndOfTheArguments) {
    struct Case {
        const char* args;
        const char* name;
    };
    // An empty result covers an empty name, a last argument that is not a text, and broken input
    // alike. Two backslashes before a quote are one escaped backslash, so the quote closes the
    // text; a single one escapes the quote and leaves the text unfinished.
    for (Case c :
         {Case{R"(["UEsDB", "a.pdf", "docx", "", "carte-3"])", "carte-3"},
          Case{R"(["x",   "carte \"7\" \\"  ] )", "carte \"7\" \\"},
          Case{R"(["carte-1"])", "carte-1"}, Case{R"(["x", "é\u00e9"])", "éé"},
          Case{R"(["x", ""])", ""}, Case{R"(["x", 3])", ""}, Case{R"(["x", "a", {"b": "c"}])", ""},
          Case{R"(["x" "a"])", ""}, Case{R"(["x", "a\"])", ""}, Case{"", ""}}) {
        EXPECT_EQ(last_text_argument(c.args), c.name) << c.args;
    }
}

}  // namespace
}  // namespace tamsel::toolkit
