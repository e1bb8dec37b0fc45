#include "toolkit/bridge.h"

#include <gtest/gtest.h>

namespace tamsel::toolkit {
namespace {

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
    for (Case c : {Case{"echo", R"(["a"])", "echo attend 2 argument(s), 1 reçu(s)"},
                   Case{"echo", R"([1, {}])", "echo : l'argument 1 doit être un texte"},
                   Case{"echo", R"(["a", "b"])", "echo : l'argument 2 doit être un objet"},
                   Case{"echo", "pas du json", "echo : arguments illisibles"},
                   Case{"inconnue", "[]", "Opération inconnue : inconnue"},
                   Case{"fails", "[]", "fenêtre absente"}}) {
        Json answer = invoke(ops, c.name, c.args);
        EXPECT_EQ(answer["ok"], false) << c.name << c.args;
        EXPECT_EQ(answer["error"], c.message);
    }
}

TEST(Bridge, InvalidUtf8InAFailureTextIsReplacedNotThrown) {
    std::vector<Operation> ops = {
        {"raw", {}, [](const Json&) -> Json { throw std::runtime_error("octet \xff perdu"); }}};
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
