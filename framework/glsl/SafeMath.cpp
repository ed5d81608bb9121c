#include "framework/glsl/SafeMath.h"

namespace framework::glsl {

namespace {

bool IsIdentifierByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

struct RewriteRule {
    const char* name;
    const char* replacement;
};

// Each replacement starts with "fx" and a capital, so no rewritten text can
// match a rule again: the order does not change the result.
constexpr RewriteRule kRules[] = {
    {"smoothstep", "fxSmoothstep"}, {"normalize", "fxNormalize"}, {"sqrt", "fxSqrt"}, {"pow", "fxPow"},
    {"atan", "fxAtan"},             {"log2", "fxLog2"},           {"log", "fxLog"},
};

}  // namespace

void ReplaceCalls(std::string& text, const std::string& name, const std::string& replacement) {
    size_t p = text.find(name);
    while (p != std::string::npos) {
        bool accept = p == 0 || !IsIdentifierByte(text[p - 1]);
        if (accept) {
            size_t i = p + name.size();
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
            accept = i < text.size() && text[i] == '(';
        }
        if (accept) {
            text.replace(p, name.size(), replacement);
            p = text.find(name, p + replacement.size());
        } else {
            p = text.find(name, p + 1);
        }
    }
}

std::string SanitiseGlsl(std::string text) {
    for (const RewriteRule& rule : kRules) ReplaceCalls(text, rule.name, rule.replacement);
    return text;
}

}  // namespace framework::glsl
