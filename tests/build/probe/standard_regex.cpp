// What src/html/TemplateCheck.cpp once held: GCC 12 with -O2 and -fsanitize found
// -Wmaybe-uninitialized inside <regex> here.
#include <regex>
#include <string>

bool EndsWithImage(const std::string& line)
{
    return std::regex_search(line, std::regex(R"(<img src="[^"]*"\s*$)"));
}
