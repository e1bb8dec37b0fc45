/*
 * Works out which Unicode characters a glyph stands for when the character MuPDF gave is
 * unreliable. A font's name gives its kind, the kind and character decide whether a glyph needs
 * mending, and the lookup then tries the table for the font's code, the glyph's name and last the
 * character it was given. Lookups that write characters share one convention: they return the
 * number written into the caller's buffer, 0 for a glyph that is no text, or -1 for unknown. The
 * tables are constant and nothing is kept between calls.
 */
#include "converter/extract/glyph_text.h"

#include <mupdf/fitz.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

namespace {

using std::string_view;

constexpr int replacement_character = 0xFFFD;
// The longest glyph name worth reading; longer ones are no name a font sets text with.
constexpr size_t longest_name = 64;

// One row of a name table. Names are matched exactly, case included: "Circle" and "CIRCLE" are two
// rows with different characters.
struct NamedCharacter {
    string_view name;
    char32_t c;  // 0: a piece of a larger sign, or a mark drawn over another glyph: no text
};

// Glyph names of TeX's math and symbol fonts (cmsy, cmmi, cmex, msam, msbm, stmary, wasy,
// textcomp, marvosym and their clones) that the Adobe Glyph List does not know. Big delimiters
// and operators come here without their size ("parenleftbigg" is read as "parenleft").
constexpr NamedCharacter tex_names[] = {
    // cmsy and the like
    {"asteriskmath", 0x2217},
    {"diamondmath", 0x22C4},
    {"minusplus", 0x2213},
    {"circleminus", 0x2296},
    {"circledivide", 0x2298},
    {"circledot", 0x2299},
    {"circlecopyrt", 0x25EF},
    {"openbullet", 0x25E6},
    {"equivasymptotic", 0x224D},
    {"reflexsubset", 0x2286},
    {"reflexsuperset", 0x2287},
    {"precedesequal", 0x2AAF},
    {"followsequal", 0x2AB0},
    {"lessmuch", 0x226A},
    {"greatermuch", 0x226B},
    {"precedes", 0x227A},
    {"follows", 0x227B},
    {"arrownortheast", 0x2197},
    {"arrowsoutheast", 0x2198},
    {"arrownorthwest", 0x2196},
    {"arrowsouthwest", 0x2199},
    {"similarequal", 0x2243},
    {"prime", 0x2032},
    {"owner", 0x220B},
    {"triangle", 0x25B3},
    {"triangleinv", 0x25BD},
    {"latticetop", 0x22A4},
    {"unionmulti", 0x228E},
    {"turnstileleft", 0x22A2},
    {"turnstileright", 0x22A3},
    {"floorleft", 0x230A},
    {"floorright", 0x230B},
    {"ceilingleft", 0x2308},
    {"ceilingright", 0x2309},
    {"angbracketleft", 0x27E8},
    {"angbracketright", 0x27E9},
    {"bardbl", 0x2016},
    {"arrowbothv", 0x2195},
    {"arrowdblbothv", 0x21D5},
    {"wreathproduct", 0x2240},
    {"coproduct", 0x2210},
    {"unionsq", 0x2294},
    {"intersectionsq", 0x2293},
    {"subsetsqequal", 0x2291},
    {"supersetsqequal", 0x2292},
    {"negationslash", 0},
    {"mapsto", 0},
    {"mapsfrom", 0},
    {"Mapsto", 0},
    {"Mapsfrom", 0},
    {"mmapsto", 0},
    {"Mmapsto", 0},
    {"mmapsfrom", 0},
    {"Mmapsfrom", 0},
    {"nequal", 0x2260},
    {"nelement", 0x2209},
    {"medbullet", 0x2022},
    {"medcircle", 0x26AA},
    {"doteq", 0x2250},
    {"leadsto", 0x2933},
    {"colonequal", 0x2254},
    {"equalcolon", 0x2255},
    // cmmi
    {"arrowhookleft", 0},
    {"arrowhookright", 0},
    {"tie", 0},
    {"vector", 0},
    {"triangleright", 0x25B7},
    {"triangleleft", 0x25C1},
    {"harpoonleftup", 0x21BC},
    {"harpoonleftdown", 0x21BD},
    {"harpoonrightup", 0x21C0},
    {"harpoonrightdown", 0x21C1},
    {"slurbelow", 0x2323},
    {"slurabove", 0x2322},
    {"star", 0x22C6},
    {"flat", 0x266D},
    {"natural", 0x266E},
    {"sharp", 0x266F},
    {"dotlessj", 0x0237},
    {"epsilon1", 0x03F5},
    {"theta1", 0x03D1},
    {"pi1", 0x03D6},
    {"rho1", 0x03F1},
    {"sigma1", 0x03C2},
    {"phi1", 0x03C6},
    {"omega1", 0x03D6},
    {"Upsilon1", 0x03D2},
    // cmr and text fonts: pieces of other glyphs
    {"suppress", 0},
    {"perthousandzero", 0},
    {"tieaccentlowercase", 0},
    {"tieaccentcapital", 0},
    {"newtieaccentlowercase", 0},
    {"newtieaccentcapital", 0},
    // cmex and its clones: pieces of extensible signs, then the signs
    {"parenlefttp", 0x239B},
    {"parenleftex", 0x239C},
    {"parenleftbt", 0x239D},
    {"parenrighttp", 0x239E},
    {"parenrightex", 0x239F},
    {"parenrightbt", 0x23A0},
    {"bracketlefttp", 0x23A1},
    {"bracketleftex", 0x23A2},
    {"bracketleftbt", 0x23A3},
    {"bracketrighttp", 0x23A4},
    {"bracketrightex", 0x23A5},
    {"bracketrightbt", 0x23A6},
    {"bracelefttp", 0x23A7},
    {"braceleftmid", 0x23A8},
    {"braceleftbt", 0x23A9},
    {"braceex", 0x23AA},
    {"bracerighttp", 0x23AB},
    {"bracerightmid", 0x23AC},
    {"bracerightbt", 0x23AD},
    {"integralex", 0x23AE},
    {"arrowvertex", 0x23D0},
    {"arrowvertexdbl", 0x2016},
    {"vextendsingle", 0x2223},
    {"vextenddouble", 0x2225},
    {"radicalbt", 0x221A},
    {"radicalvertex", 0},
    {"radicaltp", 0},
    {"arrowtp", 0x2191},
    {"arrowbt", 0x2193},
    {"arrowdbltp", 0x21D1},
    {"arrowdblbt", 0x21D3},
    {"bracehtipdownleft", 0},
    {"bracehtipdownright", 0},
    {"bracehtipupleft", 0},
    {"bracehtipupright", 0},
    {"bracehext", 0},
    {"hatwide", 0},
    {"hatwider", 0},
    {"hatwidest", 0},
    {"tildewide", 0},
    {"tildewider", 0},
    {"tildewidest", 0},
    {"contintegral", 0x222E},
    {"union", 0x22C3},
    {"intersection", 0x22C2},
    {"logicaland", 0x22C0},
    {"logicalor", 0x22C1},
    {"circleplus", 0x2A01},
    {"circlemultiply", 0x2A02},
    {"circledot", 0x2A00},
    {"unionmulti", 0x2A04},
    {"unionsq", 0x2A06},
    {"dblbracketleft", 0x27E6},
    {"dblbracketright", 0x27E7},
    // msam, msbm, stmary
    {"squaresmallsolid", 0x25AA},
    {"axisshort", 0},
    {"arrowaxisleft", 0},
    {"arrowaxisright", 0},
    {"barshort", 0},
    {"parallelshort", 0x2225},
    {"notshortparallel", 0x2226},
    {"notshortbar", 0x2224},
    {"subsetornoteql", 0x228A},
    {"supersetornoteql", 0x228B},
    {"lessornotsimilar", 0x22E6},
    {"greaterornotsimilar", 0x22E7},
    {"notprecedesoreql", 0x22E0},
    {"notfollowsoreql", 0x22E1},
    {"notsubsetordbleql", 0x2288},
    {"notsupersetordbleql", 0x2289},
    {"llbracket", 0x27E6},
    {"rrbracket", 0x27E7},
    // wasy
    {"smiley", 0x263A},
    {"frownie", 0x2639},
    {"blacksmiley", 0x263B},
    {"phone", 0x260E},
    {"checked", 0x2713},
    {"Box", 0x25A1},
    {"XBox", 0x2612},
    {"Circle", 0x25CB},
    {"CIRCLE", 0x25CF},
    {"LEFTCIRCLE", 0x25D6},
    {"RIGHTCIRCLE", 0x25D7},
    {"Leftcircle", 0x25D0},
    {"Rightcircle", 0x25D1},
    {"Diamond", 0x25C7},
    {"mercury", 0x263F},
    {"venus", 0x2640},
    {"earth", 0x2641},
    {"mars", 0x2642},
    {"jupiter", 0x2643},
    {"saturn", 0x2644},
    {"uranus", 0x2645},
    {"neptun", 0x2646},
    {"pluto", 0x2647},
    {"aries", 0x2648},
    {"taurus", 0x2649},
    {"gemini", 0x264A},
    {"cancer", 0x264B},
    {"leo", 0x264C},
    {"virgo", 0x264D},
    {"libra", 0x264E},
    {"scorpio", 0x264F},
    {"sagittarius", 0x2650},
    {"capricorn", 0x2651},
    {"aquarius", 0x2652},
    {"pisces", 0x2653},
    {"sun", 0x2609},
    {"leftmoon", 0x263E},
    {"rightmoon", 0x263D},
    {"eigthnote", 0x266A},
    {"twonotes", 0x266B},
    {"permil", 0x2030},
    {"diameter", 0x2300},
    {"varangle", 0x2222},
    {"hexagon", 0x2394},
    {"hexstar", 0x2736},
    {"davidsstar", 0x2721},
    {"pentastar", 0x2606},
    {"lightning", 0x21AF},
    {"iint", 0x222C},
    {"iiint", 0x222D},
    {"oiint", 0x222F},
    {"varint", 0x222B},
    {"varoint", 0x222E},
    {"invneg", 0x2310},
    {"lhd", 0x25C1},
    {"rhd", 0x25B7},
    {"unlhd", 0x22B4},
    {"unrhd", 0x22B5},
    {"sqsubset", 0x228F},
    {"sqsupset", 0x2290},
    {"apprle", 0x2272},
    {"apprge", 0x2273},
    {"AC", 0x223F},
    {"brokenvert", 0x00A6},
    {"APLbox", 0x2395},
    {"Bowtie", 0x22C8},
    {"agemO", 0x2127},
    {"ascnode", 0x260A},
    {"descnode", 0x260B},
    {"conjunction", 0x260C},
    {"opposition", 0x260D},
    {"leftturn", 0x21BA},
    {"rightturn", 0x21BB},
    {"kreuz", 0x2720},
    // textcomp
    {"servicemark", 0x2120},
    {"recipe", 0x211E},
    {"pilcrow", 0x00B6},
    {"peso", 0x20B1},
    {"naira", 0x20A6},
    {"baht", 0x0E3F},
    {"guarani", 0x20B2},
    {"born", 0x2605},
    {"died", 0x2020},
    {"married", 0x26AD},
    {"divorced", 0x26AE},
    {"leaf", 0x2766},
    {"circledP", 0x2117},
    {"discount", 0x2052},
    {"bigcircle", 0x25EF},
    {"openbracketleft", 0x2045},
    {"openbracketright", 0x2046},
    {"tildelow", 0x02F7},
    // marvosym
    {"EUR", 0x20AC},
    {"Letter", 0x2709},
    {"Heart", 0x2665},
    {"Smiley", 0x263A},
    {"Frowny", 0x2639},
    {"Cross", 0x271D},
    {"Ankh", 0x2625},
    {"Male", 0x2642},
    {"Female", 0x2640},
    {"MALE", 0x2642},
    {"FEMALE", 0x2640},
    {"Mercury", 0x263F},
    {"Moon", 0x263E},
    {"Earth", 0x2641},
    {"Jupiter", 0x2643},
    {"Saturn", 0x2644},
    {"Neptune", 0x2646},
    {"Pluto", 0x2647},
    {"Football", 0x26BD},
    {"Biohazard", 0x2623},
    {"Radioactivity", 0x2622},
    {"Recycling", 0x2672},
    {"Coffeecup", 0x2615},
    {"Keyboard", 0x2328},
    {"CheckedBox", 0x2611},
    {"CrossedBox", 0x2612},
    {"HollowBox", 0x25A1},
    {"LeftScissors", 0x2702},
    {"RightScissors", 0x2702},
    {"Info", 0x2139},
    {"Lightning", 0x21AF},
    {"AngleSign", 0x2220},
    {"Florin", 0x0192},
    {"Pfund", 0x00A3},
    {"LessOrEqual", 0x2264},
    {"LargerOrEqual", 0x2265},
    {"Congruent", 0x2245},
    {"NotCongruent", 0x2247},
    {"Divides", 0x2223},
    {"DividesNot", 0x2224},
    {"Corresponds", 0x2259},
    {"MVZero", '0'},
    {"MVOne", '1'},
    {"MVTwo", '2'},
    {"MVThree", '3'},
    {"MVFour", '4'},
    {"MVFive", '5'},
    {"MVSix", '6'},
    {"MVSeven", '7'},
    {"MVEight", '8'},
    {"MVNine", '9'},
    {"MVPlus", '+'},
    {"MVMinus", 0x2212},
    {"MVComma", ','},
    {"MVPeriod", '.'},
    {"MVAt", '@'},
    {"MVLeftBracket", '('},
    {"MVRightBracket", ')'},
    {"MVMultiplication", 0x00D7},
    {"MVDivision", 0x00F7},
    {"MVRightArrow", 0x2192},
    {"MVArrowDown", 0x2193},
};

// What a big operator or delimiter's name says once its size is taken off.
constexpr string_view size_suffixes[] = {"display", "disp", "text", "Bigg", "bigg", "Big", "big"};

// Arabic letters as fonts without Unicode names call them ("laminitial" is lam in its initial
// form): the letter is what the text holds; the word processor shapes it again.
constexpr NamedCharacter arabic_letters[] = {
    {"alef", 0x0627},
    {"alefwithmaddaabove", 0x0622},
    {"alefmaddaabove", 0x0622},
    {"alefwithhamzaabove", 0x0623},
    {"alefhamzaabove", 0x0623},
    {"alefwithhamzabelow", 0x0625},
    {"alefhamzabelow", 0x0625},
    {"wawwithhamzaabove", 0x0624},
    {"yehwithhamzaabove", 0x0626},
    {"hamza", 0x0621},
    {"beh", 0x0628},
    {"tehmarbuta", 0x0629},
    {"teh", 0x062A},
    {"theh", 0x062B},
    {"jeem", 0x062C},
    {"hah", 0x062D},
    {"khah", 0x062E},
    {"dal", 0x062F},
    {"thal", 0x0630},
    {"reh", 0x0631},
    {"zain", 0x0632},
    {"seen", 0x0633},
    {"sheen", 0x0634},
    {"sad", 0x0635},
    {"dad", 0x0636},
    {"tah", 0x0637},
    {"zah", 0x0638},
    {"ain", 0x0639},
    {"ghain", 0x063A},
    {"feh", 0x0641},
    {"qaf", 0x0642},
    {"kaf", 0x0643},
    {"lam", 0x0644},
    {"meem", 0x0645},
    {"noon", 0x0646},
    {"heh", 0x0647},
    {"waw", 0x0648},
    {"alefmaksura", 0x0649},
    {"yeh", 0x064A},
    {"peh", 0x067E},
    {"tcheh", 0x0686},
    {"jeh", 0x0698},
    {"keheh", 0x06A9},
    {"gaf", 0x06AF},
    {"farsiyeh", 0x06CC},
    {"fathatan", 0x064B},
    {"dammatan", 0x064C},
    {"kasratan", 0x064D},
    {"fatha", 0x064E},
    {"damma", 0x064F},
    {"kasra", 0x0650},
    {"shadda", 0x0651},
    {"sukun", 0x0652},
    {"comma", 0x060C},
    {"semicolon", 0x061B},
    {"questionmark", 0x061F},
};
// Endings that tell a letter's position in a word; one of them is taken off before the letter is
// looked up.
constexpr string_view arabic_forms[] = {"isolated", "initial", "medial", "final"};

// Adobe's Symbol encoding: code → character.
constexpr std::array<uint16_t, 256> symbol_encoding = {
    0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,
    0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,
    0,      0,      0,      0,      0,      0,      0,      0,      0x0020, 0x0021, 0x2200, 0x0023,
    0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217, 0x002B, 0x002C, 0x2212, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x2245, 0x0391, 0x0392, 0x03A7, 0x2206, 0x0395, 0x03A6, 0x0393,
    0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F, 0x03A0, 0x0398, 0x03A1, 0x03A3,
    0x03A4, 0x03A5, 0x03C2, 0x2126, 0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F,
    0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, 0x03B7, 0x03B9, 0x03D5, 0x03BA,
    0x03BB, 0x00B5, 0x03BD, 0x03BF, 0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9,
    0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0,      0,      0,      0,      0,
    0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,
    0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,
    0,      0,      0,      0,      0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663,
    0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193, 0x00B0, 0x00B1, 0x2033, 0x2265,
    0x00D7, 0x221D, 0x2202, 0x2022, 0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5,
    0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, 0x222A, 0x2283, 0x2287, 0x2284,
    0x2282, 0x2286, 0x2208, 0x2209, 0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5,
    0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3, 0x25CA, 0x2329, 0x00AE, 0x00A9,
    0x2122, 0x2211, 0x239B, 0x239C, 0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA,
    0,      0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F, 0x23A0, 0x23A4, 0x23A5, 0x23A6,
    0x23AB, 0x23AC, 0x23AD, 0,
};

// ZapfDingbats: the code of each glyph "aN" (index N), from the font's standard encoding.
constexpr std::array<uint8_t, 207> dingbat_code_of_name = {
    0x00, 0x21, 0x22, 0x24, 0x25, 0x26, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E,
    0x2F, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x42, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54,
    0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x71, 0x73, 0x74, 0x75, 0x76,
    0x00, 0x77, 0x78, 0x79, 0x7A, 0x87, 0x89, 0x8A, 0x8B, 0x80, 0x81, 0x84, 0x85, 0x82, 0x83, 0x8C,
    0x8D, 0x7B, 0x7C, 0x7D, 0x7E, 0xA1, 0xA2, 0xA3, 0xA4, 0x30, 0xA5, 0xA6, 0xA7, 0xAB, 0xAA, 0xA9,
    0xA8, 0x00, 0x00, 0x00, 0x00, 0x29, 0x28, 0x27, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3,
    0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3,
    0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3,
    0xD4, 0xD5, 0xE3, 0xD6, 0xD7, 0xD9, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE0, 0xE1, 0xE2, 0xE4, 0xE5,
    0xE6, 0xE7, 0xE8, 0xE9, 0xEB, 0xED, 0xEF, 0xF2, 0xF3, 0xF5, 0xF8, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE,
    0xDA, 0xEA, 0xF6, 0xF9, 0xD8, 0xF4, 0xF7, 0xEC, 0xEE, 0xF1, 0x23, 0x70, 0x72, 0x86, 0x88,
};

// ZapfDingbats code → character. Unicode's Dingbats block follows the font's order, except
// where it unified a glyph with a character it had already.
char32_t dingbat_character(int code) {
    // These codes also fall in the ranges below and must be caught first: 0x25 would otherwise
    // give 0x26E0 + 0x25 = U+2705, and 0xA8 would give U+2768, which code 0x80 already has.
    switch (code) {
        case 0x25:
            return 0x260E;
        case 0x2A:
            return 0x261B;
        case 0x2B:
            return 0x261E;
        case 0x48:
            return 0x2605;
        case 0x6C:
            return 0x25CF;
        case 0x6E:
            return 0x25A0;
        case 0x73:
            return 0x25B2;
        case 0x74:
            return 0x25BC;
        case 0x75:
            return 0x25C6;
        case 0x77:
            return 0x25D7;
        case 0xA8:
            return 0x2663;
        case 0xA9:
            return 0x2666;
        case 0xAA:
            return 0x2665;
        case 0xAB:
            return 0x2660;
        case 0xD5:
            return 0x2192;
        case 0xD6:
            return 0x2194;
        case 0xD7:
            return 0x2195;
        default:
            break;
    }
    if (code == 0x20) return ' ';
    // Two runs of consecutive characters: 0x21 gives U+2701 and 0x7E gives U+275E here, and 0x80
    // to 0x8D give U+2768 to U+2775 on the next line.
    if (code >= 0x21 && code <= 0x7E) return 0x26E0 + code;
    if (code >= 0x80 && code <= 0x8D) return 0x2768 + (code - 0x80);
    // The circled numbers lie inside the range tested next, so they go first: 0xAC gives U+2460,
    // while the general rule would make it U+276C.
    if (code >= 0xAC && code <= 0xB5) return 0x2460 + (code - 0xAC);
    // 0xB6 gives U+2776 and 0xFE gives U+27BE. 0xF0 is a gap in the encoding and falls through to
    // 0, as do codes outside every range.
    if (code >= 0xA1 && code <= 0xFE && code != 0xF0) return 0x26C0 + code;
    return 0;
}

// Wingdings glyphs that lists and forms use, by code: bullets, boxes, check marks, arrows.
char32_t wingdings_character(int code) {
    // Pairs of code and character, searched from the start. A code that is not listed gives 0,
    // which tamsel_characters_of_glyph turns into a private-area character for codes 0x20 to 0xFF.
    static constexpr std::pair<uint8_t, char32_t> table[] = {
        {0x22, 0x2702}, {0x28, 0x260E}, {0x3F, 0x270D}, {0x41, 0x270C}, {0x45, 0x261C},
        {0x46, 0x261E}, {0x47, 0x261D}, {0x48, 0x261F}, {0x4A, 0x263A}, {0x4C, 0x2639},
        {0x4E, 0x2620}, {0x51, 0x2708}, {0x52, 0x263C}, {0x54, 0x2744}, {0x56, 0x271E},
        {0x58, 0x2720}, {0x59, 0x2721}, {0x5A, 0x262A}, {0x5B, 0x262F}, {0x6C, 0x25CF},
        {0x6D, 0x274D}, {0x6E, 0x25A0}, {0x6F, 0x25A1}, {0x71, 0x2751}, {0x72, 0x2752},
        {0x73, 0x2B27}, {0x74, 0x29EB}, {0x75, 0x25C6}, {0x76, 0x2756}, {0x77, 0x2B25},
        {0x78, 0x2327}, {0x7A, 0x2318}, {0x7B, 0x2740}, {0x7C, 0x273F}, {0x7D, 0x275D},
        {0x7E, 0x275E}, {0x9E, 0x00B7}, {0x9F, 0x2022}, {0xA0, 0x25AA}, {0xA1, 0x25CB},
        {0xA4, 0x25C9}, {0xA5, 0x25CE}, {0xA7, 0x25AA}, {0xA8, 0x25FB}, {0xAA, 0x2726},
        {0xAB, 0x2605}, {0xAC, 0x2736}, {0xAD, 0x2734}, {0xAE, 0x2739}, {0xAF, 0x2735},
        {0xB1, 0x2316}, {0xB5, 0x272A}, {0xB6, 0x2730}, {0xD5, 0x232B}, {0xD6, 0x2326},
        {0xD8, 0x27A2}, {0xE8, 0x2794}, {0xEF, 0x21E6}, {0xF0, 0x21E8}, {0xF1, 0x21E7},
        {0xF2, 0x21E9}, {0xF3, 0x2B04}, {0xF4, 0x21F3}, {0xF9, 0x25AD}, {0xFA, 0x25AB},
        {0xFB, 0x2717}, {0xFC, 0x2713}, {0xFD, 0x2612}, {0xFE, 0x2611},
    };
    // 0x81 gives U+2460 and 0x8A gives U+2469, the numbers one to ten in circles.
    if (code >= 0x81 && code <= 0x8A) return 0x2460 + (code - 0x81);  // circled digits
    // The same ten numbers in filled circles: 0x8C gives U+2776 and 0x95 gives U+277F.
    if (code >= 0x8C && code <= 0x95) return 0x2776 + (code - 0x8C);
    for (const auto& [c, u] : table)
        if (c == code) return u;
    return 0;
}

// Letters only, lower case, the subset prefix and what follows a separator left out: the
// family a font name belongs to ("ABCDEF+LCIRCLE10" is "lcircle").
size_t family_of(const char* font_name, char* out, size_t capacity) {
    string_view name = font_name ? font_name : "";
    // Only the plus sign in seventh place is looked for, with at least one character after it; the
    // six before it are not examined.
    if (name.size() > 7 && name[6] == '+') name.remove_prefix(7);
    size_t n = 0;
    for (char c : name) {
        // The first character that is no letter ends the family, so "Symbol,Bold" gives "symbol".
        // The + 1 keeps room for the final zero: a buffer of 64 holds at most 63 letters.
        if (!std::isalpha(static_cast<unsigned char>(c)) || n + 1 >= capacity) break;
        out[n++] = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    out[n] = 0;
    return n;
}

// Families whose glyphs are treated as pieces of drawings, never as text. The whole family has to
// match, so a text font whose name merely begins with "line" is not taken for one.
bool is_drawing_family(string_view family) {
    static constexpr string_view families[] = {
        "line",   "linew",  "lcircle", "lcirclew", "manfnt",  "xydash", "xyatip",
        "xybtip", "xybsql", "xycirc",  "xyline",   "xyeuler", "xycmat", "xycmbt",
    };
    return std::find(std::begin(families), std::end(families), family) != std::end(families);
}

// Writes as many characters as the buffer has room for and returns that number, so the caller sees
// the count of what fitted.
int emit(int* out, int capacity, std::initializer_list<char32_t> cs) {
    int n = 0;
    for (char32_t c : cs)
        if (n < capacity) out[n++] = static_cast<int>(c);
    return n;
}

// `found` is needed because 0 is a real answer in tex_names: the name is known and stands for no
// text. When a name is listed twice the first row wins, so the order of rows matters.
char32_t table_lookup(const NamedCharacter* table, size_t size, string_view name, bool* found) {
    for (size_t i = 0; i < size; i++)
        if (table[i].name == name) {
            *found = true;
            return table[i].c;
        }
    *found = false;
    return 0;
}

// The character of a hexadecimal code of four to six digits, or 0.
char32_t hex_character(string_view digits) {
    // Six digits at most fit easily in 32 bits, so `v` cannot overflow; values above U+10FFFF, the
    // last code point, are refused. "1F600" gives 0x1F600 and "0041" gives 0x41.
    if (digits.size() < 4 || digits.size() > 6) return 0;
    char32_t v = 0;
    for (char d : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(d))) return 0;
        v = v * 16 + static_cast<char32_t>(std::isdigit(static_cast<unsigned char>(d))
                                               ? d - '0'
                                               : std::tolower(d) - 'a' + 10);
    }
    return v <= 0x10FFFF ? v : 0;
}

// A character from a name of the Adobe Glyph List, or of the "uniXXXX" or "uXXXX[XX]" forms.
char32_t listed_character(string_view name) {
    // MuPDF's lookup needs a string ending in zero, which a string_view does not promise. The
    // length test below must precede the copy, and it also makes name[0] valid further down.
    char buffer[longest_name + 1];
    if (name.empty() || name.size() > longest_name) return 0;
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
    // The list gives some pieces of symbols characters of a vendor's private area: no text.
    if (int c = fz_unicode_from_glyph_name_strict(buffer); c > 0 && (c < 0xE000 || c > 0xF8FF))
        return static_cast<char32_t>(c);
    // One character only: "uni0644" gives U+0644. Longer "uni" names are left to
    // characters_of_compound.
    if (name.substr(0, 3) == "uni" && name.size() == 7) return hex_character(name.substr(3));
    // An ordinary name that starts with u fails in hex_character, by its length or at its first
    // letter that is no hexadecimal digit, and gives 0.
    if (name[0] == 'u') return hex_character(name.substr(1));
    return 0;
}

// "uni06440627" names two characters, "f_f_i" three; -1 when the name is no such compound.
int characters_of_compound(string_view name, int* out, int capacity) {
    int n = 0;
    // "uni06440627" has 11 characters, and the 8 after the prefix make two groups of four: U+0644
    // and U+0627. One bad group spoils the whole name. Characters written before it stay in `out`,
    // so after -1 the buffer means nothing.
    if (name.substr(0, 3) == "uni" && name.size() > 7 && (name.size() - 3) % 4 == 0) {
        for (size_t i = 3; i < name.size(); i += 4) {
            char32_t c = hex_character(name.substr(i, 4));
            if (!c) return -1;
            if (n < capacity) out[n++] = static_cast<int>(c);
        }
        return n;
    }
    if (name.find('_') == string_view::npos) return -1;
    // For "f_f_i" the pieces start at 0, 2 and 4; the last ends at the name's size, 5, and `start`
    // becomes 6, which ends the loop. The test is <= so that a trailing underscore yields an empty
    // piece, which listed_character refuses, and the name is then no compound.
    for (size_t start = 0; start <= name.size();) {
        size_t end = std::min(name.find('_', start), name.size());
        char32_t c = listed_character(name.substr(start, end - start));
        if (!c) return -1;
        if (n < capacity) out[n++] = static_cast<int>(c);
        start = end + 1;
    }
    return n;
}

// "laminitial" is lam, "lamwithalefisolated" lam and alef, "arabiccomma" the Arabic comma.
int arabic_characters(string_view name, int* out, int capacity) {
    // Takes off one d at a time while two stand at the end, so "isolatedd" becomes "isolated" and
    // the ending below is recognised.
    while (!name.empty() && name.back() == 'd' && name.size() > 1 && name[name.size() - 2] == 'd')
        name.remove_suffix(1);  // "isolatedd", as some fonts spell it
    // At most one ending is removed, and never the whole name. It goes before the "lamwith" test,
    // so that "lamwithalefisolated" has become "lamwithalef" there and leaves "alef" to look up.
    for (string_view form : arabic_forms)
        if (name.size() > form.size() && name.substr(name.size() - form.size()) == form) {
            name.remove_suffix(form.size());
            break;
        }
    if (name.substr(0, 6) == "arabic") name.remove_prefix(6);
    bool found = false;
    // U+0644 is lam: the joined glyph is written as two letters, lam then the second one. An
    // unknown second letter makes the whole name unknown.
    if (name.substr(0, 7) == "lamwith") {
        char32_t second =
            table_lookup(arabic_letters, std::size(arabic_letters), name.substr(7), &found);
        return found ? emit(out, capacity, {0x0644, second}) : -1;
    }
    char32_t c = table_lookup(arabic_letters, std::size(arabic_letters), name, &found);
    return found ? emit(out, capacity, {c}) : -1;
}

// What the name of a glyph in a text font says, or -1 when it says nothing.
int characters_of_name(string_view name, int* out, int capacity) {
    // The order of the steps below settles names that several of them know: TeX's table first,
    // then the Adobe list, compounds, the part before a dot, sizes, and Arabic letters last.
    if (name.empty() || name.size() > longest_name || name == ".notdef") return -1;
    if (std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit(c); }))
        return -1;  // a glyph's number: the font has no names
    bool found = false;
    char32_t c = table_lookup(tex_names, std::size(tex_names), name, &found);
    // A row with character 0 returns 0, the answer for a glyph that is known to be no text; -1
    // would instead let the caller fall back on the character it was given.
    if (found) return c ? emit(out, capacity, {c}) : 0;
    if ((c = listed_character(name))) return emit(out, capacity, {c});
    if (int n = characters_of_compound(name, out, capacity); n >= 0) return n;
    // "one.oldstyle" is read as "one". What precedes the first dot has no dot itself, so this
    // recursion is one level deep. A dot in first place is not cut, as nothing would be left.
    size_t dot = name.find('.');
    if (dot != string_view::npos && dot > 0)
        return characters_of_name(name.substr(0, dot), out, capacity);
    for (string_view suffix : size_suffixes)
        if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
            // "parenleftbigg" loses "bigg" and leaves "parenleft", which tex_names lacks and the
            // Adobe list gives as "(". When the base says nothing either, the remaining suffixes
            // are tried.
            string_view base = name.substr(0, name.size() - suffix.size());
            c = table_lookup(tex_names, std::size(tex_names), base, &found);
            if (found) return c ? emit(out, capacity, {c}) : 0;
            if ((c = listed_character(base))) return emit(out, capacity, {c});
        }
    // Last, because the Arabic table has names that the Adobe list gives to Latin signs: a plain
    // "comma" has already been answered with U+002C, while "arabiccomma" gets U+060C here.
    return arabic_characters(name, out, capacity);
}

// Turns a name such as "a12" into a code: index 12 of the table holds 0x2B, which
// dingbat_character gives as U+261E. The size test allows one to three digits, so `n` stays at 999
// or below; a number past the table or with a zero entry gives -1.
int dingbat_code_from_name(string_view name) {
    if (name.size() < 2 || name.size() > 4 || name[0] != 'a') return -1;
    int n = 0;
    for (char d : name.substr(1)) {
        if (!std::isdigit(static_cast<unsigned char>(d))) return -1;
        n = n * 10 + (d - '0');
    }
    return n < static_cast<int>(dingbat_code_of_name.size()) && dingbat_code_of_name[n]
               ? dingbat_code_of_name[n]
               : -1;
}

// Signs of WinAnsi's codes 0x80 to 0x9F that vertical East Asian text never writes: a font
// that names no glyph gets them from MuPDF for codes that are digits or kana ("\u2122" and
// "\u203A" for the digits of vertical Japanese). Ellipses, quotes, dashes and daggers are text.
bool is_winansi_guess(int ucs) {
    static constexpr char32_t signs[] = {0x2122, 0x203A, 0x2039, 0x0192, 0x02C6,
                                         0x02DC, 0x0160, 0x0161, 0x0152, 0x0153,
                                         0x017D, 0x017E, 0x0178, 0x201A, 0x201E};
    return std::find(std::begin(signs), std::end(signs), static_cast<char32_t>(ucs)) !=
           std::end(signs);
}

}  // namespace

extern "C" {

// Classifies by the family alone. Wingdings and dingbats are recognised anywhere in it, while
// "symbol" has to be the whole family, so a text font whose name merely contains that word stays
// text. The view points into `buffer`, which lives until the function returns.
tamsel_font_kind tamsel_kind_of_font(const char* font_name) {
    char buffer[longest_name];
    string_view family(buffer, family_of(font_name, buffer, sizeof buffer));
    if (family.find("wingding") != string_view::npos) return TAMSEL_FONT_WINGDINGS;
    if (family.find("dingbat") != string_view::npos || family.substr(0, 5) == "zapfd")
        return TAMSEL_FONT_DINGBATS;
    if (family == "symbol" || family == "symbolmt" || family.substr(0, 14) == "standardsymbol")
        return TAMSEL_FONT_SYMBOL;
    if (is_drawing_family(family)) return TAMSEL_FONT_DRAWING;
    return TAMSEL_FONT_TEXT;
}

int tamsel_symbol_code_of(int ucs) {
    // Symbol fonts often place code c at U+F000 + c: U+F0B7 gives 0xB7.
    if (ucs >= 0xF020 && ucs <= 0xF0FF) return ucs - 0xF000;
    if (ucs >= 0x20 && ucs < 0x7F) return ucs;
    // Undoes a reading of the code as Windows-1252: U+2022 gives back 0x95. A character that
    // encoding lacks gives -1, as do 0x7F and the controls below 0x20.
    int code = ucs >= 0x80 ? fz_windows_1252_from_unicode(ucs) : -1;
    return code >= 0x80 && code <= 0xFF ? code : -1;
}

int tamsel_glyph_needs_mending(tamsel_font_kind kind, int ucs, int vertical) {
    if (ucs == replacement_character) return 1;
    // Controls other than the spaces MuPDF turns into spaces come from a glyph number read as
    // a character ("a27").
    if (ucs >= 0 && ucs < 0x20 && ucs != '\t' && ucs != '\n' && ucs != '\r') return 1;
    switch (kind) {
        // Whatever character came with such a font is looked up again: drawing pieces have no
        // text, and dingbats are read from their name or code.
        case TAMSEL_FONT_DRAWING:
        case TAMSEL_FONT_DINGBATS:
            return 1;
        case TAMSEL_FONT_SYMBOL:
            // Only private-area characters are looked up again; others in a Symbol font are kept
            // as they came.
            return ucs >= 0xF020 && ucs <= 0xF0FF;
        case TAMSEL_FONT_WINGDINGS:
            // A character that leads back to a code may be just the letter of that code: "l" is
            // 0x6C, a black circle in Wingdings. U+2713 leads to no code and stays as it is.
            return ucs != ' ' && tamsel_symbol_code_of(ucs) >= 0;
        case TAMSEL_FONT_TEXT:
            // In horizontal text the same signs are taken at their word, since French œ and Czech
            // Š are ordinary letters there.
            return vertical && is_winansi_guess(ucs);
    }
    return 0;
}

int tamsel_characters_of_glyph(tamsel_font_kind kind, const char* glyph_name, int code, int ucs,
                               int* out, int capacity) {
    string_view name = glyph_name ? glyph_name : "";
    // An overlong name is treated as no name, so the code and `ucs` still get their turn.
    if (name.size() > longest_name) name = {};
    switch (kind) {
        case TAMSEL_FONT_DRAWING:
            return 0;
        case TAMSEL_FONT_DINGBATS: {
            // The name goes before the code because it identifies the glyph even where the PDF
            // gives the font an encoding of its own. The code serves when the name has another
            // form than "a" and a number.
            int from_name = dingbat_code_from_name(name);
            char32_t c = dingbat_character(from_name >= 0 ? from_name : code);
            if (c) return emit(out, capacity, {c});
            break;
        }
        case TAMSEL_FONT_SYMBOL:
            // The bounds must be tested before the index is used; a zero entry has no character to
            // give and passes the glyph on to the name lookup.
            if (code >= 0 && code < 256 && symbol_encoding[code])
                return emit(out, capacity, {symbol_encoding[code]});
            break;
        case TAMSEL_FONT_WINGDINGS:
            // Code 0xFC gives U+2713, and 0x50, which the table lacks, becomes U+F050 below. A
            // negative code skips both.
            if (char32_t c = code >= 0 ? wingdings_character(code) : 0)
                return emit(out, capacity, {c});
            // An unknown symbol keeps the private character that the runs show as a bullet.
            if (code >= 0x20 && code <= 0xFF) return emit(out, capacity, {0xF000u + code});
            break;
        case TAMSEL_FONT_TEXT:
            break;
    }
    int n = characters_of_name(name, out, capacity);
    // Zero also ends the search: a name known to be no text must not be overridden by `ucs`.
    if (n >= 0) return n;
    // The character from MuPDF is the last resort, unless it is one of those that make a glyph
    // suspect: U+FFFD, a control or a WinAnsi sign. Then -1 leaves the choice to the caller.
    return ucs == replacement_character || (ucs >= 0 && ucs < 0x20) || is_winansi_guess(ucs)
               ? -1
               : emit(out, capacity, {static_cast<char32_t>(ucs)});
}

}  // extern "C"
