// tessaline template check: tells a template author whether a template will work,
// before any mail is made from it.
#include "Options.h"

#include "PSendMailHTML.h"

#include <iostream>

namespace tool {

// Runs each named file through PSendMailHTML::CheckHTMLTemplate, prints a verdict for it and
// returns 1 if one or more had problems. Misuse is thrown as UsageError, which main turns into the
// message and usage text.
int TemplateCommand(const std::vector<std::string>& args)
{
    Options o(args, {}, {});
    const std::vector<std::string>& words = o.Positional();
    if (words.empty() || words[0] != "check")
        throw UsageError("the only template command is 'check FILE...'");
    if (words.size() < 2)
        throw UsageError("name at least one template file");
    int status = 0;
    for (std::size_t i = 1; i < words.size(); ++i) {
        // Made anew for each file, so one template's problems are not listed under the next.
        PMBString problems;
        if (PSendMailHTML::CheckHTMLTemplate(PMBString(words[i]), &problems)) {
            std::cout << words[i] << ": follows the template format\n";
        } else {
            std::cout << words[i] << ":\n";
            const std::string all = problems.Std();
            for (std::size_t start = 0, end; start < all.size(); start = end + 1) {
                end = all.find('\n', start);
                std::cout << "  " << all.substr(start, end - start) << "\n";
            }
            // Not reset by a later good file.
            status = 1;
        }
    }
    return status;
}

}  // namespace tool
