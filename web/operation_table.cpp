// Prints the parser's operation table as JSON for the page's editor, which completes and
// highlights the operations from it: [{"name": "DrawLine", "arguments": ["colour", ...]}, ...].
// The web build runs it (under node) when it builds the editor.
#include <cstdio>
#include <string>
#include <string_view>

#include "script/op_script.hpp"

namespace {

// The table's names are plain ASCII words: only the quote and the backslash need escapes.
std::string Quoted(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

int main() {
    std::string json = "[\n";
    bool first = true;
    for (const vornik::render::OperationSyntax& syntax : vornik::render::OperationSyntaxes()) {
        json += first ? "  " : ",\n  ";
        first = false;
        json += "{\"name\": " + Quoted(syntax.name) + ", \"arguments\": [";
        bool first_argument = true;
        for (const std::string_view argument : syntax.arguments) {
            if (argument.empty()) {
                continue;
            }
            json += first_argument ? "" : ", ";
            first_argument = false;
            json += Quoted(argument);
        }
        json += "]}";
    }
    json += "\n]\n";
    return std::fputs(json.c_str(), stdout) < 0 ? 1 : 0;
}
